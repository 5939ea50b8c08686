// The redraw arrangement and the menu-line renderer shared by the main menu,
// the help viewer and the protocol menu.
//
// The kit may run a sysop chat or shell inside any of its operations and then
// calls the redraw hooks. A screen that is drawing installs set_redraw_pending
// and draws itself again when redraw_pending got set; a screen that waits
// installs its own drawing function; a capture run installs none.
#pragma once

#include "kit/kit.h"

extern bool redraw_pending;

// The redraw hook of a screen that is drawing: only leaves the mark.
void set_redraw_pending();

// Gives after_chat_hook and after_shell_hook the same value (nullptr = none).
void set_redraw_hooks(DoorHook hook);

// Draws "   " and text up to its first "(", then the selection letter after
// it in colour 11 and the rest in colour 7.
void print_menu_line(const char* text);
