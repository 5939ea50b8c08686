#include "kit/sys/children.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/sys/files.h"
#include "kit/sys/signals.h"
#include "kit/sys/system.h"

namespace {
constexpr size_t longest_path_directory = 66;
}  // namespace

static bool is_program(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

static bool has_extension(const char* name)
{
    const char* file = strrchr(name, '/');
    const char* back = strrchr(name, '\\');
    if (back && (!file || back > file)) file = back;
    file = file ? file + 1 : name;
    return strchr(file, '.') != nullptr;
}

// The name itself, then with ".com" and ".exe" when it has no extension.
static int find_with_extensions(const char* name, char* found, size_t found_size)
{
    static const char* const extensions[] = {"", ".com", ".exe"};
    int tries = has_extension(name) ? 1 : 3;
    for (int i = 0; i < tries; ++i) {
        int length = snprintf(found, found_size, "%s%s", name, extensions[i]);
        if (length >= 0 && static_cast<size_t>(length) < found_size && is_program(found)) return 0;
    }
    return -1;
}

int spawn_find_program(const char* name, const char* path_list, char* found, size_t found_size)
{
    if (name[0] == 0) return -1;
    if (find_with_extensions(name, found, found_size) == 0) return 0;
    bool anchored = name[0] == '/' || name[0] == '\\' || (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
    if (anchored || !path_list) return -1;
    for (const char* entry = path_list; *entry;) {
        const char* end = strchr(entry, ':');
        size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
        if (length > 0 && length <= longest_path_directory) {
            char candidate[4096];
            bool separated = entry[length - 1] == '/';
            int written = snprintf(candidate, sizeof candidate, "%.*s%s%s", static_cast<int>(length), entry,
                                   separated ? "" : "/", name);
            if (written > 0 && static_cast<size_t>(written) < sizeof candidate &&
                find_with_extensions(candidate, found, found_size) == 0)
                return 0;
        }
        if (!end) break;
        entry = end + 1;
    }
    return -1;
}

size_t spawn_tail_length(char* const argv[])
{
    size_t tail = 0;
    for (int i = 1; argv[0] && argv[i]; ++i) tail += strlen(argv[i]) + 1;
    return tail;
}

// In the child: a process group of its own (or a session), the terminal's
// foreground when it has the door's, io's descriptors as standard input,
// output and error, no other of the kit's (the caller's line among them),
// then the program. An exec failure is told to the parent through report_fd.
[[noreturn]] static void run_child(const char* program, char* const argv[], const ChildIo* io, int terminal_fd,
                                   pid_t parent, int report_fd)
{
    // A door killed outright leaves no child on the caller's line.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (io->own_session) {
        setsid();
    } else {
        setpgid(0, 0);
        // From a group that is not the foreground yet: SIGTTOU is held off
        // until the handlers are reset below.
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTTOU);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        if (terminal_fd >= 0) tcsetpgrp(terminal_fd, getpid());
    }
    signals_reset_for_child();
    int error_fd = io->error_fd >= 0 ? dup(io->error_fd) : open("/dev/null", O_WRONLY);
    if (dup2(io->input_fd, 0) < 0 || dup2(io->output_fd, 1) < 0 || error_fd < 0 || dup2(error_fd, 2) < 0) {
        int error = errno;
        ssize_t ignored = write(report_fd, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    for (int fd : {error_fd, io->input_fd, io->output_fd, io->line_input_fd, io->line_output_fd})
        if (fd > 2 && fd != io->handed_fd) close(fd);
    // dup2 clears close-on-exec; a descriptor that already has the number keeps it, so it is cleared by hand.
    if (io->handed_fd >= 0 && (io->handed_fd == child_handed_fd ? fcntl(child_handed_fd, F_SETFD, 0)
                                                               : dup2(io->handed_fd, child_handed_fd)) < 0) {
        int error = errno;
        ssize_t ignored = write(report_fd, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    // The child's own copy of the environment: the door's stays as it is.
    if (io->environment_entry) putenv(const_cast<char*>(io->environment_entry));
    execv(program, argv);
    int error = errno;
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// The door's controlling terminal when fd is it and the door is its
// foreground (a BBS's pseudo-terminal, a local run's terminal): the child's
// group must be the foreground there, or its reads stop it. -1 otherwise.
static int foreground_terminal(int fd)
{
    return fd >= 0 && isatty(fd) && tcgetpgrp(fd) == getpgrp() ? fd : -1;
}

// Takes the terminal's foreground back for the door, as a shell does after a job.
static void take_back_terminal(int fd)
{
    pid_t own = getpgrp();
    if (fd < 0 || tcgetpgrp(fd) == own) return;
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &previous);
    tcsetpgrp(fd, own);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The door keeps some descriptors non-blocking (the sysop's console, so that
// a console nobody reads never holds up the caller); a child shares the open
// file and expects blocking reads and writes, as on any terminal. The flags
// are cleared for the child's run and given back after it.
struct BlockingForChild {
    int fds[3];
    int flags[3];
};

static void make_blocking_for_child(const ChildIo* io, BlockingForChild* saved)
{
    int fds[3] = {io->input_fd, io->output_fd, io->error_fd};
    for (int i = 0; i < 3; ++i) {
        saved->fds[i] = fds[i];
        saved->flags[i] = fds[i] >= 0 ? fcntl(fds[i], F_GETFL) : -1;
        if (saved->flags[i] >= 0 && (saved->flags[i] & O_NONBLOCK))
            fcntl(fds[i], F_SETFL, saved->flags[i] & ~O_NONBLOCK);
    }
}

static void restore_blocking(const BlockingForChild* saved)
{
    for (int i = 0; i < 3; ++i)
        if (saved->flags[i] >= 0 && (saved->flags[i] & O_NONBLOCK)) fcntl(saved->fds[i], F_SETFL, saved->flags[i]);
}

// Whether the watched line has hung up, seen without reading from it: a
// terminal or a pipe reports POLLHUP (the pipe the door writes to, POLLERR),
// a socket the end of what the caller sends (POLLRDHUP) or POLLHUP.
static bool hung_up(short revents) { return revents & (POLLHUP | POLLERR | POLLRDHUP); }

// What the child left running in its process group (a background job)
// would go on past the call, on a line that is the BBS's again: it is asked
// to end, unless it was with the child (kill_at then the end of the grace;
// INT64_MAX once the group was killed), and killed once the grace is over.
// The group keeps the child's number while any process is in it, so no
// other is reached. Nobody can wait for a group's end, so it is looked at
// every twentieth of a second.
static void end_group(pid_t group, int64_t kill_at)
{
    if (kill(-group, 0) != 0) return;
    if (kill_at == INT64_MAX) {
        kill(-group, SIGKILL);
        return;
    }
    if (kill_at == 0) {
        kill(-group, SIGTERM);
        kill_at = kit_system.monotonic_ms() + spawn_grace_ms;
    }
    for (int round = 0; round < spawn_grace_ms / 50 && kill(-group, 0) == 0; ++round) {
        int64_t left = kill_at - kit_system.monotonic_ms();
        if (left <= 0) break;
        kit_system.poll(nullptr, 0, left < 50 ? static_cast<int>(left) : 50);
    }
    kill(-group, SIGKILL);
}

// Waits for child, watching io's line, its deadline and the signals. The
// child's status, or -1 with errno.
static int wait_for_child(pid_t child, const ChildIo* io, int* status)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool watch_line = io->line_alive && *io->line_alive;
    bool asked_to_end = false;
    int64_t kill_at = INT64_MAX;
    for (;;) {
        pid_t waited = waitpid(child, status, WNOHANG | WUNTRACED);
        if (waited == child && WIFSTOPPED(*status)) {
            // The door has no job control to give a stopped child to (Ctrl-Z
            // on a terminal in the child's modes, a kill -STOP): it goes on.
            // One stopped for the terminal (SIGTTIN, SIGTTOU) would only be
            // stopped again; it waits for the call's end as any child does.
            int stop = WSTOPSIG(*status);
            if (stop == SIGTSTP || stop == SIGSTOP) kill(-child, SIGCONT);
            continue;
        }
        if (waited == child) break;
        if (waited < 0 && errno != EINTR) {
            int error = errno;
            if (pidfd >= 0) close(pidfd);
            errno = error;
            return -1;
        }
        int64_t now = kit_system.monotonic_ms();
        bool ending = (io->door_ending && io->door_ending()) || (watch_line && !*io->line_alive) ||
                      now >= io->until_ms;
        if (ending && !asked_to_end) {
            kill(-child, SIGTERM);
            asked_to_end = true;
            kill_at = now + spawn_grace_ms;
        }
        if (now >= kill_at) {
            kill(-child, SIGKILL);
            kill_at = INT64_MAX;
        }
        int64_t deadline = asked_to_end ? kill_at : io->until_ms;
        // Without a pidfd (an old kernel) the child's end is looked for
        // every tenth of a second.
        if (pidfd < 0 && deadline > now + 100) deadline = now + 100;
        int timeout = deadline == INT64_MAX ? -1 : deadline - now > INT_MAX ? INT_MAX : static_cast<int>(deadline - now);
        short line_events = io->line_is_socket ? POLLRDHUP : 0;
        bool watching = watch_line && *io->line_alive;
        struct pollfd fds[4] = {{pidfd, POLLIN, 0},
                                {signals_wake_fd(), POLLIN, 0},
                                {watching ? io->line_input_fd : -1, line_events, 0},
                                {watching && io->line_output_fd != io->line_input_fd ? io->line_output_fd : -1, 0, 0}};
        if (kit_system.poll(fds, 4, timeout < 0 ? -1 : timeout) < 0 && errno != EINTR) continue;
        if (fds[1].revents & POLLIN) signals_drain();
        if (hung_up(fds[2].revents) || hung_up(fds[3].revents)) *io->line_alive = false;
    }
    if (pidfd >= 0) close(pidfd);
    end_group(child, asked_to_end ? kill_at : 0);
    return 0;
}

static int run_and_wait(const char* program, char* const argv[], const ChildIo* io)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    BlockingForChild saved;
    make_blocking_for_child(io, &saved);
    int terminal_fd = io->own_session ? -1 : foreground_terminal(io->input_fd);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        restore_blocking(&saved);
        close(report[0]);
        close(report[1]);
        errno = error;
        return -1;
    }
    if (child == 0) run_child(program, argv, io, terminal_fd, parent, report[1]);
    // Set on both sides, so that the group is there before the door may
    // signal it (after the child's exec this fails harmlessly).
    if (!io->own_session) setpgid(child, child);
    if (terminal_fd >= 0) tcsetpgrp(terminal_fd, child);
    close(report[1]);
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    int waited = wait_for_child(child, io, &status);
    int wait_error = errno;
    take_back_terminal(terminal_fd);
    restore_blocking(&saved);
    if (got == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return -1;
    }
    if (waited < 0) {
        errno = wait_error;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status) << 8;
    return -1;
}

int spawn_run_and_wait(const char* program, char* const argv[], const ChildIo* io)
{
    // Whatever descriptors the child gets, they go to it as the door found
    // them, not as the kit leaves a line whose output it could not open
    // anew (non-blocking), and a signal meanwhile leaves the child's
    // terminal alone. The door's own handle of the line closes at the exec.
    int guarded = signals_release_line();
    signals_watch_children(true);
    int result = run_and_wait(program, argv, io);
    int error = errno;
    signals_watch_children(false);
    signals_guard_line(guarded);
    errno = error;
    return result;
}
