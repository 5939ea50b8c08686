#include "reports/report_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/program.h"
#include "output/capture_sink.h"

void write_report_text(const char* text)
{
    snprintf(line_buffer, sizeof line_buffer, "%s", text);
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
