// veldro-dsz: a DSZ-compatible protocol driver over lrzsz.
//
// The door starts its protocol driver the way DOS doors start DSZ:
//     veldro-dsz port 1 handshake both pB4096 sx|sb -k|sz FILE
// with the caller's line on standard input and output. This program checks
// that command line and runs lrzsz's matching sender (sx, sb or sz) on the
// line, so the door sees lrzsz's exit status: 0 for a completed transfer,
// anything else for a failed one. On a socket or pipe it replaces itself
// with lrzsz; on a terminal, and on the caller's own telnet connection, it
// stands between the two (run_between).
//
// The DSZ modifiers describe a DOS serial port; on Linux the line is already
// open on standard input and output, so "port", "handshake" and "pB" are
// checked and otherwise not used.
//
// Environment:
//   VELDRO_LRZSZ_DIR    directory holding sx, sb and sz (default /usr/bin)
//   VELDRO_DSZ_TIMEOUT  lrzsz's read time-out in tenths of a second, 10 to
//                       1000 (default 50: a receiver that never answers ends
//                       the transfer as failed within about a minute)
//   VELDRO_DSZ_ERRORS   a file the reasons for a failure are added to, one a
//                       line, besides standard error (the door names one for
//                       each run and logs what it holds; a headless door's
//                       children have no standard error anyone reads)
//   VELDRO_DSZ_LINE     "clean" (default) or "unclean": a line that is not
//                       8-bit clean (ENiGMA½ turns every LF into CR LF), on
//                       which Zmodem escapes every control character and
//                       Xmodem and Ymodem, which cannot, are refused at once
//   VELDRO_LINE         "telnet": the line is the caller's telnet connection
//                       (the door sets it so): each 0xFF lrzsz sends goes out
//                       doubled, and the telnet commands of the caller's
//                       client are taken out of what reaches lrzsz
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kit/line/line.h"
#include "kit/line/telnet.h"
#include "kit/sys/files.h"

static const char program_name[] = "veldro-dsz";
static const char usage_text[] =
    "usage: veldro-dsz [port N] [handshake both|cts|slow|on|off] [pBN] COMMAND FILE\n"
    "COMMAND: sx [-k] (Xmodem), sb [-k] (Ymodem) or sz (Zmodem)\n";

static const char default_lrzsz_dir[] = "/usr/bin";
static const long default_timeout_tenths = 50;

// Adds a line to the file VELDRO_DSZ_ERRORS names, if any.
static void record(const char* text)
{
    const char* path = getenv("VELDRO_DSZ_ERRORS");
    if (!path || !*path) return;
    FILE* file = fopen(path, "ae");
    if (!file) return;
    fprintf(file, "%s: %s\n", program_name, text);
    fclose(file);
}

// A reason for a failure, on standard error and in the errors file.
__attribute__((format(printf, 1, 2))) static void tell(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    fprintf(stderr, "%s: %s\n", program_name, text);
    record(text);
}

// A command line this program does not understand: the reason (and on
// standard error the usage), status 2.
[[noreturn]] __attribute__((format(printf, 1, 2))) static void refuse(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    tell("%s", text);
    fputs(usage_text, stderr);
    exit(2);
}

// Whole decimal number from 1 to max; -1 when text is not one.
static long parse_number(const char* text, long max)
{
    if (*text < '0' || *text > '9') return -1;
    errno = 0;
    char* end;
    long value = strtol(text, &end, 10);
    if (*end != 0 || errno != 0 || value < 1 || value > max) return -1;
    return value;
}

static bool is_handshake(const char* word)
{
    static const char* const handshakes[] = {"both", "cts", "slow", "on", "off"};
    for (const char* handshake : handshakes)
        if (strcmp(word, handshake) == 0) return true;
    return false;
}

// The time-out lrzsz is given, from the environment or the default; lrzsz
// itself accepts 10 to 1000.
static long timeout_tenths()
{
    const char* text = getenv("VELDRO_DSZ_TIMEOUT");
    if (!text) return default_timeout_tenths;
    long value = parse_number(text, 1000);
    if (value < 10) {
        tell("VELDRO_DSZ_TIMEOUT must be tenths of a second from 10 to 1000, not \"%s\"", text);
        exit(2);
    }
    return value;
}

// Whether the line is not 8-bit clean, from the environment.
static bool line_is_unclean()
{
    const char* text = getenv("VELDRO_DSZ_LINE");
    if (!text || strcmp(text, "clean") == 0) return false;
    if (strcmp(text, "unclean") == 0) return true;
    tell("VELDRO_DSZ_LINE must be clean or unclean, not \"%s\"", text);
    exit(2);
}

static volatile pid_t sender_pid = -1;
static volatile sig_atomic_t end_asked;

// How long lrzsz has to end after it was asked to before it is killed: its
// own SIGTERM handler can hang (sb's, waiting on a lock of gettext's).
static const int sender_grace_ms = 2000;

// The door asks its child to end (SIGTERM) when the call is being ended;
// lrzsz is the one to end.
static void pass_on_signal(int number)
{
    end_asked = 1;
    if (sender_pid > 0) kill(sender_pid, number);
}

// lrzsz dies with this program (or with the door, when it runs in this
// program's place): a sender left behind writes on a line that is the
// BBS's again. False when the parent is gone already.
static bool die_with_parent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return getppid() == parent;
}

static long long now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the line is the caller's telnet connection, from the environment.
static bool line_is_telnet()
{
    const char* text = getenv(line_kind_variable);
    return text && strcmp(text, "telnet") == 0;
}

// lrzsz's bytes as the caller's telnet client must get them: each 0xFF (IAC
// to telnet) doubled. to has room for 2 x length bytes; the count in it.
static size_t escape_for_telnet(const char* bytes, size_t length, char* to)
{
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        to[written++] = bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xff) to[written++] = bytes[i];
    }
    return written;
}

// On a terminal line (a BBS's pseudo-terminal, a serial line) lrzsz ends by
// flushing the terminal's queues, which on a pseudo-terminal throws away its
// last bytes (Zmodem's closing "OO") before the caller's end has read them;
// the caller's receiver then repeats its closing frame, whose bytes reach the
// door as keys. On the caller's telnet connection lrzsz's 0xFF bytes would
// reach the caller's client as telnet commands, and the client's own
// commands would reach lrzsz. So lrzsz runs on a socket pair here, this
// program copies between that and the line, telnet-escaped when it is
// telnet, and only this program touches a terminal: raw mode at once (the
// BBS's modes would echo and translate the receiver's bytes), the modes put
// back at the end. The result is lrzsz's exit status.
static int run_between(const char* sender, char* const argv[], bool telnet)
{
    struct termios saved;
    bool have_modes = isatty(0) && tcgetattr(0, &saved) == 0;
    if (have_modes) {
        struct termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        tell("socketpair: %s", strerror(errno));
        if (have_modes) tcsetattr(0, TCSADRAIN, &saved);
        return 127;
    }
    struct sigaction action = {};
    action.sa_handler = pass_on_signal;
    static const int passed_on[] = {SIGTERM, SIGHUP, SIGINT};
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int number : passed_on) {
        sigaction(number, &action, nullptr);
        sigaddset(&blocked, number);
    }
    // A caller gone from the line shows as a failed write, not a signal.
    signal(SIGPIPE, SIG_IGN);

    // A signal that comes while lrzsz is being started waits until it can
    // be passed on; afterwards it is taken only inside ppoll, so that none
    // comes between a look at end_asked and the wait.
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        if (!die_with_parent(parent)) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (dup2(pair[1], 0) < 0 || dup2(pair[1], 1) < 0) _exit(127);
        execv(sender, argv);
        tell("cannot run %s: %s", sender, strerror(errno));
        _exit(127);
    }
    sender_pid = child;
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        tell("fork: %s", strerror(errno));
        if (have_modes) tcsetattr(0, TCSADRAIN, &saved);
        return 127;
    }
    close(pair[1]);
    int to_sender = pair[0];

    bool line_open = true;
    TelnetFilter caller_telnet;
    // Once lrzsz was asked to end (a passed-on signal, or the end of its
    // input once the caller is gone), it is killed at kill_at.
    long long kill_at = -1;
    for (;;) {
        if (kill_at < 0 && (end_asked || !line_open)) kill_at = now_ms() + sender_grace_ms;
        struct timespec timeout = {};
        if (kill_at >= 0) {
            long long left = kill_at - now_ms();
            if (left <= 0) {
                kill(child, SIGKILL);
                left = 1000 * 1000;  // its end closes to_sender
            }
            timeout.tv_sec = left / 1000;
            timeout.tv_nsec = (left % 1000) * 1000000;
        }
        struct pollfd fds[2] = {{to_sender, POLLIN, 0}, {line_open ? 0 : -1, POLLIN, 0}};
        if (ppoll(fds, 2, kill_at >= 0 ? &timeout : nullptr, &previous) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char chunk[4096];
        if (fds[0].revents) {
            ssize_t count = read(to_sender, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;  // lrzsz has ended
            char escaped[2 * sizeof chunk];
            const char* out = chunk;
            size_t length = static_cast<size_t>(count);
            if (telnet) {
                length = escape_for_telnet(chunk, length, escaped);
                out = escaped;
            }
            if (line_open && file_write_all(1, out, length) != 0) line_open = false;
        }
        if (line_open && fds[1].revents) {
            ssize_t count = read(0, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            size_t length = count > 0 ? static_cast<size_t>(count) : 0;
            if (telnet) {
                unsigned char* bytes = reinterpret_cast<unsigned char*>(chunk);
                length = telnet_filter(&caller_telnet, bytes, length, bytes);
            }
            if (count <= 0 || file_write_all(to_sender, chunk, length) != 0) line_open = false;
        }
        // The caller has hung up: lrzsz sees its line end and gives up.
        if (!line_open) shutdown(to_sender, SHUT_WR);
    }
    close(to_sender);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (line_open) tcdrain(1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (have_modes) tcsetattr(0, TCSADRAIN, &saved);
    if (WIFEXITED(status)) {
        // 127: the child has told why it could not run the sender.
        if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127)
            tell("%s ended with exit status %d", sender, WEXITSTATUS(status));
        return WEXITSTATUS(status);
    }
    tell("%s was ended by signal %d (%s)", sender, WTERMSIG(status), strsignal(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
}

int main(int argc, char** argv)
{
    int next = 1;
    // The DSZ modifiers, in any order, before the command.
    while (next < argc) {
        const char* word = argv[next];
        if (strcmp(word, "port") == 0) {
            if (next + 1 >= argc || parse_number(argv[next + 1], 255) < 0)
                refuse("\"port\" needs a port number from 1 to 255");
            next += 2;
        } else if (strcmp(word, "handshake") == 0) {
            if (next + 1 >= argc || !is_handshake(argv[next + 1]))
                refuse("\"handshake\" needs one of both, cts, slow, on, off");
            next += 2;
        } else if (strncmp(word, "pB", 2) == 0) {
            if (parse_number(word + 2, 65535) < 0) refuse("\"%s\" is not pB followed by a buffer size", word);
            next += 1;
        } else {
            break;
        }
    }
    if (next >= argc) refuse("no send command (sx, sb or sz)");

    const char* command = argv[next++];
    if (strcmp(command, "sx") != 0 && strcmp(command, "sb") != 0 && strcmp(command, "sz") != 0)
        refuse("unknown command \"%s\" (this driver only sends: sx, sb or sz)", command);
    bool one_k_blocks = false;
    if (strcmp(command, "sz") != 0 && next < argc && strcmp(argv[next], "-k") == 0) {
        one_k_blocks = true;
        ++next;
    }
    if (next >= argc) refuse("%s needs the file to send", command);
    const char* path = argv[next];
    if (path[0] == '-') refuse("unknown option \"%s\"", path);
    if (next + 1 < argc) refuse("one file to send, then nothing more; \"%s\" is one argument too many", argv[next + 1]);
    if (path[0] == 0) refuse("the file to send has an empty name");

    struct stat status;
    if (stat(path, &status) != 0) {
        tell("%s: %s", path, strerror(errno));
        return 2;
    }
    if (!S_ISREG(status.st_mode)) {
        tell("%s: not a regular file", path);
        return 2;
    }

    const char* directory = getenv("VELDRO_LRZSZ_DIR");
    if (!directory || !*directory) directory = default_lrzsz_dir;
    char sender[4096];
    if (snprintf(sender, sizeof sender, "%s/%s", directory, command) >= static_cast<int>(sizeof sender)) {
        tell("VELDRO_LRZSZ_DIR is too long");
        return 2;
    }
    char timeout[24];
    snprintf(timeout, sizeof timeout, "%ld", timeout_tenths());
    bool unclean = line_is_unclean();
    if (unclean && strcmp(command, "sz") != 0) {
        // Xmodem and Ymodem send their blocks as they are: a line that
        // rewrites a byte fails every block, and the sender would retry for
        // minutes. The caller is told at once, before any protocol byte.
        const char* name = strcmp(command, "sx") == 0 ? "Xmodem" : "Ymodem";
        char reason[160];
        int length = snprintf(reason, sizeof reason,
                              "%s cannot pass this BBS's line, which is not 8-bit clean: use Zmodem.\r\n", name);
        file_write_all(1, reason, static_cast<size_t>(length));
        tell("%s refused: VELDRO_DSZ_LINE=unclean (only Zmodem can escape what the line changes)", name);
        return 2;
    }

    // The file is passed after "--" so that no name is ever read as an option.
    const char* sender_argv[8];
    int count = 0;
    sender_argv[count++] = command;
    sender_argv[count++] = "-t";
    sender_argv[count++] = timeout;
    if (one_k_blocks) sender_argv[count++] = "-k";
    // Escaped, no byte of the stream is a control character the line could
    // change (LF, CR, XON, ...).
    if (unclean) sender_argv[count++] = "-e";
    sender_argv[count++] = "--";
    sender_argv[count++] = path;
    sender_argv[count] = nullptr;
    bool telnet = line_is_telnet();
    if (isatty(0) || telnet) return run_between(sender, const_cast<char* const*>(sender_argv), telnet);
    // Once lrzsz has the line, only its exit status tells; the errors file
    // says which sender had it.
    char sending[sizeof sender + 16];
    snprintf(sending, sizeof sending, "sending with %s", sender);
    record(sending);
    die_with_parent(getppid());
    execv(sender, const_cast<char* const*>(sender_argv));
    tell("cannot run %s: %s", sender, strerror(errno));
    return 127;
}
