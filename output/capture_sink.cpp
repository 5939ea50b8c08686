#include "output/capture_sink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/program.h"
#include "kit/files.h"
#include "kit/kit.h"
#include "output/download.h"

CaptureSink capture_sink;

// VELDRO.TXT lies in the data directory that every node shares. This
// descriptor holds the lock on the one this door created, from its creation
// until the download is over and the file deleted, so that no other node
// truncates, downloads or deletes it meanwhile. -1 when this door holds none.
static int download_lock = -1;

// Lines gather in the stream's buffer and go to the file a block at a time:
// a write per line made a run many times slower than the same bytes written
// at once, and a whole capture of a thousand sectors fits one block. A block
// that fails is reported at the line that sent it, or at the close, and is
// not tried again (the stream drops it); the run's later lines are dropped.
// The buffer is the stream's own only while it is open; a stream given none
// gets the file system's block size whatever size it is told.
static char capture_block[65536];
static void buffer_blocks(FILE* file) { setvbuf(file, capture_block, _IOFBF, sizeof capture_block); }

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
    capture_sink.file = writer < 0 ? nullptr : fdopen(writer, "wb");
    if (capture_sink.file) {
        buffer_blocks(capture_sink.file);
        return 0;
    }
    int saved = errno;
    if (writer >= 0) close(writer);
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
    capture_sink.file = fopen(capture_sink.path, "wbe");
    if (!capture_sink.file) {
        door_printf("Error opening file: %s\r\n", strerror(errno));
        return -1;
    }
    buffer_blocks(capture_sink.file);
    return 0;
}

int open_capture_sink()
{
    capture_sink.aborted = false;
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

// The capture file is a DOS text file: every LF is stored as CR LF.
static void write_file_line(size_t length)
{
    char stored[2 * sizeof line_buffer];
    size_t stored_length = 0;
    for (size_t i = 0; i < length; ++i) {
        if (line_buffer[i] == '\n') stored[stored_length++] = '\r';
        stored[stored_length++] = line_buffer[i];
    }
    if (fwrite_unlocked(stored, 1, stored_length, capture_sink.file) != stored_length) report_write_error(errno);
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
    char text[sizeof line_buffer + 1];
    memcpy(text, line_buffer, length);
    if (length > 0 && text[length - 1] == '\n') text[length++] = '\r';
    door_display(text, length, false);
}

void write_capture_line(size_t length)
{
    if (capture_sink.aborted) return;
    if (length >= sizeof line_buffer) length = sizeof line_buffer - 1;
    if (capture_sink.file) {
        write_file_line(length);
    } else {
        write_screen_line(length);
    }
}

void close_capture_sink()
{
    int32_t size = 0;
    if (capture_sink.file) {
        // The last block is still in the buffer; its failure is the run's
        // write error like any other.
        if (fflush(capture_sink.file) != 0 && !capture_sink.aborted) report_write_error(errno);
        long stored = file_size(capture_sink.file);
        size = stored > 0 ? static_cast<int32_t>(stored) : 0;
        fclose(capture_sink.file);
        capture_sink.file = nullptr;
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
