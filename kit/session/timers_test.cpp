#include "kit/session/timers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

constexpr int64_t minute = 60 * 1000;

// The warnings given by checks at the given moments (ms from the start),
// written "5,3,..." and "x" for the expiry.
std::string time_events(int32_t seconds_left, const std::vector<int64_t>& checks)
{
    TimeLimit limit;
    time_limit_start(&limit, 1000, seconds_left);
    std::string events;
    for (int64_t at : checks) {
        int minutes = 0;
        TimerEvent event = time_limit_check(&limit, 1000 + at, &minutes);
        if (event == TimerEvent::warning) events += std::to_string(minutes) + ",";
        if (event == TimerEvent::expired) events += "x";
    }
    return events;
}

TEST(TimeLimit, WarningsAtFiveThreeTwoOneAndExpiry)
{
    struct Case {
        const char* name;
        int32_t seconds;
        std::vector<int64_t> checks;
        std::string events;
    } cases[] = {
        {"each warning at its minute", 600,
         {5 * minute - 1, 5 * minute, 7 * minute, 8 * minute, 9 * minute, 10 * minute - 1, 10 * minute},
         "5,3,2,1,x"},
        {"a warning is given once", 600, {5 * minute, 5 * minute + 1, 6 * minute}, "5,"},
        {"warnings slept through fold into the nearest", 600, {8 * minute + 30000}, "2,"},
        {"a warning folded tells what is left", 600, {6 * minute + 1000, 7 * minute}, "4,3,"},
        {"no warning above what is left at the start", 240, {0, 1 * minute, 2 * minute, 3 * minute}, "3,2,1,"},
        {"exactly five minutes left: no five-minute warning", 300, {0, 2 * minute}, "3,"},
        {"less than a minute: only the expiry", 30, {0, 29999, 30000}, "x"},
        {"no limit", -1, {0, 1000 * minute}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.events, time_events(c.seconds, c.checks)) << c.name;
}

TEST(TimeLimit, MinutesLeftCountUpAndDeadlines)
{
    TimeLimit limit;
    time_limit_start(&limit, 0, 600);
    EXPECT_EQ(10, time_limit_minutes_left(&limit, 0));
    EXPECT_EQ(10, time_limit_minutes_left(&limit, 1));
    EXPECT_EQ(1, time_limit_minutes_left(&limit, 10 * minute - 1));
    EXPECT_EQ(0, time_limit_minutes_left(&limit, 10 * minute));
    EXPECT_EQ(5 * minute, time_limit_next_deadline(&limit));
    int minutes;
    time_limit_check(&limit, 5 * minute, &minutes);
    EXPECT_EQ(7 * minute, time_limit_next_deadline(&limit));

    time_limit_start(&limit, 0, 45);
    EXPECT_EQ(45000, time_limit_next_deadline(&limit));
    time_limit_start(&limit, 0, -1);
    EXPECT_EQ(INT64_MAX, time_limit_next_deadline(&limit));
    EXPECT_EQ(unlimited_minutes, time_limit_minutes_left(&limit, 0));
}

TEST(Inactivity, CountsOnlyWhileWaitingForAKey)
{
    Inactivity idle;
    inactivity_set(&idle, 30, 0);
    inactivity_begin_wait(&idle, 0);
    EXPECT_EQ(20000, inactivity_next_deadline(&idle));
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 19999));
    inactivity_end_wait(&idle, 15000);
    // Output for a minute does not count.
    EXPECT_EQ(INT64_MAX, inactivity_next_deadline(&idle));
    EXPECT_EQ(INT64_MAX, inactivity_due_ms(&idle));
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 75000));
    inactivity_begin_wait(&idle, 75000);
    EXPECT_EQ(80000, inactivity_next_deadline(&idle));
    EXPECT_EQ(TimerEvent::warning, inactivity_check(&idle, 80000));
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 85000));
    EXPECT_EQ(90000, inactivity_next_deadline(&idle));
    EXPECT_EQ(90000, inactivity_due_ms(&idle));
    // A wait that ends past the limit leaves the expiry due at once, though
    // the idle time no longer grows.
    inactivity_end_wait(&idle, 91000);
    EXPECT_EQ(INT64_MIN, inactivity_due_ms(&idle));
    EXPECT_EQ(TimerEvent::expired, inactivity_check(&idle, 91000));
}

TEST(Inactivity, KeyAndNewLimitStartAfresh)
{
    Inactivity idle;
    inactivity_set(&idle, 30, 0);
    inactivity_begin_wait(&idle, 0);
    EXPECT_EQ(TimerEvent::warning, inactivity_check(&idle, 20000));
    inactivity_key(&idle, 25000);
    EXPECT_EQ(45000, inactivity_next_deadline(&idle));  // warned again after a key
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 44999));
    EXPECT_EQ(TimerEvent::warning, inactivity_check(&idle, 45000));

    inactivity_set(&idle, 0, 50000);
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 500000));
    EXPECT_EQ(INT64_MAX, inactivity_next_deadline(&idle));
    inactivity_set(&idle, 30, 500000);
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 519999));
    EXPECT_EQ(TimerEvent::warning, inactivity_check(&idle, 529999));
    EXPECT_EQ(TimerEvent::expired, inactivity_check(&idle, 530000));

    // The same value again changes nothing.
    inactivity_set(&idle, 30, 530000);
    EXPECT_EQ(TimerEvent::expired, inactivity_check(&idle, 530000));
}

TEST(Inactivity, ShortLimitsHaveNoWarning)
{
    Inactivity idle;
    inactivity_set(&idle, 10, 0);
    inactivity_begin_wait(&idle, 0);
    EXPECT_EQ(10000, inactivity_next_deadline(&idle));
    EXPECT_EQ(TimerEvent::none, inactivity_check(&idle, 9999));
    EXPECT_EQ(TimerEvent::expired, inactivity_check(&idle, 10000));
}

}  // namespace
