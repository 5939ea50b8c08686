// The capture sink: where a capture run's text goes, by the run's output
// mode. C: a file the local operator names; D: VELDRO.TXT in a directory of
// this door's own in the data directory, handed to the protocol download
// when closed; S: the caller's screen, with ESC, S or s to stop it.
//
// The reports compose each piece of the text straight into the sink's block,
// at capture_piece(), and end it there: no piece is composed elsewhere and
// copied in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/sys/files.h"
#include "output/menu_line.h"

// The longest path the operator may type for C.
constexpr size_t operator_path_length = 79;

// A piece holds at most capture_piece_room characters; the room after it
// in the block takes its NUL and the line ends the sink adds.
constexpr size_t capture_piece_room = 127;
constexpr size_t capture_piece_size = 2 * (capture_piece_room + 1);

// The text gathers in the block and goes out a block at a time: to a file
// 64 kB, whole pages (what a piece puts past them waits for the next
// block), to the screen 4 kB, no more than the kit's smallest output
// piece, so that the stop keys are looked for at least as often as the
// caller's output goes out.
constexpr size_t capture_file_block = 65536;
constexpr size_t capture_screen_block = 4096;
// The screen's pieces in one block: a stop key ends the output at a piece.
constexpr int capture_screen_pieces = 512;

// The room the configuration has for the data directory's name (empty for
// the current directory, else ending in '/') and for the protocol driver's.
constexpr size_t data_dir_size = 80;
constexpr size_t driver_command_size = 130;

// What a run takes from the door: of its configuration the data directory
// (the download's directory is made there, the read notice written there),
// the protocol driver and the inactivity limit of the protocol question; of
// its state the read notice's flag, kept across runs, and the redraw of the
// protocol menu.
struct CaptureSettings {
    const char* data_dir;
    const char* driver_command;
    int16_t inactivity_limit;  // seconds; 0 = off
    bool* notice_written;      // for write_read_notice
    ScreenRedraw protocol_menu_redraw;
};

struct CaptureSink {
    char mode;         // the run's output mode: 'C', 'D' or 'S'
    int file;          // descriptor open while a C or D run writes; -1 otherwise
    // The capture file's path, kept between runs: what the operator typed,
    // or the data directory, the download's own directory and VELDRO.TXT.
    char path[160];
    bool aborted;      // set: later pieces of this run are dropped
    size_t length;     // the bytes of block that wait to go out
    size_t block_size; // the block goes out when length reaches it
    char line_end[2];  // a line's LF as it goes out: CR LF to a file, LF CR to the screen
    int pieces;        // screen: pieces in the block, ending at piece_ends
    CaptureSettings settings;  // of the run, from its open
    // The download file's directory of its own in the data directory, held
    // from the file's creation until the download is over and both are gone.
    PrivateFile download_directory;
    uint16_t* piece_ends;  // capture_screen_pieces of them
    char* block;           // capture_file_block + capture_piece_size bytes
};
static_assert(sizeof CaptureSink::path >= data_dir_size + sizeof "VELDRO-DL-XXXXXX/VELDRO.TXT");

// The sink's block and piece ends lie outside the record, in storage that
// starts zero: a page of it is resident only once a run has used it.
struct CaptureStorage {
    uint16_t piece_ends[capture_screen_pieces];
    char block[capture_file_block + capture_piece_size];
};

// A sink with nothing open that composes in storage.
constexpr CaptureSink make_capture_sink(CaptureStorage& storage)
{
    return {0, -1, "", false, 0, 0, {}, 0, {}, {-1, ""}, storage.piece_ends, storage.block};
}

// Readies sink for a run in mode ('C', 'D' or 'S') with nothing opened: an
// empty block, nothing aborted.
void start_capture_sink(CaptureSink& sink, char mode);

// Readies sink for a run in mode ('C', 'D' or 'S') with settings: 0 when ready
// (always for S), -1 when the file cannot be created (the caller has been
// told why). D first removes what doors that were killed left behind, then
// makes its file, mode 0600, in a new directory of its own; a failed D open
// leaves path empty. C asks before it overwrites anything at the path, a
// link too; it then truncates a file, replaces a link by a new file, and
// refuses a FIFO, device or directory.
int open_capture_sink(CaptureSink& sink, char mode, const CaptureSettings& settings);

// Where the next piece is composed: capture_piece_size bytes of room.
inline char* capture_piece(CaptureSink& sink) { return sink.block + sink.length; }

// Ends the piece of length characters (at most capture_piece_room) composed
// at capture_piece(): text with LF line ends. To a file each LF is stored as
// CR LF; to the screen a piece ending in LF is followed by one CR. A write
// error, or ESC, S or s on the screen, drops the run's later pieces: when
// the screen's block goes out, each key that waits takes one of its pieces
// in turn, and a stop key ends the output before the piece it falls to.
void end_capture_piece(CaptureSink& sink, size_t length);

// What a stored piece needs beyond its count: on the screen the piece's
// end is kept, and a full block goes out.
void capture_piece_kept(CaptureSink& sink);

// The stored bytes of a piece are at the end of the block: counts them.
// Inline, since the tables end a thousand lines each: to a file nothing
// more is done until the block is full.
inline void capture_piece_stored(CaptureSink& sink, size_t stored)
{
    sink.length += stored;
    if (sink.file < 0 || sink.length >= sink.block_size) capture_piece_kept(sink);
}

// The same for a piece that is one line whose LF the sink adds: the same
// bytes as end_capture_piece of the line and its LF.
inline void end_capture_line(CaptureSink& sink, size_t length)
{
    if (sink.aborted) return;
    // The LF would not have fitted the piece.
    if (length >= capture_piece_room) {
        capture_piece_stored(sink, capture_piece_room);
        return;
    }
    memcpy(capture_piece(sink) + length, sink.line_end, sizeof sink.line_end);
    capture_piece_stored(sink, length + sizeof sink.line_end);
}

// Writes what the sink holds for the file: the file then has every piece
// sent so far. A failure is the run's write error, as at any other block.
void flush_capture_sink(CaptureSink& sink);

// Ends the run's output; for D it goes on with the download, unless a write
// error left the capture incomplete: the caller is told so and the file is
// deleted.
void close_capture_sink(CaptureSink& sink);

// The download file's name in its directory, which the caller's receiver keeps.
constexpr const char download_file_name[] = "VELDRO.TXT";
