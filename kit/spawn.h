// Finding a child program for door_spawn, by the DOS rules the door's
// configuration was written for, on a Linux file system.
//
// The name is tried as given (a bare name thus in the current directory);
// when its file part has no extension, name.com and name.exe follow (on
// Linux the bare name is what matters). When none is found and the name
// starts with neither a directory separator nor a drive ("C:"), each
// directory of path_list (PATH, ':' between entries) is tried in order by
// the same rules; empty entries and directories longer than 66 characters
// are skipped. Found means a regular file that may be executed.
#pragma once

#include <cstddef>

// Writes the program's path to found (found_size bytes) and returns 0, or
// returns -1 when nothing is found.
int spawn_find_program(const char* name, const char* path_list, char* found, size_t found_size);

// Whether the command tail of argv (arguments 1 onward, each with a blank in
// front) fits DOS's 125 characters.
bool spawn_tail_fits(char* const argv[]);

// What a child program gets: its standard input, output and error (error
// -1 = nowhere), and whether it runs in a session of its own (then it has
// no controlling terminal, so nothing it starts can reach the BBS's).
struct ChildIo {
    int input_fd;
    int output_fd;
    int error_fd;
    bool own_session;
    const char* environment_entry;  // "NAME=value" added to the child's environment; nullptr: none
};

// Runs the program at path (as spawn_find_program found it) with argv on io
// and waits for it; while it runs, a signal that ends the door is passed on
// to it. The result is door_spawn's; on -1 errno tells why.
int spawn_run_and_wait(const char* path, char* const argv[], const ChildIo* io);

// Sets name to value in the door's own environment, which every program the
// door or the kit starts inherits. 0 or -1 with errno.
int spawn_set_environment(const char* name, const char* value);
