// The floor for a call that does the door's duties: the system calls of one
// whole call of the door (start, S, Enter, Q), as scripts/make_call_replay.py
// took them from the door's strace into call_replay.txt, made again with
// the same arguments and sizes, and nothing composed. Built in at build
// time, the list is read from storage, not a file; its parse is the only
// work of the program's own. Linked statically, as the door is; door_bench's
// callers run it as they run capture_floor.
//
// What each entry does: files opened, read, written, locked and closed at
// the same paths (those of the data directory, the node directory, the run
// directory and the program's own, as the door's were) with the same sizes;
// directories scanned with the same buffer; the same signals caught or
// ignored, alarms set, polls made on the same descriptors for the same
// events; a listening socket of the same kind bound and removed (its name
// in the run directory made from the line's inode, since every call needs
// its own); the line's address asked for; the data directory's real path
// found by the C library's realpath, as the door's is; a lock wait's timer
// made and armed, and its locks taken with the same command (a blocking
// F_SETLKW where the door's blocked); the caller's keys read and each screen
// sent in one send (or write) of the door's size, with the door's flags,
// that ends in the text the door's ends in. The door's heap growth (brk) is
// its own storage and not made, nor the C library's own start and exit,
// which the replay makes for itself.
//
// usage: call_replay LINE_FD DATA_DIR [MENU CAPTURE MENU_AGAIN FAREWELL]
//        call_replay LINE_FD DATA_DIR CAPTURE
// (DATA_DIR ends in '/'; the run directory is VELDRO_RUN_DIR, as for the
// door.) The arguments are capture_floor's, so that door_bench runs either
// as its --floor: the screens' sizes are the trace's own and the ones given
// are not used; with the capture's size alone, which holds no conversation,
// it writes that many bytes and ends, as capture_floor does.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <dirent.h>
#include <unistd.h>

#include "call_replay_text.h"

namespace {

constexpr int door_line_fd = 5;  // the descriptor the door's trace names as the line
int line = -1;
std::string data_dir, run_dir, program_dir, socket_path;
int descriptors[256];  // the door's descriptor numbers to the replay's

char scratch[1 << 20];  // what reads fill and writes send

// The next word of the entry at text; text moves past it.
std::string word(const char*& text)
{
    while (*text == ' ') ++text;
    const char* start = text;
    while (*text && *text != ' ' && *text != '\n') ++text;
    return std::string(start, static_cast<size_t>(text - start));
}

long number(const char*& text)
{
    while (*text == ' ') ++text;
    char* end;
    long value = strtol(text, &end, 10);
    text = end;
    return value;
}

int fd_of(long door_fd)
{
    if (door_fd == door_line_fd) return line;
    return door_fd >= 0 && door_fd < 256 ? descriptors[door_fd] : -1;
}

void keep(long door_fd, int fd)
{
    if (door_fd >= 0 && door_fd < 256) descriptors[door_fd] = fd;
}

std::string path_of(const std::string& traced)
{
    auto starts = [&](const char* prefix) { return traced.compare(0, strlen(prefix), prefix) == 0; };
    if (traced == "@SOCKET") return socket_path;
    if (starts("@DATA")) return data_dir.substr(0, data_dir.size() - 1) + traced.substr(5);
    if (starts("@PROGRAM/")) return program_dir + traced.substr(9);
    if (starts("@RUN")) return run_dir + traced.substr(4);
    return traced;
}

const char* screen_end(const std::string& name)
{
    if (name == "menu") return "Your selection? ";
    if (name == "return") return "Press [Enter] to return to menu ";
    if (name == "farewell") return "Returning to BBS.\r\n";
    return "";
}

void caught(int) {}

// A poll of the door's descriptors (DOOR_FD:EVENTS each, -1 for a slot the
// door left empty) for the same events and as long.
int poll_of(long timeout, const char*& text)
{
    struct pollfd fds[8];
    nfds_t count = 0;
    while (*text == ' ' && count < 8) {
        long door_fd = number(text);
        if (*text == ':') ++text;
        short events = static_cast<short>(number(text));
        fds[count++] = {door_fd < 0 ? -1 : fd_of(door_fd), events, 0};
    }
    return poll(fds, count, static_cast<int>(timeout));
}

// A screen sent as the door sends it: send() with the door's flags on a
// socket line, write() on any other; a line that is full for the moment is
// waited for, as the door waits.
int send_screen(size_t size, bool by_send, int flags)
{
    for (size_t done = 0; done < size;) {
        ssize_t count = by_send ? send(line, scratch + done, size - done, flags) : write(line, scratch + done, size - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
        struct pollfd writable = {line, POLLOUT, 0};
        poll(&writable, 1, -1);
    }
    return 0;
}

timespec timespec_of(long nanoseconds) { return {nanoseconds / 1000000000, nanoseconds % 1000000000}; }

// The file operations that failed where the door's had not: the replay
// goes on, as the call's screens must still reach the caller, and ends
// with status 3 so that the benchmark says so.
int failures = 0;

int replay()
{
    void* mapped = nullptr;
    size_t mapped_size = 0;
    timer_t timers[4] = {};  // the door's timer ids to the replay's
    for (const char* text = call_replay_text; *text;) {
        if (*text == '#' || *text == '\n') {
            while (*text && *text++ != '\n') {
            }
            continue;
        }
        std::string op = word(text);
        if (op == "open") {
            long door_fd = number(text);
            std::string path = path_of(word(text));
            int flags = static_cast<int>(number(text));
            mode_t mode = static_cast<mode_t>(number(text));
            keep(door_fd, open(path.c_str(), flags, mode));
        } else if (op == "stat") {
            std::string path = path_of(word(text));
            struct stat info;
            if (number(text)) lstat(path.c_str(), &info);
            else stat(path.c_str(), &info);
        } else if (op == "fstat") {
            struct stat info;
            int fd = fd_of(number(text));
            fstat(fd, &info);
            if (fd == line && socket_path.empty())
                socket_path = run_dir + "/replay-" + std::to_string(static_cast<unsigned long>(info.st_ino)) + ".sock";
        } else if (op == "dents") {
            int fd = fd_of(number(text));
            if (getdents64(fd, scratch, static_cast<size_t>(number(text))) < 0) failures++;
        } else if (op == "close") {
            long door_fd = number(text);
            close(fd_of(door_fd));
            keep(door_fd, -1);
        } else if (op == "read") {
            int fd = fd_of(number(text));
            long size = number(text);
            char* into = mapped && static_cast<size_t>(size) <= mapped_size ? static_cast<char*>(mapped) : scratch;
            if (read(fd, into, static_cast<size_t>(size)) < 0 && errno != EAGAIN) failures++;
        } else if (op == "write") {
            int fd = fd_of(number(text));
            if (write(fd, scratch, static_cast<size_t>(number(text))) < 0) failures++;
        } else if (op == "pread" || op == "pwrite") {
            int fd = fd_of(number(text));
            size_t size = static_cast<size_t>(number(text));
            off_t at = number(text);
            if ((op == "pread" ? pread(fd, scratch, size, at) : pwrite(fd, scratch, size, at)) < 0) failures++;
        } else if (op == "preadv") {
            int fd = fd_of(number(text));
            int count = static_cast<int>(number(text));
            size_t size = static_cast<size_t>(number(text));
            off_t at = number(text);
            struct iovec pieces[8];
            if (count < 1 || count > 8) return 1;
            for (int i = 0; i < count; ++i)
                pieces[i] = {scratch + size / count * i, i + 1 < count ? size / count : size - size / count * i};
            if (preadv(fd, pieces, count, at) < 0) failures++;
        } else if (op == "lseek") {
            int fd = fd_of(number(text));
            off_t offset = number(text);
            lseek(fd, offset, static_cast<int>(number(text)));
        } else if (op == "fcntl") {
            int fd = fd_of(number(text));
            int command = static_cast<int>(number(text));
            if (command == F_SETLK || command == F_SETLKW) {
                struct flock lock = {};
                lock.l_type = static_cast<short>(number(text));
                lock.l_whence = SEEK_SET;
                fcntl(fd, command, &lock);
            } else {
                fcntl(fd, command);
            }
        } else if (op == "pipe") {
            long read_end = number(text), write_end = number(text);
            int ends[2];
            if (pipe2(ends, static_cast<int>(number(text))) != 0) return 1;
            keep(read_end, ends[0]);
            keep(write_end, ends[1]);
        } else if (op == "signal") {
            int signal_number = static_cast<int>(number(text));
            struct sigaction action = {};
            action.sa_handler = number(text) ? SIG_IGN : caught;
            sigaction(signal_number, &action, nullptr);
        } else if (op == "alarm") {
            alarm(static_cast<unsigned>(number(text)));
        } else if (op == "poll") {
            long timeout = number(text);
            poll_of(timeout, text);
        } else if (op == "key") {
            if (read(line, scratch, 256) <= 0) return 1;
        } else if (op == "screen") {
            size_t size = static_cast<size_t>(number(text));
            const char* last = screen_end(word(text));
            bool by_send = word(text) == "send";
            int flags = by_send ? static_cast<int>(number(text)) : 0;
            size_t last_length = strlen(last);
            if (size > sizeof scratch || size < last_length) return 1;
            memset(scratch, 'x', size - last_length);
            memcpy(scratch + size - last_length, last, last_length);
            if (send_screen(size, by_send, flags) != 0) return 1;
        } else if (op == "socket") {
            long door_fd = number(text);
            int domain = static_cast<int>(number(text));
            keep(door_fd, socket(domain, static_cast<int>(number(text)), 0));
        } else if (op == "bind") {
            struct sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
            if (bind(fd_of(number(text)), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
        } else if (op == "listen") {
            int fd = fd_of(number(text));
            listen(fd, static_cast<int>(number(text)));
        } else if (op == "mkdir" || op == "chmod") {
            std::string path = path_of(word(text));
            mode_t mode = static_cast<mode_t>(number(text));
            if (op == "mkdir") mkdir(path.c_str(), mode);
            else chmod(path.c_str(), mode);
        } else if (op == "unlink") {
            unlink(path_of(word(text)).c_str());
        } else if (op == "mmap") {
            mapped_size = static_cast<size_t>(number(text));
            mapped = mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) return 1;
        } else if (op == "munmap") {
            munmap(mapped, static_cast<size_t>(number(text)));
            mapped = nullptr;
        } else if (op == "readlink") {
            std::string path = path_of(word(text));
            ssize_t got = readlink(path.c_str(), scratch, static_cast<size_t>(number(text)));
            if (got > 0 && program_dir.empty()) {
                std::string self(scratch, static_cast<size_t>(got));
                program_dir = self.substr(0, self.rfind('/') + 1);
            }
        } else if (op == "geteuid") {
            geteuid();
        } else if (op == "getrandom") {
            getrandom(scratch, static_cast<size_t>(number(text)), GRND_NONBLOCK);
        } else if (op == "prlimit") {
            struct rlimit limit;
            getrlimit(RLIMIT_STACK, &limit);
        } else if (op == "getsockname") {
            struct sockaddr_storage address;
            socklen_t length = sizeof address;
            getsockname(fd_of(number(text)), reinterpret_cast<sockaddr*>(&address), &length);
        } else if (op == "realpath") {
            free(realpath(path_of(word(text)).c_str(), nullptr));
        } else if (op == "access") {
            std::string path = path_of(word(text));
            int mode = static_cast<int>(number(text));
            faccessat(AT_FDCWD, path.c_str(), mode, static_cast<int>(number(text)));
        } else if (op == "getcwd") {
            if (!getcwd(scratch, static_cast<size_t>(number(text)))) failures++;
        } else if (op == "timer_create") {
            long door_timer = number(text);
            clockid_t clock = static_cast<clockid_t>(number(text));
            struct sigevent event = {};
            event.sigev_notify = static_cast<int>(number(text));
            event.sigev_signo = static_cast<int>(number(text));
            if (door_timer < 0 || door_timer >= 4 || timer_create(clock, &event, &timers[door_timer]) != 0) return 1;
        } else if (op == "timer_settime") {
            long door_timer = number(text);
            int flags = static_cast<int>(number(text));
            struct itimerspec when = {};
            when.it_value = timespec_of(number(text));
            when.it_interval = timespec_of(number(text));
            if (door_timer < 0 || door_timer >= 4) return 1;
            timer_settime(timers[door_timer], flags, &when, nullptr);
        } else if (op == "timer_delete") {
            long door_timer = number(text);
            if (door_timer < 0 || door_timer >= 4) return 1;
            timer_delete(timers[door_timer]);
        } else if (op == "sigmask") {
            // The door's only mask is none (SIG_SETMASK); the entry keeps how alone.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(static_cast<int>(number(text)), &none, nullptr);
        } else {
            return 2;  // an entry this replay cannot make: re-made by a newer script
        }
        while (*text && *text++ != '\n') {
        }
    }
    return failures == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4 && argc != 7) return 2;
    line = atoi(argv[1]);
    if (argc == 4) {
        size_t size = static_cast<size_t>(atol(argv[3]));
        if (size > sizeof scratch) return 1;
        memset(scratch, 'x', size);
        return write(line, scratch, size) == static_cast<ssize_t>(size) ? 0 : 1;
    }
    data_dir = argv[2];
    const char* run = getenv("VELDRO_RUN_DIR");
    run_dir = run ? run : "/tmp";
    for (int& fd : descriptors) fd = -1;
    return replay();
}
