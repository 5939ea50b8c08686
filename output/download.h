// The protocol download of a finished capture file through the external
// X/Y/Zmodem driver named by the configuration.
#pragma once

#include <cstdint>

void download_capture_file(int32_t size);
void show_protocol_menu();

// Whole minutes the transfer of size bytes takes at baud bits per second.
int16_t estimate_transfer_minutes(int32_t size, uint32_t baud);
