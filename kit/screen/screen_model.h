// What the caller's screen shows now, kept from the bytes the caller is
// sent, so that a sysop's console attached in the middle of a call is drawn
// the screen as the caller sees it. No I/O.
//
// Principles of operation
// - The screen is 80 columns by rows rows of CP437 characters, each with a
//   PC text attribute, and a cursor. Rows are kept as a ring, so that a
//   line feed at the bottom scrolls in constant time.
// - It understands what a door sends and what an ANSI terminal does with
//   it: text with the terminal's deferred wrap at the right edge, CR, LF,
//   BS, TAB, a form feed (which clears, as a caller's terminal without ANSI
//   does), and the CSI sequences of ANSI.SYS: colours (SGR), cursor moves and
//   positions, erasing the screen or the line, saving and restoring the
//   cursor. Other sequences are passed over.
// - A run of text is stored with one copy per row. A long feed of plain
//   lines (text, colours and erasures, more line feeds than twice the
//   screen's rows, nothing that moves the cursor up) is known from its last
//   rows alone: what comes before them is only looked at for its colours.
//   Fed in large pieces, keeping the screen thus costs a long capture little
//   more than a look at each byte (kit/console/console_attach.h gathers what the
//   caller is sent while nobody is attached).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScreenModel {
    static constexpr int columns = 80;
    static constexpr int max_rows = 100;

    int rows = 25;
    int top = 0;  // the ring's index of the screen's first row
    std::vector<unsigned char> text;  // rows * columns, row by row of the ring
    std::vector<uint8_t> attributes;

    int row = 0;  // the cursor, counted from 0 on the screen
    int column = 0;
    bool wrap_pending = false;  // the last column was written: the next character wraps first
    uint8_t attribute = 0x07;
    int saved_row = 0;
    int saved_column = 0;

    enum class State : uint8_t { ground, escape, csi } state = State::ground;
    bool escape_intermediate = false;  // an ESC sequence with intermediate bytes, such as ESC ( B
    bool private_sequence = false;     // a CSI with '?' or another private marker
    int parameters[16];
    int parameter_count = 0;

    uint32_t clears = 0;  // counts the clear screens (ESC [ 2 J, a form feed, ESC c)
};

// A blank screen of rows rows (clamped to 1 ... max_rows), cursor home,
// light grey on black.
void screen_model_reset(ScreenModel* model, int rows);

// Takes bytes as the caller's terminal would.
void screen_model_feed(ScreenModel* model, const char* bytes, size_t length);

// Whether the bytes so far end between escape sequences.
bool screen_model_idle(const ScreenModel* model);

// The attribute of a cell of the screen.
uint8_t screen_model_attribute(const ScreenModel* model, int row, int column);

// One row's text, trailing blanks removed (for the listing of what the door
// is doing).
std::string screen_model_row_text(const ScreenModel* model, int row);

// ANSI text that draws the screen into a cleared window of window_rows rows
// and window_columns columns at the terminal's top left, and leaves the
// cursor and colour as the caller's are. A window shorter than the screen
// shows the rows that end with the cursor's (the terminal scrolls its window
// as the caller's screen scrolls); a narrower one cuts the rows.
std::string screen_model_draw(const ScreenModel* model, int window_rows, int window_columns);
