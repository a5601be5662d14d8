#pragma once
// Calendar helpers: a day count continuous across the 1582 calendar reform
// (Julian up to 4 October 1582, Gregorian from 15 October 1582) and epoch
// seconds built from it.

bool IsLeapYear(int year);
// Month length; February has 29 days in leap years and October 1582 has 21.
int DaysInMonth(int month, int year);
// Day number of a date; 4 October 1582 is 577 737, 15 October 1582 is 577 738.
int CountDays(int year, int month, int day);
// Seconds since 1970-01-01 00:00 UTC, in 32-bit arithmetic (fits until 2038-01-19 03:14).
int MakeEpoch(int year, int month, int day, int hour, int minute);
