// The main menu and its command loop: the six report toggles, the output
// choices, help and quit, each letter confirmed with Enter.
#pragma once

#include "gamedata/load.h"
#include "reports/capture_run.h"

// The report toggles the menu shows and the capture runs take; all on at
// start.
extern ReportSelection report_selection;

// Draws the menu and takes confirmed letters for ever, running the captures
// over the loaded universe; the door ends through door_exit (Q gives
// errorlevel 50).
[[noreturn]] void run_menu_loop(const GameData& data);

// Draws the menu (a pending letter in menu_selection echoed after the
// prompt) and installs itself as the redraw hooks for the wait that follows.
void show_main_menu();

// "Press [Enter] to return to menu ", installed as the redraw hooks.
void prompt_return_to_menu();

// The chat-start hook: a hint for the sysop on the local console only.
void show_chat_hint();
