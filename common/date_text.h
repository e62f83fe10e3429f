#pragma once

#include <string>

// Dates and times as the program holds them and writes them in logs and on
// screens.
//
// A date value counts days since 1899-12-30 00:00 local time; its fraction is
// the time of day. Below that day the whole part counts back while the
// fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00.
// Differences of two date values are durations in days.

// The date value of a calendar date and time of day.
double date_value(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The local date and time now, to the second.
double now_date();

// The general date text of a date value, to the nearest second:
// "YYYY-MM-DD HH:MM:SS" (24-hour clock); the date alone ("YYYY-MM-DD") when the
// time is midnight; the time alone ("HH:MM:SS") when the date part is zero
// (1899-12-30). A value that is not a finite number, or lies more than 10^12
// days away, gives an empty text (as does such a span for duration_text).
std::string general_date_text(double date);

// A duration written "hh:mm:ss": hours, minutes and seconds of its time of day,
// two digits each, to the nearest second; whole days are left out, so a span of
// 1 day and 2 hours is "02:00:00".
std::string duration_text(double span);
