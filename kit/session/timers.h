// The caller's time limit and the keyboard inactivity time-out as pure logic
// over a monotonic clock in milliseconds (the kit passes the clock reading
// in; nothing here reads a clock or writes anything).
//
// Time limit: counted from the start of the session. Warnings come when 5,
// 3, 2 and 1 minutes remain (a warning that was slept through is folded into
// the next one due, so the caller sees one warning with the right count);
// at 0 the limit has expired. Minutes left are counted up: 30 seconds left is
// still one minute, as a caller expects from the warnings.
//
// Inactivity: only the time spent waiting for a key counts, and a wait for
// the caller's line to take output that it never takes, from the caller's
// last key or from the moment the limit got a new non-zero value. A
// warning comes 10 seconds before the limit (for limits above 10 seconds);
// at the limit it has expired. A limit of 0 or less is off.
#pragma once

#include <cstdint>

// No limit: time_left shows this many minutes.
constexpr int16_t unlimited_minutes = 32767;

enum class TimerEvent { none, warning, expired };

struct TimeLimit {
    int64_t start_ms = 0;
    int64_t limit_ms = -1;  // -1 = no limit
    int next_warning = 0;   // minutes of the next warning due; 0 = none left
};

// Starts the clock with seconds_left (-1 = no limit). Warnings above what is
// left at the start are never given.
void time_limit_start(TimeLimit* limit, int64_t now_ms, int32_t seconds_left);

// Minutes left at now_ms, 0 once expired, unlimited_minutes without a limit.
int16_t time_limit_minutes_left(const TimeLimit* limit, int64_t now_ms);

// expired once nothing is left; warning (minutes in *minutes) when a warning
// has become due, which it then counts as given; none otherwise.
TimerEvent time_limit_check(TimeLimit* limit, int64_t now_ms, int* minutes);

// When the next warning or the expiry is due; INT64_MAX without a limit.
int64_t time_limit_next_deadline(const TimeLimit* limit);

struct Inactivity {
    int16_t seconds = 0;         // the limit in force; 0 or less = off
    int64_t idle_ms = 0;         // idle time gathered in earlier waits
    int64_t wait_start_ms = -1;  // when the current wait for a key began; -1 = not waiting
    bool warned = false;
};

// Applies the limit as the door set it; a new non-zero value starts the
// count afresh.
void inactivity_set(Inactivity* inactivity, int16_t seconds, int64_t now_ms);

// The caller pressed a key.
void inactivity_key(Inactivity* inactivity, int64_t now_ms);

// The kit starts / stops waiting for a key; only that time counts.
void inactivity_begin_wait(Inactivity* inactivity, int64_t now_ms);
void inactivity_end_wait(Inactivity* inactivity, int64_t now_ms);

// A wait for the caller's line to take output, that the kit began as idle
// time, ends with the line taking it: the caller reads, so the time of this
// wait does not count.
void inactivity_cancel_wait(Inactivity* inactivity);

// expired at the limit; warning once, 10 seconds before it; none otherwise.
TimerEvent inactivity_check(Inactivity* inactivity, int64_t now_ms);

// When the warning or the expiry is due while waiting; INT64_MAX when the
// limit is off or the kit is not waiting for a key.
int64_t inactivity_next_deadline(const Inactivity* inactivity);

// When inactivity_check can next give an event: as inactivity_next_deadline
// while the kit waits for a key; outside a wait the idle time stands still,
// so INT64_MIN when one is due already and INT64_MAX otherwise.
int64_t inactivity_due_ms(const Inactivity* inactivity);

// Seconds of the warning's lead.
constexpr int inactivity_warning_seconds = 10;

// The sysop gives (positive) or takes (negative) time: the limit moves by
// delta_ms, never below nothing left; warnings above the new time left
// are due again. No effect without a limit.
void time_limit_add(TimeLimit* limit, int64_t now_ms, int64_t delta_ms);

// When the minutes left (as time_limit_minutes_left counts them) next go
// down; INT64_MAX without a limit or once expired.
int64_t time_limit_next_minute(const TimeLimit* limit, int64_t now_ms);
