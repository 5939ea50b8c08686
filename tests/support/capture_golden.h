// The universe and the moment of the reviewed capture
// tests/fixtures/captures/all_reports.txt, shared by the in-process test of
// the reports and the whole-program tests that run the real door on it.
#pragma once

#include <ctime>

#include "gamedata/universe_builder.h"

inline UniverseOptions golden_universe_options()
{
    UniverseOptions options;
    options.start_day_offset = 17;
    return options;
}

// 2026-01-21 12:00 UTC, a Wednesday: twenty days after the builder's
// reference moment, so that every port's growth since its last update is at
// the ten-day cap whether the door loads at this moment or later.
constexpr time_t golden_load_time = 1767268800 + 20 * 86400;
constexpr const char* golden_faketime = "2026-01-21 12:00:00";  // the same moment for libfaketime, in UTC
