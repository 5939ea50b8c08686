// The protocol download of a finished capture file through the external
// X/Y/Zmodem driver named by the configuration.
#pragma once

#include <cstdint>

#include "output/capture_sink.h"

// Offers the caller sink's finished file of size bytes and runs the driver
// of sink's settings on it; the file is gone afterwards. A chat or shell
// draws the protocol menu again through the settings' protocol_menu_redraw.
void download_capture_file(CaptureSink& sink, int32_t size);

// Deletes the download file that this door created and its directory; what
// another process has put at their names is never touched. Does nothing
// when sink holds none. Called when a D run's download is over and by the
// exit hook, for a run that was cut short.
void remove_download_file(CaptureSink& sink);

// The driver's command line, driver first, for protocol ('X', 'Y' or 'Z') on port (counted
// from 1), the one DOS doors give DSZ, e.g. for Ymodem on the first port:
//     <driver> port 1 handshake both pB4096 sb -k /proc/self/fd/3/VELDRO.TXT
// The file is named through the download's directory that the door holds
// and hands to the driver (door_spawn_reporting), so the line is as long
// whatever the data directory, and no other account can re-point it.
struct DriverCommand {
    char* argv[10];
    char port_number[12];
    char send_word[3];
    char file[40];
};
void make_driver_command(const char* driver, char protocol, int port, DriverCommand* command);

// Draws the protocol question's menu, again whole when a chat or shell marks
// it pending on the way; redraw.draw is then the hook while the question waits.
void show_protocol_menu(const ScreenRedraw& redraw);

// Whole minutes the transfer of size bytes takes at baud bits per second.
int16_t estimate_transfer_minutes(int32_t size, uint32_t baud);
