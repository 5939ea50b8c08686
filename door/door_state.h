// The door's own state for the call: the configuration and what was wrong
// in it, the help file's path, the shared text line, the letter the menu
// acts on, the capture's sink, the read notice's flag and the redraw mark
// with its hooks. Set by the start-up and the menu; the capture output and
// the reports are handed what they need of it.
#pragma once

#include <cstdint>

#include "output/capture_sink.h"

struct DoorConfig {
    int16_t inactivity_limit;                  // seconds; 0 = off
    char driver_command[driver_command_size];  // protocol driver program
    char data_dir[data_dir_size];              // empty (current directory) or ending in '/'
};
extern DoorConfig door_config;

// Shorthand used throughout for door_config.data_dir.
extern char (&data_dir)[data_dir_size];

// What read_config_file found wrong in each of the three lines, with the
// line, what was read and what is used instead; empty for a line used as
// written.
constexpr int config_line_count = 3;
extern char config_problems[config_line_count][400];

extern char help_path[80];  // program_dir + "VELDRO.hlp"

// Shared scratch line for configuration, log and error text.
extern char line_buffer[128];

// The letter being confirmed or acted on; during a capture run the run's
// output mode, 'C', 'D' or 'S'. 0 = none.
extern char menu_selection;

// The captures' sink, kept between runs.
extern CaptureSink capture_sink;

// Set once a capture run wrote the read notice: the call's later runs write
// none.
extern bool notice_written;

// The mark of a screen that is drawing (the main menu, the help viewer, the
// protocol menu): set_redraw_pending, the screen's redraw hook while it
// draws, sets it when a chat or shell overwrote the screen, which then
// draws itself again.
extern bool redraw_pending;
void set_redraw_pending();

// What a capture run takes from door_config and the door's state.
CaptureSettings capture_settings();
