// The capture sink: where a capture run's text goes, by the output mode in
// menu_selection. C: a file the local operator names; D: VELDRO.TXT in the
// data directory, handed to the protocol download when closed; S: the
// caller's screen, with ESC, S or s to stop it.
#pragma once

#include <cstddef>

struct CaptureSink {
    int file;          // descriptor open while a C or D run writes; -1 otherwise
    char path[80];     // the capture file's path; kept between runs
    bool aborted;      // set: later lines of this run are dropped
};
extern CaptureSink capture_sink;

// 0 when ready (always for S), -1 when the file cannot be created (the
// caller has been told why). D deletes a VELDRO.TXT that no node holds any
// more and creates its own, locked against the other nodes that share the
// data directory until remove_download_file(); one that another node holds
// fails the open with the system's text for the busy lock. A D path that
// would not fit in path is refused with ENAMETOOLONG's text; a failed D open
// leaves path empty.
int open_capture_sink();

// Sends the first length characters of line_buffer: text with LF line ends
// (the reports keep it NUL-terminated after them). To a file each LF is
// stored as CR LF; to the screen each line ending in LF is followed by one
// CR. A write error or ESC, S or s on the screen drops the run's later lines.
void write_capture_line(size_t length);

// Writes what the sink holds for the file (it gathers lines into blocks):
// the file then has every line sent so far. A failure is the run's write
// error, as at any other block.
void flush_capture_sink();

// Ends the run's output; for D it goes on with the download.
void close_capture_sink();

// Deletes the download file that this door created and still holds locked,
// and drops the lock; a file of that name created by another node is never
// touched. Does nothing when this door holds none. Called when a D run's
// download is over and by the exit hook, for a run that was cut short.
void remove_download_file();
