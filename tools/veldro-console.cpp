// veldro-console: the sysop's console for any running door, on demand.
//
//     veldro-console            lists the running nodes: node, caller,
//                               minutes left, what the door is doing
//     veldro-console NODE       attaches this terminal to the door on NODE
//
// Attached, the terminal shows the caller's screen above the door's status
// line and its keys go to the door (the sysop keys with them); Ctrl-]
// detaches and leaves the door running. The doors' sockets are found in
// the run directories of kit/attach_socket.h; a socket whose door is not of
// this user is not spoken to.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "kit/attach_socket.h"
#include "kit/files.h"

static const char program_name[] = "veldro-console";

// How long a door may take to answer the listing: one that runs a program
// on the caller's line (a download) answers only after it.
static const int list_answer_ms = 3000;

struct FoundDoor {
    std::string path;
    int node;
};

static void usage(FILE* to)
{
    fprintf(to,
            "usage: %s          list the running doors\n"
            "       %s NODE     attach this terminal to the door on NODE (%s detaches)\n",
            program_name, program_name, detach_key_name);
}

// "node<N>.sock": N, or -1 for any other name.
static int node_of(const char* name)
{
    int node = -1;
    char rest = 0;
    if (sscanf(name, "node%d.sock%c", &node, &rest) != 1 || node < 0) return -1;
    return attach_socket_name(node) == name ? node : -1;
}

static std::vector<FoundDoor> find_doors(std::vector<std::string>* looked_in)
{
    std::vector<FoundDoor> found;
    std::string dirs[3];
    int count = 0;
    attach_run_dirs(dirs, &count);
    for (int i = 0; i < count; ++i) {
        struct stat info;
        if (lstat(dirs[i].c_str(), &info) != 0) continue;  // no door has run there
        std::string error;
        if (attach_run_dir_check(dirs[i], &error) != 0) {
            fprintf(stderr, "%s: passing over %s\n", program_name, error.c_str());
            continue;
        }
        looked_in->push_back(dirs[i]);
        DIR* dir = opendir(dirs[i].c_str());
        if (!dir) continue;
        while (struct dirent* entry = readdir(dir)) {
            int node = node_of(entry->d_name);
            if (node >= 0) found.push_back({dirs[i] + "/" + entry->d_name, node});
        }
        closedir(dir);
    }
    return found;
}

// A connection to the door at path, whose process is of this user: the
// descriptor, or -1 (with *stale set when no door listens there any more).
static int connect_door(const std::string& path, bool* stale)
{
    *stale = false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A door that runs a program on the caller's line takes no connection
    // meanwhile: once its queue is full, connecting would wait for it.
    struct timeval patience = {list_answer_ms / 1000, (list_answer_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    struct timeval forever = {0, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &forever, sizeof forever);
    if (connected != 0) {
        *stale = errno == ECONNREFUSED;
        if (!*stale) fprintf(stderr, "%s: %s: %s\n", program_name, path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    long uid = attach_peer_uid(fd);
    if (uid != static_cast<long>(geteuid())) {
        fprintf(stderr, "%s: %s is served by user id %ld, not this user: not spoken to\n", program_name,
                path.c_str(), uid);
        close(fd);
        return -1;
    }
    return fd;
}

static bool send_all(int fd, const std::string& bytes) { return file_write_all(fd, bytes.data(), bytes.size()) == 0; }

// The door's line about itself: "node TAB caller TAB minutes TAB doing".
static bool ask_door(int fd, std::string* answer)
{
    if (!send_all(fd, attach_frame(frame_list, ""))) return false;
    for (;;) {
        struct pollfd in = {fd, POLLIN, 0};
        int ready = poll(&in, 1, list_answer_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char bytes[512];
        ssize_t count = read(fd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return answer->find('\n') != std::string::npos;
        answer->append(bytes, static_cast<size_t>(count));
        if (answer->find('\n') != std::string::npos) return true;
    }
}

static std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

static int list_doors()
{
    std::vector<std::string> looked_in;
    std::vector<FoundDoor> doors = find_doors(&looked_in);
    int shown = 0;
    for (const FoundDoor& door : doors) {
        bool stale = false;
        int fd = connect_door(door.path, &stale);
        if (fd < 0) continue;
        std::string answer;
        bool answered = ask_door(fd, &answer);
        close(fd);
        if (shown++ == 0) printf("%4s  %-35s  %5s  %s\n", "Node", "Caller", "Left", "Doing");
        if (!answered) {
            printf("%4d  %-35s  %5s  %s\n", door.node, "?", "?", "no answer (a program runs on the caller's line)");
            continue;
        }
        answer.erase(answer.find('\n'));
        std::vector<std::string> fields = fields_of(answer);
        fields.resize(4);
        printf("%4s  %-35s  %5s  %s\n", fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str());
    }
    if (shown == 0) {
        printf("No door is running (looked in");
        for (const std::string& dir : looked_in) printf(" %s", dir.c_str());
        printf(looked_in.empty() ? " no run directory)\n" : ")\n");
    }
    return 0;
}

static volatile sig_atomic_t resized;
static volatile sig_atomic_t ended;
static int wake_pipe[2] = {-1, -1};

static void note_signal(int number)
{
    int saved = errno;
    if (number == SIGWINCH)
        resized = 1;
    else
        ended = 1;
    char byte = 0;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

static std::string size_text()
{
    struct winsize size = {};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) return "25 80";
    return std::to_string(size.ws_row) + " " + std::to_string(size.ws_col);
}

static struct termios saved_modes;

// The terminal as it was: modes, the whole screen as scroll region, the
// status line's rows erased, and the cursor in the first of them, below
// everything else the door drew.
static void restore_terminal()
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
    struct winsize size = {};
    int rows = ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 ? size.ws_row : 25;
    printf("\x1b[0m\x1b[r\x1b[%d;1H\x1b[J", rows > 2 ? rows - 1 : 1);
    fflush(stdout);
}

// Relays between the terminal and the door until the sysop detaches (0),
// the door closes the connection (1) or something fails (-1).
static int relay(int door)
{
    for (;;) {
        if (ended) return -1;
        if (resized) {
            resized = 0;
            if (!send_all(door, attach_frame(frame_size, size_text()))) return 1;
        }
        struct pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {door, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[2].revents) {
            char bytes[16];
            while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (fds[1].revents) {
            char bytes[16384];
            ssize_t count = read(door, bytes, sizeof bytes);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return 1;
            if (file_write_all(STDOUT_FILENO, bytes, static_cast<size_t>(count)) != 0) return -1;
        }
        if (fds[0].revents) {
            unsigned char keys[255];
            ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return -1;
            size_t length = static_cast<size_t>(count);
            const void* detach = memchr(keys, detach_key, length);
            if (detach) length = static_cast<size_t>(static_cast<const unsigned char*>(detach) - keys);
            if (length > 0 &&
                !send_all(door, attach_frame(frame_keys, std::string(reinterpret_cast<char*>(keys), length))))
                return 1;
            if (detach) return 0;
        }
    }
}

static int attach_to(const char* node_text)
{
    char* end = nullptr;
    long node = strtol(node_text, &end, 10);
    if (*node_text < '0' || *node_text > '9' || *end != 0 || node > 32767) {
        fprintf(stderr, "%s: %s is no node number\n", program_name, node_text);
        usage(stderr);
        return 2;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
        fprintf(stderr, "%s: attaching needs a terminal on standard input and output\n", program_name);
        return 2;
    }
    std::vector<std::string> looked_in;
    int door = -1;
    for (const FoundDoor& found : find_doors(&looked_in)) {
        bool stale = false;
        if (found.node == node && (door = connect_door(found.path, &stale)) >= 0) break;
    }
    if (door < 0) {
        fprintf(stderr, "%s: no door is running on node %ld\n", program_name, node);
        return 1;
    }
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "%s: %s\n", program_name, strerror(errno));
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGWINCH, SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);

    // A door that runs a program on the caller's line draws the screen once it has ended.
    printf("Attaching to node %ld (%s detaches) ...\r\n", node, detach_key_name);
    fflush(stdout);
    struct termios raw = saved_modes;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    int result = send_all(door, attach_frame(frame_attach, size_text())) ? relay(door) : 1;
    restore_terminal();
    close(door);
    if (result == 0)
        printf("Detached from node %ld; the door goes on.\n", node);
    else if (result == 1)
        printf("The door on node %ld has closed the console.\n", node);
    return result < 0 ? 1 : 0;
}

int main(int argc, char** argv)
{
    // A door or a terminal gone shows as a failed write, not a signal.
    signal(SIGPIPE, SIG_IGN);
    if (argc == 1) return list_doors();
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2) return attach_to(argv[1]);
    usage(stderr);
    return 2;
}
