// The sysop's chat with the caller (Alt-C on the console). Both type on one
// shared line, shown on both screens: the caller in colour 15, the sysop in
// sysop_chat_colour; Enter starts a new line, Backspace takes back the last
// character, and a word that reaches the screen's edge moves to the next
// line whole. ESC on the console ends the chat.
#pragma once

#include <cstdint>
#include <string>

// The console the chat runs on: whether anybody is still at it, and the
// sysop's next key (0 when none; in local mode the sysop types on the line).
struct ChatConsole {
    bool (*present)();
    char (*take_key)();
};

// Runs one chat: chat_start_hook, "Entering sysop chat mode" logged, the
// greeting, the typing until the sysop's ESC (or until nobody is at the
// console), "Terminating sysop chat mode" logged. The caller of it then runs
// after_chat_hook.
void sysop_chat(const ChatConsole* console);

// The line being typed, for the wrapping: what is on it and in which colour.
constexpr int chat_width = 79;  // one short of the screen, so the terminal never wraps by itself

struct ChatLine {
    unsigned char text[chat_width];
    uint8_t colours[chat_width];
    int length = 0;
    int colour_shown = -1;  // the attribute the screens show now; -1 = unknown
};

// What typing key in colour shows on the screens, appended to out; colour
// changes are included when colours is on (the caller takes ANSI). Keys
// other than Enter, Backspace and printable characters are ignored.
void chat_line_key(ChatLine* line, unsigned char key, uint8_t colour, bool colours, std::string* out);
