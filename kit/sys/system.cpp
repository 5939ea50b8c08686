#include "kit/sys/system.h"

#include <cerrno>
#include <ctime>
#include <sys/socket.h>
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

// A poll that fails (no memory for its table, say) returns at once, and the
// waits built on it look again: it waits out its time-out first, a tenth
// of a second at most, so that no wait spins while the failure lasts.
static int real_poll(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    int ready = ::poll(fds, count, timeout_ms);
    if (ready >= 0 || errno == EINTR || timeout_ms == 0) return ready;
    int error = errno;
    constexpr int longest_pause_ms = 100;
    int pause_ms = timeout_ms < 0 || timeout_ms > longest_pause_ms ? longest_pause_ms : timeout_ms;
    struct timespec pause = {0, pause_ms * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
}

const KitSystem real_kit_system = {::read, ::write, ::send, real_poll, real_monotonic_ms};
KitSystem kit_system = real_kit_system;
