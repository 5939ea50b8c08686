#include "output/capture_sink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/program_state.h"
#include "kit/files.h"
#include "kit/kit.h"
#include "output/download.h"

CaptureSink capture_sink = {-1, "", false};

// VELDRO.TXT lies in the data directory that every node shares. This
// descriptor holds the lock on the one this door created, from its creation
// until the download is over and the file deleted, so that no other node
// truncates, downloads or deletes it meanwhile. -1 when this door holds none.
static int download_lock = -1;

// Lines gather in a block and go to the file a block at a time: a write per
// line made a run many times slower than the same bytes written at once, and
// a whole capture of a thousand sectors fits one block. A block that fails is
// reported at the line that sent it, or at the close, and is not tried
// again; the run's later lines are dropped.
static char capture_block[65536];
static size_t block_length;

static void release_download_lock()
{
    if (download_lock < 0) return;
    close(download_lock);
    download_lock = -1;
}

// Deletes a VELDRO.TXT that an earlier call left behind. A node keeps its
// capture locked for as long as the file exists, so one whose lock this door
// gets is nobody's; one that another node holds is never touched. 0, or -1
// with errno (EWOULDBLOCK, or EAGAIN, when another node holds it).
static int delete_old_capture(const char* path)
{
    struct stat info;
    if (lstat(path, &info) != 0) return 0;
    // A link of that name is no node's capture: the name goes, never what
    // it points at.
    if (!S_ISREG(info.st_mode)) return unlink(path);
    int old = file_open_locked(path);
    if (old < 0) return -1;
    int result = file_still_named(old, path) ? unlink(path) : 0;
    int saved = errno;
    close(old);
    errno = saved;
    return result;
}

// Creates VELDRO.TXT empty and locked, with the sink's writer on it. 0, or
// -1 with errno; a failure leaves no file of this door's behind.
static int create_capture(const char* path)
{
    download_lock = file_open_locked(path);
    if (download_lock < 0) return -1;
    int writer = -1;
    if (ftruncate(download_lock, 0) == 0) writer = fcntl(download_lock, F_DUPFD_CLOEXEC, 0);
    capture_sink.file = writer;
    if (writer >= 0) return 0;
    int saved = errno;
    unlink(path);
    release_download_lock();
    errno = saved;
    return -1;
}

static int open_download_file()
{
    static const char name[] = "VELDRO.TXT";
    size_t directory_length = strlen(data_dir);
    int error = 0;
    if (directory_length + strlen(name) >= sizeof capture_sink.path) {
        // Cutting the path would name some other file: refuse instead.
        error = ENAMETOOLONG;
    } else {
        memcpy(capture_sink.path, data_dir, directory_length);
        strcpy(capture_sink.path + directory_length, name);
        if (delete_old_capture(capture_sink.path) != 0 || create_capture(capture_sink.path) != 0) error = errno;
    }
    if (error != 0) {
        // The name may be another node's capture: nothing of this door's
        // may point at it.
        capture_sink.path[0] = 0;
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
        door_input_string(capture_sink.path, sizeof capture_sink.path - 1, '!', '~');
        if (access(capture_sink.path, F_OK) != 0) break;
        door_printf("File already exists.  Overwrite? ");
        char answer = door_get_answer("YN");
        door_printf("%c\r\n", answer);
        if (answer == 'Y') break;
    }
    capture_sink.file = open(capture_sink.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
    snprintf(line_buffer, sizeof line_buffer, "Error writing to file: %s\r\n", strerror(error));
    door_printf("%s", line_buffer);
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
        close(capture_sink.file);
        capture_sink.file = -1;
    }
    if (menu_selection == 'C') {
        door_printf("File complete.\r\n");
    } else if (menu_selection == 'D') {
        download_capture_file(size);
        // The download deletes the file in every outcome; this drops the
        // lock and removes the file should it still be there.
        remove_download_file();
    } else {
        door_printf("\r\n");
    }
}

void remove_download_file()
{
    if (download_lock < 0) return;
    if (file_still_named(download_lock, capture_sink.path)) unlink(capture_sink.path);
    release_download_lock();
}
