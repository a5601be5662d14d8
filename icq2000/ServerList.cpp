/*
 * Keeps a local copy of the contact list stored on the server and builds or reads the bodies
 * exchanged about it. A list arriving in parts is gathered aside and replaces the current one only
 * when its last part has been read. New buddies are composed without being stored; the copy
 * changes through added, updated and removed, which identify an item by group ID, item ID and type
 * together. The body parsers return an empty optional for input they cannot accept.
 */
#include "icq2000/ServerList.h"

#include "icq2000/Wire.h"

#include <algorithm>

namespace ICQ2000 {

namespace {

constexpr std::string_view kDefaultGroup = "General";
constexpr size_t kMaxReason = 4096;

} // namespace

unsigned int ServerListItem::uin() const {
    return wire::parseUin(name);
}

// Only the presence of the TLV counts, not its value; data that does not parse reads as not
// waiting.
bool ServerListItem::awaitingAuthorization() const {
    Reader r(data);
    wire::TlvList tlvs;
    return tlvs.parse(r) && tlvs.has(ssi::kTlvAwaitingAuthorization);
}

// Malformed data and a missing nickname both give an empty string.
std::string ServerListItem::nick() const {
    Reader r(data);
    wire::TlvList tlvs;
    if (!tlvs.parse(r)) {
        return {};
    }
    return std::string(tlvs.get(ssi::kTlvNick).value_or(""));
}

// Copies the TLV chain with one type changed and the others kept in order. A value replaces the
// first TLV of that type, drops further ones, or is appended if there was none; without a value
// the type is removed.
Bytes ServerListItem::dataWith(uint16_t type, std::optional<std::string_view> value) const {
    Writer out;
    Reader r(data);
    bool placed = false;
    // Four bytes, type and length, are the smallest possible TLV.
    while (r.remaining() >= 4) {
        const uint16_t t = r.be16();
        const std::string_view v = r.wstr();
        if (!r.ok()) {
            return data; // not a TLV chain: leave it alone
        }
        if (t != type) {
            out.tlv(t, v);
        } else if (value && !placed) {
            out.tlv(t, *value);
            placed = true;
        }
    }
    // One to three stray bytes at the end also mean this is no clean chain, so the original is
    // returned unchanged.
    if (!r.atEnd()) {
        return data;
    }
    if (value && !placed) {
        out.tlv(type, *value);
    }
    return out.take();
}

// The field order must match serverListItemBytes(). Name and data are copied, so the item does not
// depend on the buffer it was read from.
std::optional<ServerListItem> readServerListItem(Reader& r) {
    ServerListItem item;
    item.name = std::string(r.wstr());
    item.groupId = r.be16();
    item.itemId = r.be16();
    item.type = r.be16();
    item.data = Bytes(r.wstr());
    if (!r.ok()) {
        return std::nullopt;
    }
    return item;
}

Bytes serverListItemBytes(const ServerListItem& item) {
    Writer w;
    w.wstr(item.name).be16(item.groupId).be16(item.itemId).be16(item.type).wstr(item.data);
    return w.take();
}

// Call once per part, in order, with moreFollows false on the last. Gathered items and their byte
// count carry over between calls.
ServerList::Feed ServerList::feedPart(std::string_view body, bool moreFollows) {
    Reader r(body);
    const uint8_t version = r.u8();
    const uint16_t count = r.be16();
    bool good = r.ok() && version == 0;
    for (uint16_t i = 0; good && i < count; ++i) {
        std::optional<ServerListItem> item = readServerListItem(r);
        // Both limits apply to all parts together, so splitting a list does not raise them.
        good = item && m_gathering.size() < ssi::kMaxItems;
        if (good) {
            m_gatheredBytes += item->name.size() + item->data.size();
            good = m_gatheredBytes <= ssi::kMaxListBytes;
            m_gathering.push_back(std::move(*item));
        }
    }
    // A bad part discards the parts gathered before it, while the list in use stays untouched.
    if (!good) {
        m_gathering.clear();
        m_gatheredBytes = 0;
        return Feed::Malformed;
    }
    if (moreFollows) {
        return Feed::More;
    }
    // The last part ends with the time of the last change (missing on some servers).
    m_time = r.remaining() >= 4 ? r.be32() : 0;
    m_items = std::move(m_gathering);
    m_gathering.clear();
    m_gatheredBytes = 0;
    return Feed::Complete;
}

void ServerList::clear() {
    m_items.clear();
    m_gathering.clear();
    m_gatheredBytes = 0;
    m_time = 0;
}

// The pointer refers into m_items, so it must not be kept across a change to the list.
const ServerListItem* ServerList::findUin(unsigned int uin, uint16_t type) const {
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const ServerListItem& item) {
        return item.type == type && item.uin() == uin;
    });
    return found == m_items.end() ? nullptr : &*found;
}

std::vector<unsigned int> ServerList::uinsOf(uint16_t type) const {
    std::vector<unsigned int> uins;
    for (const ServerListItem& item : m_items) {
        // UIN 0 stands for a name that is no usable number; such items are skipped.
        if (item.type == type && item.uin() != 0) {
            uins.push_back(item.uin());
        }
    }
    return uins;
}

// Returns the lowest free ID from 1 to 0x7FFE, or 0 when none is left: with 1, 2 and 4 taken it
// gives 3.
uint16_t ServerList::freeId(uint16_t groupId) const {
    // Item IDs are unique within a group; group IDs among groups (group 0).
    auto taken = [&](uint16_t id) {
        return std::any_of(m_items.begin(), m_items.end(), [&](const ServerListItem& item) {
            return groupId == 0 ? (item.type == ssi::kGroup && item.groupId == id)
                                : (item.groupId == groupId && item.itemId == id);
        });
    };
    for (uint16_t id = 1; id < 0x7FFF; ++id) {
        if (!taken(id)) {
            return id;
        }
    }
    return 0;
}

// Nothing is stored here. When newGroup is set, the buddy refers to a group that is not in the
// list yet, so the caller has to create that group as well.
ServerListItem ServerList::makeBuddy(unsigned int uin, std::string_view nick, bool awaiting,
                                     std::optional<ServerListItem>& newGroup) const {
    newGroup.reset();
    uint16_t groupId = 0;
    for (const ServerListItem& item : m_items) {
        // The first real group is used; a group entry with ID 0 does not count as one.
        if (item.type == ssi::kGroup && item.groupId != 0) {
            groupId = item.groupId;
            break;
        }
    }
    if (groupId == 0) {
        ServerListItem group;
        group.name = std::string(kDefaultGroup);
        group.groupId = freeId(0);
        group.type = ssi::kGroup;
        groupId = group.groupId;
        newGroup = group;
    }
    ServerListItem buddy;
    buddy.name = std::to_string(uin);
    buddy.groupId = groupId;
    buddy.itemId = freeId(groupId);
    buddy.type = ssi::kBuddy;
    Writer data;
    if (!nick.empty()) {
        data.tlv(ssi::kTlvNick, nick);
    }
    // Written with an empty value, since awaitingAuthorization() looks only for the type.
    if (awaiting) {
        data.tlv(ssi::kTlvAwaitingAuthorization, "");
    }
    buddy.data = data.take();
    return buddy;
}

void ServerList::added(const ServerListItem& item) {
    if (m_items.size() < ssi::kMaxItems) {
        // Dropping an entry with the same IDs and type first keeps duplicates out. A full list
        // ignores the item.
        removed(item);
        m_items.push_back(item);
    }
}

// Replaces in place, so the item keeps its position; an unknown item is added instead.
void ServerList::updated(const ServerListItem& item) {
    for (ServerListItem& kept : m_items) {
        if (kept.groupId == item.groupId && kept.itemId == item.itemId && kept.type == item.type) {
            kept = item;
            return;
        }
    }
    added(item);
}

void ServerList::removed(const ServerListItem& item) {
    // Names are not compared, so a renamed item is still found.
    std::erase_if(m_items, [&](const ServerListItem& kept) {
        return kept.groupId == item.groupId && kept.itemId == item.itemId && kept.type == item.type;
    });
}

namespace wire {

Bytes listIfChangedBody(uint32_t time, uint16_t count) {
    Writer w;
    w.be32(time).be16(count);
    return w.take();
}

// Items follow one another without a count, and no items give an empty body.
Bytes listEditBody(const std::vector<ServerListItem>& items) {
    Bytes body;
    for (const ServerListItem& item : items) {
        body += serverListItemBytes(item);
    }
    return body;
}

// Reads one 16-bit code after another: bytes 00 00 00 0A give 0 and 10. An odd length is refused,
// an empty body gives an empty vector.
std::optional<std::vector<uint16_t>> parseListResults(std::string_view body) {
    if (body.size() % 2 != 0) {
        return std::nullopt;
    }
    Reader r(body);
    std::vector<uint16_t> results;
    while (!r.atEnd()) {
        results.push_back(r.be16());
    }
    return results;
}

Bytes listAuthRequestBody(unsigned int uin, std::string_view reason) {
    Writer w;
    // The UIN travels as decimal text behind its length, and the reason is cut to kMaxReason
    // bytes.
    w.bstr(std::to_string(uin)).wstr(reason.substr(0, kMaxReason)).be16(0);
    return w.take();
}

Bytes listAuthReplyBody(unsigned int uin, bool granted, std::string_view reason) {
    Writer w;
    w.bstr(std::to_string(uin)).u8(granted ? 1 : 0).wstr(reason.substr(0, kMaxReason)).be16(0);
    return w.take();
}

std::optional<ListAuthNotice> parseListAuthRequest(std::string_view body) {
    Reader r(body);
    ListAuthNotice notice;
    notice.uin = parseUin(r.bstr());
    notice.reason = std::string(r.wstr());
    if (!r.ok() || notice.uin == 0) {
        return std::nullopt;
    }
    return notice;
}

std::optional<ListAuthNotice> parseListAuthReply(std::string_view body) {
    Reader r(body);
    ListAuthNotice notice;
    notice.uin = parseUin(r.bstr());
    // Only the value 1 means granted; any other byte is a refusal.
    notice.granted = r.u8() == 1;
    if (!r.ok() || notice.uin == 0) {
        return std::nullopt;
    }
    // The reason is optional: if it is missing or cut short, the answer still counts and the
    // reason stays empty.
    if (r.remaining() >= 2) {
        const std::string_view reason = r.wstr();
        notice.reason = r.ok() ? std::string(reason) : std::string();
    }
    return notice;
}

// Only the UIN is read; bytes after it are ignored.
std::optional<ListAuthNotice> parseListAdded(std::string_view body) {
    Reader r(body);
    ListAuthNotice notice;
    notice.uin = parseUin(r.bstr());
    if (!r.ok() || notice.uin == 0) {
        return std::nullopt;
    }
    return notice;
}

} // namespace wire

} // namespace ICQ2000
