// File helpers for the door's fixed DOS names on a case-sensitive file
// system, and the locks that several nodes sharing one data directory need.
// The door, the game-data load and the output modules open files only through
// these helpers (or plain stdio on a path these helpers resolved).
#pragma once

#include <cstddef>
#include <cstdio>

// Finds path: the exact name first, then the same name in any letter case in
// the same directory (the directory part itself is taken as given). Writes the
// name found to found (found_size bytes) and returns 0, or returns -1 with
// errno set (ENOENT when nothing matches, ENAMETOOLONG when it does not fit).
int file_find_any_case(const char* path, char* found, size_t found_size);

// fopen() on the name file_find_any_case finds; when nothing matches, path
// itself is opened (so that a mode that creates makes the name as given).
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

// Writes all of bytes to fd, going on after a partial write or an
// interrupted one. 0, or -1 with errno.
int file_write_all(int fd, const void* bytes, size_t length);

// Whole-file advisory locks (fcntl) shared by every node: file_lock waits for
// the lock (and fails with EINTR when a signal that ends the door comes
// meanwhile), file_try_lock fails at once with errno EWOULDBLOCK (or EAGAIN)
// when another process holds it. 0 or -1 with errno.
int file_lock(FILE* file);
int file_try_lock(FILE* file);

// Whether the door could write the file at path (found in any letter case)
// without creating it: a regular file that may be opened for writing. 0, or
// -1 with errno (ENOENT when there is none, EISDIR for a directory, EACCES,
// EROFS).
int file_check_writable(const char* path);

// Whether directory (empty: the current one) is a directory that can be
// searched and, when writable is asked, in which files may be created and
// removed. 0, or -1 with errno (ENOENT, ENOTDIR, EACCES, EROFS).
int file_check_directory(const char* directory, bool writable);

// The directory of the running executable, ending in '/'. 0 or -1.
int file_program_dir(char* directory, size_t size);

// A file that several nodes may try to create under one name, kept by one of
// them from creation to deletion (the download capture file). Opens path for
// reading and writing, creating it (mode 0644) when missing, and takes an
// exclusive lock without waiting. The lock belongs to the returned descriptor
// and its duplicates (an open-file-description lock), so closing another
// descriptor of the same file does not drop it. When the holder deleted or
// replaced the file between our open and our lock, the name is opened again.
// Returns the descriptor (close-on-exec), or -1 with errno: EWOULDBLOCK (or
// EAGAIN) when another holder has the lock, otherwise open's error.
int file_open_locked(const char* path);

// Whether path still names the file open on fd (same device and inode).
bool file_still_named(int fd, const char* path);
