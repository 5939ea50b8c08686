#include "kit/line/line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/sys/files.h"
#include "kit/sys/signals.h"
#include "kit/sys/system.h"

// A caller's telnet connection is TCP; a local socket (a socket pair) is a
// BBS's own channel to the door.
static bool is_tcp_socket(int fd)
{
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) return false;
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

static LineKind kind_of(int fd)
{
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) return LineKind::socket;
    return isatty(fd) ? LineKind::tty : LineKind::plain;
}

int line_choose(int handle, Line* line)
{
    *line = Line{};
    if (handle > 0) {
        if (fcntl(handle, F_GETFD) == -1) return -1;
        line->input_fd = handle;
        line->output_fd = handle;
    }
    // BBSes disagree on the comm type that goes with a handle, so the
    // descriptor itself tells what it is.
    line->kind = kind_of(line->input_fd);
    line->caller_telnet = line->kind == LineKind::socket && handle > 0 && is_tcp_socket(line->input_fd);
    return 0;
}

// Waits for a non-blocking connect on fd to end, at most limit_ms: 0 when
// it is made, -1 with errno.
static int finish_connect(int fd, int limit_ms)
{
    int64_t deadline = kit_system.monotonic_ms() + limit_ms;
    for (;;) {
        int64_t left = deadline - kit_system.monotonic_ms();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        struct pollfd ready = {fd, POLLOUT, 0};
        int result = poll(&ready, 1, static_cast<int>(left));
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return -1;
        if (result == 0) continue;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
        errno = error;
        return error == 0 ? 0 : -1;
    }
}

int line_connect(uint16_t port, Line* line, int limit_ms)
{
    *line = Line{};
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) result = finish_connect(fd, limit_ms);
    // The line blocks as an inherited one does; the kit's writes decide for themselves.
    if (result == 0) result = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (result != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    line->kind = LineKind::socket;
    line->input_fd = fd;
    line->output_fd = fd;
    // ENiGMA½ hands the door what its telnet server decoded: a 0xFF there is
    // the caller's byte (an IAC IAC on the wire), which a telnet filter
    // would take for a command and drop with the byte after it.
    line->telnet_decoded = true;
    return 0;
}

// Whether fd is the master of a pseudo-terminal: opened anew, its name
// (/dev/ptmx) would make a new terminal pair instead.
static bool is_pty_master(int fd)
{
    unsigned int number;
    return ioctl(fd, TIOCGPTN, &number) == 0;
}

int line_open_output(Line* line)
{
    line->write_fd = -1;
    line->write_by_send = false;
    struct stat shared;
    if (fstat(line->output_fd, &shared) != 0) return -1;
    if (S_ISSOCK(shared.st_mode)) {
        // A socket cannot be opened anew: each send says for itself that it must not wait.
        line->write_by_send = true;
        return 0;
    }
    if (S_ISREG(shared.st_mode) || S_ISBLK(shared.st_mode)) return 0;
    if (is_pty_master(line->output_fd)) {
        errno = ENXIO;
        return -1;
    }
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", line->output_fd);
    int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // /proc may be something else mounted there.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !file_same(opened, shared)) {
        close(fd);
        errno = ENXIO;
        return -1;
    }
    line->write_fd = fd;
    return 0;
}

void line_close_output(Line* line)
{
    if (line->write_fd >= 0) close(line->write_fd);
    line->write_fd = -1;
    line->write_by_send = false;
}

static bool carrier_error(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

ssize_t line_read(Line* line, unsigned char* buffer, size_t size)
{
    if (!line->alive) return -1;
    ssize_t count = kit_system.read(line->input_fd, buffer, size);
    if (count == 0 || (count < 0 && carrier_error(errno))) {
        line->alive = false;
        return -1;
    }
    if (count < 0) return 0;
    if (line->kind == LineKind::socket && !line->telnet_decoded)
        count = static_cast<ssize_t>(telnet_filter(&line->telnet, buffer, static_cast<size_t>(count), buffer));
    return count;
}

static bool any_ending_signal() { return terminate_signalled || hang_up_signalled; }
bool (*line_signal_ends_door)() = any_ending_signal;

// What stops a normal write: a signal that ends the door, or the alarm at
// the time limit's expiry (a hang-up that does not count goes on writing).
static bool signal_noted() { return line_signal_ends_door() || alarm_signalled; }

// The exit's write has had its time once its alarm went off.
static bool exit_wait_over(WriteMode mode) { return mode == WriteMode::exiting && alarm_signalled; }

// The exit waits until the line takes more output. 0 when it does, -1 when
// the line is gone, a signal came or the wait ran out.
static int wait_writable_exiting(Line* line)
{
    for (;;) {
        if (alarm_signalled) return -1;
        struct pollfd fds[2] = {{line->output_fd, POLLOUT, 0}, {signals_wake_fd(), POLLIN, 0}};
        int ready = kit_system.poll(fds, 2, 3000);
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) return -1;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            line->alive = false;
            return -1;
        }
        if (fds[0].revents & POLLOUT) return 0;
        if (fds[1].revents & POLLIN) {
            signals_drain();
            return -1;
        }
    }
}

// One write of the door's own output (line_open_output).
static ssize_t write_once(const Line* line, const unsigned char* bytes, size_t length)
{
    if (line->write_by_send) return kit_system.send(line->output_fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    return kit_system.write(line->write_fd >= 0 ? line->write_fd : line->output_fd, bytes, length);
}

int line_write(Line* line, const unsigned char* bytes, size_t length, size_t* written, WriteMode mode)
{
    *written = 0;
    while (*written < length) {
        if (!line->alive) return -1;
        ssize_t count = write_once(line, bytes + *written, length - *written);
        if (count > 0) {
            *written += static_cast<size_t>(count);
            if (*written < length && mode == WriteMode::normal && signal_noted()) return line_write_stopped;
            // The alarm cut the exit's write short after part of it: a
            // write begun now would block with no alarm left to end it.
            if (*written < length && exit_wait_over(mode)) return -1;
            continue;
        }
        if (count < 0 && errno == EINTR) {
            if (mode == WriteMode::exiting) return -1;
            if (signal_noted()) return line_write_stopped;
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (mode == WriteMode::normal) return signal_noted() ? line_write_stopped : line_write_full;
            if (wait_writable_exiting(line) != 0) return -1;
            continue;
        }
        line->alive = false;
        return -1;
    }
    return 0;
}

void line_copy_output(const Line* line, unsigned char* to, const char* text, size_t length)
{
    if (line->kind != LineKind::socket) {
        memcpy(to, text, length);
        return;
    }
    // 0xFF is a non-breaking space in CP437 but IAC to telnet, and BBSes
    // disagree on whether the door must double it: a blank is safe on all.
    // Vectorised by the compiler, the loop copies as fast as memcpy; a look
    // for 0xFF with memchr first costs more in a capture's short lines.
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        to[i] = byte == 0xff ? ' ' : byte;
    }
}

void line_hang_up(Line* line)
{
    if (line->kind == LineKind::socket) {
        shutdown(line->output_fd, SHUT_RDWR);
    } else if (line->kind == LineKind::tty) {
        struct termios modes;
        if (tcgetattr(line->output_fd, &modes) != 0) return;
        // Speed 0 drops DTR; the modem takes that as the end of the call.
        cfsetospeed(&modes, B0);
        cfsetispeed(&modes, B0);
        tcsetattr(line->output_fd, TCSANOW, &modes);
        struct timespec pause = {0, 500 * 1000 * 1000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    line->alive = false;
}
