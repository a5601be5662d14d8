/*
 * Answers the family 0x13 requests of a client session and carries authorization messages between
 * users. OnSnac picks a handler by subtype. Edits change the account's serverList in place, stamp
 * listChanged and call ListChanged, which rebuilds the set of buddies the owner's session watches.
 * Activate sets session.listActive, and that flag decides whether another user is reached with
 * family 0x13 SNACs or through channel 4. The authorization handlers fill granted_ and Add looks
 * it up, so a grant must be recorded before a buddy who requires authorization can be added
 * without the awaiting mark.
 */
#include "ServerList.h"

#include "Connection.h"
#include "ServerCore.h"
#include "SignOn.h"

#include <algorithm>
#include <ctime>

namespace icqtest {

namespace {

// Announced per item type in 13/03; the count that Add checks is kMaxListItems, over all types
// together.
constexpr uint16_t kMaxItemsOfAType = 1000;
constexpr size_t kMaxReasonBytes = 1024;

// A chain that does not parse counts as not having the TLV, so Add treats an item with such data
// as carrying no awaiting mark.
bool HasTlv(std::string_view chain, uint16_t type) {
    std::vector<Tlv> tlvs;
    return ParseTlvChain(chain, tlvs) && FindTlv(tlvs, type) != nullptr;
}

// Rebuilds the chain in its old order without any TLV of the given type. A chain that does not
// parse comes back unchanged, so a client's own data is not lost.
std::string WithoutTlv(std::string_view chain, uint16_t type) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvChain(chain, tlvs)) {
        return std::string(chain);
    }
    ByteWriter kept;
    for (const Tlv& tlv : tlvs) {
        if (tlv.type != type) {
            kept.Tlv(tlv.type, tlv.value);
        }
    }
    return kept.Take();
}

// The pair of group id and item id is the key of an item; name and type play no part. The iterator
// points into the vector, so it must be used before the next insertion or removal.
auto FindItem(std::vector<ListItem>& items, uint16_t groupId, uint16_t itemId) {
    return std::find_if(items.begin(), items.end(), [&](const ListItem& item) {
        return item.groupId == groupId && item.itemId == itemId;
    });
}

bool ReadUin(ByteReader& reader, uint32_t& uin) {
    std::string_view name;
    return reader.Bstr(name) && ParseUinText(name, uin);
}

// u16 length + text, as in the authorization SNACs; cut to a sane size.
bool ReadReason(ByteReader& reader, std::string_view& reason) {
    uint16_t length = 0;
    if (!reader.U16(length) || !reader.Bytes(length, reason)) {
        return false;
    }
    // The reader has already moved past the full text, so the cut does not shift the fields after
    // it. The result is still a view into the SNAC body.
    reason = reason.substr(0, kMaxReasonBytes);
    return true;
}

// 13/19, 13/1B and 13/1C carry the 0x8000 prefix (a version TLV) as some
// servers send them, so that clients must skip it.
void SendPrefixed(ServerCore& core, Connection& to, uint16_t subtype, std::string_view body) {
    ByteWriter prefixed;
    ByteWriter prefix;
    prefix.TlvU16(0x0001, 0x0006);
    // The length in front is measured from the prefix itself, so another TLV can be added to the
    // prefix without touching this line.
    prefixed.U16(static_cast<uint16_t>(prefix.Size())).Raw(prefix.Data()).Raw(body);
    // These SNACs answer no request of the receiver, hence an id from the server's own counter.
    to.SendSnac(0x13, subtype, kSnacFlagPrefix, core.NextServerRequestId(), prefixed.Data());
}

} // namespace

// Appends to items as it goes, so after a false return the items read before the broken one are
// still there and the caller must drop them. An empty body is valid and adds nothing. The smallest
// item, with no name and no data, takes 10 bytes: two lengths and three ids of 2 bytes.
bool ParseListItems(std::string_view body, std::vector<ListItem>& items) {
    ByteReader reader(body);
    while (!reader.AtEnd()) {
        uint16_t nameLength = 0;
        uint16_t dataLength = 0;
        std::string_view name;
        std::string_view data;
        ListItem item;
        if (!reader.U16(nameLength) || !reader.Bytes(nameLength, name) ||
            !reader.U16(item.groupId) || !reader.U16(item.itemId) || !reader.U16(item.type) ||
            !reader.U16(dataLength) || !reader.Bytes(dataLength, data)) {
            return false;
        }
        // The views point into the SNAC body; the item needs its own copies because it outlives
        // the body in the stored list.
        item.name.assign(name);
        item.data.assign(data);
        items.push_back(std::move(item));
    }
    return true;
}

// Writes the fields in the order ParseListItems reads them; a change to one needs the same change
// in the other.
std::string ListItemBytes(const ListItem& item) {
    ByteWriter writer;
    writer.Wstr(item.name).U16(item.groupId).U16(item.itemId).U16(item.type);
    writer.Wstr(item.data);
    return writer.Take();
}

// Names the same subtypes as the cases of OnSnac, so a new request has to be entered in both
// switches.
bool ServerList::Serves(uint16_t subtype) {
    switch (subtype) {
    case 0x02:
    case 0x04:
    case 0x05:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x18:
    case 0x1A:
        return true;
    default:
        return false;
    }
}

// A receiver without an activated list is turned down before anything is recorded or sent, which
// leaves the message to the caller. Each accepted type starts its body with the sender's UIN as
// text.
bool ServerList::DeliverChannel4Auth(uint32_t from, Connection& to, uint8_t type,
                                     std::string_view text) {
    if (!to.session.listActive) {
        return false;
    }
    ByteWriter body;
    body.Bstr(std::to_string(from));
    switch (type) {
    case 0x06: { // nick FE first FE last FE email FE 0|1 FE reason
        // The reason is whatever follows the last FE: a text ending in "1 FE hello" gives "hello".
        // A text with no FE at all is taken as the reason itself.
        const size_t last = text.rfind('\xFE');
        const std::string_view reason =
            last == std::string_view::npos ? text : text.substr(last + 1);
        body.Wstr(reason.substr(0, kMaxReasonBytes)).U16(0);
        SendPrefixed(core_, to, 0x19, body.Data());
        return true;
    }
    case 0x07:
    case 0x08:
        // The sender is the granter, so it comes first in the pair. ClearAwaiting takes the two
        // the other way round, requester first. It runs before the 13/1B goes out, so the changed
        // item reaches the client ahead of the reply.
        if (type == 0x08) {
            granted_.insert({from, to.uin});
            ClearAwaiting(to.uin, from);
        }
        // A grant is sent with an empty reason; the text of a refusal is passed on, cut to
        // kMaxReasonBytes.
        body.U8(type == 0x08 ? 1 : 0)
            .Wstr(type == 0x08 ? std::string_view() : text.substr(0, kMaxReasonBytes));
        SendPrefixed(core_, to, 0x1B, body.Data());
        return true;
    case 0x0C:
        SendPrefixed(core_, to, 0x1C, body.Data());
        return true;
    default:
        return false;
    }
}

bool ServerList::OnSnac(Connection& connection, const SnacHeader& header, std::string_view body) {
    switch (header.subtype) {
    case 0x02:
        SendRights(connection, header.requestId);
        return true;
    case 0x04:
        SendList(connection, header.requestId);
        return true;
    case 0x05:
        return CheckUnchanged(connection, header.requestId, body);
    case 0x07:
        Activate(connection);
        return true;
    case 0x08:
    case 0x09:
    case 0x0A:
        return Edit(connection, header, body);
    case 0x11:
    case 0x12:
        return true; // edits are applied as they come; nothing to bracket
    case 0x14:
        return GrantFuture(connection, body);
    case 0x16:
        return RemoveSelf(connection, body);
    case 0x18:
        return AuthorizationRequest(connection, body);
    case 0x1A:
        return AuthorizationReply(connection, body);
    default:
        return true;
    }
}

void ServerList::SendRights(Connection& connection, uint32_t requestId) {
    ByteWriter limits;
    // One limit for each item type from 0 to 0x14, so 21 values, placed by type number.
    for (int type = 0; type <= 0x14; ++type) {
        limits.U16(kMaxItemsOfAType);
    }
    ByteWriter rights;
    rights.Tlv(0x0004, limits.Data());
    connection.SendSnac(0x13, 0x03, 0, requestId, rights.Data());
}

// The list in parts of at most listPartBytes; all but the last say "more follows".
void ServerList::SendList(Connection& connection, uint32_t requestId) {
    const Account* account = core_.FindAccount(connection.uin);
    // Gives the reference below something lasting to bind to when there is no account, without
    // copying the list when there is one.
    static const std::vector<ListItem> kNone;
    const std::vector<ListItem>& items = account ? account->serverList : kNone;
    size_t next = 0;
    // The body runs at least once, so an empty list is still answered, with a count of 0 and the
    // time stamp.
    do {
        ByteWriter part;
        uint16_t count = 0;
        while (next < items.size()) {
            const std::string bytes = ListItemBytes(items[next]);
            // The 7 bytes are the leading byte, the count (2) and the time stamp (4). With a limit
            // of 100 and 60 bytes collected, an item of 33 still fits and one of 34 opens the next
            // part. The test on count lets an item above the limit travel alone; without it the
            // loop would never get past that item.
            if (count > 0 && part.Size() + bytes.size() + 7 > core_.options.listPartBytes) {
                break;
            }
            part.Raw(bytes);
            ++count;
            ++next;
        }
        const bool last = next >= items.size();
        ByteWriter body;
        body.U8(0).U16(count).Raw(part.Data());
        // The time stamp closes the list, so it goes into the last part alone, the one without the
        // "more follows" flag.
        if (last) {
            body.U32(account ? account->listChanged : 0);
        }
        connection.SendSnac(0x13, 0x06, last ? 0 : kSnacFlagMore, requestId, body.Data());
    } while (next < items.size());
}

bool ServerList::CheckUnchanged(Connection& connection, uint32_t requestId, std::string_view body) {
    ByteReader reader(body);
    uint32_t time = 0;
    uint16_t count = 0;
    if (!reader.U32(time) || !reader.U16(count)) {
        return false;
    }
    const Account* account = core_.FindAccount(connection.uin);
    const uint32_t changed = account ? account->listChanged : 0;
    const size_t stored = account ? account->serverList.size() : 0;
    // Both the time and the number of items must match. A client with the right time but 5 items
    // against 6 stored gets the whole list again. Without an account both stored values are 0.
    if (time != changed || count != stored) {
        SendList(connection, requestId);
        return true;
    }
    ByteWriter unchanged;
    unchanged.U32(changed).U16(count);
    connection.SendSnac(0x13, 0x0F, 0, requestId, unchanged.Data());
    return true;
}

void ServerList::Activate(Connection& connection) {
    // Must come before ListChanged, which returns at once for a session whose list is not active.
    connection.session.listActive = true;
    core_.Log("stored list of " + std::to_string(connection.uin) + " activated");
    ListChanged(connection.uin);
}

// The whole body is parsed before the first item is applied, so a malformed request changes
// nothing. After that the items stand alone: one may fail while its neighbours succeed, and 13/0E
// returns one code per item in the order of the request.
bool ServerList::Edit(Connection& connection, const SnacHeader& header, std::string_view body) {
    std::vector<ListItem> items;
    Account* account = core_.FindAccount(connection.uin);
    if (!account || !ParseListItems(body, items)) {
        return false;
    }
    ByteWriter results;
    for (const ListItem& item : items) {
        // Stays the result of an item whose name or data is over the size limit; such an item
        // reaches none of the three edit methods.
        uint16_t result = listresult::kInvalid;
        if (item.name.size() <= kMaxItemName && item.data.size() <= kMaxItemData) {
            // OnSnac sends just 0x08, 0x09 and 0x0A here, so the last branch is 0x0A.
            result = header.subtype == 0x08   ? Add(*account, item)
                     : header.subtype == 0x09 ? Update(*account, item)
                                              : Remove(*account, item);
        }
        results.U16(result);
        uint32_t buddy = 0;
        // A buddy that was really added is told so with 13/1C, provided it has a ready session
        // with an activated list.
        if (result == listresult::kOk && header.subtype == 0x08 && item.type == kItemBuddy &&
            ParseUinText(item.name, buddy)) {
            if (Connection* added = core_.ReadySession(buddy); added && added->session.listActive) {
                ByteWriter notice;
                notice.Bstr(std::to_string(connection.uin));
                SendPrefixed(core_, *added, 0x1C, notice.Data());
            }
        }
    }
    connection.SendSnac(0x13, 0x0E, 0, header.requestId, results.Data());
    // With the new stamp, a 13/05 that still names an older time is answered with the full list.
    account->listChanged = static_cast<uint32_t>(std::time(nullptr));
    core_.AccountsChanged();
    ListChanged(connection.uin);
    return true;
}

// The order of the checks decides the code: adding an existing id to a list that already holds
// 2000 items gives kExists, not kLimit.
uint16_t ServerList::Add(Account& account, const ListItem& item) {
    std::vector<ListItem>& items = account.serverList;
    if (FindItem(items, item.groupId, item.itemId) != items.end()) {
        return listresult::kExists;
    }
    if (items.size() >= kMaxListItems) {
        return listresult::kLimit;
    }
    uint32_t buddy = 0;
    // An item that carries the awaiting mark is stored without a grant, as a pending buddy;
    // ClearAwaiting takes the mark off later. A UIN without an account here, or one that does not
    // require authorization, is not held back.
    if (item.type == kItemBuddy && ParseUinText(item.name, buddy) &&
        !HasTlv(item.data, kTlvAwaitingAuthorization)) {
        const Account* other = core_.FindAccount(buddy);
        if (other && other->authRequired && !granted_.contains({buddy, account.uin})) {
            return listresult::kAuthorizationRequired;
        }
    }
    items.push_back(item);
    return listresult::kOk;
}

// Replaces the whole item, type, name and data included; a field the client wants to keep must be
// sent again.
uint16_t ServerList::Update(Account& account, const ListItem& item) {
    auto found = FindItem(account.serverList, item.groupId, item.itemId);
    if (found == account.serverList.end()) {
        return listresult::kNotFound;
    }
    *found = item;
    return listresult::kOk;
}

// Just the two ids select the item; the name, type and data sent along are not compared.
uint16_t ServerList::Remove(Account& account, const ListItem& item) {
    auto found = FindItem(account.serverList, item.groupId, item.itemId);
    if (found == account.serverList.end()) {
        return listresult::kNotFound;
    }
    account.serverList.erase(found);
    return listresult::kOk;
}

void ServerList::ListChanged(uint32_t owner) {
    Connection* session = core_.AnySession(owner);
    const Account* account = core_.FindAccount(owner);
    if (!session || !account || !session->session.listActive) {
        return;
    }
    std::unordered_set<uint32_t>& buddies = session->session.listBuddies;
    // Built anew rather than adjusted, so removed and renamed buddies drop out too. A buddy stored
    // in two groups counts once in the set. Past buddyLimit the later ones are left out: with a
    // limit of 2, the third distinct buddy in list order is not watched.
    buddies.clear();
    for (const ListItem& item : account->serverList) {
        uint32_t uin = 0;
        if (item.type == kItemBuddy && ParseUinText(item.name, uin) &&
            buddies.size() < core_.options.buddyLimit) {
            buddies.insert(uin);
        }
    }
    core_.presence.RecheckWatches(*session);
}

bool ServerList::GrantFuture(Connection& connection, std::string_view body) {
    ByteReader reader(body);
    uint32_t uin = 0;
    std::string_view reason;
    if (!ReadUin(reader, uin) || !ReadReason(reader, reason)) {
        return false;
    }
    // Recorded whether or not the other user is connected, since the grant is meant for a later
    // Add. The 13/15 notice below goes just to a ready session with an activated list.
    granted_.insert({connection.uin, uin});
    if (Connection* other = core_.ReadySession(uin); other && other->session.listActive) {
        ByteWriter notice;
        notice.Bstr(std::to_string(connection.uin)).Wstr(reason).U16(0);
        other->SendSnac(0x13, 0x15, 0, core_.NextServerRequestId(), notice.Data());
    }
    return true;
}

bool ServerList::RemoveSelf(Connection& connection, std::string_view body) {
    ByteReader reader(body);
    uint32_t uin = 0;
    if (!ReadUin(reader, uin)) {
        return false;
    }
    if (Account* other = core_.FindAccount(uin)) {
        const std::string self = std::to_string(connection.uin);
        // Removes the sender from all groups of the other list at once. The name is compared as
        // text with the plain decimal form of the UIN. A UIN without an account is passed over,
        // and the request still counts as well formed.
        std::erase_if(other->serverList, [&self](const ListItem& item) {
            return item.type == kItemBuddy && item.name == self;
        });
        ListChanged(uin);
    }
    return true;
}

// Between two users of stored lists the request travels as 13/19; to a user
// without one it becomes the channel-4 request an ICQ 2000b client knows.
bool ServerList::AuthorizationRequest(Connection& connection, std::string_view body) {
    ByteReader reader(body);
    uint32_t uin = 0;
    std::string_view reason;
    if (!ReadUin(reader, uin) || !ReadReason(reader, reason)) {
        return false;
    }
    Connection* other = core_.ReadySession(uin);
    if (other && other->session.listActive) {
        ByteWriter request;
        request.Bstr(std::to_string(connection.uin)).Wstr(reason).U16(0);
        SendPrefixed(core_, *other, 0x19, request.Data());
        return true;
    }
    const Account* self = core_.FindAccount(connection.uin);
    std::string text;
    if (self) {
        // Builds the text that DeliverChannel4Auth takes apart: nick, first, last, email, the
        // digit 1 and the reason, with FE between them. Without an account the first four fields
        // are empty, but their separators must stay.
        text = self->nick + '\xFE' + self->first + '\xFE' + self->last + '\xFE' + self->email;
    } else {
        text = "\xFE\xFE\xFE";
    }
    // The literal is split because a hex escape takes in all hex digits that follow; "\xFE1" in
    // one piece would be read as a single character.
    text += "\xFE"
            "1\xFE";
    text.append(reason);
    core_.messaging.DeliverChannel4(connection.uin, uin, 0x06, text);
    return true;
}

bool ServerList::AuthorizationReply(Connection& connection, std::string_view body) {
    ByteReader reader(body);
    uint32_t uin = 0;
    uint8_t granted = 0;
    std::string_view reason;
    if (!ReadUin(reader, uin) || !reader.U8(granted)) {
        return false;
    }
    // Unlike in a request, a missing or broken reason does not make the reply malformed; it is
    // treated as empty.
    if (!ReadReason(reader, reason)) {
        reason = {};
    }
    // Any value other than 0 grants, and it is passed on as 1. The grant is recorded before the
    // requester hears of it, so an Add sent in response finds it.
    if (granted) {
        granted_.insert({connection.uin, uin});
        ClearAwaiting(uin, connection.uin);
    }
    Connection* other = core_.ReadySession(uin);
    if (other && other->session.listActive) {
        ByteWriter reply;
        reply.Bstr(std::to_string(connection.uin)).U8(granted ? 1 : 0).Wstr(reason);
        SendPrefixed(core_, *other, 0x1B, reply.Data());
        return true;
    }
    // Channel 4 uses a message type of its own for each answer, and the grant carries no text
    // there.
    core_.messaging.DeliverChannel4(connection.uin, uin, granted ? 0x08 : 0x07,
                                    granted ? std::string_view() : reason);
    return true;
}

void ServerList::ClearAwaiting(uint32_t requester, uint32_t granter) {
    Account* account = core_.FindAccount(requester);
    if (!account) {
        return;
    }
    const std::string name = std::to_string(granter);
    // Goes through the whole list, as the same buddy may be marked in more than one group. Items
    // without the mark are skipped, so the stamp moves and 13/09 is sent just for items that
    // really changed.
    for (ListItem& item : account->serverList) {
        if (item.type != kItemBuddy || item.name != name ||
            !HasTlv(item.data, kTlvAwaitingAuthorization)) {
            continue;
        }
        item.data = WithoutTlv(item.data, kTlvAwaitingAuthorization);
        account->listChanged = static_cast<uint32_t>(std::time(nullptr));
        if (Connection* session = core_.ReadySession(requester);
            session && session->session.listActive) {
            session->SendSnac(0x13, 0x09, 0, core_.NextServerRequestId(), ListItemBytes(item));
        }
    }
    ListChanged(requester);
}

} // namespace icqtest
