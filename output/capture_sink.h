// The capture sink: where a capture run's text goes, by the output mode in
// menu_selection. C: a file the local operator names; D: VELDRO.TXT in a
// directory of this door's own in the data directory, handed to the
// protocol download when closed; S: the caller's screen, with ESC, S or s
// to stop it.
#pragma once

#include <cstddef>

// The longest path the operator may type for C.
constexpr size_t operator_path_length = 79;

struct CaptureSink {
    int file;          // descriptor open while a C or D run writes; -1 otherwise
    // The capture file's path, kept between runs: what the operator typed,
    // or the data directory, the download's own directory and VELDRO.TXT.
    char path[160];
    bool aborted;      // set: later lines of this run are dropped
};
extern CaptureSink capture_sink;

// 0 when ready (always for S), -1 when the file cannot be created (the
// caller has been told why). D first removes what doors that were killed
// left behind, then makes its file, mode 0600, in a new directory of its
// own; a failed D open leaves path empty. C asks before it overwrites
// anything at the path, a link too; it then truncates a file, replaces a
// link by a new file, and refuses a FIFO, device or directory.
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

// Ends the run's output; for D it goes on with the download, unless a write
// error left the capture incomplete: the caller is told so and the file is
// deleted.
void close_capture_sink();

// Deletes the download file that this door created and its directory; what
// another process has put at their names is never touched. Does nothing
// when this door holds none. Called when a D run's download is over and by
// the exit hook, for a run that was cut short.
void remove_download_file();
