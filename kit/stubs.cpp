// Placeholder kit over plain standard input and output until the real kit
// lands; its owner deletes this file.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <unistd.h>
#include "kit/kit.h"

void door_init() {}
void door_log_open() {}
void door_log_write(const char*) {}
void door_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}
void door_display(const char* text, size_t length, bool) { fwrite(text, 1, length, stdout); }
void door_set_colour(uint8_t) {}
void door_clear_screen() {}
// Turns a newline into 13, the carriage return. At the end of input it leaves through door_exit,
// so a loop waiting for a key, as in door_get_answer, cannot spin.
char door_get_key(bool)
{
    // A prompt without a newline may still sit in stdout's buffer.
    fflush(stdout);
    int c = getchar();
    if (c == EOF) door_exit(1, false);
    return c == '\n' ? 13 : static_cast<char>(c);
}
// Compares without regard to case but returns the letter as letters spells it: Y against "yn"
// gives y.
char door_get_answer(const char* letters)
{
    for (;;) {
        char key = door_get_key(true);
        for (const char* p = letters; *p; ++p)
            if (toupper(static_cast<unsigned char>(*p)) == toupper(static_cast<unsigned char>(key))) return *p;
    }
}
void door_input_string(char* buffer, int, unsigned char, unsigned char) { buffer[0] = 0; }
void door_clear_keys() {}
void door_yield() { usleep(10000); }
void door_pause(int milliseconds) { fflush(stdout); usleep(milliseconds * 1000); }
int door_spawn(const char*, char* const[]) { return -1; }
void door_exit(int errorlevel, bool)
{
    // The hook runs before the flush, so text it prints to stdout still goes out.
    if (before_exit_hook) before_exit_hook();
    fflush(stdout);
    exit(errorlevel);
}
void door_console_write(const char* text, int) { fputs(text, stderr); }
