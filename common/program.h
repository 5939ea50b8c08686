// Program-wide state that every floor of the door reads: the configuration,
// the shared text line, the menu's letter and the report toggles. Set by the
// start-up and the menu; read by the game-data load, the reports and the
// capture output.
#pragma once

#include <cstdint>

constexpr const char* program_title = "VELDRO";
constexpr double program_version = 1.10;

struct DoorConfig {
    int16_t inactivity_limit;    // seconds; 0 = off
    char driver_command[130];    // protocol driver program
    char data_dir[80];           // empty (current directory) or ending in '/'
};
extern DoorConfig door_config;

// Shorthand used throughout for door_config.data_dir.
extern char (&data_dir)[80];

extern char program_dir[80];     // the running executable's directory, ending in '/'
extern char help_path[80];       // program_dir + "VELDRO.hlp"

// Shared scratch line for configuration, log and error text.
extern char line_buffer[128];

// The letter being confirmed or acted on; during a capture run the run's
// output mode, 'C', 'D' or 'S'. 0 = none.
extern char menu_selection;

// On/off toggles of the six reports (0 = off); all on at start.
struct ReportSelection {
    int16_t game_status;
    int16_t fighter_scan;
    int16_t mine_scan;
    int16_t avoided_sectors;
    int16_t warp_report;
    int16_t port_report;
};
extern ReportSelection report_selection;
