#include "output/capture_sink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kit/kit.h"
#include "kit/sys/files.h"
#include "output/download.h"

// Every node makes its file as VELDRO.TXT (the name the caller's receiver
// keeps) in a directory of its own, so no node waits for another's
// download, and no link that someone plants can turn the door's writes or
// its deletion onto another file.
static int open_download_file(CaptureSink& sink)
{
    sink.file = file_create_private(sink.settings.data_dir, "VELDRO-DL-", download_file_name, sink.path,
                                    sizeof sink.path, &sink.download_directory);
    if (sink.file < 0) {
        int error = errno;
        door_printf("Error opening file: %s\r\n", strerror(error));
        char text[128];
        snprintf(text, sizeof text, "Error opening default file: %s", strerror(error));
        door_log_write(text);
        return -1;
    }
    door_printf("\r\nPreparing VELDRO.TXT for download ...\r\n");
    return 0;
}

static int open_operator_file(CaptureSink& sink)
{
    for (;;) {
        door_printf("Enter pathname for capture file output\r\n: ");
        door_input_string(sink.path, operator_path_length, '!', '~');
        // A new name asks no more; a link counts as there even when what it
        // names is not.
        sink.file = file_create_new(sink.path);
        if (sink.file >= 0 || errno != EEXIST) break;
        door_printf("File already exists.  Overwrite? ");
        char answer = door_get_answer("YN");
        door_printf("%c\r\n", answer);
        if (answer == 'Y') {
            sink.file = file_create_or_replace(sink.path);
            break;
        }
    }
    if (sink.file < 0) {
        door_printf("Error opening file: %s\r\n", strerror(errno));
        return -1;
    }
    return 0;
}

void start_capture_sink(CaptureSink& sink, char mode)
{
    sink.mode = mode;
    sink.aborted = false;
    sink.length = 0;
    sink.pieces = 0;
    bool to_file = mode == 'C' || mode == 'D';
    // A write per line made a run many times slower than the same bytes
    // written at once.
    sink.block_size = to_file ? capture_file_block : capture_screen_block;
    memcpy(sink.line_end, to_file ? "\r\n" : "\n\r", sizeof sink.line_end);
}

int open_capture_sink(CaptureSink& sink, char mode, const CaptureSettings& settings)
{
    start_capture_sink(sink, mode);
    sink.settings = settings;
    if (mode == 'D') return open_download_file(sink);
    if (mode == 'C') return open_operator_file(sink);
    door_console_write("\r\nCapture output to remote screen in progress ...");
    return 0;
}

static void report_write_error(CaptureSink& sink, int error)
{
    char text[128];
    snprintf(text, sizeof text, "Error writing to file: %s", strerror(error));
    door_printf("%s\r\n", text);
    // The log ends each of its lines itself.
    door_log_write(text);
    sink.aborted = true;
}

// A block that fails is reported at the piece that sent it, or at the
// close, and is not tried again; the run's later pieces are dropped.
void flush_capture_sink(CaptureSink& sink)
{
    if (sink.length == 0 || sink.file < 0) return;
    size_t length = sink.length;
    sink.length = 0;
    if (file_write_all(sink.file, sink.block, length) != 0 && !sink.aborted) report_write_error(sink, errno);
}

static bool stop_key(char key) { return key == 27 || key == 'S' || key == 's'; }

// Sends the screen's block. Each key that waits takes one piece, in
// turn from the block's first: a stop key ends the output before its piece;
// once no key waits the rest of the block goes.
static void flush_screen(CaptureSink& sink)
{
    size_t shown = sink.length;
    for (int piece = 0; piece < sink.pieces; ++piece) {
        char key = door_get_key(false);
        if (key == 0) break;
        if (stop_key(key)) {
            shown = piece == 0 ? 0 : sink.piece_ends[piece - 1];
            sink.aborted = true;
            break;
        }
    }
    // In local mode there is no caller line for the text to go to.
    if (shown > 0 && baud_rate != 0) door_display(sink.block, shown, false);
    sink.length = 0;
    sink.pieces = 0;
}

// Writes the block's first block_size bytes and keeps what the last piece
// put past them for the next block: every write but the last then starts
// and ends at a multiple of the page size in the file, and a write that
// starts within a page the last one ended in costs the kernel a good deal
// more than one that starts a page.
static void write_full_block(CaptureSink& sink)
{
    size_t over = sink.length - sink.block_size;
    sink.length = 0;
    if (file_write_all(sink.file, sink.block, sink.block_size) != 0) {
        if (!sink.aborted) report_write_error(sink, errno);
        return;
    }
    memmove(sink.block, sink.block + sink.block_size, over);
    sink.length = over;
}

void capture_piece_kept(CaptureSink& sink)
{
    if (sink.file < 0) {
        sink.piece_ends[sink.pieces++] = static_cast<uint16_t>(sink.length);
        if (sink.length >= sink.block_size || sink.pieces == capture_screen_pieces) flush_screen(sink);
    } else {
        write_full_block(sink);
    }
}

// Where the first LF of text[0, length) is, or length.
static size_t first_line_end(const char* text, size_t length)
{
    size_t at = 0;
    // Eight characters at a time: a byte of the word that equals LF turns
    // into a zero byte, which the borrow trick finds.
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u, lfs = 0x0A0A0A0A0A0A0A0Au;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        memcpy(&word, text + at, sizeof word);
        word ^= lfs;
        if ((word - ones) & ~word & highs) break;
    }
    while (at < length && text[at] != '\n') ++at;
    return at;
}

void end_capture_piece(CaptureSink& sink, size_t length)
{
    if (sink.aborted) return;
    if (length > capture_piece_room) length = capture_piece_room;
    char* text = capture_piece(sink);
    size_t at = first_line_end(text, length);
    if (at + 1 == length) {
        // A piece that ends at its only LF, as most do.
        end_capture_line(sink, at);
        return;
    }
    size_t stored = length;
    if (sink.file >= 0) {
        // The capture file is a DOS text file: every LF is stored as CR LF,
        // the piece moved up in place from its end.
        size_t line_ends = 0;
        for (size_t i = at; i < length; ++i) line_ends += text[i] == '\n';
        stored = length + line_ends;
        for (size_t from = length, to = stored; line_ends > 0;) {
            char c = text[--from];
            text[--to] = c;
            if (c == '\n') {
                text[--to] = '\r';
                --line_ends;
            }
        }
    } else if (length > 0 && text[length - 1] == '\n') {
        text[stored++] = '\r';
    }
    capture_piece_stored(sink, stored);
}

void close_capture_sink(CaptureSink& sink)
{
    int32_t size = 0;
    if (sink.file >= 0) {
        // The last block is still to be written; its failure is the run's
        // write error like any other.
        flush_capture_sink(sink);
        if (sink.mode == 'D') {
            long stored = file_descriptor_size(sink.file);
            size = stored > 0 ? static_cast<int32_t>(stored) : 0;
        }
        file_close(sink.file);
        sink.file = -1;
    } else if (!sink.aborted) {
        flush_screen(sink);
    }
    if (sink.mode == 'C') {
        door_printf("File complete.\r\n");
    } else if (sink.mode == 'D') {
        // In a D run only a write error sets aborted (the stop keys are the
        // screen's): a capture cut short must not reach the caller as a
        // whole one.
        if (sink.aborted) {
            door_printf("The capture is incomplete: no download.\r\n");
        } else {
            download_capture_file(sink, size);
        }
        // The download deletes the file in every outcome; this drops the
        // directory and removes the file should it still be there.
        remove_download_file(sink);
    } else {
        door_printf("\r\n");
    }
}
