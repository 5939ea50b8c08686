#include "kit/system.h"

#include <ctime>
#include <unistd.h>

// The kit reads the clock in every operation, a few times per line of a
// screen capture: the coarse clock, the time of the last tick, costs a
// quarter of the fine one and is exact enough for timers that count minutes
// and seconds. It never runs ahead of the fine clock, so a deadline is seen
// up to a tick late and never early, and a wait that wakes before it waits
// again for the rest.
static int64_t real_monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const KitSystem real_kit_system = {::read, ::write, ::poll, real_monotonic_ms};
KitSystem kit_system = real_kit_system;
