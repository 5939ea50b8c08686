/*
 * Polls a non-blocking file lock against a monotonic deadline, doubling the pause between tries.
 * At least one try is made, even with a limit of 0.
 */
#include "kit/lock_wait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>

#include "kit/files.h"
#include "kit/kit.h"
#include "kit/session.h"
#include "kit/system.h"

namespace {
constexpr int first_pause_ms = 1;
constexpr int longest_pause_ms = 200;
}  // namespace

static void pause_for(int milliseconds)
{
    if (kit_session.active) {
        door_pause(milliseconds);
        return;
    }
    poll(nullptr, 0, milliseconds);
}

int file_lock_waiting(FILE* file, int limit_ms)
{
    int64_t start = kit_system.monotonic_ms();
    int pause = first_pause_ms;
    for (;;) {
        if (file_try_lock(file) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) return -1;
        int64_t left = start + limit_ms - kit_system.monotonic_ms();
        if (left <= 0) {
            errno = EAGAIN;
            return -1;
        }
        // The last pause shrinks to the time left: a limit of 100 gives 1, 2, 4, 8, 16, 32, then
        // 37, and one final try.
        pause_for(pause < left ? pause : static_cast<int>(left));
        pause = pause * 2 < longest_pause_ms ? pause * 2 : longest_pause_ms;
    }
}
