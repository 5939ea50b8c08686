#include "reports/report_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/program.h"
#include "output/capture_sink.h"

void write_report_text(const char* text)
{
    line_buffer[0] = 0;
    append_report_string(text);
    write_capture_line();
}

void compose_report_text(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line_buffer, sizeof line_buffer, format, arguments);
    va_end(arguments);
}

void append_report_text(const char* format, ...)
{
    size_t length = strnlen(line_buffer, sizeof line_buffer - 1);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line_buffer + length, sizeof line_buffer - length, format, arguments);
    va_end(arguments);
}

void append_report_string(const char* text)
{
    size_t length = strnlen(line_buffer, sizeof line_buffer - 1);
    while (*text && length < sizeof line_buffer - 1) line_buffer[length++] = *text++;
    line_buffer[length] = 0;
}

void append_report_number(int value, int width)
{
    char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[count++] = '-';
    size_t length = strnlen(line_buffer, sizeof line_buffer - 1);
    for (int pad = width - count; pad > 0 && length < sizeof line_buffer - 1; --pad) line_buffer[length++] = ' ';
    while (count > 0 && length < sizeof line_buffer - 1) line_buffer[length++] = digits[--count];
    line_buffer[length] = 0;
}
