#include "output/read_notice.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gamedata/records.h"
#include "kit/kit.h"
#include "kit/sys/files.h"
#include "kit/sys/lock_wait.h"

// TWSMF.DAT, the game's message file: 186-byte records, no header.
//   0    text_length (byte, 0 to 160)
//   1    text, 160 characters, blank-filled after the counted ones
//   161  player the message is for; -1 marks a free record
//   163  aux_word, written as 0
//   165  tail, 21 bytes the door leaves as the record buffer holds them
constexpr int message_record_size = 186;
constexpr int message_text_size = 160;
constexpr int message_player_offset = 161;
constexpr int message_aux_offset = 163;
constexpr int message_tail_offset = 165;

// The scan reads whole records in large pieces: a message file of thousands
// of records costs a few reads, not a read per record, while the nodes wait
// for its lock.
constexpr size_t scan_piece_records = 176;

// Finds the record the notice goes to: the first free one, or the end of the
// file (the start of an incomplete last record). The record buffer gets the
// bytes the notice keeps from there: those of the free record it reuses, or
// those of the last whole record before the end with the incomplete record's
// own bytes over them. The position, or -1 on a read error.
static long find_notice_record(FILE* file, uint8_t* record)
{
    uint8_t scan_piece[scan_piece_records * message_record_size];
    long offset = 0;
    for (;;) {
        long got = file_read_at(file, offset, scan_piece, sizeof scan_piece);
        if (got < 0) return -1;
        size_t length = static_cast<size_t>(got);
        size_t whole = length / message_record_size;
        for (size_t index = 0; index < whole; ++index) {
            const uint8_t* candidate = scan_piece + index * message_record_size;
            if (read_le16(candidate + message_player_offset) == -1) {
                memcpy(record, candidate, message_record_size);
                return offset + static_cast<long>(index * message_record_size);
            }
        }
        if (whole > 0) memcpy(record, scan_piece + (whole - 1) * message_record_size, message_record_size);
        if (length < sizeof scan_piece) {
            memcpy(record, scan_piece + whole * message_record_size, length % message_record_size);
            return offset + static_cast<long>(whole * message_record_size);
        }
        offset += got;
    }
}

static void fill_notice(uint8_t* record, int16_t player_number, time_t load_time)
{
    write_le16(record + message_player_offset, player_number);
    write_le16(record + message_aux_offset, 0);
    char text[message_text_size];
    struct tm moment = {};
    localtime_r(&load_time, &moment);
    size_t length = strftime(text, sizeof text, "~4VELDRO~0 read your data on %A %b %d at %I:%M %p", &moment);
    record[0] = static_cast<uint8_t>(length);
    memset(record + 1, ' ', message_text_size);
    memcpy(record + 1, text, length);
}

void write_read_notice(const char* data_dir, int16_t player_number, time_t load_time, bool* written)
{
    if (*written) return;
    char path[80];
    if (snprintf(path, sizeof path, "%sTWSMF.DAT", data_dir) >= static_cast<int>(sizeof path)) return;
    FILE* file = file_open_any_case(path, "r+be");
    if (!file) return;
    // The game and every node share the file: the lock, held from the scan
    // to the write, keeps two nodes from claiming the same free record. A
    // holder that keeps it past the wait's bound costs this run its notice.
    // The notice's own bytes are made before the lock is taken: the lock is
    // held for the scan and the write alone.
    uint8_t notice[message_record_size] = {};
    fill_notice(notice, player_number, load_time);
    uint8_t record[message_record_size] = {};
    int write_error = 0;
    if (file_lock_waiting(file) == 0) {
        long position = find_notice_record(file, record);
        if (position >= 0) {
            memcpy(record, notice, message_tail_offset);
            *written = file_write_at(file, position, record, message_record_size) == 0;
            if (!*written) write_error = errno;
        }
    }
    fclose(file);
    // The sysop learns of a full disk or the file-size limit (the file is
    // left as it was); a file that is missing, read-only or held by another
    // node stays the quiet case. Told once the lock is let go.
    if (write_error != 0) {
        char line[160];
        snprintf(line, sizeof line, "Unable to write the read notice to %s: %s", path, strerror(write_error));
        door_log_write(line);
    }
}
