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
#include <cstdint>

#include "kit/line/line.h"

// Writes the program's path to found (found_size bytes) and returns 0, or
// returns -1 when nothing is found.
int spawn_find_program(const char* name, const char* path_list, char* found, size_t found_size);

// The length of the command tail of argv: arguments 1 onward, each with a
// blank in front. It must fit DOS's spawn_longest_tail characters.
size_t spawn_tail_length(char* const argv[]);
constexpr size_t spawn_longest_tail = 125;
inline bool spawn_tail_fits(char* const argv[]) { return spawn_tail_length(argv) <= spawn_longest_tail; }

// What a child program gets: its standard input, output and error (error
// -1 = nowhere), and whether it runs in a session of its own (then it has
// no controlling terminal, so nothing it starts can reach the BBS's).
// Otherwise it runs in a process group of its own, made the foreground of
// the door's controlling terminal for the run when its input is that
// terminal. While it runs the kit watches watched_line (none when null)
// for a hang-up, without reading from it, and the clock for until_ms (the
// time limit's expiry on the kit's monotonic clock).
struct ChildIo {
    int input_fd;
    int output_fd;
    int error_fd;
    bool own_session;
    const char* environment_entry = nullptr;  // "NAME=value" added to the child's environment; nullptr: none
    Line* watched_line = nullptr;
    int64_t until_ms = INT64_MAX;
    int handed_fd = -1;  // given to the child as descriptor door_handed_fd; -1: none
};

// How long a child that was asked to end (SIGTERM to its process group) has
// before the group is killed (SIGKILL).
constexpr int spawn_grace_ms = 2000;

// Runs the program at path (as spawn_find_program found it) with argv on io
// and waits for it. The child ends with the call: when a signal ends the
// door, the watched line hangs up (its alive then false; only when the
// carrier counts) or until_ms passes, its process group is asked to end and
// killed after spawn_grace_ms; and it is killed when the door itself dies
// (PR_SET_PDEATHSIG). What the child leaves running in its process group
// when it ends is killed with it. The result is door_spawn's; on -1 errno
// tells why.
int spawn_run_and_wait(const char* path, char* const argv[], const ChildIo* io);

// Sets name to value in the door's own environment, which every program the
// door or the kit starts inherits. 0 or -1 with errno.
int spawn_set_environment(const char* name, const char* value);
