/*
 * Turns changes of status, capabilities and lists into online and offline notices for the sessions
 * they concern. Client requests enter through OnSnac and change the session's lists or presence;
 * where others are affected and the session is ready, Refresh follows. Refresh picks the watching
 * sessions, and TellWatcher combines CanSee with the watcher's shownOnline set, the record of whom
 * that client has been told is online. State must be changed before Refresh is called, because the
 * notices are built from what Find returns at that moment.
 */
#include "Presence.h"

#include "Connection.h"
#include "ServerCore.h"
#include "SignOn.h"

namespace icqtest {

namespace {

constexpr uint16_t kUserClassIcq = 0x0050;
constexpr size_t kMaxDcInfo = 64;
// A multiple of 16, so that cutting a longer list here leaves whole capabilities: 512 bytes hold
// 32 of them.
constexpr size_t kMaxCapabilities = 32 * 16;
// The length is given explicitly because the value ends in zero bytes; without it the view would
// stop at the first zero and hold 14 bytes instead of 16.
constexpr std::string_view
    kUnicodeCapability("\x09\x46\x13\x4E\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00", 16);

// The TLV count stands before the TLVs but is known only after them, so they are collected in a
// writer of their own. A user with dcInfo but no capabilities gets 2 + 1 + 1 = 4. Every TLV added
// here must also raise the count.
std::string InfoBlock(uint32_t uin, const OnlineState& state) {
    ByteWriter tlvs;
    uint16_t count = 0;
    tlvs.TlvU16(0x0001, kUserClassIcq);
    tlvs.TlvU32(0x0006, state.status);
    count += 2;
    if (!state.dcInfo.empty()) {
        tlvs.Tlv(0x000C, state.dcInfo);
        ++count;
    }
    if (!state.capabilities.empty()) {
        tlvs.Tlv(0x000D, state.capabilities);
        ++count;
    }
    tlvs.TlvU32(0x0003, state.signonTime);
    ++count;
    ByteWriter block;
    block.Bstr(std::to_string(uin)).U16(0).U16(count).Raw(tlvs.Data());
    return block.Take();
}

std::string OfflineBlock(uint32_t uin) {
    ByteWriter block;
    block.Bstr(std::to_string(uin)).U16(0).U16(1).TlvU16(0x0001, kUserClassIcq);
    return block.Take();
}

// Reads the bstr screen names of a body; false when one overruns the body.
bool ReadUinList(std::string_view body, std::vector<uint32_t>& uins) {
    ByteReader reader(body);
    while (!reader.AtEnd()) {
        std::string_view name;
        if (!reader.Bstr(name)) {
            return false;
        }
        uint32_t uin = 0;
        // A name that is not a UIN is skipped and does not make the body malformed. Duplicates are
        // kept; the callers work on sets, where they do no harm.
        if (ParseUinText(name, uin)) {
            uins.push_back(uin);
        }
    }
    return true;
}

} // namespace

// A session that is still setting up counts as offline, and a session takes precedence over a bot
// with the same UIN. The pointer leads into the live session or the botPresence entry, so it must
// not be kept beyond either.
const OnlineState* Presence::Find(uint32_t uin) const {
    if (Connection* connection = core_.ReadySession(uin)) {
        return &connection->session.presence;
    }
    auto bot = core_.botPresence.find(uin);
    return bot == core_.botPresence.end() ? nullptr : &bot->second;
}

// The status selects which list counts. An invisible user with 5 on the visible list is seen by 5
// and not by 6; once the invisible bit is gone, the visible list has no effect and only the
// invisible list hides the user.
bool Presence::CanSee(uint32_t watcher, uint32_t target) const {
    const OnlineState* state = Find(target);
    if (!state) {
        return false;
    }
    const bool invisible = state->status & status::kInvisibleBit;
    const Connection* connection = core_.ReadySession(target);
    if (!connection) {
        return !invisible; // a bot has no lists
    }
    const Session& session = connection->session;
    return invisible ? session.visibleList.contains(watcher)
                     : !session.invisibleList.contains(watcher);
}

// Does not ask CanSee, so a caller must do that first, as TellWatcher does. A user who is not
// online gets the offline block.
std::string Presence::FullInfoBlock(uint32_t uin) const {
    const OnlineState* state = Find(uin);
    return state ? InfoBlock(uin, *state) : OfflineBlock(uin);
}

// Both TLVs are written in every case, which is why the count is a fixed 2; a sender without
// presence gets status 0.
std::string Presence::SenderInfoBlock(uint32_t uin) const {
    const OnlineState* state = Find(uin);
    ByteWriter block;
    block.Bstr(std::to_string(uin)).U16(0).U16(2);
    block.TlvU16(0x0001, kUserClassIcq).TlvU32(0x0006, state ? state->status : 0);
    return block.Take();
}

// Sends a notice only when the view changes or the information is new. The first visible call
// inserts the target and sends 03/0B; a repeat with infoChanged false sends nothing; when the
// target disappears, the erase succeeds once and sends one 03/0C.
void Presence::TellWatcher(Connection& watcher, uint32_t target, bool infoChanged) {
    Session& session = watcher.session;
    if (target == watcher.uin) {
        return; // a user's own state comes in 01/0F
    }
    if (CanSee(watcher.uin, target)) {
        const bool news = session.shownOnline.insert(target).second;
        if (!news && !infoChanged) {
            return;
        }
        watcher.SendSnac(0x03, 0x0B, 0, core_.NextServerRequestId(), FullInfoBlock(target));
    } else if (session.shownOnline.erase(target) > 0) {
        watcher.SendSnac(0x03, 0x0C, 0, core_.NextServerRequestId(), OfflineBlock(target));
    }
}

bool Presence::Watches(const Connection& watcher, uint32_t target) const {
    const Session& session = watcher.session;
    const bool byStoredList = session.listActive && session.listBuddies.contains(target);
    if (core_.options.presenceOnlyFromServerList) {
        return byStoredList;
    }
    return byStoredList || session.buddies.contains(target);
}

void Presence::Refresh(uint32_t target, bool infoChanged) {
    // Walks all sessions, as there is no index from a target to its watchers. The map must not
    // gain or lose sessions while this loop runs.
    for (auto& [uin, connection] : core_.sessions) {
        if (uin != target && connection->session.ready && Watches(*connection, target)) {
            TellWatcher(*connection, target, infoChanged);
        }
    }
}

void Presence::SendContactsTo(Connection& watcher) {
    for (uint32_t buddy : watcher.session.buddies) {
        if (Watches(watcher, buddy)) {
            TellWatcher(watcher, buddy, true);
        }
    }
    for (uint32_t buddy : watcher.session.listBuddies) {
        // A buddy on both lists may already have been reported by the first loop; the shownOnline
        // check keeps it from getting a second 03/0B.
        if (Watches(watcher, buddy) && !watcher.session.shownOnline.contains(buddy)) {
            TellWatcher(watcher, buddy, true);
        }
    }
}

void Presence::RecheckWatches(Connection& watcher) {
    if (!watcher.session.ready) {
        return;
    }
    Session& session = watcher.session;
    // Collected first and erased afterwards, because erasing from shownOnline inside the loop over
    // it would invalidate the loop's iterator.
    std::vector<uint32_t> gone;
    for (uint32_t shown : session.shownOnline) {
        if (!Watches(watcher, shown)) {
            gone.push_back(shown);
        }
    }
    for (uint32_t uin : gone) {
        session.shownOnline.erase(uin);
        watcher.SendSnac(0x03, 0x0C, 0, core_.NextServerRequestId(), OfflineBlock(uin));
    }
    // Only stored buddies are looked at for additions, since AddBuddies reports its own new
    // entries at once.
    for (uint32_t buddy : session.listBuddies) {
        if (Watches(watcher, buddy) && !session.shownOnline.contains(buddy)) {
            TellWatcher(watcher, buddy, true);
        }
    }
}

// Reads the session directly instead of through Find, so it also works before the session is
// ready. The caller chooses the request id: that of the request it answers, or a server id for an
// unasked update.
void Presence::SendOwnInfo(Connection& connection, uint32_t requestId) {
    connection.SendSnac(0x01, 0x0F, 0, requestId,
                        InfoBlock(connection.uin, connection.session.presence));
}

bool Presence::OnSnac(Connection& connection, const SnacHeader& header, std::string_view body) {
    // Family and subtype form one key, so 03/04 becomes 0x0304. This needs subtypes below 0x100,
    // which the filter in ServerCore ensures. Unlisted keys return true and so do not count as
    // malformed.
    switch (header.family << 8 | header.subtype) {
    case 0x011E:
        return SetStatus(connection, body);
    case 0x0204:
        return SetLocationInfo(connection, body);
    case 0x0304:
        return AddBuddies(connection, body);
    case 0x0305:
        return RemoveBuddies(connection, body);
    case 0x0905:
    case 0x0906:
    case 0x0907:
    case 0x0908:
        return ChangePrivacyList(connection, header.subtype, body);
    default:
        return true;
    }
}

// Both TLVs are optional, and a missing one leaves the stored value as it was. An empty 0x000C
// clears dcInfo, after which InfoBlock omits that TLV. Before the session is ready the values are
// only stored.
bool Presence::SetStatus(Connection& connection, std::string_view body) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvChain(body, tlvs)) {
        return false;
    }
    OnlineState& state = connection.session.presence;
    if (const Tlv* status = FindTlv(tlvs, 0x0006)) {
        state.status = TlvNumber(*status);
    }
    if (const Tlv* dc = FindTlv(tlvs, 0x000C)) {
        state.dcInfo.assign(dc->value.substr(0, kMaxDcInfo));
    }
    if (connection.session.ready) {
        SendOwnInfo(connection, core_.NextServerRequestId());
        Refresh(connection.uin);
    }
    return true;
}

bool Presence::SetLocationInfo(Connection& connection, std::string_view body) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvChain(body, tlvs)) {
        return false;
    }
    if (const Tlv* caps = FindTlv(tlvs, 0x0005)) {
        std::string kept(caps->value.substr(0, kMaxCapabilities));
        if (core_.unicodeHidden.count(connection.uin)) {
            // After an erase the next capability has moved down to the same offset, so the offset
            // advances only when nothing was removed. A tail shorter than 16 bytes is never
            // compared and stays.
            for (size_t at = 0; at + 16 <= kept.size();) {
                if (kept.compare(at, 16, kUnicodeCapability) == 0) {
                    kept.erase(at, 16);
                } else {
                    at += 16;
                }
            }
        }
        connection.session.presence.capabilities = kept;
        if (connection.session.ready) {
            Refresh(connection.uin);
        }
    }
    return true;
}

// The whole body is parsed before the first insert, so a malformed one changes nothing. Entries
// beyond the limit are dropped, yet the request still counts as well formed.
bool Presence::AddBuddies(Connection& connection, std::string_view body) {
    std::vector<uint32_t> uins;
    if (!ReadUinList(body, uins)) {
        return false;
    }
    Session& session = connection.session;
    for (uint32_t uin : uins) {
        if (session.buddies.size() >= core_.options.buddyLimit) {
            core_.Log("buddy list of " + std::to_string(connection.uin) + " is full");
            break;
        }
        if (session.buddies.insert(uin).second && session.ready && Watches(connection, uin)) {
            TellWatcher(connection, uin, true);
        }
    }
    return true;
}

bool Presence::RemoveBuddies(Connection& connection, std::string_view body) {
    std::vector<uint32_t> uins;
    if (!ReadUinList(body, uins)) {
        return false;
    }
    for (uint32_t uin : uins) {
        connection.session.buddies.erase(uin);
        // Without a 03/0C, the user is just forgotten as shown, unless the stored list still
        // watches it. A later 03/04 with the same UIN then counts as news again.
        if (!Watches(connection, uin)) {
            connection.session.shownOnline.erase(uin);
        }
    }
    return true;
}

bool Presence::ChangePrivacyList(Connection& connection, uint16_t subtype, std::string_view body) {
    std::vector<uint32_t> uins;
    if (!ReadUinList(body, uins)) {
        return false;
    }
    Session& session = connection.session;
    // Subtypes 0x05 and 0x06 add to and remove from the visible list, 0x07 and 0x08 do the same
    // for the invisible one. A full list ignores additions but still accepts removals.
    std::unordered_set<uint32_t>& list =
        subtype <= 0x06 ? session.visibleList : session.invisibleList;
    const bool adding = subtype == 0x05 || subtype == 0x07;
    for (uint32_t uin : uins) {
        if (!adding) {
            list.erase(uin);
        } else if (list.size() < kMaxPrivacyEntries) {
            list.insert(uin);
        }
    }
    if (session.ready) {
        // The user's information is unchanged, so false limits the notices to watchers for whom
        // the user appears or disappears.
        Refresh(connection.uin, false);
    }
    return true;
}

} // namespace icqtest
