/*
 * Gives the program-wide state its storage and starting values; data_dir aliases the buffer inside
 * door_config.
 */
#include "common/program.h"

DoorConfig door_config = {240, "DSZ", ""};
char (&data_dir)[80] = door_config.data_dir;
char program_dir[80];
char help_path[80];
char line_buffer[128];
char menu_selection;
ReportSelection report_selection = {1, 1, 1, 1, 1, 1};
