// The caller's file-transfer receiver on the far end of the line. See
// Door::relay_to_receiver in harness.h.
//
// A protocol program run directly on a pty's master side loses bytes, so the
// receiver always gets a socket pair of its own, and the harness copies
// between that and the line, whatever kind the line is.
#include "harness/harness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Writes what it can of pending to fd without blocking; false when fd is
// gone.
static bool write_pending(int fd, std::string& pending)
{
    while (!pending.empty()) {
        ssize_t count = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK) count = write(fd, pending.data(), pending.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) return true;
        if (count <= 0) return false;
        pending.erase(0, static_cast<size_t>(count));
    }
    return true;
}

int Door::relay_to_receiver(const std::vector<std::string>& receiver, const std::string& directory, size_t from,
                            int timeout_ms)
{
    int pair[2];
    int error_pipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair: " << strerror(errno);
        return -1;
    }
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        close(pair[0]);
        close(pair[1]);
        return -1;
    }
    std::vector<std::string> arg_strings = receiver;
    std::vector<char*> argv;
    for (std::string& item : arg_strings) argv.push_back(item.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (dup2(pair[1], 0) < 0 || dup2(pair[1], 1) < 0 || dup2(error_pipe[1], 2) < 0) _exit(126);
        close_range(3, ~0U, 0);
        if (chdir(directory.c_str()) != 0) _exit(126);
        execvp(argv[0], argv.data());
        dprintf(2, "harness: exec %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    close(pair[1]);
    close(error_pipe[1]);
    int receiver_fd = pair[0];
    int error_fd = error_pipe[0];
    if (child < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        close(receiver_fd);
        close(error_fd);
        return -1;
    }

    // Writes to the line must not block while the receiver waits to be read.
    auto line_out = [this] { return line_in_fd_ >= 0 ? line_in_fd_ : line_fd_; };
    int line_out_fd = line_out();
    int line_out_flags = line_out_fd >= 0 ? fcntl(line_out_fd, F_GETFL) : 0;
    if (line_out_fd >= 0) fcntl(line_out_fd, F_SETFL, line_out_flags | O_NONBLOCK);
    fcntl(receiver_fd, F_SETFL, O_NONBLOCK);
    // Wakes the poll when the receiver ends.
    int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));

    std::string to_receiver;
    auto pass_on = [&](const char* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (relay_lf_as_cr_lf && bytes[i] == '\n') to_receiver += '\r';
            to_receiver += bytes[i];
        }
    };
    if (from < received_.size()) pass_on(received_.data() + from, received_.size() - from);
    std::string to_line, receiver_errors;
    bool exited = false, receiver_open = true, line_open = line_fd_ >= 0, receiver_write_shut = false;
    int status = 0;
    double deadline = monotonic_seconds() + timeout_ms / 1000.0;
    for (;;) {
        if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
        // Done when the receiver has ended, closed its end and had its last
        // bytes (an Xmodem receiver's final ACK) put on the line. Asked after
        // the reaping above: a receiver found ended there has nothing left
        // to wake the poll below, which would then wait out the deadline.
        if (exited && !receiver_open && (to_line.empty() || line_out() < 0)) break;
        long long left = static_cast<long long>((deadline - monotonic_seconds()) * 1000);
        if (left <= 0) break;
        if (line_open && to_receiver.empty() && line_fd_ < 0) line_open = false;
        if (!line_open && receiver_open && to_receiver.empty() && !receiver_write_shut) {
            // The line is gone: the receiver sees the end of its input.
            shutdown(receiver_fd, SHUT_WR);
            receiver_write_shut = true;
        }
        struct pollfd fds[8];
        int count = 0;
        // The descriptor's place in fds; -1 for none (fd < 0 or not wanted).
        auto watch = [&](int fd, short events, bool wanted = true) {
            if (fd < 0 || !wanted) return -1;
            fds[count] = {fd, events, 0};
            return count++;
        };
        int line_in_at = watch(line_fd_, POLLIN);
        int receiver_at =
            watch(receiver_fd, static_cast<short>(POLLIN | (to_receiver.empty() ? 0 : POLLOUT)), receiver_open);
        int line_out_at = watch(line_out(), POLLOUT, !to_line.empty());
        int error_at = watch(error_fd, POLLIN);
        int stdout_at = watch(stdout_fd_, POLLIN);
        int stderr_at = watch(stderr_fd_, POLLIN);
        int console_at = watch(console_fd_, POLLIN);
        watch(child_fd, POLLIN, !exited);
        if (poll(fds, static_cast<nfds_t>(count), static_cast<int>(left)) < 0 && errno != EINTR) break;
        char chunk[4096];
        if (line_in_at >= 0 && fds[line_in_at].revents) {
            ssize_t got = read(line_fd_, chunk, sizeof chunk);
            if (got > 0) {
                pass_on(chunk, static_cast<size_t>(got));
                // The door's own text may follow the sender's last bytes in
                // one read.
                received_.append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of file, or EIO from a pty master whose slave is gone.
                close(line_fd_);
                line_fd_ = -1;
            }
        }
        if (receiver_at >= 0 && (fds[receiver_at].revents & POLLOUT) && !write_pending(receiver_fd, to_receiver))
            to_receiver.clear();
        if (receiver_at >= 0 && (fds[receiver_at].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(receiver_fd, chunk, sizeof chunk);
            if (got > 0) {
                to_line.append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                receiver_open = false;
            }
        }
        if (line_out_at >= 0 && fds[line_out_at].revents && line_out() >= 0 && !write_pending(line_out(), to_line))
            to_line.clear();
        if (error_at >= 0 && fds[error_at].revents) {
            ssize_t got = read(error_fd, chunk, sizeof chunk);
            if (got > 0) {
                receiver_errors.append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(error_fd);
                error_fd = -1;
            }
        }
        if (stdout_at >= 0 && fds[stdout_at].revents) read_into(stdout_fd_, stdout_, nullptr);
        if (stderr_at >= 0 && fds[stderr_at].revents) read_into(stderr_fd_, stderr_, nullptr);
        if (console_at >= 0 && fds[console_at].revents) read_into(console_fd_, console_received_, &console_screen_);
    }
    if (line_out_fd >= 0 && line_out_fd == line_out()) fcntl(line_out_fd, F_SETFL, line_out_flags);
    close(receiver_fd);
    if (child_fd >= 0) close(child_fd);
    if (!exited) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        if (error_fd >= 0) close(error_fd);
        ADD_FAILURE() << "the receiver " << receiver[0] << " did not end within " << timeout_ms
                      << " ms; killed\n--- its standard error:\n" << receiver_errors << "\n" << describe();
        return -1;
    }
    if (error_fd >= 0) close(error_fd);
    // A failed transfer is not always a failed test; its account still helps.
    if (status != 0)
        fprintf(stderr, "--- the receiver %s ended with status %d:\n%s\n", receiver[0].c_str(), status,
                receiver_errors.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
