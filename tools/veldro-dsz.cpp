// veldro-dsz: a DSZ-compatible protocol driver over lrzsz.
//
// The door starts its protocol driver the way DOS doors start DSZ:
//     veldro-dsz port 1 handshake both pB4096 sx|sb -k|sz FILE
// with the caller's line on standard input and output. This program checks
// that command line and replaces itself with lrzsz's matching sender (sx,
// sb or sz) on the same line, so the door sees lrzsz's exit status: 0 for a
// completed transfer, anything else for a failed one.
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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char program_name[] = "veldro-dsz";
static const char usage_text[] =
    "usage: veldro-dsz [port N] [handshake both|cts|slow|on|off] [pBN] COMMAND FILE\n"
    "COMMAND: sx [-k] (Xmodem), sb [-k] (Ymodem) or sz (Zmodem)\n";

static const char default_lrzsz_dir[] = "/usr/bin";
static const long default_timeout_tenths = 50;

// A command line this program does not understand: the reason and the usage
// on standard error, status 2.
[[noreturn]] __attribute__((format(printf, 1, 2))) static void refuse(const char* format, ...)
{
    fprintf(stderr, "%s: ", program_name);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fprintf(stderr, "\n%s", usage_text);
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
        fprintf(stderr, "%s: VELDRO_DSZ_TIMEOUT must be tenths of a second from 10 to 1000, not \"%s\"\n",
                program_name, text);
        exit(2);
    }
    return value;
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
    if (next + 1 < argc) refuse("one file to send, then nothing more; \"%s\" is one argument too many", argv[next + 1]);
    const char* path = argv[next];
    if (path[0] == '-') refuse("unknown option \"%s\"", path);
    if (path[0] == 0) refuse("the file to send has an empty name");

    struct stat status;
    if (stat(path, &status) != 0) {
        fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
        return 2;
    }
    if (!S_ISREG(status.st_mode)) {
        fprintf(stderr, "%s: %s: not a regular file\n", program_name, path);
        return 2;
    }

    const char* directory = getenv("VELDRO_LRZSZ_DIR");
    if (!directory || !*directory) directory = default_lrzsz_dir;
    char sender[4096];
    if (snprintf(sender, sizeof sender, "%s/%s", directory, command) >= static_cast<int>(sizeof sender)) {
        fprintf(stderr, "%s: VELDRO_LRZSZ_DIR is too long\n", program_name);
        return 2;
    }
    char timeout[24];
    snprintf(timeout, sizeof timeout, "%ld", timeout_tenths());

    // The file is passed after "--" so that no name is ever read as an option.
    const char* sender_argv[8];
    int count = 0;
    sender_argv[count++] = command;
    sender_argv[count++] = "-t";
    sender_argv[count++] = timeout;
    if (one_k_blocks) sender_argv[count++] = "-k";
    sender_argv[count++] = "--";
    sender_argv[count++] = path;
    sender_argv[count] = nullptr;
    execv(sender, const_cast<char* const*>(sender_argv));
    fprintf(stderr, "%s: cannot run %s: %s\n", program_name, sender, strerror(errno));
    return 127;
}
