#include "output/menu_line.h"

#include <cstring>

bool redraw_pending;

void set_redraw_pending() { redraw_pending = true; }

void set_redraw_hooks(DoorHook hook)
{
    after_chat_hook = hook;
    after_shell_hook = hook;
}

void print_menu_line(const char* text)
{
    const char* parenthesis = strchr(text, '(');
    int head_length = parenthesis ? static_cast<int>(parenthesis - text) + 1 : static_cast<int>(strlen(text));
    door_printf("   %.*s", head_length, text);
    const char* rest = text + head_length;
    if (parenthesis && *rest) {
        door_set_colour(11);
        door_printf("%.1s", rest);
        door_set_colour(7);
        door_printf("%s", rest + 1);
    }
}
