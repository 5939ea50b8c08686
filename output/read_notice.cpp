#include "output/read_notice.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "gamedata/records.h"
#include "kit/files.h"
#include "kit/lock_wait.h"
#include "output/program_state.h"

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

bool notice_written;

// Finds the record the notice goes to: the first free one, or the end of the
// file (the start of an incomplete last record). The record buffer keeps the
// last bytes read: the notice keeps the tail of the free record it reuses,
// or that of the last whole record before the end. The position, or -1 on
// a read error.
static long find_notice_record(FILE* file, uint8_t* record)
{
    for (;;) {
        long position = ftell(file);
        if (position < 0) return -1;
        size_t got = fread(record, 1, message_record_size, file);
        if (got < message_record_size) return ferror(file) ? -1 : position;
        if (read_le16(record + message_player_offset) == -1) return position;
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

void write_read_notice(int16_t player_number, time_t load_time)
{
    if (notice_written) return;
    char path[80];
    if (snprintf(path, sizeof path, "%sTWSMF.DAT", data_dir) >= static_cast<int>(sizeof path)) return;
    FILE* file = file_open_any_case(path, "r+be");
    if (!file) return;
    // The game and every node share the file: the lock, held from the scan
    // to the write, keeps two nodes from claiming the same free record. A
    // holder that keeps it past the wait's bound costs this run its notice.
    uint8_t record[message_record_size] = {};
    if (file_lock_waiting(file) == 0) {
        long position = find_notice_record(file, record);
        if (position >= 0 && fseek(file, position, SEEK_SET) == 0) {
            fill_notice(record, player_number, load_time);
            if (fwrite(record, 1, message_record_size, file) == message_record_size && fflush(file) == 0)
                notice_written = true;
        }
    }
    fclose(file);
}
