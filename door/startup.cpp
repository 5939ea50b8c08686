#include "door/startup.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "door/door_state.h"
#include "door/menu.h"
#include "door/self_check.h"
#include "door/text_line.h"
#include "gamedata/load.h"
#include "kit/kit.h"
#include "kit/sys/children.h"
#include "kit/sys/files.h"
#include "output/capture_sink.h"
#include "output/download.h"

int16_t arg_error_count;
bool data_dir_named;
char program_dir[80];

// The name EXITINFO.BBS had when start-up moved it aside, so that the exit
// puts it back under the same name (BBS packages on Linux differ in case),
// and the name it was moved to. Both lie beside the drop file: in the
// directory of the one named by -dropfile, else in the current directory.
static char exitinfo_name[sizeof drop_file_path + 16] = "EXITINFO.BBS";
static char set_aside_name[sizeof drop_file_path + 16] = "VELDROEI.BBS";

// A long EXITINFO.BBS is an extended record the kit must not read beside the
// drop file; the shorter ones are what the kit expects.
constexpr long exitinfo_size_limit = 476;

static void console_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last message of the start-up, for the log when it stops the door.
static char start_message[200];

// Formats a message of any length (it may quote an argument as typed) for
// the local console.
static void console_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) return;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!text) return;
    va_start(args, format);
    vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    door_console_write(text);
    snprintf(start_message, sizeof start_message, "%.*s", static_cast<int>(strcspn(text, "\r\n")), text);
    free(text);
}

int16_t parse_int(const char* text)
{
    while (isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long value = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text) {
        if (value <= 32768) value = value * 10 + (*text - '0');
    }
    if (negative) value = -value;
    if (value > INT16_MAX) value = INT16_MAX;
    if (value < INT16_MIN) value = INT16_MIN;
    return static_cast<int16_t>(value);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line without its line end and the blanks around it (a sysop's editor
// leaves them unseen; inner blanks are part of a path).
static void trim_setting(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && (is_blank(text[length - 1]) || text[length - 1] == '\r' || text[length - 1] == '\n'))
        text[--length] = 0;
    size_t start = 0;
    while (is_blank(text[start])) ++start;
    memmove(text, text + start, length - start + 1);
}

// text as a whole number of digits alone, at most largest: 0 with its value
// (0 for an empty text), or -1.
static int read_whole_number(const char* text, long largest, long* value)
{
    long number = 0;
    for (; isdigit(static_cast<unsigned char>(*text)) && number <= largest; ++text) number = number * 10 + (*text - '0');
    if (*text != 0 || number > largest) return -1;
    *value = number;
    return 0;
}

static void add_config_problem(const char* path, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Adds to what config_problems says of line (1 to 3): the file's path in
// front of the first text, "; " in front of a further one.
static void add_config_problem(const char* path, int line, const char* format, ...)
{
    char* problem = config_problems[line - 1];
    size_t size = sizeof config_problems[0];
    size_t used = strlen(problem);
    if (used > 0)
        snprintf(problem + used, size - used, "; ");
    else
        snprintf(problem, size, "%s ", path);
    used = strlen(problem);
    va_list args;
    va_start(args, format);
    vsnprintf(problem + used, size - used, format, args);
    va_end(args);
}

// Reads line (1 to 3) of file into buffer, trimmed: false at the end of the
// file. A line longer than the buffer is cut there, its rest left for the
// next line, and config_problems says so.
static bool read_config_line(FILE* file, const char* path, int line, char* buffer, int size)
{
    if (!read_text_line(buffer, size, file)) return false;
    size_t length = strlen(buffer);
    if (static_cast<int>(length) == size - 1 && buffer[length - 1] != '\n') {
        int next = getc(file);
        if (next != EOF) {
            ungetc(next, file);
            add_config_problem(path, line,
                               "line %d is longer than %d characters: its first %d are read as line %d, \"%.40s...\", "
                               "and the rest as line %d",
                               line, size - 1, size - 1, line, buffer, line + 1);
        }
    }
    trim_setting(buffer);
    return true;
}

// Line 1, trimmed: empty counts as 0 (as parse_int reads it), digits as
// their value up to 32767. Anything else (a word, a sign, a number beyond
// the range) leaves the default, and config_problems says so.
static void take_inactivity_limit(const char* path, const char* text)
{
    long value;
    if (read_whole_number(text, INT16_MAX, &value) == 0) {
        door_config.inactivity_limit = static_cast<int16_t>(value);
        return;
    }
    add_config_problem(path, 1, "line 1 \"%.40s\" is not a number of seconds from 0 to 32767; the inactivity time-out is %d seconds",
                       text, door_config.inactivity_limit);
}

// A driver named by a relative path with a '/' in it lies in the door's
// directory, wherever the door was installed.
static void place_driver(const char* path)
{
    char* driver = door_config.driver_command;
    if (driver[0] == '/' || !strchr(driver, '/')) return;
    const char* relative = driver;
    while (strncmp(relative, "./", 2) == 0) relative += 2;
    char placed[sizeof door_config.driver_command];
    if (snprintf(placed, sizeof placed, "%s%s", program_dir, relative) >= static_cast<int>(sizeof placed)) {
        add_config_problem(path, 2,
                           "line 2 \"%.40s\" and the door's directory %s are longer than %zu characters "
                           "together; the driver is looked for as written, from the current directory",
                           driver, program_dir, sizeof placed - 1);
        return;
    }
    strcpy(driver, placed);
}

int find_config_file(const char* door_dir, char* path, size_t path_size)
{
    if (snprintf(path, path_size, "%s%s.CFG", door_dir, program_title) >= static_cast<int>(path_size)) return -1;
    if (file_exists_any_case(path)) return 0;
    // door_dir is ROOT/opt/NAME/: the root and the name.
    size_t length = strlen(door_dir);
    if (length < 2 || door_dir[length - 1] != '/') return 0;
    size_t name_start = length - 1;
    while (name_start > 0 && door_dir[name_start - 1] != '/') --name_start;
    const size_t opt_length = strlen("/opt/");
    if (name_start + 1 >= length || name_start < opt_length ||
        strncmp(door_dir + name_start - opt_length, "/opt/", opt_length) != 0)
        return 0;
    int root_length = static_cast<int>(name_start - opt_length + 1);
    int name_length = static_cast<int>(length - 1 - name_start);
    if (snprintf(path, path_size, "%.*setc/opt/%.*s/%s.CFG", root_length, door_dir, name_length,
                 door_dir + name_start, program_title) >= static_cast<int>(path_size))
        return -1;
    return 0;
}

void read_config_file(const char* path)
{
    for (char* problem : config_problems) problem[0] = 0;
    FILE* file = file_open_any_case(path, "rb");
    if (!file) return;
    if (read_config_line(file, path, 1, line_buffer, sizeof line_buffer)) {
        take_inactivity_limit(path, line_buffer);
        if (read_config_line(file, path, 2, door_config.driver_command, sizeof door_config.driver_command)) {
            place_driver(path);
            read_config_line(file, path, 3, door_config.data_dir, sizeof door_config.data_dir);
        }
    }
    fclose(file);
    for (const char* problem : config_problems)
        if (problem[0]) console_message("%s.\r\n", problem);
}

static bool is_option(const char* argument) { return argument[0] == '-' || argument[0] == '/'; }

// Whether text is word (written in lower case) in any letter case.
static bool is_word(const char* text, const char* word)
{
    for (; *text && *word; ++text, ++word) {
        char letter = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (letter != *word) return false;
    }
    return *text == *word;
}

static bool is_known_option(const char* name)
{
    return is_word(name, "n") || is_word(name, "local") || is_word(name, "tw") || is_word(name, "dropfile") ||
           is_word(name, "connect") || is_word(name, "stdio");
}

// The words that ask something of the program as a whole. They are written
// as other programs on Linux write them, with '-' and '--' only, and are no
// value of an option, since they begin with '-'.
static ProgramCommand command_word(const char* argument)
{
    if (is_word(argument, "--help") || is_word(argument, "-h")) return ProgramCommand::help;
    if (is_word(argument, "--version")) return ProgramCommand::version;
    if (is_word(argument, "--check")) return ProgramCommand::check;
    return ProgramCommand::run_door;
}

ProgramCommand program_command(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        ProgramCommand command = command_word(argv[index]);
        if (command != ProgramCommand::run_door) return command;
    }
    return ProgramCommand::run_door;
}

// Whether the argument after an option is another option rather than its
// value. On DOS no value began with '/'; here every absolute path does, so
// after '/' only the name of an option makes an option.
static bool ends_value(const char* argument)
{
    return argument[0] == '-' || (argument[0] == '/' && is_known_option(argument + 1));
}

// The option's value, or nullptr (with the console message and one error
// counted) when there is no further argument or the next one is an option.
static const char* take_value(int argc, char** argv, int* index, const char* what)
{
    if (*index + 1 >= argc || ends_value(argv[*index + 1])) {
        console_message("Missing %s for %s option.\r\n", what, argv[*index]);
        ++arg_error_count;
        return nullptr;
    }
    return argv[++*index];
}

static int copy_value(char* field, size_t field_size, const char* value, const char* what, const char* option)
{
    size_t length = strlen(value);
    if (length >= field_size) {
        console_message("The %s for the %s option is too long: at most %zu characters.\r\n", what, option,
                        field_size - 1);
        return -1;
    }
    memcpy(field, value, length + 1);
    return 0;
}

// The BBS's port for the caller's line (ENiGMA½'s {srvPort}). A door that
// connected elsewhere would talk to nobody, so a faulty number stops it.
static int read_port(const char* value, const char* option)
{
    long port;
    if (read_whole_number(value, 65535, &port) != 0 || port < 1) {
        console_message("The port for the %s option must be a number from 1 to 65535, not \"%s\".\r\n", option,
                        value);
        return -1;
    }
    connect_port = static_cast<uint16_t>(port);
    return 0;
}

int read_command_line(int argc, char** argv)
{
    data_dir_named = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (!is_option(argument) || command_word(argument) != ProgramCommand::run_door) continue;
        const char* name = argument + 1;
        if (is_word(name, "n")) {
            const char* value = take_value(argc, argv, &index, "node number");
            if (value) {
                node_number = parse_int(value);
                keep_node_number = true;
            }
        } else if (is_word(name, "local")) {
            skip_flags |= skip_drop_file | skip_carrier_check | skip_time_limit;
            const char* value = take_value(argc, argv, &index, "user name");
            if (value && copy_value(caller_name, sizeof caller_name, value, "user name", argument) != 0) return -1;
        } else if (is_word(name, "tw")) {
            const char* value = take_value(argc, argv, &index, "directory");
            if (value && copy_value(data_dir, sizeof data_dir, value, "directory", argument) != 0) return -1;
            data_dir_named = data_dir[0] != 0;
        } else if (is_word(name, "dropfile")) {
            const char* value = take_value(argc, argv, &index, "drop file");
            if (value && copy_value(drop_file_path, sizeof drop_file_path, value, "drop file", argument) != 0)
                return -1;
        } else if (is_word(name, "connect")) {
            const char* value = take_value(argc, argv, &index, "port number");
            if (value && read_port(value, argument) != 0) return -1;
        } else if (is_word(name, "stdio")) {
            stdio_line = true;
        } else {
            console_message("\"%s\" - Unrecognized option.\r\n", argument);
            ++arg_error_count;
        }
    }
    // Two lines named: whichever the door took, the caller could be on the other.
    if (stdio_line && connect_port != 0) {
        console_message("The -stdio and -connect options name two different lines for the caller: give one.\r\n");
        return -1;
    }
    return 0;
}

int resolve_data_dir()
{
    if (data_dir[0] == 0 && !file_exists_any_case("TWDATA.DAT")) strcpy(data_dir, program_dir);
    size_t length = strlen(data_dir);
    bool needs_slash = length > 0 && data_dir[length - 1] != '/';
    // The log path is the longest name the door builds on data_dir.
    size_t limit = sizeof log_path - 1 - strlen("VELDRO.LOG");
    if (length + (needs_slash ? 1 : 0) > limit) {
        console_message("The game data directory %s is too long: at most %zu characters with its final /.\r\n",
                        data_dir, limit);
        return -1;
    }
    if (needs_slash) strcpy(data_dir + length, "/");
    return 0;
}

void tag_prompt()
{
    const char* old_prompt = getenv("PROMPT");
    size_t size = strlen("[] ") + strlen(program_title) + (old_prompt ? strlen(old_prompt) : strlen("> ")) + 1;
    char* prompt = static_cast<char*>(malloc(size));
    if (!prompt) return;
    snprintf(prompt, size, "[%s] %s", program_title, old_prompt ? old_prompt : "> ");
    spawn_set_environment("PROMPT", prompt);
    free(prompt);
}

static void set_aside_exitinfo()
{
    const char* slash = strrchr(drop_file_path, '/');
    int directory_length = slash ? static_cast<int>(slash - drop_file_path) + 1 : 0;
    snprintf(set_aside_name, sizeof set_aside_name, "%.*sVELDROEI.BBS", directory_length, drop_file_path);
    char wanted[sizeof exitinfo_name];
    snprintf(wanted, sizeof wanted, "%.*sEXITINFO.BBS", directory_length, drop_file_path);
    if (file_find_any_case(wanted, exitinfo_name, sizeof exitinfo_name) != 0) {
        strcpy(exitinfo_name, wanted);
        return;
    }
    if (file_exists_any_case(set_aside_name)) file_remove_any_case(set_aside_name);
    FILE* file = file_open_any_case(exitinfo_name, "rb");
    if (!file) return;
    long size = file_size(file);
    fclose(file);
    if (size > exitinfo_size_limit) file_rename(exitinfo_name, set_aside_name);
}

void on_door_exit()
{
    door_printf("Returning to BBS.\r\n");
    if (file_exists_any_case(set_aside_name)) file_rename_any_case(set_aside_name, exitinfo_name);
    if (menu_selection == 'D') remove_download_file(capture_sink);
    door_pause(1000);
}

// The universe of this call, loaded once before the menu.
static GameData game_data;

// Loads the caller's universe; a failed load is shown and logged as the
// load tells it and ends the door: errorlevel 10 when no player is the
// caller's, 20 for a missing or damaged game file.
static void load_universe()
{
    door_printf("Searching for user \"%s\" in Trade Wars data file ...\r\n", caller_name);
    LoadStatus status;
    LoadResult result = load_game_data(data_dir, caller_name, caller_other_name, time(nullptr), game_data, status);
    // A BBS may put the caller's real name where the door reads the name and
    // the game name beside it (ENiGMA½'s DOOR.SYS, lines 10 and 36): the
    // other name searched for, and found, is named on the screen and in the
    // log.
    if (status.searched_other_name)
        door_printf("Searching for user \"%s\" in Trade Wars data file ...\r\n", caller_other_name);
    if (status.found_other_name) {
        snprintf(line_buffer, sizeof line_buffer, "No match for \"%s\", found player \"%s\"", caller_name,
                 caller_other_name);
        door_log_write(line_buffer);
    }
    if (result == load_complete) return;
    door_log_write(status.message);
    door_printf("%s.\r\n", status.message);
    // The log line holds 127 characters, the indent's 12 among them.
    if (status.reason[0]) door_log_detail(status.reason, 115);
    door_exit(result == load_no_player ? 10 : 20, false);
}

static const char usage_text[] =
    "usage: veldro [-n NODE] [-dropfile FILE] [-local USERNAME] [-tw GAMEDIR]\n"
    "              [-connect PORT | -stdio]\n"
    "       veldro --check [-tw GAMEDIR]\n"
    "       veldro --help | --version\n"
    "\n"
    "A BBS door that writes a capture of the caller's Trade Wars 2002 data.\n"
    "\n"
    "  -n NODE          the node number (default: the drop file's, else 1)\n"
    "  -dropfile FILE   read exactly this drop file (DOOR32.SYS, DORINFOn.DEF,\n"
    "                   DOOR.SYS, CHAIN.TXT, SFDOORS.DAT or CALLINFO.BBS, by its\n"
    "                   name) instead of looking in the current directory\n"
    "  -local USERNAME  a local run in this terminal as the player USERNAME\n"
    "  -tw GAMEDIR      the game's data directory (overrides VELDRO.CFG line 3)\n"
    "  -connect PORT    the caller's line is a connection to PORT on 127.0.0.1,\n"
    "                   where the BBS waits for the door (ENiGMA's socket doors)\n"
    "  -stdio           the caller's line is standard input and output, whatever\n"
    "                   the drop file names (WWIV's STDIO Exec Mode with %E)\n"
    "  --check          check the installation and the game files, one line each;\n"
    "                   the status is 1 when something would fail\n"
    "  -h, --help       show this text\n"
    "  --version        show the program's name and version\n"
    "\n"
    "Options may start with - or /, in any letter case (/TW, -Local).\n";

// Before the kit is up the door cannot reach the caller; it ends as a kit
// that fails to start does, or, for a self-check, as a check that failed.
[[noreturn]] static void refuse_start(int status) { exit(status); }

// A call that cannot start once the game directory is known is also told
// in its log (the self-check writes nothing).
[[noreturn]] static void refuse_call()
{
    door_log_failed_start(start_message);
    exit(0);
}

void run_door(int argc, char** argv)
{
    ProgramCommand command = program_command(argc, argv);
    if (command == ProgramCommand::help) {
        door_printf("%s", usage_text);
        exit(0);
    }
    if (command == ProgramCommand::version) {
        door_printf("%s %.2f\n", program_title, program_version);
        exit(0);
    }
    bool checking = command == ProgramCommand::check;
    int refused = checking ? 1 : 0;
    if (file_program_dir(program_dir, sizeof program_dir) != 0) {
        console_message("Unable to find the program's directory: %s\r\n", strerror(errno));
        refuse_start(refused);
    }
    // help_path and the configuration path are the longest names built on
    // program_dir.
    if (snprintf(help_path, sizeof help_path, "%s%s.hlp", program_dir, program_title) >=
        static_cast<int>(sizeof help_path)) {
        console_message("The program directory %s is too long: at most %zu characters.\r\n", program_dir,
                        sizeof help_path - 1 - strlen("VELDRO.hlp"));
        refuse_start(refused);
    }
    arg_error_count = 0;
    tag_prompt();
    char config_path[sizeof program_dir + sizeof "etc/VELDRO.CFG"];
    if (find_config_file(program_dir, config_path, sizeof config_path) != 0) {
        console_message("The configuration path for %s is too long.\r\n", program_dir);
        refuse_start(refused);
    }
    read_config_file(config_path);
    DoorConfig configured = door_config;
    bool options_read = read_command_line(argc, argv) == 0;
    if (!options_read && checking) refuse_start(refused);
    // Options that stop the door leave the game directory as far as they
    // named it, whose log is told why.
    if (resolve_data_dir() != 0) refuse_start(refused);
    snprintf(log_path, sizeof log_path, "%sVELDRO.LOG", data_dir);
    if (!options_read) refuse_call();
    if (checking) exit(run_self_check(config_path, configured, data_dir_named) == 0 ? 0 : 1);
    before_exit_hook = on_door_exit;
    set_aside_exitinfo();

    door_init();
    door_log_open();
    if (arg_error_count != 0) {
        snprintf(line_buffer, sizeof line_buffer, "Found %d errors in arguments", arg_error_count);
        door_log_write(line_buffer);
    }
    for (const char* problem : config_problems)
        if (problem[0]) door_log_write(problem);
    if (baud_rate == 0) caller_ansi = true;
    inactivity_seconds = door_config.inactivity_limit;
    chat_start_hook = show_chat_hint;
    sysop_chat_colour = 11;

    door_set_colour(10);
    door_printf("\r\n\n");
    door_printf("       VELDRO\r\n");
    door_printf("               Version %.2f\r\n", program_version);
    door_set_colour(7);
    door_printf("\r\n");

    load_universe();
    run_menu_loop(game_data);
}
