/*
 * Fills report pieces, each cut at report_room characters. The write functions take a piece from
 * the sink, fill it and end it with its length. The put functions only extend a line from a given
 * position and return its new end; the header's inline number composers fall back on the two cut
 * versions when value, width or position rules out their whole-word stores.
 */
#include "reports/report_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "output/capture_sink.h"
#include "reports/number_format.h"

// A piece holds its characters and their NUL.
constexpr size_t piece_bytes = report_room + 1;

// After a print into the piece that wanted printed characters: the length
// it left.
static void note_printed(ReportPiece& piece, int printed)
{
    // A failed print gives no length, so whatever text stands in the piece is measured instead.
    if (printed < 0) {
        piece.length = strnlen(piece.line, report_room);
        piece.line[piece.length] = 0;
        return;
    }
    // vsnprintf returns the length it wanted, not what it stored: with room for 127, a wanted 200
    // becomes 127.
    size_t end = static_cast<size_t>(printed);
    piece.length = end < report_room ? end : report_room;
}

void write_report_text(CaptureSink& sink, const char* text)
{
    size_t length = strnlen(text, report_room);
    memcpy(capture_piece(sink), text, length);
    end_capture_piece(sink, length);
}

void write_report_format(CaptureSink& sink, const char* format, ...)
{
    ReportPiece piece = start_report_piece(sink);
    va_list arguments;
    va_start(arguments, format);
    int printed = vsnprintf(piece.line, piece_bytes, format, arguments);
    va_end(arguments);
    note_printed(piece, printed);
    write_report_piece(sink, piece);
}

size_t put_report_field(char* line, size_t at, const char* text, int width)
{
    // Text wider than the field makes pad negative, so no blanks are added.
    for (int pad = width - static_cast<int>(strlen(text)); pad > 0 && at < report_room; --pad) line[at++] = ' ';
    return put_report_string(line, at, text);
}

size_t put_grouped_number_cut(char* line, size_t at, uint64_t magnitude, int width)
{
    // The longest magnitude takes 20 digits, 6 commas and a NUL, 27 bytes.
    char text[real_text_size];
    format_thousands_whole(magnitude, text);
    return put_report_field(line, at, text, width);
}

size_t put_report_number_cut(char* line, size_t at, int value, int width)
{
    // Negated as unsigned because -INT_MIN overflows an int.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[22];
    size_t count = put_decimal(value < 0, magnitude, digits);
    // Cut at the piece's end: the padding first, then the leading digits.
    for (int pad = width - static_cast<int>(count); pad > 0 && at < report_room; --pad) line[at++] = ' ';
    for (size_t i = 0; i < count && at < report_room; ++i) line[at++] = digits[i];
    line[at] = 0;
    return at;
}
