// Child programs: finding one by the DOS rules the door's configuration was
// written for, on a Linux file system, and running it to its end on the
// descriptors it is given.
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
// terminal. The caller's line is never the child's but through these: its
// descriptors are closed in the child. While it runs, the line is watched
// for a hang-up, without reading from it, when line_alive is given (and
// *line_alive is cleared at one), and so are the clock for until_ms (the
// time limit's expiry on the kit's monotonic clock) and door_ending.
struct ChildIo {
    int input_fd;
    int output_fd;
    int error_fd;
    bool own_session;
    const char* environment_entry = nullptr;  // "NAME=value" added to the child's environment; nullptr: none
    int line_input_fd = -1;
    int line_output_fd = -1;
    bool line_is_socket = false;  // its hang-up shows as the end of what it sends
    bool* line_alive = nullptr;   // watched when given and true
    int64_t until_ms = INT64_MAX;
    int handed_fd = -1;  // given to the child as descriptor child_handed_fd; -1: none
    bool (*door_ending)() = nullptr;  // whether a signal has come that ends the door
};

// The descriptor a child gets its handed_fd as.
constexpr int child_handed_fd = 3;

// How long a child that was asked to end (SIGTERM to its process group) has
// before the group is killed (SIGKILL).
constexpr int spawn_grace_ms = 2000;

// Runs the program at path (as spawn_find_program found it) with argv on io
// and waits for it. The child ends with the call: when door_ending says
// so, the watched line hangs up or until_ms passes, its process group is asked to end and
// killed after spawn_grace_ms; and it is killed when the door itself dies
// (PR_SET_PDEATHSIG). What the child leaves running in its process group
// when it ends is killed with it. The result is door_spawn's; on -1 errno
// tells why.
int spawn_run_and_wait(const char* path, char* const argv[], const ChildIo* io);

// Sets name to value in the door's own environment, which every program the
// door or the kit starts inherits. 0 or -1 with errno.
int spawn_set_environment(const char* name, const char* value);
