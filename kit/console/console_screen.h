// What the sysop's console terminal is sent besides the caller's screen, as
// ANSI text: the door's window, the status line and the screen saved around
// a child program. No I/O; kit/console/console.cpp writes the text.
//
// Principles of operation
// - The console shows the caller's screen in the door's window, the rows
//   above the last two (rows 1 to 23 of 80 x 25), kept there by a scroll
//   region, and the status line in the last two rows. A sysop's console too
//   short for the caller's screen and both rows (80 x 25 for a caller of 24
//   lines) keeps only the status line's first row, so that the window still
//   holds a whole page of the caller's; what the second row would tell for
//   a while (an attached console's notice) takes the first row meanwhile.
// - The status line is drawn with the cursor and colour saved and restored
//   around it (DECSC/DECRC), so it can be drawn between any two pieces of
//   the caller's output.
// - The caller's clear screen clears the whole terminal, status line
//   included: ConsoleScanner watches the caller's output for it, so that the
//   status line is drawn again right after.
// - A child program runs on the terminal's alternate screen, which saves the
//   door's screen and cursor; leaving it brings them back.
#pragma once

#include <cstdint>
#include <string>

// The console terminal's size; rows below 3 or columns below 20 are taken
// as 25 x 80 (a terminal that does not know its size). status_rows is how
// many of the last rows the status line takes, 2 or 1.
struct ConsoleSize {
    int rows = 25;
    int columns = 80;
    int status_rows = 2;
};

ConsoleSize console_size_or_default(int rows, int columns);

// The size with the status line laid out for a caller's screen of
// caller_lines: both rows when the window above them holds that many, else
// the first row alone.
ConsoleSize console_size_for_caller(ConsoleSize size, int caller_lines);

// The rows of the door's window above the status line.
int console_window_rows(ConsoleSize size);

bool operator==(const ConsoleSize& a, const ConsoleSize& b);

// What the status line shows.
struct StatusValues {
    std::string caller_name;
    int node = 0;
    uint32_t baud = 0;         // 0 = "Local"
    int minutes_left = 0;      // unlimited_minutes = no limit
};

bool operator==(const StatusValues& a, const StatusValues& b);

// The two rows of the status line as plain text, each exactly columns - 1
// characters (the last column stays free, so that writing the row never
// makes the terminal wrap).
std::string status_row_caller(const StatusValues& values, int columns);
std::string status_row_keys(int columns);
// The keys row of a console attached over the door's socket: no shell
// there, and the key that detaches it.
std::string status_row_attached_keys(int columns);
// What an attached console shows there after Alt-J.
std::string status_row_no_shell(int columns);
// A text for the console alone, shown there by an attached console.
std::string status_row_notice(const std::string& text, int columns);

// Draws the status line in its rows, keeping cursor and colour.
std::string console_status_draw(const StatusValues& values, ConsoleSize size);
// The same with keys_row (as the functions above give it) as its second row.
// When told (keys_row tells the sysop something for now) a status line of
// one row shows keys_row in place of the caller's row.
std::string console_status_draw(const StatusValues& values, ConsoleSize size, const std::string& keys_row,
                                bool told);

// Sets the door's window as the scroll region, keeping the cursor where it
// is. With make_room the terminal first scrolls up what it shows until the
// cursor is above the status line (a terminal that already holds the
// sysop's own work keeps it in view).
std::string console_window_begin(ConsoleSize size, bool make_room);

// After the terminal went from one size to another: the status line's old
// rows erased where they are still on the screen, and the window set for the
// new size as console_window_begin with make_room does.
std::string console_window_resized(ConsoleSize from, ConsoleSize to);

// Gives the whole screen back as a terminal's programs expect it: no scroll
// region, the status line erased, the cursor where it was and shown, the
// colours the terminal's own.
std::string console_window_end(ConsoleSize size);

// Before a child program: the alternate screen, cleared; with full_screen
// the scroll region is lifted and the child has every row, otherwise the
// status line stays in its rows and the child gets the window.
std::string console_child_begin(const StatusValues& values, ConsoleSize size, bool full_screen);

// After a child program: the door's screen and cursor back, its scroll
// region set again (the child may have changed it) and the status line
// drawn.
std::string console_child_end(const StatusValues& values, ConsoleSize size);

// Watches the caller's output, byte by byte, for what clears the whole
// terminal (ESC [ 2 J, and a form feed, which a terminal that takes ANSI
// does not clear on) and knows when a whole escape sequence has passed.
struct ConsoleScanner {
    enum class State : uint8_t { ground, escape, csi } state = State::ground;
    std::string parameters;  // of the CSI sequence under way
};

enum class ScannedByte : uint8_t {
    plain,        // pass it on
    clear,        // it completed a clear screen: the status line is gone
    form_feed,    // a form feed: the console clears instead
};

ScannedByte console_scan(ConsoleScanner* scanner, unsigned char byte);

// Whether the output stands between escape sequences, where the status
// line may be drawn.
bool console_scanner_idle(const ConsoleScanner* scanner);
