// door_spawn: a child program on the caller's line, the console's screen
// kept around it and the call's checks before and after.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "kit/session/operations.h"
#include "kit/session/session.h"
#include "kit/sys/children.h"
#include "kit/sys/files.h"

int door_find_program(const char* program, char* found, size_t found_size)
{
    return spawn_find_program(program, getenv("PATH"), found, found_size);
}

int door_run_quietly(const char* path, char* const argv[])
{
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return -1;
    ChildIo io = {null_fd, null_fd, null_fd, true};
    kit_child_of_call(&io);
    int result = spawn_run_and_wait(path, argv, &io);
    int saved = errno;
    close(null_fd);
    errno = saved;
    return result;
}

// A new empty file only this user may read, for a child to write into, in
// $TMPDIR (those a killed door left there go first): its descriptor
// (close-on-exec), and "variable=path" in entry. -1 with errno.
static int create_report_file(const char* variable, char* entry, size_t entry_size)
{
    const char* directory = getenv("TMPDIR");
    if (!directory || directory[0] != '/') directory = "/tmp";
    char parent[4096];
    int length = snprintf(parent, sizeof parent, "%s/", directory);
    int prefix_length = snprintf(entry, entry_size, "%s=", variable);
    if (length < 0 || static_cast<size_t>(length) >= sizeof parent || prefix_length < 0 ||
        static_cast<size_t>(prefix_length) >= entry_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return file_create_held(parent, "veldro-report-", entry + prefix_length, entry_size - prefix_length);
}

// What the child wrote into the report file; then the file is gone.
static void take_report(int fd, const char* entry, char* report, size_t report_size)
{
    ssize_t count = pread(fd, report, report_size - 1, 0);
    report[count > 0 ? count : 0] = 0;
    unlink(strchr(entry, '=') + 1);
    close(fd);
}

int door_spawn_reporting(const char* program, char* const argv[], const char* report_variable, char* report,
                         size_t report_size, int handed_directory)
{
    if (report && report_size > 0) report[0] = 0;
    kit_run_checks(false);
    kit_flush();
    if (!spawn_tail_fits(argv)) {
        errno = E2BIG;
        return -1;
    }
    char found[4096];
    if (door_find_program(program, found, sizeof found) != 0) {
        errno = ENOENT;
        return -1;
    }
    char entry[4200];
    int report_fd = -1;
    if (report_variable && report && report_size > 0) {
        report_fd = create_report_file(report_variable, entry, sizeof entry);
        if (report_fd < 0) return -1;
    }
    // The child's working directory is its own (unlike on DOS), so the
    // door's is where it was when the child ends; only the terminal's modes
    // need giving back and taking again.
    Line& line = kit_session.line;
    bool was_raw = line.raw;
    kit_session.console_hooks->child_screen_begin(spawn_full_screen);
    line_restore_modes(&line);

    // The time limit runs on while the child has the line: at its expiry
    // the child is ended, and the checks below end the call.
    const TimeLimit& limit = kit_session.time_limit;
    // Its standard error is for the sysop: on the line in local mode, where
    // the line is the console, else on the console's terminal, if any.
    int error_fd = kit_session.console == ConsoleKind::line ? line.output_fd : kit_session.console_hooks->error_fd();
    ChildIo io = {line.input_fd, line.output_fd, error_fd, false, report_fd >= 0 ? entry : nullptr};
    kit_child_of_call(&io);
    io.line_is_socket = line.kind == LineKind::socket;
    // A hang-up ends the child only where it would end the call.
    if (kit_carrier_counts()) io.line_alive = &line.alive;
    io.until_ms = limit.limit_ms >= 0 ? limit.start_ms + limit.limit_ms : INT64_MAX;
    io.handed_fd = handed_directory;
    int result = spawn_run_and_wait(found, argv, &io);
    int error = errno;

    if (was_raw) line_make_raw(&line);
    kit_session.console_hooks->child_screen_end();
    kit_session.colour = -1;  // the child may have left any colour
    kit_discard_input();
    if (report_fd >= 0) take_report(report_fd, entry, report, report_size);
    kit_run_checks(false);
    errno = error;
    return result;
}

int door_spawn(const char* program, char* const argv[]) { return door_spawn_reporting(program, argv, nullptr, nullptr, 0, -1); }

int spawn_set_environment(const char* name, const char* value) { return setenv(name, value, 1); }
