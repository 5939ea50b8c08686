// Start-up: the door from its command line to the banner, the exit hook, and
// the command-line and configuration readers.
//
// Values that do not fit their fields are never cut: a user name of more
// than 35 characters, a game data directory that leaves no room for
// "VELDRO.LOG" in the kit's 80-byte log path, or a program directory that
// leaves no room for "VELDRO.hlp" stop the door before the kit starts, with
// a message on the local console and errorlevel 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* program_title = "VELDRO";
constexpr double program_version = 1.10;

extern char program_dir[80];     // the running executable's directory, ending in '/'

// Runs the whole door, or what program_command asks for instead (usage,
// version, self-check); never returns.
[[noreturn]] void run_door(int argc, char** argv);

// The kit's before-exit hook.
void on_door_exit();

// Decimal text to a 16-bit integer as atoi does it (blanks, sign, digits);
// values beyond the 16-bit range are held at -32768 or 32767.
int16_t parse_int(const char* text);

// Number of faulty command-line options read_command_line found.
extern int16_t arg_error_count;

// Whether read_command_line found -tw naming a game directory.
extern bool data_dir_named;

// Where the door reads its configuration: VELDRO.CFG beside the door when
// there is one; else, for a door in an add-on package's directory
// (ROOT/opt/NAME/), ROOT/etc/opt/NAME/VELDRO.CFG, where such a package keeps
// its configuration; else (none yet) the name beside the door. Returns -1
// when the name does not fit path_size.
int find_config_file(const char* door_dir, char* path, size_t path_size);

// Reads the first three lines of the configuration file at path into
// door_config (inactivity limit, driver command, data directory); a missing
// or unreadable file leaves the defaults. A line that is there replaces its
// default even when empty; blanks around a line are left out. A driver
// given as a relative path with a '/' in it (./veldro-dsz) lies in
// program_dir, the door's directory. A line not used as written is told on
// the local console and kept in config_problems for the log and the
// self-check: a first line that is no number of seconds from 0 to 32767
// (the default stays), a line longer than its field (cut there, the rest
// read as the next line), a relative driver too long to join to
// program_dir (taken as written).
void read_config_file(const char* path);

// What the command line asks of the program: the door itself, or one of
// --help (or -h), --version and --check (any letter case), the first of them
// that appears.
enum class ProgramCommand { run_door, help, version, check };
ProgramCommand program_command(int argc, char** argv);

// Reads the options n, local, tw, dropfile, connect and stdio (after '-' or
// '/', in any case) into node_number (and keep_node_number), skip_flags,
// caller_name, data_dir, drop_file_path, connect_port and stdio_line; the
// words of program_command are passed over. Faulty options are counted in
// arg_error_count and shown on the local console. Returns -1, with a console
// message, when a value does not fit its field, the port is not a number
// from 1 to 65535, or both connect and stdio are given; 0 otherwise.
int read_command_line(int argc, char** argv);

// Puts the tag [VELDRO] in front of PROMPT ("[VELDRO] > " when it is not
// set) in the door's own environment, which every program the door or the
// kit starts inherits (the protocol driver, the sysop's shell).
void tag_prompt();

// Settles data_dir: the current directory (empty) when it holds TWDATA.DAT,
// else program_dir; a '/' appended when missing. Returns -1, with a console
// message, when data_dir + "VELDRO.LOG" does not fit log_path.
int resolve_data_dir();
