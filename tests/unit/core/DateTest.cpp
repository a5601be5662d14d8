/*
 * Checks the conversion of calendar dates to epoch seconds and to day numbers, along with leap
 * years and month lengths. Known values are backed by two sweeps: one against the C library's
 * timegm and one that requires consecutive days to differ by one. October 1582, where ten dates
 * were left out, gets its own checks.
 */
#include <Date.h>

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct EpochCase {
    int year, month, day, hour, minute;
    int expected;
};

TEST(Date, MakeEpochOfKnownMoments) {
    // The 2038 row ends 7 below the largest 32-bit int, and the last row lies one hour before the
    // epoch, so it is negative.
    const EpochCase cases[] = {
        {1970, 1, 1, 0, 0, 0},
        {2000, 2, 29, 12, 30, 951827400},
        {2000, 3, 1, 0, 0, 951868800},
        {1999, 12, 31, 23, 59, 946684740},
        {2038, 1, 19, 3, 14, 2147483640},
        {1969, 12, 31, 23, 0, -3600},
    };
    for (const EpochCase& c : cases) {
        EXPECT_EQ(MakeEpoch(c.year, c.month, c.day, c.hour, c.minute), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(Date, MakeEpochAgreesWithTheCLibraryForEveryMonthStart) {
    // These years stay within a 32-bit int, so the cast of timegm's result loses nothing.
    for (int year = 1971; year <= 2037; year++) {
        for (int month = 1; month <= 12; month++) {
            std::tm t{};
            t.tm_year = year - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = 1;
            t.tm_hour = 7;
            t.tm_min = 45;
            ASSERT_EQ(MakeEpoch(year, month, 1, 7, 45), static_cast<int>(timegm(&t)))
                << year << "-" << month;
        }
    }
}

TEST(Date, CountDaysIsContinuousAcrossTheCalendarReform) {
    EXPECT_EQ(CountDays(1582, 10, 4), 577737);
    EXPECT_EQ(CountDays(1582, 10, 15), 577738);
    // Every day after the reform follows the one before it, through the end
    // of 1582 and into the Gregorian years.
    int previous = CountDays(1582, 10, 15);
    for (int month = 10, day = 16, year = 1582; year < 1584;) {
        const int today = CountDays(year, month, day);
        ASSERT_EQ(today, previous + 1) << year << "-" << month << "-" << day;
        previous = today;
        // DaysInMonth gives 21 for October 1582, but its last date is still the 31st, so the loop
        // needs 31 there.
        const int length = (year == 1582 && month == 10) ? 31 : DaysInMonth(month, year);
        if (++day > length) {
            day = 1;
            if (++month > 12) {
                month = 1;
                year++;
            }
        }
    }
}

TEST(Date, LeapYearsAndMonthLengths) {
    // 1500 is a leap year because before the reform each fourth year was one; 1700 and 1900 fall
    // under the later rule for centuries.
    struct {
        int year;
        bool leap;
    } const years[] = {{1500, true},  {1580, true}, {1581, false}, {1600, true},  {1700, false},
                       {1900, false}, {2000, true}, {2004, true},  {2100, false}, {2023, false}};
    for (const auto& y : years) {
        EXPECT_EQ(IsLeapYear(y.year), y.leap) << y.year;
        EXPECT_EQ(DaysInMonth(2, y.year), y.leap ? 29 : 28) << y.year;
    }
    EXPECT_EQ(DaysInMonth(10, 1582), 21);
    EXPECT_EQ(DaysInMonth(10, 1583), 31);
    EXPECT_EQ(DaysInMonth(4, 2001), 30);
    EXPECT_EQ(DaysInMonth(12, 2001), 31);
}

} // namespace
