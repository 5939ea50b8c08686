/*
 * Opens, reads, writes, locks and checks files, mostly by paths whose last part may differ in case
 * from the name on disk. One directory scan does that matching; the functions built on it either
 * call it first or try the exact name and scan when that is missing. Failures are told by the
 * return value with errno as the reason, so errno is saved wherever a close comes between the
 * failure and the return. The locks are advisory and hold back just those programs that ask for
 * them too.
 */
#include "kit/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "kit/session.h"

// DOS emulators and BBS packages write the game's files in upper or lower
// case, so a fixed DOS name is looked up exactly first and then by a
// case-blind scan of its directory.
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
    // Counts the slash too: "data/game.dat" gives 5 and leaves name at "game.dat"; without a slash
    // it is 0 and the current directory is scanned. The directory part itself has to be spelled as
    // on disk.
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
    DIR* dir = opendir(directory);
    if (!dir) {
        errno = ENOENT;
        return -1;
    }
    int result = -1;
    // Stands as the reason when the scan ends without a match.
    errno = ENOENT;
    while (struct dirent* entry = readdir(dir)) {
        // Of two names that differ in case alone, the one readdir gives first wins.
        if (strcasecmp(entry->d_name, name) != 0) continue;
        size_t entry_length = strlen(entry->d_name);
        if (directory_length + entry_length + 1 > found_size) {
            errno = ENAMETOOLONG;
            break;
        }
        memcpy(found, path, directory_length);
        memcpy(found + directory_length, entry->d_name, entry_length + 1);
        result = 0;
        break;
    }
    int saved = errno;
    closedir(dir);
    errno = result == 0 ? 0 : saved;
    return result;
}

FILE* file_open_any_case(const char* path, const char* mode)
{
    // A mode that does not create opens the exact name at once when it is
    // there: one system call fewer than looking first.
    if (mode[0] == 'r') {
        FILE* file = fopen(path, mode);
        if (file || errno != ENOENT) return file;
    }
    char found[4096];
    if (file_find_any_case(path, found, sizeof found) == 0) return fopen(found, mode);
    // Reached when no spelling exists: a creating mode makes the file under the name as given,
    // while a reading mode fails again and leaves its errno.
    return fopen(path, mode);
}

int file_open_read_any_case(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    char found[4096];
    if (file_find_any_case(path, found, sizeof found) != 0) return -1;
    return open(found, O_RDONLY | O_CLOEXEC);
}

// Fills the parts in order from one offset with as few reads as possible. The total is short at
// the end of the file, and also when a read fails; -1 comes back just for a bad count or a file
// that can't be opened.
long file_read_any_case(const char* path, long offset, const FilePart* parts, int count)
{
    struct iovec left[8];
    if (count < 0 || count > 8) {
        errno = EINVAL;
        return -1;
    }
    // A copy, since a partial read moves the bases and lengths forward and the caller's parts have
    // to stay as they are.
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
        // With parts of 4 and 10 bytes and a read of 6, the first is dropped, rest becomes 2, and
        // the next read starts 2 bytes into the second with 8 to go.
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
    // Just the source is looked up in any case; the target gets exactly the spelling passed in.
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
    // Bytes still in the stream's buffer are unknown to fstat, so they are written out first.
    if (fflush(file) != 0) return -1;
    return file_descriptor_size(fileno(file));
}

long file_descriptor_size(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<long>(info.st_size);
}

int file_write_all(int fd, const void* bytes, size_t length)
{
    const char* next = static_cast<const char*>(bytes);
    // One write may take fewer bytes than asked, so the loop goes on from where it stopped.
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

static int lock_whole_file(FILE* file, int command)
{
    struct flock lock = {};
    // fcntl refuses a write lock on a descriptor open for reading alone, so such a stream takes a
    // shared lock. Start and length stay 0, which covers the file to its end however far it grows.
    lock.l_type = (fcntl(fileno(file), F_GETFL) & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    // The wait for another process's lock gives way to a signal that ends
    // the door: the BBS wants it gone now, not once the other is done.
    do {
        result = fcntl(fileno(file), command, &lock);
    } while (result != 0 && errno == EINTR && command == F_SETLKW && !kit_signal_ends_door());
    return result == 0 ? 0 : -1;
}

// The lock belongs to the process: closing any other descriptor of the same file drops it as well.
int file_lock(FILE* file) { return lock_whole_file(file, F_SETLKW); }
int file_try_lock(FILE* file) { return lock_whole_file(file, F_SETLK); }

int file_check_writable(const char* path)
{
    char found[4096];
    if (file_find_any_case(path, found, sizeof found) != 0) return -1;
    struct stat info;
    if (stat(found, &info) != 0) return -1;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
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
    // Search permission is needed to reach names inside, write permission to create or delete
    // them.
    return access(name, writable ? W_OK | X_OK : X_OK);
}

int file_program_dir(char* directory, size_t size)
{
    char executable[4096];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length < 0) return -1;
    // readlink adds no terminating zero, hence the one byte held back above.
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

int file_open_locked(const char* path)
{
    // Each pass needs another node to have deleted the name meanwhile, so
    // the loop ends as soon as the names stop changing under us.
    for (;;) {
        int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // This lock belongs to the open descriptor, not the process, so a second open in the same
        // process conflicts too. It doesn't wait: a file locked elsewhere gives -1 at once.
        if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        // Checked after locking, because the name may have been deleted between open and lock. The
        // lock would then be on a file no one else can open by name, while another node locks a
        // new one.
        if (file_still_named(fd, path)) return fd;
        close(fd);
    }
}

bool file_still_named(int fd, const char* path)
{
    struct stat open_file, named_file;
    if (fstat(fd, &open_file) != 0 || stat(path, &named_file) != 0) return false;
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}
