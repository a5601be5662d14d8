#include "Timezone.h"

namespace {

// -1, 0 or 1: how the calendar date of a compares with that of b.
int CompareDates(const std::tm& a, const std::tm& b) {
    if (a.tm_year != b.tm_year) {
        return a.tm_year < b.tm_year ? -1 : 1;
    }
    if (a.tm_yday != b.tm_yday) {
        return a.tm_yday < b.tm_yday ? -1 : 1;
    }
    return 0;
}

} // namespace

int timezone_hours() {
    return TimezoneHoursAt(std::time(nullptr));
}

int TimezoneHoursAt(std::time_t moment) {
    std::tm local{};
    std::tm utc{};
    localtime_r(&moment, &local);
    gmtime_r(&moment, &utc);
    int hours = local.tm_hour - utc.tm_hour + 24 * CompareDates(local, utc);
    if (local.tm_isdst > 0) {
        hours -= 1;
    }
    return hours;
}
