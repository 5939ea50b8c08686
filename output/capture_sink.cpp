#include "output/capture_sink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kit/files.h"
#include "kit/kit.h"
#include "output/download.h"
#include "output/program_state.h"

CaptureSink capture_sink = {-1, "", false};

// The download file's directory of its own in the data directory, held
// from the file's creation until the download is over and both are gone.
static PrivateFile download_directory = {-1, ""};
static const char download_name[] = "VELDRO.TXT";
static_assert(sizeof capture_sink.path >= sizeof data_dir + sizeof "VELDRO-DL-XXXXXX/VELDRO.TXT");

// Lines gather in a block and go to the file a block at a time: a write per
// line made a run many times slower than the same bytes written at once, and
// a whole capture of a thousand sectors fits one block. A block that fails is
// reported at the line that sent it, or at the close, and is not tried
// again; the run's later lines are dropped.
static char capture_block[65536];
static size_t block_length;

// Every node makes its file as VELDRO.TXT (the name the caller's receiver
// keeps) in a directory of its own, so no node waits for another's
// download, and no link that someone plants can turn the door's writes or
// its deletion onto another file.
static int open_download_file()
{
    capture_sink.file = file_create_private(data_dir, "VELDRO-DL-", download_name, capture_sink.path,
                                            sizeof capture_sink.path, &download_directory);
    if (capture_sink.file < 0) {
        int error = errno;
        door_printf("Error opening file: %s\r\n", strerror(error));
        snprintf(line_buffer, sizeof line_buffer, "Error opening default file: %s", strerror(error));
        door_log_write(line_buffer);
        return -1;
    }
    door_printf("\r\nPreparing VELDRO.TXT for download ...\r\n");
    return 0;
}

static int open_operator_file()
{
    for (;;) {
        door_printf("Enter pathname for capture file output\r\n: ");
        door_input_string(capture_sink.path, operator_path_length, '!', '~');
        // A link counts as there even when what it names is not.
        if (!file_name_taken(capture_sink.path)) break;
        door_printf("File already exists.  Overwrite? ");
        char answer = door_get_answer("YN");
        door_printf("%c\r\n", answer);
        if (answer == 'Y') break;
    }
    capture_sink.file = file_create_or_replace(capture_sink.path);
    if (capture_sink.file < 0) {
        door_printf("Error opening file: %s\r\n", strerror(errno));
        return -1;
    }
    return 0;
}

int open_capture_sink()
{
    capture_sink.aborted = false;
    block_length = 0;
    if (menu_selection == 'D') return open_download_file();
    if (menu_selection == 'C') return open_operator_file();
    door_console_write("\r\nCapture output to remote screen in progress ...");
    return 0;
}

static void report_write_error(int error)
{
    snprintf(line_buffer, sizeof line_buffer, "Error writing to file: %s", strerror(error));
    door_printf("%s\r\n", line_buffer);
    // The log ends each of its lines itself.
    door_log_write(line_buffer);
    capture_sink.aborted = true;
}

void flush_capture_sink()
{
    if (block_length == 0 || capture_sink.file < 0) return;
    size_t length = block_length;
    block_length = 0;
    if (file_write_all(capture_sink.file, capture_block, length) != 0 && !capture_sink.aborted)
        report_write_error(errno);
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

// The capture file is a DOS text file: every LF is stored as CR LF.
static void write_file_line(size_t length)
{
    if (sizeof capture_block - block_length < 2 * sizeof line_buffer) {
        flush_capture_sink();
        if (capture_sink.aborted) return;
    }
    // The whole of line_buffer is copied at once (a fixed size is a few
    // moves, not a call); only what the line holds counts.
    char* stored = capture_block + block_length;
    memcpy(stored, line_buffer, sizeof line_buffer);
    size_t at = first_line_end(line_buffer, length);
    stored += at;
    // Most pieces end at their only LF; the rest of one with more goes a
    // character at a time.
    for (; at < length; ++at) {
        if (line_buffer[at] == '\n') *stored++ = '\r';
        *stored++ = line_buffer[at];
    }
    block_length = static_cast<size_t>(stored - capture_block);
}

static void write_screen_line(size_t length)
{
    char key = door_get_key(false);
    if (key == 27 || key == 'S' || key == 's') {
        capture_sink.aborted = true;
        return;
    }
    // In local mode there is no caller line for the text to go to.
    if (baud_rate == 0) return;
    // The line and its CR go out in one piece: the kit's checks run once.
    // The CR takes the place of the NUL, which line_buffer has room for.
    bool line_end = length > 0 && line_buffer[length - 1] == '\n';
    if (line_end) line_buffer[length] = '\r';
    door_display(line_buffer, length + line_end, false);
    line_buffer[length] = 0;
}

void write_capture_line(size_t length)
{
    if (capture_sink.aborted) return;
    if (length >= sizeof line_buffer) length = sizeof line_buffer - 1;
    if (capture_sink.file >= 0) {
        write_file_line(length);
    } else {
        write_screen_line(length);
    }
}

void close_capture_sink()
{
    int32_t size = 0;
    if (capture_sink.file >= 0) {
        // The last block is still to be written; its failure is the run's
        // write error like any other.
        flush_capture_sink();
        long stored = file_descriptor_size(capture_sink.file);
        size = stored > 0 ? static_cast<int32_t>(stored) : 0;
        file_close(capture_sink.file);
        capture_sink.file = -1;
    }
    if (menu_selection == 'C') {
        door_printf("File complete.\r\n");
    } else if (menu_selection == 'D') {
        // In a D run only a write error sets aborted (the stop keys are the
        // screen's): a capture cut short must not reach the caller as a
        // whole one.
        if (capture_sink.aborted) {
            door_printf("The capture is incomplete: no download.\r\n");
        } else {
            download_capture_file(size);
        }
        // The download deletes the file in every outcome; this drops the
        // directory and removes the file should it still be there.
        remove_download_file();
    } else {
        door_printf("\r\n");
    }
}

void remove_download_file() { file_remove_private(&download_directory, download_name); }
