#pragma once
// The local time zone's standard offset from UTC in whole hours, positive east
// of Greenwich (one hour less than the current offset while daylight-saving
// time is in force).

#include <ctime>

int timezone_hours();
// The same, for the given moment instead of now.
int TimezoneHoursAt(std::time_t moment);
