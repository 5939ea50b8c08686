#include "kit/session/timers.h"

#include <climits>

namespace {
constexpr int warning_minutes[] = {5, 3, 2, 1};
constexpr int64_t minute_ms = 60 * 1000;

int64_t remaining_ms(const TimeLimit* limit, int64_t now_ms) { return limit->limit_ms - (now_ms - limit->start_ms); }

// The largest warning below remaining, 0 when none is.
int warning_below(int64_t remaining)
{
    for (int minutes : warning_minutes)
        if (minutes * minute_ms < remaining) return minutes;
    return 0;
}
}  // namespace

void time_limit_start(TimeLimit* limit, int64_t now_ms, int32_t seconds_left)
{
    limit->start_ms = now_ms;
    limit->limit_ms = seconds_left < 0 ? -1 : static_cast<int64_t>(seconds_left) * 1000;
    limit->next_warning = seconds_left < 0 ? 0 : warning_below(limit->limit_ms);
}

int16_t time_limit_minutes_left(const TimeLimit* limit, int64_t now_ms)
{
    if (limit->limit_ms < 0) return unlimited_minutes;
    int64_t remaining = remaining_ms(limit, now_ms);
    if (remaining <= 0) return 0;
    int64_t minutes = (remaining + minute_ms - 1) / minute_ms;
    return minutes > unlimited_minutes ? unlimited_minutes : static_cast<int16_t>(minutes);
}

TimerEvent time_limit_check(TimeLimit* limit, int64_t now_ms, int* minutes)
{
    if (limit->limit_ms < 0) return TimerEvent::none;
    int64_t remaining = remaining_ms(limit, now_ms);
    if (remaining <= 0) return TimerEvent::expired;
    if (limit->next_warning == 0 || remaining > limit->next_warning * minute_ms) return TimerEvent::none;
    // Warnings slept through (or passed when the sysop took minutes) fold
    // into one, which tells what is left, counted up as the caller counts.
    *minutes = static_cast<int>((remaining + minute_ms - 1) / minute_ms);
    limit->next_warning = warning_below(remaining);
    return TimerEvent::warning;
}

int64_t time_limit_next_deadline(const TimeLimit* limit)
{
    if (limit->limit_ms < 0) return INT64_MAX;
    return limit->start_ms + limit->limit_ms - limit->next_warning * minute_ms;
}

void inactivity_set(Inactivity* inactivity, int16_t seconds, int64_t now_ms)
{
    if (seconds == inactivity->seconds) return;
    inactivity->seconds = seconds;
    if (seconds > 0) inactivity_key(inactivity, now_ms);
}

void inactivity_key(Inactivity* inactivity, int64_t now_ms)
{
    inactivity->idle_ms = 0;
    inactivity->warned = false;
    if (inactivity->wait_start_ms >= 0) inactivity->wait_start_ms = now_ms;
}

void inactivity_begin_wait(Inactivity* inactivity, int64_t now_ms)
{
    if (inactivity->wait_start_ms < 0) inactivity->wait_start_ms = now_ms;
}

void inactivity_end_wait(Inactivity* inactivity, int64_t now_ms)
{
    if (inactivity->wait_start_ms < 0) return;
    inactivity->idle_ms += now_ms - inactivity->wait_start_ms;
    inactivity->wait_start_ms = -1;
}

void inactivity_cancel_wait(Inactivity* inactivity) { inactivity->wait_start_ms = -1; }

static int64_t idle_ms(const Inactivity* inactivity, int64_t now_ms)
{
    return inactivity->idle_ms + (inactivity->wait_start_ms < 0 ? 0 : now_ms - inactivity->wait_start_ms);
}

static bool gives_warning(const Inactivity* inactivity) { return inactivity->seconds > inactivity_warning_seconds; }

TimerEvent inactivity_check(Inactivity* inactivity, int64_t now_ms)
{
    if (inactivity->seconds <= 0) return TimerEvent::none;
    int64_t idle = idle_ms(inactivity, now_ms);
    if (idle >= inactivity->seconds * int64_t{1000}) return TimerEvent::expired;
    if (gives_warning(inactivity) && !inactivity->warned &&
        idle >= (inactivity->seconds - inactivity_warning_seconds) * int64_t{1000}) {
        inactivity->warned = true;
        return TimerEvent::warning;
    }
    return TimerEvent::none;
}

// The idle time at which the next event is due.
static int64_t due_idle_ms(const Inactivity* inactivity)
{
    int64_t due_idle = inactivity->seconds * int64_t{1000};
    if (gives_warning(inactivity) && !inactivity->warned)
        due_idle -= inactivity_warning_seconds * int64_t{1000};
    return due_idle;
}

int64_t inactivity_next_deadline(const Inactivity* inactivity)
{
    if (inactivity->seconds <= 0 || inactivity->wait_start_ms < 0) return INT64_MAX;
    return inactivity->wait_start_ms + due_idle_ms(inactivity) - inactivity->idle_ms;
}

int64_t inactivity_due_ms(const Inactivity* inactivity)
{
    if (inactivity->seconds <= 0) return INT64_MAX;
    if (inactivity->wait_start_ms >= 0) return inactivity_next_deadline(inactivity);
    return inactivity->idle_ms >= due_idle_ms(inactivity) ? INT64_MIN : INT64_MAX;
}

void time_limit_add(TimeLimit* limit, int64_t now_ms, int64_t delta_ms)
{
    if (limit->limit_ms < 0) return;
    int64_t used = now_ms - limit->start_ms;
    int64_t moved = limit->limit_ms + delta_ms;
    limit->limit_ms = moved < used ? used : moved;
    // Time given back brings back the warnings above what is left now.
    int next = warning_below(remaining_ms(limit, now_ms));
    if (next > limit->next_warning) limit->next_warning = next;
}

int64_t time_limit_next_minute(const TimeLimit* limit, int64_t now_ms)
{
    if (limit->limit_ms < 0) return INT64_MAX;
    int64_t remaining = remaining_ms(limit, now_ms);
    if (remaining <= 0) return INT64_MAX;
    int64_t minutes = (remaining + minute_ms - 1) / minute_ms;
    return limit->start_ms + limit->limit_ms - (minutes - 1) * minute_ms;
}
