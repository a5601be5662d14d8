// Enumerations shared by the ICQ2000 client, its contacts and its events.
#pragma once

namespace ICQ2000 {

// The user's or a contact's presence. STATUS_OFFLINE never travels on the wire;
// it is the library's own marker for "not signed on".
enum Status {
    STATUS_ONLINE = 0,
    STATUS_AWAY = 1,
    STATUS_NA = 2,
    STATUS_OCCUPIED = 3,
    STATUS_DND = 4,
    STATUS_FREEFORCHAT = 5,
    STATUS_OFFLINE = 6
};

// Age ranges accepted by the full white-pages search.
enum AgeRange {
    range_NoRange = 0,
    range_18_22 = 1,
    range_23_29 = 2,
    range_30_39 = 3,
    range_40_49 = 4,
    range_50_59 = 5,
    range_60_above = 6
};

// Gender as ICQ codes it in details and searches.
enum Sex { SEX_UNSPECIFIED = 0, SEX_FEMALE = 1, SEX_MALE = 2 };

// Default login server of the historic network; callers normally set their own.
inline constexpr const char* kDefaultLoginHost = "login.icq.com";
inline constexpr unsigned short kDefaultLoginPort = 5190;

} // namespace ICQ2000
