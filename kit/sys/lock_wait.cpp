#include "kit/sys/lock_wait.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "kit/sys/files.h"
#include "kit/sys/system.h"

void (*lock_wait_checks)();

// The timer's signal only cuts the blocked fcntl short (no SA_RESTART).
static void interrupt_lock_wait(int) {}

static bool timer_made;
static timer_t lock_timer;

static int make_timer()
{
    if (timer_made) return 0;
    struct sigaction action = {};
    action.sa_handler = interrupt_lock_wait;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGRTMIN, &action, nullptr) != 0) return -1;
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    if (timer_create(CLOCK_MONOTONIC, &event, &lock_timer) != 0) return -1;
    timer_made = true;
    return 0;
}

// Every milliseconds from now until disarmed: a signal that comes before
// the fcntl has begun to block is followed by another.
static void arm_timer(int milliseconds)
{
    struct itimerspec every = {};
    every.it_value.tv_sec = milliseconds / 1000;
    every.it_value.tv_nsec = (milliseconds % 1000) * 1000000L;
    every.it_interval = every.it_value;
    timer_settime(lock_timer, 0, &every, nullptr);
}

static void disarm_timer()
{
    struct itimerspec none = {};
    timer_settime(lock_timer, 0, &none, nullptr);
}

int file_lock_waiting(FILE* file, int limit_ms)
{
    if (file_try_lock(file) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) return -1;
    int64_t end = kit_system.monotonic_ms() + limit_ms;
    if (limit_ms <= 0 || make_timer() != 0) {
        errno = EAGAIN;
        return -1;
    }
    for (;;) {
        int64_t left = end - kit_system.monotonic_ms();
        if (left <= 0) {
            errno = EAGAIN;
            return -1;
        }
        arm_timer(left < lock_check_interval_ms ? static_cast<int>(left) : lock_check_interval_ms);
        int locked = file_lock_blocking(file);
        int error = errno;
        disarm_timer();
        if (locked == 0) return 0;
        if (error != EINTR) {
            errno = error;
            return -1;
        }
        // Checks that end the door do so from here, with the timer disarmed.
        if (lock_wait_checks) lock_wait_checks();
    }
}
