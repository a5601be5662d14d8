// Family 0x13: the contact list the server stores for each account (groups,
// buddies, visible/invisible/ignore entries and whatever else a client keeps
// there), its edits and the authorization requests and replies between users
// of stored lists.
#pragma once

#include "Account.h"
#include "Wire.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace icqtest {

class Connection;
class ServerCore;

// 13/0E result codes.
namespace listresult {
constexpr uint16_t kOk = 0x0000;
constexpr uint16_t kNotFound = 0x0002;
constexpr uint16_t kExists = 0x0003;
constexpr uint16_t kInvalid = 0x000A;
constexpr uint16_t kLimit = 0x000C;
constexpr uint16_t kAuthorizationRequired = 0x000E;
} // namespace listresult

// Items one account may store, and the largest name and data of one item.
constexpr size_t kMaxListItems = 2000;
constexpr size_t kMaxItemName = 255;
constexpr size_t kMaxItemData = 4096;
constexpr uint16_t kItemBuddy = 0x0000;
constexpr uint16_t kTlvAwaitingAuthorization = 0x0066;

class ServerList {
public:
    explicit ServerList(ServerCore& core) : core_(core) {}

    static bool Serves(uint16_t subtype);
    // A channel-4 authorization message (types 0x06, 0x07, 0x08, 0x0C) from a
    // client without a stored list to a session that activated one: handed over
    // as 13/19, 13/1B or 13/1C. False when it is not such a message.
    bool DeliverChannel4Auth(uint32_t from, Connection& to, uint8_t type, std::string_view text);
    // Family 0x13 of a BOS session. False: malformed.
    bool OnSnac(Connection& connection, const SnacHeader& header, std::string_view body);

private:
    void SendRights(Connection& connection, uint32_t requestId);
    void SendList(Connection& connection, uint32_t requestId);
    bool CheckUnchanged(Connection& connection, uint32_t requestId, std::string_view body);
    void Activate(Connection& connection);
    bool Edit(Connection& connection, const SnacHeader& header, std::string_view body);
    uint16_t Add(Account& account, const ListItem& item);
    uint16_t Update(Account& account, const ListItem& item);
    uint16_t Remove(Account& account, const ListItem& item);
    bool GrantFuture(Connection& connection, std::string_view body);
    bool RemoveSelf(Connection& connection, std::string_view body);
    bool AuthorizationRequest(Connection& connection, std::string_view body);
    bool AuthorizationReply(Connection& connection, std::string_view body);
    // After `owner`'s list changed: its session watches the stored buddies anew.
    void ListChanged(uint32_t owner);
    // Drops the "awaiting authorization" mark of `granter` in `requester`'s list
    // and tells the requester's session of the changed item.
    void ClearAwaiting(uint32_t requester, uint32_t granter);

    ServerCore& core_;
    // (granter, requester): the granter allowed the requester to list it.
    std::set<std::pair<uint32_t, uint32_t>> granted_;
};

// Reads the items of a 13/06, 13/08, 13/09 or 13/0A body; false when one overruns it.
bool ParseListItems(std::string_view body, std::vector<ListItem>& items);
std::string ListItemBytes(const ListItem& item);

} // namespace icqtest
