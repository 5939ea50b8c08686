/*
 * Picks and checks the run directories, derives a board's key from its game directory, builds and
 * parses socket names, asks for the peer's user id and packs frames. No function keeps state
 * between calls. attach_run_dirs gives the candidates and attach_run_dir_make creates and checks
 * one; the key from attach_board goes into attach_socket_name, which attach_socket_parse reverses.
 */
#include "kit/console/attach_socket.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

void attach_run_dirs(std::string dirs[3], int* count)
{
    std::string found[3];
    int found_count = 0;
    const char* named = getenv("VELDRO_RUN_DIR");
    if (named && *named) found[found_count++] = named;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) found[found_count++] = std::string(runtime) + "/veldro";
    // Added unconditionally, so there is at least one candidate and never more than the three that
    // dirs holds.
    found[found_count++] = "/tmp/veldro-" + std::to_string(geteuid());
    *count = 0;
    // The first of equal names stays, which keeps the order of preference. Names are compared as
    // text.
    for (int i = 0; i < found_count; ++i) {
        bool seen = false;
        for (int j = 0; j < *count; ++j) seen = seen || dirs[j] == found[i];
        if (!seen) dirs[(*count)++] = found[i];
    }
}

int attach_run_dir_check(const std::string& dir, std::string* error)
{
    struct stat info;
    // lstat, not stat: stat would follow a link, and the test for one below could never hold.
    if (lstat(dir.c_str(), &info) != 0) {
        *error = dir + ": " + strerror(errno);
        return -1;
    }
    // In a directory that another user may write, that user could put a
    // socket of theirs in the door's place and read the sysop's keys.
    if (S_ISLNK(info.st_mode))
        *error = dir + " is a symbolic link";
    else if (!S_ISDIR(info.st_mode))
        *error = dir + " is not a directory";
    else if (info.st_uid != geteuid())
        *error = dir + " belongs to another user";
    else if (info.st_mode & 077)
        *error = dir + " is open to other users (its mode must be 0700)";
    else
        return 0;
    return -1;
}

int attach_run_dir_make(const std::string& dir, std::string* error)
{
    // A name that already exists goes on to the check, which decides whether it is usable.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "Unable to make " + dir + ": " + strerror(errno);
        return -1;
    }
    return attach_run_dir_check(dir, error);
}

AttachBoard attach_board(const std::string& game_dir)
{
    AttachBoard board;
    char* real = realpath(game_dir.empty() ? "." : game_dir.c_str(), nullptr);
    board.path = real ? real : game_dir;
    free(real);
    while (board.path.size() > 1 && board.path.back() == '/') board.path.pop_back();
    // FNV-1a: spread enough that two boards of one machine never meet.
    uint64_t hash = 14695981039346656037ull;
    // The unsigned char keeps bytes from 0x80 up from being sign-extended, which would change the
    // key.
    for (unsigned char c : board.path) hash = (hash ^ c) * 1099511628211ull;
    char key[17];
    snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    board.key = key;
    return board;
}

std::string attach_socket_name(int node, const std::string& board_key)
{
    return "node" + std::to_string(node) + "-" + board_key + ".sock";
}

int attach_socket_parse(const char* name, int* node, std::string* board_key)
{
    int number = -1;
    char key[17] = {};
    int used = 0;
    // %n is not counted in the result and is reached only after ".sock" has matched; otherwise
    // used stays 0 and name[0] rejects the name.
    if (sscanf(name, "node%d-%16[0-9a-f].sock%n", &number, key, &used) != 2 || name[used] != 0 || number < 0)
        return -1;
    // Rebuilding the name refuses other spellings: "node01-..." reads as node 1 but is rebuilt as
    // "node1-...".
    if (strlen(key) != 16 || attach_socket_name(number, key) != name) return -1;
    *node = number;
    *board_key = key;
    return 0;
}

long attach_peer_uid(int fd)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return -1;
    return static_cast<long>(credentials.uid);
}

std::string attach_frame(unsigned char type, const std::string& payload)
{
    // The length has one byte, so of a 300-byte payload the first 255 bytes are sent.
    size_t length = payload.size() < 255 ? payload.size() : 255;
    std::string frame;
    frame += static_cast<char>(type);
    frame += static_cast<char>(length);
    frame.append(payload, 0, length);
    return frame;
}
