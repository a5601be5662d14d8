#include <Timezone.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for the lifetime of the object and restores the previous zone.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous) {
            setenv("TZ", previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> previous;
};

struct ZoneCase {
    const char* zone;
    int expected;
};

// ",0/0,J365/25" keeps daylight-saving time in force all year.
const ZoneCase kZones[] = {
    {"UTC0", 0},
    {"XST-1XDT,0/0,J365/25", 1}, // one hour east, two ahead while DST is in force
    {"XST5XDT,0/0,J365/25", -5}, // five hours west, four behind
    {"XST-9", 9},
    {"XST10", -10},
    {"XST-12XDT,0/0,J365/25", 12},
};

// Moments in every hour of a day at a year end, so that the UTC and the local
// date differ for some of them (also across a month and a year change).
TEST(Timezone, StandardOffsetAtEveryHourOfTheDay) {
    const std::time_t newYearsEve = 1703980800; // 2023-12-31 00:00 UTC
    for (const ZoneCase& zone : kZones) {
        ScopedTimeZone scoped(zone.zone);
        for (int quarter = 0; quarter < 2 * 24 * 4; quarter++) {
            const std::time_t moment = newYearsEve + quarter * 15 * 60;
            ASSERT_EQ(TimezoneHoursAt(moment), zone.expected) << zone.zone << " at " << moment;
        }
    }
}

TEST(Timezone, NowUsesTheSameRule) {
    ScopedTimeZone scoped("XST5XDT,0/0,J365/25");
    EXPECT_EQ(timezone_hours(), -5);
}

} // namespace
