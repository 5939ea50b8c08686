// The activity log: a header per call and one time-stamped line per event,
// in DOS text form (each LF stored as CR LF). Several nodes append to one
// log, so every write happens whole under the file's lock; the file is
// opened for each write, which also lets the sysop rotate it at any time.
#include "kit/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/files.h"
#include "kit/kit.h"
#include "kit/lock_wait.h"

static bool log_opened;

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
    fprintf(stderr, "%s %s: %s\n", what, log_path, strerror(errno));
}

// A line the log could not take goes to standard error, where the BBS keeps
// what its doors say: it may be the one that tells why the door ended (when
// the door has run out of descriptors, the log cannot be opened either).
static void keep_on_stderr(const std::string& text) { fputs(text.c_str(), stderr); }

// Appends text (LF as CR LF) in one locked write.
static void append(const std::string& text)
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
        keep_on_stderr(text);
        return;
    }
    bool written = true;
    // Without the lock the line still goes out in one append, which lands
    // whole; the lock only keeps it in order with the other nodes' lines.
    if (file_lock_waiting(file, lock_stuck ? 0 : lock_wait_limit_ms) != 0) {
        lock_stuck = errno == EAGAIN;
        report_failure("Unable to lock the log");
        written = false;
    } else {
        lock_stuck = false;
    }
    // One write, while the lock is still held; the stream only holds the lock.
    // A line the disk cannot take whole is not left there in part.
    if (file_append_whole(fileno(file), stored.data(), stored.size()) != 0) {
        report_failure("Unable to write to the log");
        keep_on_stderr(text);
        written = false;
    }
    fclose(file);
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
    std::string entering = std::string(caller_name) + " entering door";
    log_opened = true;
    append(log_header(now) + log_event(now, entering.c_str()));
}

void door_log_write(const char* text)
{
    if (!log_opened) return;
    append(log_event(local_now(), text));
}

void door_log_detail(const char* text, size_t length)
{
    std::string detail = "            " + std::string(text, strnlen(text, length));
    door_log_write(detail.c_str());
}
