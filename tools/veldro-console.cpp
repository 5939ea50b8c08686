// veldro-console: the sysop's console for any running door, on demand.
//
//     veldro-console [list [GAMEDIR]]    lists the running nodes of every
//                                        board (or of the board of GAMEDIR),
//                                        by board and node: node, caller,
//                                        minutes left, what the door is doing
//     veldro-console [attach] NODE [GAMEDIR]
//                                        attaches this terminal to the door on
//                                        NODE of the board of GAMEDIR, or of
//                                        the only board running
//
// Attached, the terminal shows the caller's screen above the door's status
// line and its keys go to the door (the sysop keys with them); Ctrl-]
// detaches and leaves the door running. The doors' sockets are found in
// the run directories of kit/console/attach_socket.h, named for their node and
// board; a socket whose door is not of this user is not spoken to.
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
#include <algorithm>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "kit/console/attach_socket.h"
#include "kit/sys/files.h"

static const char program_name[] = "veldro-console";

// How long a door may take to answer the listing: one that runs a program
// on the caller's line (a download) answers only after it.
static const int list_answer_ms = 3000;

struct FoundDoor {
    std::string path;
    int node;
    std::string board_key;
};

static void usage(FILE* to)
{
    fprintf(to,
            "usage: %s [list [GAMEDIR]]          list the running doors, by board\n"
            "       %s [attach] NODE [GAMEDIR]   attach this terminal to the door on NODE of the board\n"
            "                                         of GAMEDIR, or of the only board running (%s detaches)\n",
            program_name, program_name, detach_key_name);
}

static void tell_run_dirs(const std::vector<std::string>& looked_in)
{
    fprintf(stderr, "%s: looked in", program_name);
    for (const std::string& dir : looked_in) fprintf(stderr, " %s", dir.c_str());
    if (looked_in.empty()) fprintf(stderr, " no run directory");
    // The BBS's environment decides where its doors offer their consoles.
    fprintf(stderr,
            "; a BBS that gives its doors VELDRO_RUN_DIR (or XDG_RUNTIME_DIR) needs the same here\n");
}

// The sockets of the run directories, for one board (board_key) or all of
// them (empty board_key); the directories looked in into *looked_in.
static std::vector<FoundDoor> find_doors(const std::string& board_key, std::vector<std::string>* looked_in)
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
            FoundDoor door;
            if (attach_socket_parse(entry->d_name, &door.node, &door.board_key) != 0) continue;
            if (!board_key.empty() && door.board_key != board_key) continue;
            door.path = dirs[i] + "/" + entry->d_name;
            found.push_back(door);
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

// A door's answer to the listing, in its fields.
struct Listed {
    int node;
    std::string board_key;
    bool answered;
    std::vector<std::string> fields;  // node, caller, minutes, doing, game directory
};

static int list_doors(const char* game_dir)
{
    std::string board_key = game_dir ? attach_board(game_dir).key : "";
    std::vector<std::string> looked_in;
    std::vector<Listed> listed;
    // A board's game directory, as its doors name it.
    std::map<std::string, std::string> board_paths;
    for (const FoundDoor& door : find_doors(board_key, &looked_in)) {
        bool stale = false;
        int fd = connect_door(door.path, &stale);
        if (fd < 0) continue;
        std::string answer;
        Listed entry = {door.node, door.board_key, ask_door(fd, &answer), {}};
        close(fd);
        if (entry.answered) {
            answer.erase(answer.find('\n'));
            entry.fields = fields_of(answer);
            entry.fields.resize(5);
            if (!entry.fields[4].empty()) board_paths[door.board_key] = entry.fields[4];
        }
        listed.push_back(entry);
    }
    if (listed.empty()) {
        printf("No door is running (looked in");
        for (const std::string& dir : looked_in) printf(" %s", dir.c_str());
        printf(looked_in.empty() ? " no run directory)\n" : ")\n");
        tell_run_dirs(looked_in);
        return 0;
    }
    // By board (its game directory), then by node.
    auto board_name = [&](const Listed& entry) {
        auto known = board_paths.find(entry.board_key);
        return known != board_paths.end() ? known->second : "(a board whose doors do not answer, " + entry.board_key + ")";
    };
    std::sort(listed.begin(), listed.end(), [&](const Listed& one, const Listed& other) {
        std::string first = board_name(one), second = board_name(other);
        return first != second ? first < second : one.node < other.node;
    });
    std::string shown_board;
    for (size_t i = 0; i < listed.size(); ++i) {
        const Listed& entry = listed[i];
        std::string board = board_name(entry);
        if (i == 0 || board != shown_board) {
            if (i > 0) printf("\n");
            printf("Game directory %s\n", board.c_str());
            printf("%4s  %-35s  %5s  %s\n", "Node", "Caller", "Left", "Doing");
            shown_board = board;
        }
        if (!entry.answered) {
            printf("%4d  %-35s  %5s  %s\n", entry.node, "?", "?", "no answer (a program runs on the caller's line)");
            continue;
        }
        const std::vector<std::string>& f = entry.fields;
        printf("%4s  %-35s  %5s  %s\n", f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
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

// The door to attach to: node of the board of game_dir, or of the only
// board that runs it. The connection, or -1 with the reason told.
static int find_door_to_attach(long node, const char* game_dir)
{
    std::vector<std::string> looked_in;
    // Each board that runs the node: one of its sockets, and its game
    // directory as the door names it.
    std::map<std::string, std::pair<std::string, std::string>> boards;
    for (const FoundDoor& found : find_doors(game_dir ? attach_board(game_dir).key : "", &looked_in)) {
        bool stale = false;
        int fd = found.node == node && !boards.count(found.board_key) ? connect_door(found.path, &stale) : -1;
        if (fd < 0) continue;
        std::string answer;
        std::vector<std::string> fields;
        if (ask_door(fd, &answer)) fields = fields_of(answer.substr(0, answer.find('\n')));
        close(fd);
        boards[found.board_key] = {found.path, fields.size() >= 5 && !fields[4].empty() ? fields[4] : found.board_key};
    }
    if (boards.size() > 1) {
        fprintf(stderr, "%s: node %ld runs on %zu boards; name the board's game directory:\n", program_name, node,
                boards.size());
        for (const auto& [key, board] : boards) fprintf(stderr, "    %s attach %ld %s\n", program_name, node, board.second.c_str());
        return -1;
    }
    bool stale = false;
    int door = boards.empty() ? -1 : connect_door(boards.begin()->second.first, &stale);
    if (door < 0) {
        if (game_dir)
            fprintf(stderr, "%s: no door of %s is running on node %ld\n", program_name, attach_board(game_dir).path.c_str(),
                    node);
        else
            fprintf(stderr, "%s: no door is running on node %ld\n", program_name, node);
        tell_run_dirs(looked_in);
    }
    return door;
}

static int attach_to(const char* node_text, const char* game_dir)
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
    int door = find_door_to_attach(node, game_dir);
    if (door < 0) return 1;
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
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 1) return list_doors(nullptr);
    if (strcmp(argv[1], "list") == 0 && argc <= 3) return list_doors(argc == 3 ? argv[2] : nullptr);
    int first = strcmp(argv[1], "attach") == 0 ? 2 : 1;
    if (argc > first && argc <= first + 2) return attach_to(argv[first], argc == first + 2 ? argv[first + 1] : nullptr);
    usage(stderr);
    return 2;
}
