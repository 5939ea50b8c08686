// The activity log: a header per call and one time-stamped line per event,
// in DOS text form (each LF stored as CR LF). Several nodes append to one
// log, so every write happens whole under the file's lock; the file is
// opened for each write, which also lets the sysop rotate it at any time.
// It is also where the kit's lines for the sysop go (kit_sysop_line).
#include "kit/session/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "kit/session/operations.h"
#include "kit/sys/files.h"
#include "kit/sys/lock_wait.h"

const Line* (*kit_log_caller_line)();

static bool log_opened;

// The sysop's lines that came before the log was opened (while the line and
// the consoles were set up): written after the call's first line.
static std::vector<std::string> held_lines;

static bool same_file(const struct stat& one, int fd)
{
    struct stat other;
    if (fd < 0 || fstat(fd, &other) != 0) return false;
    if (S_ISCHR(one.st_mode) && S_ISCHR(other.st_mode)) return one.st_rdev == other.st_rdev;
    return file_same(one, other);
}

// Whether standard error is the caller's line (the same terminal, socket or
// pipe): a BBS that runs its doors on standard input and output often gives
// them the same terminal for standard error.
static const Line* caller_line() { return kit_log_caller_line ? kit_log_caller_line() : nullptr; }

static bool stderr_is_the_line()
{
    const Line* line = caller_line();
    if (!line) return false;
    struct stat error;
    if (fstat(2, &error) != 0) return true;  // nowhere to write anyway
    return same_file(error, line->input_fd) || same_file(error, line->output_fd);
}

// Standard error, where the BBS keeps what its doors say, unless that is
// the caller's screen. A line the log could not take goes there: it may be
// the one that tells why the door ended (when the door has run out of
// descriptors, the log cannot be opened either).
static void to_stderr(const char* text)
{
    if (!stderr_is_the_line()) fputs(text, stderr);
}

static const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A log that stays broken is reported once, not once for every line the
// call would have written; once a write works again a new failure is news.
static bool failure_reported;

// A holder that never lets go would cost every line of the call the whole
// wait: once a wait has run out, the next lines try once, until one gets
// the lock again.
static bool lock_stuck;

static void report_failure(const char* what)
{
    if (failure_reported) return;
    failure_reported = true;
    std::string report = std::string(what) + " " + log_path + ": " + strerror(errno) + "\n";
    to_stderr(report.c_str());
}

// Appends text (LF as CR LF) in one locked write. What the log cannot take
// goes to standard error unless the caller has put it there already.
static void append(const std::string& text, bool on_stderr_already = false)
{
    std::string stored;
    stored.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    FILE* file = file_open_append(log_path);
    if (!file) {
        report_failure("Unable to open the log");
        if (!on_stderr_already) to_stderr(text.c_str());
        return;
    }
    bool written = true;
    // The checks that run while a line waits for the lock may log a line of
    // their own (the carrier lost, refused consoles): that one tries the
    // lock once and never waits, so that waits never nest.
    static int depth;
    bool nested = depth > 0;
    ++depth;
    // Without the lock the line still goes out in one append, which lands
    // whole; the lock only keeps it in order with the other nodes' lines.
    if (file_lock_waiting(file, lock_stuck || nested ? 0 : lock_wait_limit_ms) != 0) {
        if (!nested) {
            lock_stuck = errno == EAGAIN;
            report_failure("Unable to lock the log");
            written = false;
        }
    } else if (!nested) {
        lock_stuck = false;
    }
    // One write, while the lock is still held; the stream only holds the lock.
    // A line the disk cannot take whole is not left there in part.
    if (file_append_whole(fileno(file), stored.data(), stored.size()) != 0) {
        report_failure("Unable to write to the log");
        if (!on_stderr_already) to_stderr(text.c_str());
        written = false;
    }
    fclose(file);
    --depth;
    if (written) failure_reported = false;
}

static struct tm local_now()
{
    time_t now = time(nullptr);
    struct tm parts = {};
    localtime_r(&now, &parts);
    return parts;
}

// "%.2d" prints what the DOS formats' "%02.2d" did: the precision alone pads
// with zeros.
std::string log_event(const struct tm& now, const char* text)
{
    char stamp[32];
    if (now.tm_hour >= 10)
        snprintf(stamp, sizeof stamp, "> %2.2d:%.2d:%.2d  ", now.tm_hour, now.tm_min, now.tm_sec);
    else
        snprintf(stamp, sizeof stamp, ">  %1.1d:%.2d:%.2d  ", now.tm_hour, now.tm_min, now.tm_sec);
    return std::string(stamp) + text + "\n";
}

std::string log_header(const struct tm& now)
{
    char header[96];
    snprintf(header, sizeof header, "\n----------  %s %.2d %s %.2d, %s\n", day_names[now.tm_wday % 7], now.tm_mday,
             month_names[now.tm_mon % 12], now.tm_year, "OpenDoors 4.10");
    return header;
}

void door_log_open()
{
    struct tm now = local_now();
    std::string lines = log_header(now) + log_event(now, (std::string(caller_name) + " entering door").c_str());
    for (const std::string& held : held_lines) lines += log_event(now, held.c_str());
    held_lines.clear();
    log_opened = true;
    append(lines);
}

void door_log_write(const char* text)
{
    if (!log_opened) return;
    append(log_event(local_now(), text));
}

void door_log_failed_start(const char* text)
{
    if (log_path[0] == 0) return;
    struct tm now = local_now();
    std::string lines = log_header(now) + log_event(now, text);
    append(lines, true);
}

void kit_sysop_line(const char* text)
{
    if (log_opened) {
        append(log_event(local_now(), text));  // what the log cannot take goes to standard error
        return;
    }
    if (caller_line()) {
        held_lines.push_back(text);
        return;
    }
    to_stderr((std::string(text) + "\n").c_str());
}

void kit_sysop_lines_unlogged()
{
    for (const std::string& held : held_lines) to_stderr((held + "\n").c_str());
    held_lines.clear();
}

void door_log_detail(const char* text, size_t length)
{
    std::string detail = "            " + std::string(text, strnlen(text, length));
    door_log_write(detail.c_str());
}
