// Composing report text: every piece of a report is built in line_buffer and
// handed to the capture sink with one write_capture_line per piece.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "output/program_state.h"

constexpr size_t report_room = sizeof line_buffer - 1;

// The pieces of the reports' thousand-line tables are composed by position,
// without the cost of a format per piece: each puts its text into
// line_buffer from at (cut at the line's end), keeps the NUL after it, and
// returns where the text now ends. They are inline so that a table's
// literals, widths and position stay in registers where they are used.

inline size_t put_report_string(size_t at, const char* text)
{
    while (*text && at < report_room) line_buffer[at++] = *text++;
    line_buffer[at] = 0;
    return at;
}

// Text right-aligned in width characters (as "%*s"; longer text is not cut).
size_t put_report_field(size_t at, const char* text, int width);

// A number right-aligned in width characters (as "%*d"), any value.
size_t put_report_number_cut(size_t at, int value, int width);

inline size_t put_report_number(size_t at, int value, int width)
{
    // The tables' numbers, 0 to 99999 in at most 8 characters: the field is
    // gathered in a register, two digits at a time, and stored at once with
    // the NULs after it.
    constexpr size_t word_size = sizeof(uint64_t);
    static_assert(std::endian::native == std::endian::little, "the lowest byte is stored first");
    if (value < 0 || value > 99999 || width > static_cast<int>(word_size) || at + word_size > report_room)
        return put_report_number_cut(at, value, width);
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    unsigned magnitude = static_cast<unsigned>(value);
    int digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : magnitude < 1000 ? 3 : magnitude < 10000 ? 4 : 5;
    int count = digits < width ? width : digits;
    // Byte i of the word is character i of the field; the digits end it.
    uint64_t word = 0;
    int end = count;
    for (; magnitude >= 100; magnitude /= 100, end -= 2) {
        unsigned pair = magnitude % 100;
        word |= static_cast<uint64_t>(static_cast<uint8_t>(pairs[2 * pair])) << (8 * (end - 2)) |
                static_cast<uint64_t>(static_cast<uint8_t>(pairs[2 * pair + 1])) << (8 * (end - 1));
    }
    if (magnitude >= 10)
        word |= static_cast<uint64_t>(static_cast<uint8_t>(pairs[2 * magnitude])) << (8 * (end - 2)) |
                static_cast<uint64_t>(static_cast<uint8_t>(pairs[2 * magnitude + 1])) << (8 * (end - 1));
    else
        word |= static_cast<uint64_t>('0' + magnitude) << (8 * (end - 1));
    int blanks = count - digits;
    if (blanks > 0) word |= 0x2020202020202020u >> (8 * (static_cast<int>(word_size) - blanks));
    memcpy(line_buffer + at, &word, word_size);
    at += static_cast<size_t>(count);
    // The word holds the NUL too, unless the field fills it.
    line_buffer[at] = 0;
    return at;
}

// The rest of the reports compose a piece by appending to what line_buffer
// holds: report_length is how much of it the piece fills, so that a piece
// grows and goes out without being measured again. A piece starts with
// compose_report_text or clear_report_text, not with a write of its own
// into line_buffer.
extern size_t report_length;

// Copies text into line_buffer and writes it.
void write_report_text(const char* text);

// Prints into line_buffer from its start / after what it holds; at most 127
// characters in all.
void compose_report_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
void append_report_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands the piece in line_buffer to the capture sink.
void write_report_piece();

// Empties line_buffer for a new piece.
inline void clear_report_text()
{
    line_buffer[0] = 0;
    report_length = 0;
}

inline void append_report_string(const char* text) { report_length = put_report_string(report_length, text); }
inline void append_report_field(const char* text, int width)
{
    report_length = put_report_field(report_length, text, width);
}
inline void append_report_number(int value, int width)
{
    report_length = put_report_number(report_length, value, width);
}
