// The contact list a server stores for its users (family 0x13): items as they
// travel, the list joined from its parts, and the bodies of the requests that
// read and edit it. Items of types the library does not use are kept byte for
// byte, so that a list written back loses nothing another client stored there.
// Internal to the library.
#pragma once

#include "icq2000/Buffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ICQ2000 {

namespace ssi {
enum ItemType : uint16_t {
    kBuddy = 0x0000,
    kGroup = 0x0001,
    kVisible = 0x0002,
    kInvisible = 0x0003,
    kPrivacy = 0x0004,
    kIgnore = 0x000E,
};
enum Result : uint16_t {
    kOk = 0x0000,
    kNotFound = 0x0002,
    kExists = 0x0003,
    kInvalid = 0x000A,
    kLimit = 0x000C,
    kAuthorizationRequired = 0x000E,
};
constexpr uint16_t kTlvMembers = 0x00C8;
constexpr uint16_t kTlvAwaitingAuthorization = 0x0066;
constexpr uint16_t kTlvNick = 0x0131;
// More than any server allows; a list beyond it is hostile and dropped.
constexpr size_t kMaxItems = 10000;
constexpr size_t kMaxListBytes = 4 * 1024 * 1024;
} // namespace ssi

struct ServerListItem {
    std::string name;
    uint16_t groupId = 0;
    uint16_t itemId = 0;
    uint16_t type = 0;
    Bytes data; // the TLV chain, as stored

    // The UIN of a buddy, visible, invisible or ignore item (0 if the name is none).
    unsigned int uin() const;
    bool awaitingAuthorization() const;
    // TLV 0x0131, empty when there is none.
    std::string nick() const;
    // A copy of the data with TLV `type` set to `value` (or dropped when nullopt),
    // the other TLVs kept in their order.
    Bytes dataWith(uint16_t type, std::optional<std::string_view> value) const;
    bool operator==(const ServerListItem&) const = default;
};

// Reads one item; the reader fails when it overruns.
std::optional<ServerListItem> readServerListItem(Reader& r);
Bytes serverListItemBytes(const ServerListItem& item);

class ServerList {
public:
    enum class Feed { More, Complete, Malformed };
    // Takes one 13/06 body; parts are joined until the one without "more follows",
    // which carries the time of the last change. A malformed or oversized part
    // drops what was gathered.
    Feed feedPart(std::string_view body, bool moreFollows);
    // A list read earlier, told unchanged (13/0F): kept as it is.
    void clear();

    const std::vector<ServerListItem>& items() const { return m_items; }
    uint32_t changeTime() const { return m_time; }
    const ServerListItem* findUin(unsigned int uin, uint16_t type = ssi::kBuddy) const;
    std::vector<unsigned int> uinsOf(uint16_t type) const;

    // A new buddy item in the first group (a "General" group item is made when
    // there is none: `newGroup` is set to it, to be added first).
    ServerListItem makeBuddy(unsigned int uin, std::string_view nick, bool awaiting,
                             std::optional<ServerListItem>& newGroup) const;
    // Applies an edit the server confirmed.
    void added(const ServerListItem& item);
    void updated(const ServerListItem& item);
    void removed(const ServerListItem& item);

private:
    uint16_t freeId(uint16_t groupId) const;

    std::vector<ServerListItem> m_items;
    std::vector<ServerListItem> m_gathering;
    size_t m_gatheredBytes = 0;
    uint32_t m_time = 0;
};

namespace wire {
// 13/05: the change time and item count of the copy held.
Bytes listIfChangedBody(uint32_t time, uint16_t count);
// 13/08, 13/09, 13/0A.
Bytes listEditBody(const std::vector<ServerListItem>& items);
// 13/0E: one result per item; nullopt when malformed.
std::optional<std::vector<uint16_t>> parseListResults(std::string_view body);
// 13/18: authorization request with a reason.
Bytes listAuthRequestBody(unsigned int uin, std::string_view reason);
// 13/1A: authorization reply.
Bytes listAuthReplyBody(unsigned int uin, bool granted, std::string_view reason);

struct ListAuthNotice {
    unsigned int uin = 0;
    bool granted = false;
    std::string reason;
};
// 13/19 (request), 13/1B (reply) and 13/1C (added) bodies, the 0x8000 prefix already skipped.
std::optional<ListAuthNotice> parseListAuthRequest(std::string_view body);
std::optional<ListAuthNotice> parseListAuthReply(std::string_view body);
std::optional<ListAuthNotice> parseListAdded(std::string_view body);
} // namespace wire

} // namespace ICQ2000
