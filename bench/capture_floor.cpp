// The floor for a call that captures: what a node must at least do for one
// caller's call, done with plain system calls. It reads the game files the
// door's load reads (whole, and one record of the avoid and travel lists)
// and shows a menu of the door's size; at the caller's key it claims a
// record of TWSMF.DAT under the lock the nodes share (the file read in
// 64 kB pieces, one record written) and writes as many bytes as the S
// capture and its return prompt hold with one write; at the next key a menu
// again, at the next the farewell, and it ends. Each screen is one write
// that ends in the text the door's own ends in, so the caller's side is the
// same. Linked statically, as the door is. door_bench starts N of these at
// once against N doors.
//
// With only the capture's size it holds no conversation: the game files
// read, the record claimed, the capture's bytes written, the end (the
// floor of the benchmark's first rounds, which no door that waits for its
// caller's keys can reach).
//
// usage: capture_floor LINE_FD DATA_DIR MENU CAPTURE MENU_AGAIN FAREWELL
//        capture_floor LINE_FD DATA_DIR CAPTURE
//        (DATA_DIR ends in '/'; the others are the screens' sizes in bytes)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t list_record = 132;    // one player's AVOIDS.DAT / TRAVELS.DAT record
constexpr size_t message_record = 186; // TWSMF.DAT
constexpr size_t message_player = 161;

bool read_whole(const std::string& path, std::vector<char>& buffer, off_t offset, size_t size)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (size == 0) size = fstat(fd, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
    if (buffer.size() < size) buffer.resize(size);
    bool whole = pread(fd, buffer.data(), size, offset) == static_cast<ssize_t>(size);
    close(fd);
    return whole;
}

bool claim_record(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool done = false;
    if (fcntl(fd, F_SETLKW, &lock) == 0) {
        static char piece[352 * message_record];
        off_t at = 0;
        bool found = false;
        for (ssize_t got; !found && (got = pread(fd, piece, sizeof piece, at)) > 0;) {
            size_t index = 0;
            for (; index + message_record <= static_cast<size_t>(got); index += message_record)
                if (piece[index + message_player] == '\xff' && piece[index + message_player + 1] == '\xff') break;
            found = index + message_record <= static_cast<size_t>(got);
            at += static_cast<off_t>(index);
        }
        char record[message_record] = {};
        record[message_player] = 2;
        done = pwrite(fd, record, sizeof record, at) == static_cast<ssize_t>(sizeof record);
    }
    close(fd);  // drops the lock
    return done;
}

// One screen of bytes in one write, ending in its last text.
bool show(int line, size_t bytes, const char* last)
{
    static char text[1 << 20];
    size_t last_length = strlen(last);
    if (bytes > sizeof text || bytes < last_length) return false;
    memset(text, 'x', bytes - last_length);
    memcpy(text + bytes - last_length, last, last_length);
    return write(line, text, bytes) == static_cast<ssize_t>(bytes);
}

// Reads the caller's keys up to an Enter.
bool await_enter(int line)
{
    char keys[256];
    for (ssize_t got; (got = read(line, keys, sizeof keys)) > 0;)
        if (memchr(keys, '\r', static_cast<size_t>(got))) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 4) return 2;
    bool conversation = argc == 7;
    int line = atoi(argv[1]);
    std::string dir = argv[2];
    size_t sizes[4] = {};
    for (int i = 3; i < argc; ++i) sizes[i - 3] = static_cast<size_t>(atol(argv[i]));
    std::vector<char> buffer;
    for (const char* name : {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT"})
        if (!read_whole(dir + name, buffer, 0, 0)) return 1;
    for (const char* name : {"AVOIDS.DAT", "TRAVELS.DAT"})
        if (!read_whole(dir + name, buffer, static_cast<off_t>(list_record) * 2, list_record)) return 1;
    if (!conversation) return claim_record(dir + "TWSMF.DAT") && show(line, sizes[0], "") ? 0 : 1;
    if (!show(line, sizes[0], "Your selection? ") || !await_enter(line)) return 1;
    if (!claim_record(dir + "TWSMF.DAT")) return 1;
    if (!show(line, sizes[1], "Press [Enter] to return to menu ") || !await_enter(line)) return 1;
    if (!show(line, sizes[2], "Your selection? ") || !await_enter(line)) return 1;
    return show(line, sizes[3], "Returning to BBS.\r\n") ? 0 : 1;
}
