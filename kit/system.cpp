#include "kit/system.h"

#include <ctime>
#include <unistd.h>

static int64_t real_monotonic_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const KitSystem real_kit_system = {::read, ::write, ::poll, real_monotonic_ms};
KitSystem kit_system = real_kit_system;
