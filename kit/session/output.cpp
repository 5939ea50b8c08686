// What the door sends to the caller's screen and the local console.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/screen/ansi.h"
#include "kit/session/operations.h"
#include "kit/session/session.h"

// Text for the caller; before door_init it goes to standard output.
static void send(const char* text, size_t length)
{
    if (!kit_session.active) {
        fwrite(text, 1, length, stdout);
        fflush(stdout);
        return;
    }
    kit_run_checks(false);
    kit_output(text, length);
}

void door_printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<size_t>(length) < sizeof text) {
        send(text, static_cast<size_t>(length));
        return;
    }
    std::string long_text(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    vsnprintf(long_text.data(), long_text.size(), format, args);
    va_end(args);
    send(long_text.data(), static_cast<size_t>(length));
}

void door_display(const char* text, size_t length, bool local_echo)
{
    // In local mode the caller's line is the console: text meant for the
    // line alone has nowhere to go.
    if (kit_session.active && kit_session.console == ConsoleKind::line && !local_echo) {
        kit_run_checks(false);
        return;
    }
    if (kit_session.active && !local_echo) {
        kit_run_checks(false);
        kit_output_line_only(text, length);
        return;
    }
    send(text, length);
}

static void set_colour(uint8_t attribute)
{
    if (!caller_ansi) return;
    if (kit_session.active && kit_session.colour == attribute) return;
    char text[ansi_colour_size];
    ansi_colour(attribute, text);
    send(text, strlen(text));
    kit_session.colour = attribute;
}

void door_set_colour(uint8_t attribute) { set_colour(attribute); }

void door_clear_screen()
{
    // A caller who turned screen clearing off at the BBS keeps what the
    // screen shows; the checks still run.
    if (!screen_clearing)
        send("", 0);
    // A terminal without ANSI clears on a form feed.
    else if (caller_ansi)
        send(ansi_clear_screen, strlen(ansi_clear_screen));
    else
        send("\f", 1);
}

void door_console_write(const char* text, int attribute)
{
    if (!kit_session.active) {
        fputs(text, stderr);
        return;
    }
    if (kit_session.console != ConsoleKind::line) {
        kit_session.console_hooks->write(text, attribute);
        return;
    }
    if (attribute >= 0 && attribute <= 255) set_colour(static_cast<uint8_t>(attribute));
    kit_output(text, strlen(text));
}
