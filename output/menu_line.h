// The redraw arrangement and the menu-line renderer shared by the main menu,
// the help viewer and the protocol menu.
//
// The kit may run a sysop chat or shell inside any of its operations and then
// calls the redraw hooks. A screen that is drawing installs a hook that only
// marks it pending and draws itself again when the mark got set; a screen
// that waits installs its own drawing function; a capture run installs none.
// The kit's hooks take no arguments, so the mark and the hooks that reach it
// are the door's (door/door_state.h); a screen of this floor is handed them.
#pragma once

#include "kit/kit.h"

// How a screen is drawn again after a chat or shell.
struct ScreenRedraw {
    bool* pending;          // set by mark_pending
    DoorHook mark_pending;  // the hook while the screen is drawn
    DoorHook draw;          // the hook while it waits: draws it with this record
};

// Gives after_chat_hook and after_shell_hook the same value (nullptr = none).
void set_redraw_hooks(DoorHook hook);

// Draws "   " and text up to its first "(", then the selection letter after
// it in colour 11 and the rest in colour 7.
void print_menu_line(const char* text);
