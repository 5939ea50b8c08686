#include "door/door_state.h"

DoorConfig door_config = {240, "DSZ", ""};
char (&data_dir)[data_dir_size] = door_config.data_dir;
char line_buffer[128];
char menu_selection;

static CaptureStorage capture_storage;
constinit CaptureSink capture_sink = make_capture_sink(capture_storage);

CaptureSettings capture_settings()
{
    return {door_config.data_dir, door_config.driver_command, door_config.inactivity_limit};
}
