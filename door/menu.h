// The main menu and its command loop.
#pragma once

[[noreturn]] void run_menu_loop();
void show_main_menu();
void prompt_return_to_menu();
void show_chat_hint();
