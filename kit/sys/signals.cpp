/*
 * Signals become flags and bytes in a pipe, so that code outside the handlers can react to them
 * from a poll. Each handler saves errno, calls wake and restores errno; all but the child handler
 * also set a flag first. The pipe exists once signals_install has run, and before that wake and
 * signals_drain do nothing. Apart from this, one descriptor's status flags can be borrowed and
 * given back.
 */
#include "kit/sys/signals.h"

#include <initializer_list>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

volatile sig_atomic_t hang_up_signalled;
volatile sig_atomic_t terminate_signalled;
volatile sig_atomic_t alarm_signalled;
volatile sig_atomic_t resize_signalled;

static int wake_pipe[2] = {-1, -1};

static int guarded_fd = -1;
static int guarded_flags = -1;

static void wake()
{
    if (wake_pipe[1] >= 0) {
        char byte = 0;
        ssize_t ignored = write(wake_pipe[1], &byte, 1);  // a full pipe already wakes the wait
        (void)ignored;
    }
}

static void note_signal(int number)
{
    // The write in wake may change errno while the interrupted code has yet to read its own.
    int saved = errno;
    if (number == SIGHUP)
        hang_up_signalled = 1;
    else if (number == SIGWINCH)
        resize_signalled = 1;
    else
        terminate_signalled = 1;
    wake();
    errno = saved;
}

int signals_install()
{
    // A repeated call keeps the existing pipe. O_NONBLOCK serves both ends: a handler cannot hang
    // on a full pipe, and the drain loop ends once the pipe is empty.
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGHUP, SIGTERM, SIGINT, SIGWINCH})
        if (sigaction(number, &action, nullptr) != 0) return -1;
    // A write past the file-size limit then fails with EFBIG, which the
    // door reports, instead of killing it before its exit path has run.
    action.sa_handler = SIG_IGN;
    return sigaction(SIGPIPE, &action, nullptr) == 0 && sigaction(SIGXFSZ, &action, nullptr) == 0 ? 0 : -1;
}

int signals_wake_fd() { return wake_pipe[0]; }

void signals_drain()
{
    char bytes[64];
    // With 130 bytes waiting, the reads return 64, 64 and 2, then -1 ends the loop.
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

static void note_alarm(int)
{
    int saved = errno;
    alarm_signalled = 1;
    wake();
    errno = saved;
}

void signals_guard_line(int fd)
{
    guarded_fd = -1;
    // Release before guarding the same descriptor again, or the flags saved here would already
    // contain O_NONBLOCK.
    guarded_flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (guarded_flags < 0) return;
    guarded_fd = fd;
    if (!(guarded_flags & O_NONBLOCK)) fcntl(fd, F_SETFL, guarded_flags | O_NONBLOCK);
}

int signals_release_line()
{
    int fd = guarded_fd;
    // Forgotten first, so a second release returns -1 and changes no flags.
    guarded_fd = -1;
    if (fd >= 0 && fcntl(fd, F_GETFL) != guarded_flags) fcntl(fd, F_SETFL, guarded_flags);
    return fd;
}

void signals_alarm(unsigned seconds)
{
    static bool handled;
    alarm_signalled = 0;
    if (seconds > 0 && !handled) {
        struct sigaction action = {};
        action.sa_handler = note_alarm;
        sigemptyset(&action.sa_mask);
        // Stays false on failure, so the next call tries again.
        handled = sigaction(SIGALRM, &action, nullptr) == 0;
    }
    alarm(seconds);
}

static void note_child(int)
{
    int saved = errno;
    wake();
    errno = saved;
}

void signals_watch_children(bool on)
{
    struct sigaction action = {};
    action.sa_handler = on ? note_child : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Only the wait's poll needs to see it; other calls go on.
    action.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &action, nullptr);
}

void signals_reset_for_child()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // An exec resets caught signals by itself but keeps ignored ones, here SIGPIPE and SIGXFSZ.
    for (int number : {SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGPIPE, SIGXFSZ, SIGALRM, SIGCHLD})
        sigaction(number, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask also survives an exec. It is emptied last, so a pending signal meets the
    // default action, not a handler.
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
