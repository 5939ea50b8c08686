// The capture sink: where a capture run's text goes, by the output mode in
// menu_selection. C: a file the local operator names; D: VELDRO.TXT in the
// data directory, handed to the protocol download when closed; S: the
// caller's screen, with ESC, S or s to stop it.
#pragma once

#include <cstdio>

struct CaptureSink {
    FILE* file;        // open while a C or D run writes
    char path[80];     // the capture file's path; kept between runs
    bool aborted;      // set: later lines of this run are dropped
};
extern CaptureSink capture_sink;

// 0 when ready (always for S), -1 when the file cannot be created (the
// caller has been told why).
int open_capture_sink();

// Sends line_buffer: NUL-terminated text with LF line ends.
void write_capture_line();

// Ends the run's output; for D it goes on with the download.
void close_capture_sink();

// Deletes the download file left by a D run that was cut short (the exit hook).
void remove_download_file();
