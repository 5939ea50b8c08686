// The notice the door leaves in the game's message file TWSMF.DAT for the
// caller's player, telling when it read the game data. Quiet when it cannot
// be written, but for a write that fails (a full disk), which is logged.
#pragma once

#include <cstdint>
#include <ctime>

// Writes the notice for player_number with the time of load_time into the
// first free record of data_dir's TWSMF.DAT, or adds it at the end, under a
// lock shared with the other nodes. Does nothing when *written is set, and
// sets it once the record has been written whole: the caller keeps the
// flag, so that all its runs leave one notice. A missing file is never
// created; every failure leaves the file as it was and *written clear,
// and a failed write of the record (not an open, lock or read that failed)
// is told in the log.
void write_read_notice(const char* data_dir, int16_t player_number, time_t load_time, bool* written);
