// Kit driver: a small program that runs the door kit the way the door does,
// so that whole-program tests can drive each kit behaviour over a real line.
//
//   kit_driver [options] [steps]
//
// Options, read before door_init():
//   -local NAME   a local run: all three skip_flags bits, caller_name = NAME
//   -skip N       skip_flags = N
//   -name NAME    caller_name = NAME
//   -n N          node_number = N
//   -log PATH     log_path = PATH
// After door_init() and door_log_open() the driver prints one line
//   settings|name=..|baud=..|com=..|time=..|ansi=0/1|lines=..|pause=0/1|system=..
// and then runs the steps in order. A step that waits first prints its name
// and "? " (e.g. "key? "), so that a test knows the kit is waiting:
//   key               one door_get_key(true): "key=<decimal>"
//   keys:N            N of them: "keys=<d>,<d>,..."
//   answer:LETTERS    door_get_answer: "answer=<letter>"
//   poll              door_get_key(false) and door_yield() until a key, as the
//                     door's "More?" prompt waits: "poll=<decimal>"
//   input:MAX[,MIN,TOP]  door_input_string (default 32..255): "input=[<text>]"
//   spawn:PROG[,ARG..]   door_spawn with argv PROG, ARG..: "spawn=<result>"
//   inactivity:N      inactivity_seconds = N
//   fullscreen:0/1    spawn_full_screen off / on
//   print:TEXT        door_printf("%s", TEXT)
//   console:TEXT      door_console_write(TEXT): the local console only
//   colour:N          door_set_colour(N)
//   cls               door_clear_screen()
//   clearkeys         door_clear_keys()
//   log:TEXT          door_log_write(TEXT)
//   logmany:N,TEXT    N door_log_write calls: "TEXT 1" .. "TEXT N"
//   flood:N           N door_printf lines "flood=<i in 6 digits> " and 70 x
//   pid               "pid=<process id>" (for a test that signals the driver
//                     when a shell runs it)
//   time              "time_left=<time_left>"
//   pause:MS          door_pause(MS)
//   exit:N[,hangup]   door_exit(N, hang-up)
// TEXT and ARGs may hold \r, \n, \\ and \xHH (so \x2c for a comma). After the
// last step the driver ends with door_exit(50, false). Each hook
// (before_exit_hook, chat_start_hook, after_chat_hook, after_shell_hook)
// writes its name and a line end to standard error; before_exit_hook then
// sends "Returning to BBS." and pauses 100 ms, as the door's hook does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "kit/kit.h"

static void tell(const char* text)
{
    ssize_t ignored = write(2, text, strlen(text));
    (void)ignored;
}

// As the door's own hook does: a word to the caller and a short wait, which
// the kit must carry out also when the line is already gone.
static void on_exit_hook()
{
    tell("before_exit_hook\n");
    door_printf("Returning to BBS.\r\n");
    door_pause(100);
}
static void on_chat_start() { tell("chat_start_hook\n"); }
static void after_chat() { tell("after_chat_hook\n"); }
static void after_shell() { tell("after_shell_hook\n"); }

static std::string unescape(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        if (*p == 'r')
            out += '\r';
        else if (*p == 'n')
            out += '\n';
        else if (*p == 'x' && p[1] && p[2]) {
            char hex[3] = {p[1], p[2], 0};
            out += static_cast<char>(strtol(hex, nullptr, 16));
            p += 2;
        } else
            out += *p;
    }
    return out;
}

static std::vector<std::string> split(const char* text)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = text;; ++p) {
        if (*p == ',' || !*p) {
            parts.push_back(unescape(part.c_str()));
            part.clear();
            if (!*p) break;
        } else
            part += *p;
    }
    return parts;
}

static void run_step(const char* step)
{
    const char* colon = strchr(step, ':');
    std::string verb = colon ? std::string(step, colon) : std::string(step);
    const char* arg = colon ? colon + 1 : "";
    if (verb == "key") {
        door_printf("key? ");
        door_printf("key=%d\r\n", static_cast<unsigned char>(door_get_key(true)));
    } else if (verb == "keys") {
        int count = atoi(arg);
        door_printf("keys? ");
        std::string list;
        for (int i = 0; i < count; ++i) {
            if (i) list += ',';
            list += std::to_string(static_cast<unsigned char>(door_get_key(true)));
        }
        door_printf("keys=%s\r\n", list.c_str());
    } else if (verb == "poll") {
        door_printf("poll? ");
        char key;
        while ((key = door_get_key(false)) == 0) door_yield();
        door_printf("poll=%d\r\n", static_cast<unsigned char>(key));
    } else if (verb == "answer") {
        door_printf("answer? ");
        door_printf("answer=%c\r\n", door_get_answer(arg));
    } else if (verb == "input") {
        std::vector<std::string> parts = split(arg);
        int max_length = atoi(parts[0].c_str());
        unsigned char min_char = parts.size() > 1 ? static_cast<unsigned char>(atoi(parts[1].c_str())) : 32;
        unsigned char max_char = parts.size() > 2 ? static_cast<unsigned char>(atoi(parts[2].c_str())) : 255;
        std::string buffer(static_cast<size_t>(max_length) + 1, '\0');
        door_printf("input? ");
        door_input_string(buffer.data(), max_length, min_char, max_char);
        door_printf("input=[%s]\r\n", buffer.c_str());
    } else if (verb == "spawn") {
        std::vector<std::string> parts = split(arg);
        std::vector<char*> argv;
        for (std::string& part : parts) argv.push_back(part.data());
        argv.push_back(nullptr);
        int result = door_spawn(argv[0], argv.data());
        door_printf("spawn=%d\r\n", result);
    } else if (verb == "inactivity") {
        inactivity_seconds = static_cast<int16_t>(atoi(arg));
    } else if (verb == "fullscreen") {
        spawn_full_screen = atoi(arg) != 0;
    } else if (verb == "print") {
        door_printf("%s", unescape(arg).c_str());
    } else if (verb == "console") {
        door_console_write(unescape(arg).c_str());
    } else if (verb == "colour") {
        door_set_colour(static_cast<uint8_t>(atoi(arg)));
    } else if (verb == "cls") {
        door_clear_screen();
    } else if (verb == "clearkeys") {
        door_clear_keys();
    } else if (verb == "log") {
        door_log_write(unescape(arg).c_str());
    } else if (verb == "logmany") {
        std::vector<std::string> parts = split(arg);
        int count = atoi(parts[0].c_str());
        for (int i = 1; i <= count; ++i) door_log_write((parts[1] + " " + std::to_string(i)).c_str());
    } else if (verb == "flood") {
        int count = atoi(arg);
        std::string filler(70, 'x');
        for (int i = 1; i <= count; ++i) door_printf("flood=%06d %s\r\n", i, filler.c_str());
    } else if (verb == "pid") {
        door_printf("pid=%d\r\n", static_cast<int>(getpid()));
    } else if (verb == "time") {
        door_printf("time_left=%d\r\n", time_left);
    } else if (verb == "pause") {
        door_pause(atoi(arg));
    } else if (verb == "exit") {
        std::vector<std::string> parts = split(arg);
        door_exit(atoi(parts[0].c_str()), parts.size() > 1 && parts[1] == "hangup");
    } else {
        door_printf("unknown step %s\r\n", step);
    }
}

int main(int argc, char** argv)
{
    int first_step = 1;
    for (; first_step < argc && argv[first_step][0] == '-'; first_step += 2) {
        const char* option = argv[first_step] + 1;
        const char* value = first_step + 1 < argc ? argv[first_step + 1] : "";
        if (strcmp(option, "local") == 0) {
            skip_flags |= skip_drop_file | skip_carrier_check | skip_time_limit;
            snprintf(caller_name, sizeof caller_name, "%s", value);
        } else if (strcmp(option, "skip") == 0) {
            skip_flags = static_cast<uint16_t>(atoi(value));
        } else if (strcmp(option, "name") == 0) {
            snprintf(caller_name, sizeof caller_name, "%s", value);
        } else if (strcmp(option, "n") == 0) {
            node_number = static_cast<int16_t>(atoi(value));
        } else if (strcmp(option, "log") == 0) {
            snprintf(log_path, sizeof log_path, "%s", value);
        } else {
            fprintf(stderr, "kit_driver: unknown option %s\n", argv[first_step]);
            return 2;
        }
    }
    before_exit_hook = on_exit_hook;
    door_init();
    door_log_open();
    chat_start_hook = on_chat_start;
    after_chat_hook = after_chat;
    after_shell_hook = after_shell;
    door_printf("settings|name=%s|baud=%u|com=%u|time=%d|ansi=%d|lines=%d|pause=%d|system=%s\r\n", caller_name,
                static_cast<unsigned>(baud_rate), static_cast<unsigned>(com_port), time_left, caller_ansi ? 1 : 0,
                screen_lines, page_pausing ? 1 : 0, system_name);
    for (int i = first_step; i < argc; ++i) run_step(argv[i]);
    door_exit(50, false);
}
