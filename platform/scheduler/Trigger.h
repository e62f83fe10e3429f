#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// When a scheduled task runs: one trigger, in local time, to the minute.
//
//   Daily    every day at hour:minute, from the start date on
//   Weekly   on the ticked days of the week at hour:minute, from the start date on
//   Monthly  on day_of_month of every month at hour:minute, from the start date on; months
//            without that day (the 31st in April) are skipped
//   Once     on the start date at hour:minute
//
// Cron cannot express, so no trigger offers: seconds, every N days or weeks, the last day of a
// month, repeats within a day, an end date, runs missed while the machine was off, another
// account.

namespace scheduler {

enum class Repeat { Daily, Weekly, Monthly, Once };

struct Date {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

struct Trigger {
    Repeat repeat = Repeat::Daily;
    Date start;     // the first day it may run; for Once the day it runs
    int hour = 0;   // 0 to 23
    int minute = 0; // 0 to 59
    // Weekly: bit d set runs on day d of the week (0 Sunday, 1 Monday, ... 6 Saturday).
    std::uint8_t days_of_week = 0;
    // Monthly: the day of the month, 1 to 31.
    int day_of_month = 1;
    friend bool operator==(const Trigger&, const Trigger&) = default;
};

// Today's local date.
Date today();

// The day of the week of a date: 0 Sunday, 1 Monday, ... 6 Saturday.
int day_of_week(const Date& date);

// A Daily trigger starting today at the current local time, to the minute.
Trigger trigger_now();

// Why a trigger cannot be scheduled (a start date that is no calendar date, an hour, minute or
// day of the month out of range, a week without a day), or empty when it can.
std::string trigger_error(const Trigger& trigger);

// True when a Once trigger's minute lies after the current local time.
bool runs_later_than_now(const Trigger& trigger);

// Texts as the schedule sheet shows and reads them: "HH:MM" and "YYYY-MM-DD".
std::string time_text(int hour, int minute);
std::string date_text(const Date& date);
// "H:MM" or "HH:MM" with an hour of 0 to 23 and a minute of 0 to 59; blanks around are allowed.
bool parse_time(std::string_view text, int& hour, int& minute);
// "YYYY-MM-DD" naming a calendar date of the years 1970 to 9999; blanks around are allowed.
std::optional<Date> parse_date(std::string_view text);

} // namespace scheduler
