// The floor for a call that captures: what a node must at least do for one
// capture, done with plain system calls. It reads the game files the door's
// load reads (whole, and one record of the avoid and travel lists), claims a
// record of TWSMF.DAT under the lock the nodes share (the file read in 64 kB
// pieces, one record written), writes as many bytes as the capture holds to
// the caller's line with one write, and ends. Linked statically, as the
// door is. door_bench starts N of these at once against N doors.
//
// usage: capture_floor LINE_FD DATA_DIR BYTES   (DATA_DIR ends in '/')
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    int line = atoi(argv[1]);
    std::string dir = argv[2];
    size_t bytes = static_cast<size_t>(atol(argv[3]));
    std::vector<char> buffer;
    for (const char* name : {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT"})
        if (!read_whole(dir + name, buffer, 0, 0)) return 1;
    for (const char* name : {"AVOIDS.DAT", "TRAVELS.DAT"})
        if (!read_whole(dir + name, buffer, static_cast<off_t>(list_record) * 2, list_record)) return 1;
    if (!claim_record(dir + "TWSMF.DAT")) return 1;
    static char text[1 << 20];
    if (bytes > sizeof text) return 2;
    memset(text, 'x', bytes);
    return write(line, text, bytes) == static_cast<ssize_t>(bytes) ? 0 : 1;
}
