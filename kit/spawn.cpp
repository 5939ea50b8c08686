#include "kit/spawn.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/kit.h"
#include "kit/session.h"
#include "kit/signals.h"

namespace {
constexpr size_t longest_path_directory = 66;
constexpr size_t longest_tail = 125;
}  // namespace

static bool is_program(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

static bool has_extension(const char* name)
{
    const char* file = strrchr(name, '/');
    const char* back = strrchr(name, '\\');
    if (back && (!file || back > file)) file = back;
    file = file ? file + 1 : name;
    return strchr(file, '.') != nullptr;
}

// The name itself, then with ".com" and ".exe" when it has no extension.
static int find_with_extensions(const char* name, char* found, size_t found_size)
{
    static const char* const extensions[] = {"", ".com", ".exe"};
    int tries = has_extension(name) ? 1 : 3;
    for (int i = 0; i < tries; ++i) {
        int length = snprintf(found, found_size, "%s%s", name, extensions[i]);
        if (length >= 0 && static_cast<size_t>(length) < found_size && is_program(found)) return 0;
    }
    return -1;
}

int spawn_find_program(const char* name, const char* path_list, char* found, size_t found_size)
{
    if (name[0] == 0) return -1;
    if (find_with_extensions(name, found, found_size) == 0) return 0;
    bool anchored = name[0] == '/' || name[0] == '\\' || (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
    if (anchored || !path_list) return -1;
    for (const char* entry = path_list; *entry;) {
        const char* end = strchr(entry, ':');
        size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
        if (length > 0 && length <= longest_path_directory) {
            char candidate[4096];
            bool separated = entry[length - 1] == '/';
            int written = snprintf(candidate, sizeof candidate, "%.*s%s%s", static_cast<int>(length), entry,
                                   separated ? "" : "/", name);
            if (written > 0 && static_cast<size_t>(written) < sizeof candidate &&
                find_with_extensions(candidate, found, found_size) == 0)
                return 0;
        }
        if (!end) break;
        entry = end + 1;
    }
    return -1;
}

bool spawn_tail_fits(char* const argv[])
{
    size_t tail = 0;
    for (int i = 1; argv[0] && argv[i]; ++i) tail += strlen(argv[i]) + 1;
    return tail <= longest_tail;
}

// In the child: io's descriptors as standard input, output and error, no
// other of the kit's (the caller's line among them), then the program. An
// exec failure is told to the parent through report_fd.
[[noreturn]] static void run_child(const char* program, char* const argv[], const ChildIo* io, int report_fd)
{
    const Line& line = kit_session.line;
    signals_reset_for_child();
    if (io->own_session) setsid();
    int error_fd = io->error_fd >= 0 ? dup(io->error_fd) : open("/dev/null", O_WRONLY);
    if (dup2(io->input_fd, 0) < 0 || dup2(io->output_fd, 1) < 0 || error_fd < 0 || dup2(error_fd, 2) < 0) {
        int error = errno;
        ssize_t ignored = write(report_fd, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    for (int fd : {error_fd, io->input_fd, io->output_fd, line.input_fd, line.output_fd})
        if (fd > 2) close(fd);
    // The child's own copy of the environment: the door's stays as it is.
    if (io->environment_entry) putenv(const_cast<char*>(io->environment_entry));
    execv(program, argv);
    int error = errno;
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// The door keeps some descriptors non-blocking (the sysop's console, so that
// a console nobody reads never holds up the caller); a child shares the open
// file and expects blocking reads and writes, as on any terminal. The flags
// are cleared for the child's run and given back after it.
struct BlockingForChild {
    int fds[3];
    int flags[3];
};

static void make_blocking_for_child(const ChildIo* io, BlockingForChild* saved)
{
    int fds[3] = {io->input_fd, io->output_fd, io->error_fd};
    for (int i = 0; i < 3; ++i) {
        saved->fds[i] = fds[i];
        saved->flags[i] = fds[i] >= 0 ? fcntl(fds[i], F_GETFL) : -1;
        if (saved->flags[i] >= 0 && (saved->flags[i] & O_NONBLOCK))
            fcntl(fds[i], F_SETFL, saved->flags[i] & ~O_NONBLOCK);
    }
}

static void restore_blocking(const BlockingForChild* saved)
{
    for (int i = 0; i < 3; ++i)
        if (saved->flags[i] >= 0 && (saved->flags[i] & O_NONBLOCK)) fcntl(saved->fds[i], F_SETFL, saved->flags[i]);
}

int spawn_run_and_wait(const char* program, char* const argv[], const ChildIo* io)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    BlockingForChild saved;
    make_blocking_for_child(io, &saved);
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        restore_blocking(&saved);
        close(report[0]);
        close(report[1]);
        errno = error;
        return -1;
    }
    if (child == 0) run_child(program, argv, io, report[1]);
    close(report[1]);
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    pid_t waited;
    bool passed_on = false;
    // The door is being ended (the BBS's SIGTERM, a hang-up): the child is
    // asked to end too, and waited for, before the checks after the spawn
    // end the door.
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        if (!passed_on && kit_signal_ends_door()) {
            kill(child, SIGTERM);
            passed_on = true;
        }
    }
    int wait_error = errno;
    restore_blocking(&saved);
    if (got == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return -1;
    }
    if (waited < 0) {
        errno = wait_error;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status) << 8;
    return -1;
}

int door_find_program(const char* program, char* found, size_t found_size)
{
    return spawn_find_program(program, getenv("PATH"), found, found_size);
}

int door_run_quietly(const char* path, char* const argv[])
{
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return -1;
    ChildIo io = {null_fd, null_fd, null_fd, true, nullptr};
    int result = spawn_run_and_wait(path, argv, &io);
    int saved = errno;
    close(null_fd);
    errno = saved;
    return result;
}

// A new empty file only this user may read, for a child to write into:
// its descriptor (close-on-exec), and "variable=path" in entry. -1 with errno.
static int create_report_file(const char* variable, char* entry, size_t entry_size)
{
    const char* directory = getenv("TMPDIR");
    if (!directory || directory[0] != '/') directory = "/tmp";
    int length = snprintf(entry, entry_size, "%s=%s/veldro-report-XXXXXX", variable, directory);
    if (length < 0 || static_cast<size_t>(length) >= entry_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return mkostemp(entry + strlen(variable) + 1, O_CLOEXEC);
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
                         size_t report_size)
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
    console_child_screen_begin(spawn_full_screen);
    line_restore_modes(&line);

    ChildIo io = {line.input_fd, line.output_fd, console_error_fd(), false, report_fd >= 0 ? entry : nullptr};
    int result = spawn_run_and_wait(found, argv, &io);
    int error = errno;

    if (was_raw) line_make_raw(&line);
    console_child_screen_end();
    kit_session.colour = -1;  // the child may have left any colour
    kit_discard_input();
    if (report_fd >= 0) take_report(report_fd, entry, report, report_size);
    kit_run_checks(false);
    errno = error;
    return result;
}

int door_spawn(const char* program, char* const argv[]) { return door_spawn_reporting(program, argv, nullptr, nullptr, 0); }

int spawn_set_environment(const char* name, const char* value) { return setenv(name, value, 1); }
