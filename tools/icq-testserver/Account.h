// The records the test server keeps about its users.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icqtest {

// An item of the list the server stores for a user (family 0x13), kept as sent.
struct ListItem {
    std::string name;
    uint16_t groupId = 0, itemId = 0, type = 0;
    std::string data; // the item's TLV chain
};

// One registered user: sign-on password and the published details.
struct Account {
    uint32_t uin;
    std::string password;
    std::string nick, first, last, email, city, state, phone, homepage, about;
    uint16_t country = 0;
    uint8_t age = 0, sex = 0; // sex: 0 unspecified, 1 female, 2 male
    bool authRequired = false;
    // The server-stored list and the time (UTC) it last changed.
    std::vector<ListItem> serverList{};
    uint32_t listChanged = 0;
    // Kept in memory only (not in the accounts file).
    std::string zip{};
    int8_t timezone = 0; // ICQ's: minus the GMT offset in half-hours
};

// An account that the server itself keeps online (without a client).
struct Bot {
    uint32_t uin = 0;
    // ICQ status word with flags, as carried in TLV 0x0006 (e.g. 0x00020011 occupied).
    uint32_t status = 0;
    // Answers every message it gets, on the same channel and type, with kEchoPrefix.
    bool echo = false;
    // The text it gives to away-message requests.
    std::string awayMessage;
};

constexpr std::string_view kEchoPrefix = "Echo: ";

// Status words (low 16 bits of TLV 0x0006) as clients send them.
namespace status {
constexpr uint16_t kOnline = 0x0000;
constexpr uint16_t kAway = 0x0001;
constexpr uint16_t kDnd = 0x0013;
constexpr uint16_t kNotAvailable = 0x0005;
constexpr uint16_t kOccupied = 0x0011;
constexpr uint16_t kFreeForChat = 0x0020;
constexpr uint16_t kInvisibleBit = 0x0100;
} // namespace status

// A tight rate class for sent messages (04/06), announced at sign-on and
// enforced; levels in milliseconds as in 01/07. A burst of more than a few
// messages at once is refused, a longer one cut off; one message every quarter
// second or so stays clear.
struct MessageRateClass {
    uint32_t window = 4, clear = 250, alert = 220, limit = 100, disconnect = 50, max = 400;
};

// How the white pages answer a search: with the matching users, with
// "search failed" (0x14) in the last reply, or not at all (the client's
// search runs until it expires).
enum class SearchAnswer { Results, Failed, Unanswered };

} // namespace icqtest
