// Program-wide state of the door that the capture output reads: the
// configuration, the shared text line and the run's output mode. Set by the
// start-up and the menu; read by the capture sink, the protocol download and
// the read notice.
#pragma once

#include <cstdint>

struct DoorConfig {
    int16_t inactivity_limit;    // seconds; 0 = off
    char driver_command[130];    // protocol driver program
    char data_dir[80];           // empty (current directory) or ending in '/'
};
extern DoorConfig door_config;

// Shorthand used throughout for door_config.data_dir.
extern char (&data_dir)[80];

// Shared scratch line for configuration, log and error text.
extern char line_buffer[128];

// The letter being confirmed or acted on; during a capture run the run's
// output mode, 'C', 'D' or 'S'. 0 = none.
extern char menu_selection;
