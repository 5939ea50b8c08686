/*
 * Keeps both redraw hooks equal and draws menu lines in pieces around a coloured letter.
 */
#include "output/menu_line.h"

#include <cstring>

void set_redraw_hooks(DoorHook hook)
{
    after_chat_hook = hook;
    after_shell_hook = hook;
}

void print_menu_line(const char* text)
{
    const char* parenthesis = strchr(text, '(');
    // The head includes the parenthesis: "  (X)modem" gives 3.
    size_t head_length = parenthesis ? static_cast<size_t>(parenthesis - text) + 1 : strlen(text);
    door_display("   ", 3, true);
    door_display(text, head_length, true);
    const char* rest = text + head_length;
    // When the text ends at its parenthesis, rest + 1 would point past the terminator.
    if (parenthesis && *rest) {
        door_set_colour(11);
        door_display(rest, 1, true);
        door_set_colour(7);
        door_display(rest + 1, strlen(rest + 1), true);
    }
}
