// Composing report text: every piece of a report is composed straight into
// the capture sink's block, at capture_piece(), and ended there. A piece
// holds at most report_room characters; what goes past is cut.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gamedata/records.h"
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

// The digit pairs 00 to 99, two characters each.
inline constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";

constexpr int digits_of_five(unsigned value)
{
    return value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
}

// The digits of value (0 to 99999) right-aligned in a field of five
// characters, held in the low five bytes of a word (byte i is character i)
// with zero bytes above.
constexpr uint64_t number_field_of_five(unsigned value)
{
    static_assert(std::endian::native == std::endian::little, "the lowest byte is stored first");
    auto character = [](unsigned index) { return static_cast<uint64_t>(static_cast<uint8_t>(digit_pairs[index])); };
    unsigned high = value % 10000 / 100, low = value % 100;
    uint64_t field = ('0' + value / 10000) | character(2 * high) << 8 | character(2 * high + 1) << 16 |
                     character(2 * low) << 24 | character(2 * low + 1) << 32;
    // The leading zeros become blanks.
    uint64_t leading = (uint64_t{1} << (8 * (5 - digits_of_five(value)))) - 1;
    return (field & ~leading) | (0x2020202020u & leading);
}

// Stores the five-character field of a number of digits digits right-aligned
// in width characters (at most 8; a number wider than width widens it), with
// the NUL after it, in one store; line has room for a word at at. Returns
// where the text now ends.
inline size_t put_number_field(char* line, size_t at, uint64_t five, int digits, int width)
{
    constexpr int word_size = sizeof(uint64_t);
    uint64_t word;
    int count;
    if (width >= 5) {
        // Blanks in front of the five; a field of eight leaves no NUL in the word.
        int blanks = width - 5;
        word = five << (8 * blanks);
        if (blanks > 0) word |= 0x2020202020202020u >> (8 * (word_size - blanks));
        count = width;
    } else {
        count = digits > width ? digits : width;
        word = five >> (8 * (5 - count));
    }
    memcpy(line + at, &word, word_size);
    at += static_cast<size_t>(count);
    line[at] = 0;
    return at;
}

inline size_t put_report_number(char* line, size_t at, int value, int width)
{
    // The tables' numbers, 0 to 99999 in at most 8 characters: the field is
    // made in a register and stored at once with the NULs after it.
    if (value < 0 || value > 99999 || width > static_cast<int>(sizeof(uint64_t)) || at + sizeof(uint64_t) > report_room)
        return put_report_number_cut(line, at, value, width);
    unsigned magnitude = static_cast<unsigned>(value);
    return put_number_field(line, at, number_field_of_five(magnitude), digits_of_five(magnitude), width);
}

// The five-character fields of 0 to max_sectors, made when the door is
// built: a sector number in the tables is one load and one store.
struct SectorFields {
    uint64_t of[max_sectors + 1];
};
constexpr SectorFields make_sector_fields()
{
    SectorFields fields = {};
    for (unsigned number = 0; number <= max_sectors; ++number) fields.of[number] = number_field_of_five(number);
    return fields;
}
inline constexpr SectorFields sector_fields = make_sector_fields();

// A sector number as put_report_number puts it, its field from the table.
inline size_t put_sector_number(char* line, size_t at, int sector, int width)
{
    if (sector < 0 || sector > max_sectors || width > static_cast<int>(sizeof(uint64_t)) ||
        at + sizeof(uint64_t) > report_room)
        return put_report_number(line, at, sector, width);
    return put_number_field(line, at, sector_fields.of[sector], digits_of_five(static_cast<unsigned>(sector)), width);
}

// A whole number grouped by thousands as format_thousands groups it, below
// 10^12 (15 characters at most), right-aligned in width characters (at
// most 16) as "%*s" aligns its text.
size_t put_grouped_number_cut(char* line, size_t at, uint64_t magnitude, int width);

// The same, composed in place: the field's blanks in two stores, then the
// groups of three from the right, each a comma and three digits. The
// scans' numbers go this way.
inline size_t put_grouped_number(char* line, size_t at, uint64_t magnitude, int width)
{
    constexpr int room = 16;
    constexpr uint64_t limit = 1000000000000u;
    if (magnitude >= limit || width > room || at + room >= report_room)
        return put_grouped_number_cut(line, at, magnitude, width);
    unsigned groups[3];
    int group_count = 0;
    for (; magnitude >= 1000; magnitude /= 1000) groups[group_count++] = static_cast<unsigned>(magnitude % 1000);
    unsigned lead = static_cast<unsigned>(magnitude);
    int lead_digits = lead < 10 ? 1 : lead < 100 ? 2 : 3;
    int length = lead_digits + 4 * group_count;
    if (length < width) length = width;
    memset(line + at, ' ', room);
    char* end = line + at + length;
    *end = 0;
    for (int i = 0; i < group_count; ++i) {
        end -= 4;
        end[0] = ',';
        end[1] = static_cast<char>('0' + groups[i] / 100);
        memcpy(end + 2, digit_pairs + 2 * (groups[i] % 100), 2);
    }
    const char* pair = digit_pairs + 2 * (lead % 100);
    end[-1] = pair[1];
    if (lead_digits > 1) end[-2] = pair[0];
    if (lead_digits > 2) end[-3] = static_cast<char>('0' + lead / 100);
    return at + static_cast<size_t>(length);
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
