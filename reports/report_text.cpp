#include "reports/report_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "output/capture_sink.h"
#include "output/program_state.h"

size_t report_length;

// After a print that wanted printed characters at from: the length it left.
static void note_printed(size_t from, int printed)
{
    if (printed < 0) {
        report_length = strnlen(line_buffer, report_room);
        line_buffer[report_length] = 0;
        return;
    }
    size_t end = from + static_cast<size_t>(printed);
    report_length = end < report_room ? end : report_room;
}

void write_report_text(const char* text)
{
    clear_report_text();
    append_report_string(text);
    write_report_piece();
}

void compose_report_text(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int printed = vsnprintf(line_buffer, sizeof line_buffer, format, arguments);
    va_end(arguments);
    note_printed(0, printed);
}

void append_report_text(const char* format, ...)
{
    size_t from = report_length;
    va_list arguments;
    va_start(arguments, format);
    int printed = vsnprintf(line_buffer + from, sizeof line_buffer - from, format, arguments);
    va_end(arguments);
    note_printed(from, printed);
}

size_t put_report_field(size_t at, const char* text, int width)
{
    for (int pad = width - static_cast<int>(strlen(text)); pad > 0 && at < report_room; --pad) line_buffer[at++] = ' ';
    return put_report_string(at, text);
}

size_t put_report_number_cut(size_t at, int value, int width)
{
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[12];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    size_t count = static_cast<size_t>(digits + sizeof digits - first);
    // Cut at the line's end: the padding first, then the leading digits.
    for (int pad = width - static_cast<int>(count); pad > 0 && at < report_room; --pad) line_buffer[at++] = ' ';
    for (size_t i = 0; i < count && at < report_room; ++i) line_buffer[at++] = first[i];
    line_buffer[at] = 0;
    return at;
}

void write_report_piece() { write_capture_line(report_length); }
