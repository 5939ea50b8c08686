// The main menu and its command loop: the six report toggles, the output
// choices, help and quit, each letter confirmed with Enter.
#pragma once

// Draws the menu and takes confirmed letters for ever; the door ends through
// door_exit (Q gives errorlevel 50).
[[noreturn]] void run_menu_loop();

// Draws the menu (a pending letter in menu_selection echoed after the
// prompt) and installs itself as the redraw hooks for the wait that follows.
void show_main_menu();

// "Press [Enter] to return to menu ", installed as the redraw hooks.
void prompt_return_to_menu();

// The chat-start hook: a hint for the sysop on the local console only.
void show_chat_hint();
