/*
 * Defines the door's shared state and packs what a capture run needs into one CaptureSettings,
 * which points at the two flags here, so a run and the door share them.
 */
#include "door/door_state.h"

#include "output/download.h"

DoorConfig door_config = {240, "DSZ", ""};
// A reference to the whole array, so sizeof data_dir gives the buffer's size, not a pointer's.
char (&data_dir)[data_dir_size] = door_config.data_dir;
char config_problems[config_line_count][400];
char help_path[80];
char line_buffer[128];
char menu_selection;

static CaptureStorage capture_storage;
constinit CaptureSink capture_sink = make_capture_sink(capture_storage);

bool notice_written;

bool redraw_pending;
void set_redraw_pending() { redraw_pending = true; }

// The protocol menu's own drawing, the hook while its question waits.
static void redraw_protocol_menu() { show_protocol_menu(capture_settings().protocol_menu_redraw); }

CaptureSettings capture_settings()
{
    return {door_config.data_dir, door_config.driver_command, door_config.inactivity_limit, &notice_written,
            {&redraw_pending, set_redraw_pending, redraw_protocol_menu}};
}
