#include "kit/console/chat.h"

#include <climits>
#include <cstring>
#include <poll.h>

#include "kit/screen/ansi.h"
#include "kit/session/operations.h"
#include "kit/session/session.h"
#include "kit/sys/signals.h"
#include "kit/sys/system.h"

namespace {
constexpr uint8_t caller_colour = 15;
constexpr char esc = 27;
}  // namespace

static void put(ChatLine* line, unsigned char key, uint8_t colour, bool colours, std::string* out)
{
    if (colours && line->colour_shown != colour) {
        char text[ansi_colour_size];
        ansi_colour(colour, text);
        *out += text;
        line->colour_shown = colour;
    }
    *out += static_cast<char>(key);
    line->text[line->length] = key;
    line->colours[line->length] = colour;
    ++line->length;
}

// The line is full: the word being typed goes to the next line with its
// colours, unless it is the whole line.
static void wrap(ChatLine* line, bool colours, std::string* out)
{
    int start = line->length;
    while (start > 0 && line->text[start - 1] != ' ') --start;
    int moved = start > 0 ? line->length - start : 0;
    for (int i = 0; i < moved; ++i) *out += "\b \b";
    *out += "\r\n";
    ChatLine word;
    memcpy(word.text, line->text + start, static_cast<size_t>(moved));
    memcpy(word.colours, line->colours + start, static_cast<size_t>(moved));
    line->length = 0;
    for (int i = 0; i < moved; ++i) put(line, word.text[i], word.colours[i], colours, out);
}

void chat_line_key(ChatLine* line, unsigned char key, uint8_t colour, bool colours, std::string* out)
{
    if (key == 13) {
        *out += "\r\n";
        line->length = 0;
        return;
    }
    if (key == 8) {
        if (line->length == 0) return;
        *out += "\b \b";
        --line->length;
        return;
    }
    if (key < 32) return;
    if (line->length == chat_width) {
        // A blank at the edge is the line's end.
        if (key == ' ') {
            *out += "\r\n";
            line->length = 0;
            return;
        }
        wrap(line, colours, out);
    }
    put(line, key, colour, colours, out);
}

// Blocks until a key from either side, a signal or the next deadline of the
// checks (the status line's minute, a time-limit warning, an escape-time).
static void wait_for_typing()
{
    KitSession& s = kit_session;
    kit_flush();
    // The flush may have found the line gone; the checks end the door now
    // rather than at the next deadline, which can be a minute away.
    if (kit_signal_ends_door() || (!s.line.alive && !(skip_flags & skip_carrier_check))) return;
    int64_t now = kit_system.monotonic_ms();
    int64_t deadline = kit_next_deadline();
    if (key_decoder_pending(&s.decoder) && s.escape_started_ms + escape_time_ms < deadline)
        deadline = s.escape_started_ms + escape_time_ms;
    int timeout = -1;
    if (deadline != INT64_MAX) {
        int64_t left = deadline - now;
        timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    struct pollfd fds[2 + console_poll_max] = {{s.line.alive ? s.line.input_fd : -1, POLLIN, 0},
                                               {signals_wake_fd(), POLLIN, 0}};
    int console = s.console_hooks->poll_fill(fds + 2);
    int ready = kit_system.poll(fds, static_cast<nfds_t>(2 + console), timeout);
    if (ready > 0 && (fds[1].revents & POLLIN)) signals_drain();
    if (ready > 0) s.console_hooks->poll_events(fds + 2, console);
    // The caller's keys (in local mode the sysop's), and a lone ESC's end.
    kit_read_available();
}

static void show(ChatLine* line, char key, uint8_t colour)
{
    std::string out;
    chat_line_key(line, static_cast<unsigned char>(key), colour, caller_ansi, &out);
    if (out.empty()) return;
    door_display(out.data(), out.size(), true);
    kit_session.colour = line->colour_shown;
}

void sysop_chat(const ChatConsole* console)
{
    // In local mode the line is the console, and its keys are the sysop's.
    bool local = kit_session.console == ConsoleKind::line;
    if (chat_start_hook) chat_start_hook();
    door_log_write("Entering sysop chat mode");
    door_set_colour(sysop_chat_colour);
    door_printf("\r\n\r\nYou are now in chat with the sysop.\r\n\r\n");
    ChatLine line;
    line.colour_shown = kit_session.colour;
    for (bool ended = false; !ended;) {
        kit_run_checks(false);
        // The sysop's terminal went away, or the last attached console: nobody is left to chat.
        if (!console->present()) break;
        uint8_t line_colour = local ? sysop_chat_colour : caller_colour;
        for (char key; !ended && (key = kit_take_key()) != 0;) {
            if (key == esc && local)
                ended = true;
            else
                show(&line, key, line_colour);
        }
        for (char key; !ended && (key = console->take_key()) != 0;) {
            if (key == esc)
                ended = true;
            else
                show(&line, key, sysop_chat_colour);
        }
        if (!ended) wait_for_typing();
    }
    door_printf("\r\n");
    door_log_write("Terminating sysop chat mode");
}
