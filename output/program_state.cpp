/*
 * Storage and starting values for the shared state.
 */
#include "output/program_state.h"

DoorConfig door_config = {240, "DSZ", ""};
// An array reference, so sizeof data_dir stays 80.
char (&data_dir)[80] = door_config.data_dir;
char line_buffer[128];
char menu_selection;
