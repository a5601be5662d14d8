#include "Date.h"

#include <cstdint>

namespace {

constexpr int kReformYear = 1582;
constexpr int kFirstGregorianDay = 577738;
constexpr int kDroppedDays = 10;
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The length a month has in the running count: the ten dropped days of
// October 1582 are taken off once, by CountDays, so they are counted here.
int CountedMonthLength(int month, int year) {
    if (month == 2 && IsLeapYear(year)) {
        return 29;
    }
    return kMonthLengths[month - 1];
}

} // namespace

bool IsLeapYear(int year) {
    if (year % 4 != 0) {
        return false;
    }
    return year < kReformYear || year % 100 != 0 || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
    if (month < 1 || month > 12) {
        return 0;
    }
    if (month == 10 && year == kReformYear) {
        return 31 - kDroppedDays;
    }
    return CountedMonthLength(month, year);
}

int CountDays(int year, int month, int day) {
    const int y = year - 1;
    int days = 365 * y + y / 4;
    if (y > kReformYear) {
        days += y / 400 - y / 100 + 12;
    }
    for (int m = 1; m < month && m <= 12; m++) {
        days += CountedMonthLength(m, year);
    }
    days += day;
    if (days >= kFirstGregorianDay) {
        days -= kDroppedDays;
    }
    return days;
}

int MakeEpoch(int year, int month, int day, int hour, int minute) {
    // Wrapping unsigned arithmetic: the intermediate product overflows 32 bits,
    // the final value does not (until 2038).
    const uint32_t seconds = static_cast<uint32_t>(hour) * 3600u +
                             static_cast<uint32_t>(minute) * 60u +
                             static_cast<uint32_t>(CountDays(year, month, day)) * 86400u -
                             static_cast<uint32_t>(62135856000ULL & 0xFFFFFFFFu);
    return static_cast<int>(seconds);
}
