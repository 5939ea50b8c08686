#include "door/startup.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "door/menu.h"
#include "door/text_line.h"
#include "gamedata/load.h"
#include "kit/files.h"
#include "kit/kit.h"
#include "kit/spawn.h"
#include "output/capture_sink.h"
#include "output/program_state.h"

int16_t arg_error_count;
char program_dir[80];
char help_path[80];

// The name EXITINFO.BBS had when start-up moved it aside, so that the exit
// puts it back under the same name (BBS packages on Linux differ in case).
static char exitinfo_name[80] = "EXITINFO.BBS";

// A long EXITINFO.BBS is an extended record the kit must not read beside the
// drop file; the shorter ones are what the kit expects.
constexpr long exitinfo_size_limit = 476;

static void console_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

static void strip_line_end(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) text[--length] = 0;
}

void read_config_file(const char* path)
{
    FILE* file = file_open_any_case(path, "rb");
    if (!file) return;
    if (read_text_line(line_buffer, sizeof line_buffer, file)) {
        door_config.inactivity_limit = parse_int(line_buffer);
        if (read_text_line(door_config.driver_command, sizeof door_config.driver_command, file)) {
            strip_line_end(door_config.driver_command);
            if (read_text_line(door_config.data_dir, sizeof door_config.data_dir, file)) {
                strip_line_end(door_config.data_dir);
            }
        }
    }
    fclose(file);
}

static bool is_option(const char* argument) { return argument[0] == '-' || argument[0] == '/'; }

// Whether name is the option's name (in lower case) in any letter case.
static bool names_option(const char* name, const char* option)
{
    for (; *name && *option; ++name, ++option) {
        char letter = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
        if (letter != *option) return false;
    }
    return *name == *option;
}

static bool is_known_option(const char* name)
{
    return names_option(name, "n") || names_option(name, "local") || names_option(name, "tw");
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

int read_command_line(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (!is_option(argument)) continue;
        const char* name = argument + 1;
        if (names_option(name, "n")) {
            const char* value = take_value(argc, argv, &index, "node number");
            if (value) node_number = parse_int(value);
        } else if (names_option(name, "local")) {
            skip_flags |= skip_drop_file | skip_carrier_check | skip_time_limit;
            const char* value = take_value(argc, argv, &index, "user name");
            if (value && copy_value(caller_name, sizeof caller_name, value, "user name", argument) != 0) return -1;
        } else if (names_option(name, "tw")) {
            const char* value = take_value(argc, argv, &index, "directory");
            if (value && copy_value(data_dir, sizeof data_dir, value, "directory", argument) != 0) return -1;
        } else {
            console_message("\"%s\" - Unrecognized option.\r\n", argument);
            ++arg_error_count;
        }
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
    if (file_find_any_case("EXITINFO.BBS", exitinfo_name, sizeof exitinfo_name) != 0) {
        strcpy(exitinfo_name, "EXITINFO.BBS");
        return;
    }
    if (file_exists_any_case("VELDROEI.BBS")) file_remove_any_case("VELDROEI.BBS");
    FILE* file = fopen(exitinfo_name, "rb");
    if (!file) return;
    long size = file_size(file);
    fclose(file);
    if (size > exitinfo_size_limit) file_rename(exitinfo_name, "VELDROEI.BBS");
}

void on_door_exit()
{
    door_printf("Returning to BBS.\r\n");
    if (file_exists_any_case("VELDROEI.BBS")) file_rename_any_case("VELDROEI.BBS", exitinfo_name);
    if (menu_selection == 'D') remove_download_file();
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
    LoadResult result = load_game_data(data_dir, caller_name, time(nullptr), game_data, status);
    if (result == load_complete) return;
    door_log_write(status.message);
    door_printf("%s.\r\n", status.message);
    if (status.reason[0]) {
        // The log line holds 127 characters, the indent's 12 among them.
        snprintf(line_buffer, sizeof line_buffer, "            %.115s", status.reason);
        door_log_write(line_buffer);
    }
    door_exit(result == load_no_player ? 10 : 20, false);
}

// Before the kit is up the door cannot log or reach the caller; it ends as
// a kit that fails to start does.
[[noreturn]] static void refuse_start() { exit(0); }

void run_door(int argc, char** argv)
{
    if (file_program_dir(program_dir, sizeof program_dir) != 0) {
        console_message("Unable to find the program's directory: %s\r\n", strerror(errno));
        refuse_start();
    }
    // help_path and the configuration path are the longest names built on
    // program_dir.
    if (snprintf(help_path, sizeof help_path, "%s%s.hlp", program_dir, program_title) >=
        static_cast<int>(sizeof help_path)) {
        console_message("The program directory %s is too long: at most %zu characters.\r\n", program_dir,
                        sizeof help_path - 1 - strlen("VELDRO.hlp"));
        refuse_start();
    }
    arg_error_count = 0;
    tag_prompt();
    char config_path[sizeof program_dir + sizeof "VELDRO.CFG"];
    snprintf(config_path, sizeof config_path, "%s%s.CFG", program_dir, program_title);
    read_config_file(config_path);
    if (read_command_line(argc, argv) != 0) refuse_start();
    if (resolve_data_dir() != 0) refuse_start();
    snprintf(log_path, sizeof log_path, "%sVELDRO.LOG", data_dir);
    before_exit_hook = on_door_exit;
    set_aside_exitinfo();

    door_init();
    door_log_open();
    if (arg_error_count != 0) {
        snprintf(line_buffer, sizeof line_buffer, "Found %d errors in arguments", arg_error_count);
        door_log_write(line_buffer);
    }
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
