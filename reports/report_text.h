// Composing report text: every piece of a report is composed straight into
// the capture sink's block, at capture_piece(), and ended there. A piece
// holds at most report_room characters; what goes past is cut.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "output/capture_sink.h"

constexpr size_t report_room = capture_piece_room;

// The pieces of the reports' thousand-line tables are composed by position,
// without the cost of a format per piece: each puts its text into line
// (the piece's first character) from at, cut at the piece's end, keeps the
// NUL after it, and returns where the text now ends. They are inline so that
// a table's literals, widths and position stay in registers where they are
// used.

inline size_t put_report_string(char* line, size_t at, const char* text)
{
    while (*text && at < report_room) line[at++] = *text++;
    line[at] = 0;
    return at;
}

// Text right-aligned in width characters (as "%*s"; longer text is not cut).
size_t put_report_field(char* line, size_t at, const char* text, int width);

// A number right-aligned in width characters (as "%*d"), any value.
size_t put_report_number_cut(char* line, size_t at, int value, int width);

inline size_t put_report_number(char* line, size_t at, int value, int width)
{
    // The tables' numbers, 0 to 99999 in at most 8 characters: the field is
    // gathered in a register, two digits at a time, and stored at once with
    // the NULs after it.
    constexpr size_t word_size = sizeof(uint64_t);
    static_assert(std::endian::native == std::endian::little, "the lowest byte is stored first");
    if (value < 0 || value > 99999 || width > static_cast<int>(word_size) || at + word_size > report_room)
        return put_report_number_cut(line, at, value, width);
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
    memcpy(line + at, &word, word_size);
    at += static_cast<size_t>(count);
    // The word holds the NUL too, unless the field fills it.
    line[at] = 0;
    return at;
}

// The rest of the reports compose a piece by appending to it: length is how
// much of line it fills, so that a piece grows and goes out without being
// measured again.
struct ReportPiece {
    char* line;
    size_t length;
};

// An empty piece at the sink's next position.
inline ReportPiece start_report_piece(CaptureSink& sink)
{
    ReportPiece piece = {capture_piece(sink), 0};
    piece.line[0] = 0;
    return piece;
}

// Writes text as a piece of its own.
void write_report_text(CaptureSink& sink, const char* text);

// Prints a piece of its own, at most report_room characters.
void write_report_format(CaptureSink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints into the piece from its start; at most report_room characters.
void compose_report_text(ReportPiece& piece, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the piece in the sink.
inline void write_report_piece(CaptureSink& sink, const ReportPiece& piece) { end_capture_piece(sink, piece.length); }

inline void append_report_string(ReportPiece& piece, const char* text)
{
    piece.length = put_report_string(piece.line, piece.length, text);
}
inline void append_report_field(ReportPiece& piece, const char* text, int width)
{
    piece.length = put_report_field(piece.line, piece.length, text, width);
}
inline void append_report_number(ReportPiece& piece, int value, int width)
{
    piece.length = put_report_number(piece.line, piece.length, value, width);
}
