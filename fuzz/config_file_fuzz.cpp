// Fuzz target for the configuration reader: the input is the whole of
// VELDRO.CFG, read from a memory file by its /proc/self/fd path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "door/door_state.h"
#include "door/startup.h"

namespace {

int config_fd = -1;
char config_path[64];

void check_text(const char* text, size_t size)
{
    size_t length = strnlen(text, size);
    if (length == size) abort();
    // The reader drops the line ends; only the value is kept.
    if (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (config_fd < 0) {
        config_fd = memfd_create("VELDRO.CFG", 0);
        if (config_fd < 0) abort();
        snprintf(config_path, sizeof config_path, "/proc/self/fd/%d", config_fd);
    }
    if (ftruncate(config_fd, 0) != 0 || pwrite(config_fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
    door_config = DoorConfig{240, "DSZ", ""};
    read_config_file(config_path);
    check_text(door_config.driver_command, sizeof door_config.driver_command);
    check_text(door_config.data_dir, sizeof door_config.data_dir);
    return 0;
}
