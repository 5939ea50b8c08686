/*
 * Works out where a door's console socket may lie, vets that directory, identifies the peer and
 * builds frames. attach_run_dir_make() ends in attach_run_dir_check(), so a new directory and an
 * existing one pass the same tests. No state is kept between calls.
 */
#include "kit/attach_socket.h"

#include <cerrno>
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
    // A variable that is set but empty counts as unset.
    if (named && *named) found[found_count++] = named;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) found[found_count++] = std::string(runtime) + "/veldro";
    found[found_count++] = "/tmp/veldro-" + std::to_string(geteuid());
    *count = 0;
    for (int i = 0; i < found_count; ++i) {
        bool seen = false;
        // The earlier of two equal names keeps its place, so the order of preference survives.
        for (int j = 0; j < *count; ++j) seen = seen || dirs[j] == found[i];
        if (!seen) dirs[(*count)++] = found[i];
    }
}

int attach_run_dir_check(const std::string& dir, std::string* error)
{
    struct stat info;
    // lstat looks at the link itself; stat would follow it and the symbolic link test could never
    // match.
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
    // An existing entry of any kind is accepted here, because the check below judges it.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "Unable to make " + dir + ": " + strerror(errno);
        return -1;
    }
    return attach_run_dir_check(dir, error);
}

std::string attach_socket_name(int node) { return "node" + std::to_string(node) + ".sock"; }

long attach_peer_uid(int fd)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return -1;
    return static_cast<long>(credentials.uid);
}

std::string attach_frame(unsigned char type, const std::string& payload)
{
    // The length travels in one byte, so a longer payload is cut: 300 bytes become a frame of 2 +
    // 255.
    size_t length = payload.size() < 255 ? payload.size() : 255;
    std::string frame;
    frame += static_cast<char>(type);
    frame += static_cast<char>(length);
    frame.append(payload, 0, length);
    return frame;
}
