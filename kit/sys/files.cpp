#include "kit/sys/files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// DOS emulators and BBS packages write the game's files in upper or lower
// case, so a fixed DOS name is looked up exactly first and then by a
// case-blind scan of its directory.
//
// The names a call looks for this way are mostly absent (VELDRO.CFG,
// EXITINFO.BBS at start and again as the drop file is read, VELDROEI.BBS at
// the exit), so the last scan's names are kept: a later look in the same
// directory takes them after one stat of the directory, while its
// modification and change times are still those of the scan. Those times
// move with every name added, removed or renamed, but only by the file
// system's clock tick: the names are kept only when both times were more
// than a second older than the scan, so that no change within the scan's
// own tick can leave them as they were.
namespace {

// Two pages: a node's directory of a few dozen names uses the first.
struct DirectoryScan {
    bool kept;
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    size_t used;
    char directory[1024];  // a longer directory is scanned at every look
    char names[7040];      // each name and its NUL, in the directory's order
};
DirectoryScan last_scan;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether last_scan still holds directory's names.
bool scan_still_holds(const char* directory)
{
    if (!last_scan.kept || strcmp(last_scan.directory, directory) != 0) return false;
    struct stat info;
    return stat(directory, &info) == 0 && info.st_dev == last_scan.device && info.st_ino == last_scan.inode &&
           same_time(info.st_mtim, last_scan.modified) && same_time(info.st_ctim, last_scan.changed);
}

// The first entry of directory whose name is name in any letter case, into
// match (NAME_MAX + 1 bytes): 0, or -1 with errno ENOENT when there is none
// or the directory cannot be read.
int find_in_directory(const char* directory, const char* name, char* match)
{
    if (scan_still_holds(directory)) {
        for (const char* entry = last_scan.names; entry < last_scan.names + last_scan.used; entry += strlen(entry) + 1) {
            if (strcasecmp(entry, name) == 0) {
                strcpy(match, entry);
                return 0;
            }
        }
        errno = ENOENT;
        return -1;
    }
    last_scan.kept = false;
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        errno = ENOENT;
        return -1;
    }
    struct stat info;
    timespec scanned;
    bool keep = strlen(directory) < sizeof last_scan.directory && fstat(fd, &info) == 0 &&
                clock_gettime(CLOCK_REALTIME, &scanned) == 0 && info.st_mtim.tv_sec < scanned.tv_sec - 1 &&
                info.st_ctim.tv_sec < scanned.tv_sec - 1;
    last_scan.used = 0;
    bool found = false, complete = true;
    alignas(dirent64) char entries[4096];
    for (ssize_t got; !(found && !keep) && (got = getdents64(fd, entries, sizeof entries)) != 0;) {
        if (got < 0) {
            complete = false;
            break;
        }
        for (ssize_t at = 0; at < got && !(found && !keep);) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (!found && strcasecmp(entry->d_name, name) == 0) {
                strcpy(match, entry->d_name);
                found = true;
            }
            // A directory of more names than the room is scanned, not kept.
            size_t length = strlen(entry->d_name) + 1;
            keep = keep && last_scan.used + length <= sizeof last_scan.names;
            if (keep) memcpy(last_scan.names + last_scan.used, entry->d_name, length);
            last_scan.used += length;
        }
    }
    close(fd);
    if (keep && complete) {
        strcpy(last_scan.directory, directory);
        last_scan.device = info.st_dev;
        last_scan.inode = info.st_ino;
        last_scan.modified = info.st_mtim;
        last_scan.changed = info.st_ctim;
        last_scan.kept = true;
    }
    if (found) return 0;
    errno = ENOENT;
    return -1;
}

}  // namespace

int file_find_any_case(const char* path, char* found, size_t found_size)
{
    size_t length = strlen(path);
    if (length + 1 > found_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    struct stat info;
    if (stat(path, &info) == 0) {
        memcpy(found, path, length + 1);
        return 0;
    }
    const char* slash = strrchr(path, '/');
    size_t directory_length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const char* name = path + directory_length;
    char directory[4096];
    if (directory_length + 2 > sizeof directory) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (directory_length == 0) {
        strcpy(directory, ".");
    } else {
        memcpy(directory, path, directory_length);
        directory[directory_length] = 0;
    }
    char match[NAME_MAX + 1];
    if (find_in_directory(directory, name, match) != 0) return -1;
    size_t match_length = strlen(match);
    if (directory_length + match_length + 1 > found_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(found, path, directory_length);
    memcpy(found + directory_length, match, match_length + 1);
    errno = 0;
    return 0;
}

// What the door's opens answer for a file that is not regular: EISDIR for
// a directory, ENXIO for a FIFO, socket or device.
static int not_regular_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : ENXIO; }

// Opens path without waiting and keeps the descriptor only for a regular
// file. O_NONBLOCK stays set: it changes nothing for a regular file.
static int open_regular(const char* path, int flags, mode_t mode = 0)
{
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat info;
    int error;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISREG(info.st_mode))
        return fd;
    else
        error = not_regular_error(info.st_mode);
    close(fd);
    errno = error;
    return -1;
}

// The exact name at once when it is there (one system call fewer than
// looking first), else the name in any letter case.
static int open_regular_any_case(const char* path, int flags)
{
    int fd = open_regular(path, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    char found[4096];
    if (file_find_any_case(path, found, sizeof found) != 0) return -1;
    return open_regular(found, flags);
}

// A stream on fd (which it then owns), or nullptr with errno and fd closed;
// nullptr too for a descriptor of -1, errno kept from the failed open.
static FILE* stream_on(int fd, const char* mode)
{
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

FILE* file_open_any_case(const char* path, const char* mode)
{
    bool update = strchr(mode, '+') != nullptr;
    if (mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    return stream_on(open_regular_any_case(path, update ? O_RDWR : O_RDONLY), update ? "r+" : "r");
}

int file_open_read_any_case(const char* path) { return open_regular_any_case(path, O_RDONLY); }

FILE* file_open_append(const char* path)
{
    // The name first as it is (a link the sysop made to a log elsewhere is
    // followed); only when nothing is there, a new file, which O_EXCL never
    // makes at a link's target. Another node may create it in between.
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = open_regular(path, O_WRONLY | O_APPEND);
        if (fd >= 0 || errno != ENOENT) break;
        fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) break;
        if (fd < 0) errno = ENOENT;
    }
    return stream_on(fd, "a");
}

bool file_name_taken(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

int file_create_new(const char* path)
{
    // O_EXCL: a new regular file of the door's own, or EEXIST for anything
    // at the name, a link too.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
}

int file_create_or_replace(const char* path)
{
    // Another process may change what is at the name between the look and
    // the open; each pass needs it to, so a few are plenty.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A link makes the new name's open fail: it is looked at below and
        // never followed.
        int created = file_create_new(path);
        if (created >= 0 || errno != EEXIST) return created;
        struct stat info;
        if (lstat(path, &info) != 0) {
            if (errno != ENOENT) return -1;
            continue;  // gone again meanwhile
        }
        if (S_ISLNK(info.st_mode)) {
            if (unlink(path) != 0 && errno != ENOENT) return -1;
            continue;
        }
        // A device the operator names (/dev/null) is written as it is; a
        // FIFO or socket could hold the door, a directory is no file.
        if (S_ISCHR(info.st_mode)) return open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        int fd = open_regular(path, O_WRONLY | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ELOOP) continue;  // a link took the name meanwhile
            return -1;
        }
        if (ftruncate(fd, 0) == 0) return fd;
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    errno = EAGAIN;
    return -1;
}

long file_read_any_case(const char* path, long offset, const FilePart* parts, int count)
{
    struct iovec left[8];
    if (count < 0 || count > 8) {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < count; ++i) left[i] = {parts[i].bytes, parts[i].size};
    int fd = file_open_read_any_case(path);
    if (fd < 0) return -1;
    struct iovec* next = left;
    long total = 0;
    errno = 0;
    while (count > 0) {
        ssize_t got = preadv(fd, next, count, offset + total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
        // Past the parts that are full, into the one the read stopped in.
        size_t rest = static_cast<size_t>(got);
        while (count > 0 && rest >= next->iov_len) {
            rest -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + rest;
            next->iov_len -= rest;
        }
    }
    int error = errno;
    close(fd);
    errno = error;
    return total;
}

long file_read_at(FILE* file, long offset, void* bytes, size_t length)
{
    int fd = fileno(file);
    size_t total = 0;
    while (total < length) {
        ssize_t got = pread(fd, static_cast<char*>(bytes) + total, length - total, offset + static_cast<off_t>(total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return static_cast<long>(total);
}

// A write that gave up with nothing written: its reason (a regular file
// that takes no bytes and gives no reason is out of room).
static int write_error(ssize_t result) { return result < 0 ? errno : EIO; }

// Cuts the file back to size after a write that stopped part-way. Should
// that fail too, the write's own failure is still the one to tell.
static void cut_back(int fd, off_t size)
{
    while (ftruncate(fd, size) != 0 && errno == EINTR) {
    }
}

// pwrite until all of bytes are in; *done tells how many are. 0, or -1 with errno.
static int pwrite_all(int fd, const char* bytes, size_t length, off_t offset, size_t* done)
{
    *done = 0;
    while (*done < length) {
        ssize_t put = pwrite(fd, bytes + *done, length - *done, offset + static_cast<off_t>(*done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            errno = write_error(put);
            return -1;
        }
        *done += static_cast<size_t>(put);
    }
    return 0;
}

int file_write_at(FILE* file, long offset, const void* bytes, size_t length)
{
    int fd = fileno(file);
    struct stat before;
    if (fstat(fd, &before) != 0) return -1;
    // The bytes the write goes over, to put back should it stop part-way.
    off_t inside = before.st_size > offset ? before.st_size - offset : 0;
    std::string old(static_cast<size_t>(inside) < length ? static_cast<size_t>(inside) : length, '\0');
    if (!old.empty() && file_read_at(file, offset, old.data(), old.size()) != static_cast<long>(old.size())) return -1;
    size_t done = 0;
    if (pwrite_all(fd, static_cast<const char*>(bytes), length, offset, &done) == 0) return 0;
    int error = errno;
    if (done > 0) {
        if (offset + static_cast<off_t>(done) > before.st_size) cut_back(fd, before.st_size);
        // In place the file has its room already.
        size_t restored = 0;
        pwrite_all(fd, old.data(), done < old.size() ? done : old.size(), offset, &restored);
    }
    errno = error;
    return -1;
}

bool file_exists_any_case(const char* path)
{
    char found[4096];
    return file_find_any_case(path, found, sizeof found) == 0;
}

int file_remove_any_case(const char* path)
{
    char found[4096];
    if (file_find_any_case(path, found, sizeof found) != 0) return -1;
    return remove(found);
}

int file_rename_any_case(const char* from, const char* to)
{
    char found[4096];
    if (file_find_any_case(from, found, sizeof found) != 0) return -1;
    return rename(found, to);
}

int file_rename(const char* from, const char* to) { return rename(from, to); }

int file_make_dir(const char* path)
{
    if (mkdir(path, 0755) == 0 || errno == EEXIST) return 0;
    return -1;
}

long file_size(FILE* file)
{
    if (fflush(file) != 0) return -1;
    return file_descriptor_size(fileno(file));
}

long file_descriptor_size(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<long>(info.st_size);
}

void file_close(int fd) { close(fd); }

int file_write_all(int fd, const void* bytes, size_t length)
{
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = write(fd, next, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return -1;
        if (written == 0) {
            errno = EIO;  // no room and no reason given: never wait on it
            return -1;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

int file_append_whole(int fd, const void* bytes, size_t length)
{
    const char* next = static_cast<const char*>(bytes);
    size_t done = 0;
    off_t start = -1;
    while (done < length) {
        ssize_t written = write(fd, next + done, length - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            int error = write_error(written);
            // Cut back only while the file still ends with the bytes that went out.
            struct stat now;
            if (start >= 0 && fstat(fd, &now) == 0 && now.st_size == start + static_cast<off_t>(done))
                cut_back(fd, start);
            errno = error;
            return -1;
        }
        // An append lands at the end as it is at the moment of the write:
        // where the first one ended tells where the bytes began.
        if (start < 0) start = lseek(fd, 0, SEEK_CUR) - written;
        done += static_cast<size_t>(written);
    }
    return 0;
}

static int lock_whole_file(FILE* file, int command)
{
    struct flock lock = {};
    lock.l_type = __fwritable(file) ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fileno(file), command, &lock) == 0 ? 0 : -1;
}

int file_try_lock(FILE* file) { return lock_whole_file(file, F_SETLK); }

int file_lock_blocking(FILE* file) { return lock_whole_file(file, F_SETLKW); }

int file_check_writable(const char* path)
{
    char found[4096];
    if (file_find_any_case(path, found, sizeof found) != 0) return -1;
    struct stat info;
    if (stat(found, &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = not_regular_error(info.st_mode);
        return -1;
    }
    return access(found, W_OK);
}

int file_check_directory(const char* directory, bool writable)
{
    const char* name = directory[0] ? directory : ".";
    struct stat info;
    if (stat(name, &info) != 0) return -1;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return access(name, writable ? W_OK | X_OK : X_OK);
}

bool file_same(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

int file_check_handed_directory(const char* directory)
{
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d/.", fd);
    struct stat held, reached;
    int result = fstat(fd, &held) == 0 && stat(path, &reached) == 0 ? 0 : -1;
    int error = errno;
    if (result == 0 && !file_same(held, reached)) {
        result = -1;
        error = ENOENT;
    }
    close(fd);
    errno = error;
    return result;
}

int file_program_dir(char* directory, size_t size)
{
    char executable[4096];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length < 0) return -1;
    executable[length] = 0;
    char* slash = strrchr(executable, '/');
    size_t directory_length = slash ? static_cast<size_t>(slash - executable) + 1 : 0;
    if (directory_length + 1 > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(directory, executable, directory_length);
    directory[directory_length] = 0;
    return 0;
}

// A private directory's or held file's lock is a flock on it, which a
// read-only descriptor (a directory's too) can take; it goes with the last
// descriptor of the door's open, so a killed door leaves it free.
static int take_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB); }

// Whether the lock failed because another process holds it. Any other
// failure means the file system keeps no such locks (some network file
// systems): the door then does without, and never takes a directory there
// for abandoned.
static bool held_elsewhere(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// Whether entry is prefix and six letters or digits: a name that mkdtemp
// or mkostemp made on the prefix.
static bool made_on_prefix(const char* entry, const char* prefix, size_t prefix_length)
{
    if (strncmp(entry, prefix, prefix_length) != 0 || strlen(entry) != prefix_length + 6) return false;
    for (const char* c = entry + prefix_length; *c; ++c)
        if (!isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

// Removes entry of parent_fd when it is what a door of this account that
// was killed left behind: this user's, no process's lock on it, and still
// the one opened. A directory goes with name in it; a file (name nullptr)
// goes itself.
static void remove_when_abandoned(int parent_fd, const char* entry, const char* name)
{
    // Looked at before it is opened: nothing of another's (a device among
    // them) is ever opened.
    struct stat named, held;
    if (fstatat(parent_fd, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_uid != geteuid() ||
        !(name ? S_ISDIR(named.st_mode) : S_ISREG(named.st_mode)))
        return;
    int flags = name ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
    int fd = openat(parent_fd, entry, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // Held: a live door's. Taken: abandoned, unless it is one that a door
    // has just made and not locked yet; that door then finds its name gone
    // and makes another. The name must still be the file locked.
    if (fstat(fd, &held) == 0 && file_same(held, named) && take_lock(fd) == 0 &&
        fstatat(parent_fd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && file_same(held, named)) {
        if (name) unlinkat(fd, name, 0);
        unlinkat(parent_fd, entry, name ? AT_REMOVEDIR : 0);
    }
    close(fd);
}

// Removes what killed doors left in parent on prefix (see remove_when_abandoned).
static void sweep_abandoned(const char* parent, const char* prefix, const char* name)
{
    int parent_fd = open(*parent ? parent : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return;
    DIR* dir = fdopendir(parent_fd);
    if (!dir) {
        close(parent_fd);
        return;
    }
    // Names planted by the thousand must not make each call slow, nor hide
    // what a killed door left: a call looks at file_sweep_bound of them,
    // each name alike likely to be among them (a reservoir sample).
    size_t prefix_length = strlen(prefix);
    char picked[file_sweep_bound][NAME_MAX + 1];
    size_t seen = 0;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t random = (static_cast<uint64_t>(now.tv_nsec) << 20 ^ static_cast<uint64_t>(getpid())) | 1;
    while (struct dirent* entry = readdir(dir)) {
        if (!made_on_prefix(entry->d_name, prefix, prefix_length)) continue;
        size_t slot = seen++;
        if (slot >= file_sweep_bound) {
            random ^= random << 13;
            random ^= random >> 7;
            random ^= random << 17;
            slot = random % seen;
            if (slot >= file_sweep_bound) continue;
        }
        strcpy(picked[slot], entry->d_name);
    }
    size_t count = seen < file_sweep_bound ? seen : file_sweep_bound;
    for (size_t i = 0; i < count; ++i) remove_when_abandoned(parent_fd, picked[i], name);
    closedir(dir);
}

// One try at the directory and its file: -1 with errno.
static int make_private(const char* parent, const char* prefix, const char* name, char* path, size_t path_size,
                        PrivateFile* file)
{
    char* directory = file->directory_path;
    if (snprintf(directory, sizeof file->directory_path, "%s%sXXXXXX", parent, prefix) >=
            static_cast<int>(sizeof file->directory_path) ||
        snprintf(path, path_size, "%s/%s", directory, name) >= static_cast<int>(path_size)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!mkdtemp(directory)) return -1;
    snprintf(path, path_size, "%s/%s", directory, name);
    int fd = -1;
    file->directory = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (file->directory < 0) {
        int error = errno;
        rmdir(directory);
        errno = error;
        return -1;
    }
    if (take_lock(file->directory) == 0 || !held_elsewhere(errno))
        fd = openat(file->directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    int error = errno;
    file_remove_private(file, name);
    errno = error;
    return -1;
}

int file_create_private(const char* parent, const char* prefix, const char* name, char* path, size_t path_size,
                        PrivateFile* file)
{
    file->directory = -1;
    sweep_abandoned(parent, prefix, name);
    // A pass fails for another process only when that one takes our new
    // directory for abandoned in the instant before our lock.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = make_private(parent, prefix, name, path, path_size, file);
        if (fd < 0 && errno != ENOENT && !held_elsewhere(errno)) break;
    }
    if (fd < 0) path[0] = 0;
    return fd;
}

int file_create_held(const char* parent, const char* prefix, char* path, size_t path_size)
{
    sweep_abandoned(parent, prefix, nullptr);
    if (snprintf(path, path_size, "%s%sXXXXXX", parent, prefix) >= static_cast<int>(path_size)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    size_t template_end = strlen(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        memset(path + template_end - 6, 'X', 6);
        int fd = mkostemp(path, O_CLOEXEC);
        if (fd < 0) break;
        // Locked (or on a file system without locks), and still under its
        // name: another door's sweep did not take it in the instant before
        // the lock.
        struct stat held, named;
        if ((take_lock(fd) == 0 || !held_elsewhere(errno)) && fstat(fd, &held) == 0 && lstat(path, &named) == 0 &&
            file_same(held, named))
            return fd;
        close(fd);
    }
    path[0] = 0;
    return -1;
}

void file_remove_private(PrivateFile* file, const char* name)
{
    if (file->directory < 0) return;
    unlinkat(file->directory, name, 0);
    // The path is removed only while it still names the directory made.
    struct stat held, named;
    if (fstat(file->directory, &held) == 0 && lstat(file->directory_path, &named) == 0 && file_same(held, named))
        rmdir(file->directory_path);
    close(file->directory);
    file->directory = -1;
}
