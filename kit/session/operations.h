// The door's operations and the caller's settings, as the session carries
// them out; the door sees them through kit/kit.h, which adds door_init.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/sys/children.h"

// Bits of skip_flags.
enum : uint16_t {
    skip_drop_file = 1,      // read no drop file (local run)
    skip_carrier_check = 2,  // never end the door for a lost carrier (but a local run's
                             // terminal that hangs up still ends it)
    skip_time_limit = 4,     // no time-limit warnings, no time-out
};

using DoorHook = void (*)();

// Caller and kit settings (program-wide). door_init() fills or resets those
// marked so; the door may set the others before or after it as noted.
extern char caller_name[36];       // filled by door_init unless set and skip_drop_file
extern char caller_other_name[36]; // the drop file's second name for the caller (its alias or real
                                   // name beside caller_name); empty when it has none or is the same
extern uint32_t baud_rate;         // 0 = the door runs on the local console
extern uint8_t com_port;           // serial port counted from 0
extern int16_t time_left;          // minutes the caller has left; kept current by every operation
extern char system_name[41];       // the BBS's name, empty when the drop file has none
extern int16_t node_number;        // default 1; set before door_init to choose DORINFOn.DEF;
                                   // door_init takes the drop file's node, when it has one,
                                   // unless keep_node_number
extern bool keep_node_number;      // set before door_init: node_number stays as set
extern char drop_file_path[256];   // set before door_init: read exactly this drop file
                                   // (its format by its name) instead of searching the
                                   // current directory; empty = search
extern uint16_t skip_flags;        // set before door_init
extern char log_path[80];          // set before door_init; "DOOR.LOG" when left empty
extern uint16_t connect_port;      // set before door_init: not 0, the caller's line is a connection
                                   // door_init makes to this TCP port on 127.0.0.1 (the BBS listens)
extern bool stdio_line;            // set before door_init: the caller's line is standard input and
                                   // output, whatever descriptor DOOR32.SYS names
extern int16_t inactivity_seconds; // door_init resets it to 200; 0 (or less) = off
extern bool caller_ansi;           // the caller takes ANSI colours
extern int16_t screen_lines;       // the caller's screen length (24 when unknown)
extern bool page_pausing;          // the caller wants a pause after each screen (on when unknown)
extern bool screen_clearing;       // the caller wants door_clear_screen to clear (on when unknown)
extern uint8_t sysop_chat_colour;  // attribute of the sysop's chat typing; door_init resets it to 12
extern bool spawn_full_screen;     // on by default; see door_spawn

extern DoorHook before_exit_hook;  // called first in every door_exit; door_init keeps it
extern DoorHook chat_start_hook;   // door_init clears it
extern DoorHook after_chat_hook;   // door_init clears it
extern DoorHook after_shell_hook;  // door_init clears it

// Opens the activity log at log_path for appending and writes this call's
// header and the "<caller_name> entering door" line.
void door_log_open();

// The door cannot start (text is on standard error already): when log_path
// is set, this call's header and text as its one event line.
void door_log_failed_start(const char* text);

// Appends one time-stamped line to the log; the line is written whole under
// a lock. Does nothing before door_log_open.
void door_log_write(const char* text);
// Writes the first length bytes of text as a line of detail under the line
// before, indented as the log's continuation lines are.
void door_log_detail(const char* text, size_t length);

// Sends formatted text to the caller and the local console.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends length bytes to the caller's line; with local_echo they are shown on
// the local console too. In local mode the console is the only screen, so
// without local_echo the bytes go nowhere.
void door_display(const char* text, size_t length, bool local_echo);

// Sets the PC text attribute (low nibble foreground, high nibble background)
// of what follows; nothing is sent when caller_ansi is off.
void door_set_colour(uint8_t attribute);

// Clears the caller's screen and the local console, unless screen_clearing
// is off.
void door_clear_screen();

// Returns the next key, 0 when wait is false and none is waiting. Enter is
// always 13 and Backspace 8.
char door_get_key(bool wait);

// Waits until the caller presses one of letters (compared without regard to
// case) and returns it as written in letters; other keys are dropped unseen.
char door_get_answer(const char* letters);

// Reads a line into buffer (size > max_length): accepted characters from
// min_char to max_char are echoed, others ignored, as are characters beyond
// max_length; Backspace erases the last one; Enter ends the input and sends
// LF, CR. The result is NUL-terminated.
void door_input_string(char* buffer, int max_length, unsigned char min_char, unsigned char max_char);

// Throws away keys typed ahead.
void door_clear_keys();

// Gives up the processor until input arrives or a short while has passed
// (used by loops that poll door_get_key(false)).
void door_yield();

// Flushes the output and waits milliseconds without reading keys (the
// checks still run).
void door_pause(int milliseconds);

// Runs program with argv (argv[0] is its name as given, NULL-terminated) on
// the caller's line and waits for it. Returns 0 when it exited with code 0,
// its exit code (the signal in the high byte) otherwise, and -1 when it cannot
// be found or started or the command tail is longer than 125 characters.
int door_spawn(const char* program, char* const argv[]);

// The signal that ended a program, by door_spawn's result: 0 when it exited
// (or never ran).
inline int door_spawn_signal(int result) { return result > 255 ? result >> 8 : 0; }

// door_spawn, with a way for the program to tell why it failed: for its run
// the environment variable report_variable names a new empty file that only
// this user may read, which the program may write its reason into.
// Afterwards report holds what it wrote (at most report_size - 1 bytes,
// NUL-terminated; empty when nothing) and the file is gone. On -1 errno
// tells why: E2BIG for the command tail, ENOENT when no program is found,
// else the system's reason for not starting it. The report files that a
// killed door left are removed by the next door's run.
//
// handed_directory (-1: none) is an open directory the program gets as its
// descriptor door_handed_fd: it names a file in it as
// /proc/self/fd/3/NAME, a path that reaches the directory the door holds,
// whatever another account renames or links in its place.
int door_spawn_reporting(const char* program, char* const argv[], const char* report_variable, char* report,
                         size_t report_size, int handed_directory);
constexpr int door_handed_fd = child_handed_fd;

// Finds program as door_spawn does (kit/sys/children.h tells the rules; PATH from
// the environment): its path in found (found_size bytes) and 0, or -1.
int door_find_program(const char* program, char* found, size_t found_size);

// Runs the program at path (as door_find_program found it) with argv, with
// /dev/null for its input, output and error, and waits for it: whether it
// runs at all, for the door's self-check before door_init. The result is
// door_spawn's; on -1 errno tells why.
int door_run_quietly(const char* path, char* const argv[]);

// Ends the door: before_exit_hook once, the hang-up when asked, the terminal
// restored, the exit line logged, the process ended with errorlevel.
[[noreturn]] void door_exit(int errorlevel, bool hang_up);

// Before door_init, door_printf and door_display write to standard output.

// Writes text straight to the local console, bypassing the caller's line:
// the terminal in local mode, the sysop's console when there is one, nowhere
// when headless. Before door_init it goes to standard error. An attribute of
// 0 to 255 sets the console's colour first (when it shows colours).
void door_console_write(const char* text, int attribute = -1);
