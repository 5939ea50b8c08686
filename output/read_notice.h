// The notice the door leaves in the game's message file TWSMF.DAT for the
// caller's player, telling when it read the game data. Silent on failure.
#pragma once

#include <cstdint>
#include <ctime>

// Set once a notice record has been written whole; nothing clears it.
extern bool notice_written;

// Writes the notice for player_number with the time of load_time into the
// first free record of data_dir's TWSMF.DAT, or adds it at the end, under a
// lock shared with the other nodes. Does nothing when notice_written is set;
// a missing file is never created; every failure leaves no trace but
// notice_written clear.
void write_read_notice(int16_t player_number, time_t load_time);
