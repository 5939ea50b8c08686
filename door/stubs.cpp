// Placeholder definitions until the door module lands; its owner deletes this file.
#include <cstdlib>
#include "door/help.h"
#include "door/menu.h"
#include "door/startup.h"
void run_door(int, char**) { exit(0); }
void on_door_exit() {}
int16_t parse_int(const char*) { return 0; }
void run_menu_loop() { exit(0); }
void show_main_menu() {}
void prompt_return_to_menu() {}
void show_chat_hint() {}
int view_help_file() { return 1; }
