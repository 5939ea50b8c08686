// File helpers for the door's fixed DOS names on a case-sensitive file
// system, for files in a data directory that several nodes (and whoever else
// may write there) share, and the locks those nodes need. The door, the
// game-data load and the output modules open files only through these
// helpers.
#pragma once

#include <cstddef>
#include <cstdio>

// Finds path: the exact name first, then the same name in any letter case in
// the same directory (the directory part itself is taken as given). Writes the
// name found to found (found_size bytes) and returns 0, or returns -1 with
// errno set (ENOENT when nothing matches, ENAMETOOLONG when it does not fit).
int file_find_any_case(const char* path, char* found, size_t found_size);

// The opens below never wait: a FIFO, socket or device where a file should
// be would hold the door (a FIFO's open waits for its other end, a read
// for its writer) past a hang-up. They open without blocking and refuse
// what is not a regular file, with errno EISDIR for a directory and ENXIO
// (the system's own answer for a special file that has no one behind it)
// for the rest. A symbolic link to a regular file is followed.

// fopen() for reading ("r") or updating ("r+"; "b" and "e" may follow and
// change nothing: the stream is always binary and close-on-exec) on the
// name file_find_any_case finds, or on path itself when nothing matches.
// Never creates a file. nullptr with errno.
FILE* file_open_any_case(const char* path, const char* mode);

// The same for reading by descriptor: the descriptor (close-on-exec), or -1
// with errno.
int file_open_read_any_case(const char* path);

// A piece of memory that a read fills.
struct FilePart {
    void* bytes;
    size_t size;
};

// Reads the file found as file_open_read_any_case finds it, from offset into
// parts in turn until they are full, and closes it again. Returns the number
// of bytes read: all of the parts' room, or fewer when the file ends (errno
// then 0) or a read fails (errno tells why); -1 with errno when the file
// cannot be opened. At most 8 parts.
long file_read_any_case(const char* path, long offset, const FilePart* parts, int count);

// Opens path for appending (the log). An existing name is followed, links
// too; a missing one is created new (mode 0666 less the umask), never
// through a dangling link, which fails with ENOENT. nullptr with errno.
FILE* file_open_append(const char* path);

// Whether anything has the name path: a file, a directory, a special file
// or a symbolic link, dangling or not.
bool file_name_taken(const char* path);

// Creates path as a new file, mode 0666 less the umask, for writing: the
// descriptor (close-on-exec), or -1 with errno; EEXIST when anything has
// the name, a symbolic link too, dangling or not.
int file_create_new(const char* path);

// Opens path for writing, empty, for a file the operator named and agreed
// to overwrite: a regular file there is truncated; a symbolic link is
// removed and a new file made in its place (what it pointed at is left as
// it was); a character device (/dev/null) is opened as it is; a FIFO,
// socket or directory is refused as above. A new file has mode 0666 less
// the umask. The descriptor (close-on-exec), or -1 with errno.
int file_create_or_replace(const char* path);

// A file of the door's own in a directory that many processes share (the
// download file in the data directory): made new, mode 0600, as name in a
// directory made new for it (mode 0700), whose name no other process can
// have or take while this one lives. Nothing is ever created through a
// link or over what another process put there. The directory is locked
// while the door holds it: a directory of this kind that no process holds
// is what a door that was killed left behind, and the next one removes it.
struct PrivateFile {
    int directory;        // the directory, open and locked; -1 when none
    char directory_path[4096];
};

// Makes parent + prefix + six unique characters as the directory and name
// in it, empty, first removing such directories that no process holds. The
// file's path goes to path; returns the file's descriptor (read and write,
// close-on-exec), or -1 with errno, leaving nothing behind.
int file_create_private(const char* parent, const char* prefix, const char* name, char* path, size_t path_size,
                        PrivateFile* file);

// Makes parent + prefix + six unique characters as a new empty file, mode
// 0600, locked while this process holds it, first removing such files that
// no process holds (a killed door's). The path goes to path; returns the
// descriptor (read and write, close-on-exec), or -1 with errno.
int file_create_held(const char* parent, const char* prefix, char* path, size_t path_size);

// Those two remove only what this user owns under a name made on the prefix,
// and look at no more than file_sweep_bound such names a call (picked at
// random when there are more), however many others have planted there.
constexpr size_t file_sweep_bound = 32;

// Removes name and the directory that file_create_private made, through the
// directory itself (so never what another process has put at its path),
// and drops the lock. Nothing when file holds no directory.
void file_remove_private(PrivateFile* file, const char* name);

// Reads the open file from offset into bytes by its descriptor (the stream's
// buffer is neither used nor moved), going on after a partial or interrupted
// read until length bytes are in: the number read, fewer only where the file
// ends, or -1 with errno.
long file_read_at(FILE* file, long offset, void* bytes, size_t length);

// Writes length bytes to the open file at offset by its descriptor, as
// file_read_at reads, whole or not at all: 0 once all are written, or -1
// with errno (ENOSPC on a full disk, EFBIG past the file-size limit), the
// file then as it was before (what the write added is cut off again, the
// bytes it wrote over are put back).
int file_write_at(FILE* file, long offset, const void* bytes, size_t length);

// Whether a file of that name exists, in any letter case.
bool file_exists_any_case(const char* path);

// Removes / renames the file found in any letter case. 0 or -1 with errno.
int file_remove_any_case(const char* path);
int file_rename_any_case(const char* from, const char* to);

// Renames the file from as named. 0 or -1 with errno.
int file_rename(const char* from, const char* to);

// Creates the directory (mode 0755 before the umask); one that is already
// there is no failure. 0 or -1 with errno.
int file_make_dir(const char* path);

// Size in bytes of an open file, or -1.
long file_size(FILE* file);
long file_descriptor_size(int fd);

// Closes a descriptor that one of these helpers opened.
void file_close(int fd);

// Writes all of bytes to fd, going on after a partial write or an
// interrupted one. 0, or -1 with errno.
int file_write_all(int fd, const void* bytes, size_t length);

// Appends all of bytes to fd, opened for appending (O_APPEND), whole or not
// at all: on a failure part-way the file is cut back to where the bytes
// began, unless something has been appended after them meanwhile (by a
// writer that does not share the file's lock). 0, or -1 with errno.
int file_append_whole(int fd, const void* bytes, size_t length);

// A whole-file advisory lock (fcntl) shared by every node, a read lock on a
// stream opened for reading only: fails at once with errno EWOULDBLOCK (or
// EAGAIN) when another process holds it (kit/sys/lock_wait.h waits for it).
// 0 or -1 with errno.
int file_try_lock(FILE* file);
// The same lock, waited for until the holder lets go or a signal comes
// (EINTR).
int file_lock_blocking(FILE* file);

// Whether the door could write the file at path (found in any letter case)
// without creating it: a regular file that may be opened for writing. 0, or
// -1 with errno (ENOENT when there is none, a dangling link included;
// EISDIR for a directory, ENXIO for another file that is not regular;
// EACCES, EROFS).
int file_check_writable(const char* path);

// Whether directory (empty: the current one) is a directory that can be
// searched and, when writable is asked, in which files may be created and
// removed. 0, or -1 with errno (ENOENT, ENOTDIR, EACCES, EROFS).
int file_check_directory(const char* directory, bool writable);

// Whether directory, opened, is reached again through /proc/self/fd, as a
// child that the door hands it to reaches it. 0, or -1 with errno.
int file_check_handed_directory(const char* directory);

// The directory of the running executable, ending in '/'. 0 or -1.
int file_program_dir(char* directory, size_t size);

// Whether two looks (stat, fstat) found the same file: device and inode.
struct stat;
bool file_same(const struct stat& a, const struct stat& b);
