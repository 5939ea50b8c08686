// The caller and kit settings with the defaults the door expects before
// door_init.
#include "kit/session/operations.h"

char caller_name[36];
char caller_other_name[36];
uint32_t baud_rate;
uint8_t com_port;
int16_t time_left = 32767;
char system_name[41];
int16_t node_number = 1;
bool keep_node_number;
char drop_file_path[256];
uint16_t skip_flags;
char log_path[80];
uint16_t connect_port;
bool stdio_line;
int16_t inactivity_seconds = 200;
bool caller_ansi;
int16_t screen_lines = 24;
bool page_pausing = true;
bool screen_clearing = true;
uint8_t sysop_chat_colour = 12;
bool spawn_full_screen = true;

DoorHook before_exit_hook;
DoorHook chat_start_hook;
DoorHook after_chat_hook;
DoorHook after_shell_hook;
