#include "kit/console/console_screen.h"

#include <cstdio>

#include "kit/console/attach_socket.h"
#include "kit/screen/ansi.h"
#include "kit/session/timers.h"

namespace {
// Black on light grey, as a PC door kit's status line.
constexpr uint8_t status_attribute = 0x70;

const char save_cursor[] = "\x1b" "7";
const char restore_cursor[] = "\x1b" "8";
const char reset_colour[] = "\x1b[0m";
const char show_cursor[] = "\x1b[?25h";

// The first row of the status line.
int status_top(ConsoleSize size) { return size.rows - size.status_rows + 1; }

std::string move_to(int row, int column)
{
    char text[24];
    snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
    return text;
}

std::string scroll_region(int top, int bottom)
{
    char text[24];
    snprintf(text, sizeof text, "\x1b[%d;%dr", top, bottom);
    return text;
}

// text cut or padded with blanks to width.
std::string fitted(std::string text, int width)
{
    if (width < 0) width = 0;
    text.resize(static_cast<size_t>(width), ' ');
    return text;
}

// The status line's rows at the bottom, in its colour; leaves the cursor
// and colour changed. A status line of one row shows keys_row instead of
// the caller's row when told.
std::string status_text(const StatusValues& values, ConsoleSize size, const std::string& keys_row, bool told)
{
    char colour[ansi_colour_size];
    ansi_colour(status_attribute, colour);
    const std::string& first = size.status_rows < 2 && told ? keys_row : status_row_caller(values, size.columns);
    std::string text = move_to(status_top(size), 1) + colour + first + "\x1b[K";
    if (size.status_rows < 2) return text;
    return text + move_to(size.rows, 1) + keys_row + "\x1b[K";
}
}  // namespace

ConsoleSize console_size_or_default(int rows, int columns)
{
    if (rows < 3 || columns < 20) return ConsoleSize{};
    return ConsoleSize{rows, columns, 2};
}

ConsoleSize console_size_for_caller(ConsoleSize size, int caller_lines)
{
    size.status_rows = size.rows - 2 >= caller_lines ? 2 : 1;
    return size;
}

int console_window_rows(ConsoleSize size) { return size.rows - size.status_rows; }

bool operator==(const ConsoleSize& a, const ConsoleSize& b)
{
    return a.rows == b.rows && a.columns == b.columns && a.status_rows == b.status_rows;
}

bool operator==(const StatusValues& a, const StatusValues& b)
{
    return a.caller_name == b.caller_name && a.node == b.node && a.baud == b.baud &&
           a.minutes_left == b.minutes_left;
}

std::string status_row_caller(const StatusValues& values, int columns)
{
    char speed[24];
    if (values.baud == 0)
        snprintf(speed, sizeof speed, "Local");
    else
        snprintf(speed, sizeof speed, "%u bps", values.baud);
    char time[24];
    if (values.minutes_left >= unlimited_minutes)
        snprintf(time, sizeof time, "no time limit");
    else
        snprintf(time, sizeof time, "%d min left", values.minutes_left);
    char row[128];
    snprintf(row, sizeof row, " %-35.35s  Node %-4d %-12s%19s", values.caller_name.c_str(), values.node, speed,
             time);
    return fitted(row, columns - 1);
}

std::string status_row_keys(int columns)
{
    return fitted(" Alt-C Chat  Alt-J Shell  Alt-H Hang up  Alt-D Back to BBS  Up/Down +/-1 minute", columns - 1);
}

std::string status_row_attached_keys(int columns)
{
    return fitted(std::string(" Alt-C Chat  Alt-H Hang up  Alt-D Back to BBS  Up/Down +/-1 min  ") + detach_key_name +
                      " Detach",
                  columns - 1);
}

std::string status_row_no_shell(int columns)
{
    return fitted(" Alt-J: no shell on an attached console; open one in a terminal of your own", columns - 1);
}

std::string status_row_notice(const std::string& text, int columns) { return fitted(" " + text, columns - 1); }

std::string console_status_draw(const StatusValues& values, ConsoleSize size)
{
    return console_status_draw(values, size, status_row_keys(size.columns), false);
}

std::string console_status_draw(const StatusValues& values, ConsoleSize size, const std::string& keys_row,
                                bool told)
{
    return save_cursor + status_text(values, size, keys_row, told) + restore_cursor;
}

std::string console_window_begin(ConsoleSize size, bool make_room)
{
    // A line feed for each row of the status line scrolls the screen when
    // the cursor is in them; going back up as many lands on the same line of
    // text, now above them.
    std::string text;
    if (make_room) {
        char up[16];
        snprintf(up, sizeof up, "\x1b[%dA", size.status_rows);
        text = std::string(static_cast<size_t>(size.status_rows), '\n') + up;
    }
    // Setting the region homes the cursor.
    return text + save_cursor + scroll_region(1, console_window_rows(size)) + restore_cursor;
}

std::string console_window_resized(ConsoleSize from, ConsoleSize to)
{
    // The whole screen scrolls while room is made: the old region may no
    // longer fit the terminal.
    std::string text = std::string(save_cursor) + "\x1b[r";
    if (from.rows <= to.rows)
        for (int row = status_top(from); row <= from.rows; ++row)
            text += move_to(row, 1) + (row == status_top(from) ? reset_colour : "") + "\x1b[K";
    return text + restore_cursor + console_window_begin(to, true);
}

std::string console_window_end(ConsoleSize size)
{
    // The saved cursor brings back the colour of its moment too, so the
    // terminal's own colours come after it.
    return std::string(save_cursor) + "\x1b[r" + move_to(status_top(size), 1) + reset_colour + "\x1b[J" +
           restore_cursor + reset_colour + show_cursor;
}

std::string console_child_begin(const StatusValues& values, ConsoleSize size, bool full_screen)
{
    // The alternate screen saves the cursor; no DECSC may follow until it is
    // left, as some terminals keep only one saved cursor for both.
    std::string text = std::string("\x1b[?1049h") + reset_colour;
    if (full_screen) return text + "\x1b[r\x1b[2J\x1b[H";
    return text + "\x1b[2J" + status_text(values, size, status_row_keys(size.columns), false) + reset_colour +
           scroll_region(1, console_window_rows(size));
}

std::string console_child_end(const StatusValues& values, ConsoleSize size)
{
    return std::string(reset_colour) + scroll_region(1, console_window_rows(size)) + "\x1b[?1049l" +
           console_status_draw(values, size);
}

ScannedByte console_scan(ConsoleScanner* scanner, unsigned char byte)
{
    switch (scanner->state) {
    case ConsoleScanner::State::ground:
        if (byte == 0x1b) scanner->state = ConsoleScanner::State::escape;
        return byte == '\f' ? ScannedByte::form_feed : ScannedByte::plain;
    case ConsoleScanner::State::escape:
        if (byte == '[') {
            scanner->state = ConsoleScanner::State::csi;
            scanner->parameters.clear();
        } else {
            scanner->state = ConsoleScanner::State::ground;
        }
        return ScannedByte::plain;
    case ConsoleScanner::State::csi:
        if (byte >= 0x40 && byte <= 0x7e) {
            scanner->state = ConsoleScanner::State::ground;
            return byte == 'J' && scanner->parameters == "2" ? ScannedByte::clear : ScannedByte::plain;
        }
        // A sequence this long is no sequence; do not keep collecting.
        if (scanner->parameters.size() < 16) scanner->parameters += static_cast<char>(byte);
        return ScannedByte::plain;
    }
    return ScannedByte::plain;
}

bool console_scanner_idle(const ConsoleScanner* scanner) { return scanner->state == ConsoleScanner::State::ground; }
