// The notice the door leaves in the game's message file TWSMF.DAT for the
// caller's player, telling when it read the game data. Silent on failure.
#pragma once

extern bool notice_written;

void write_read_notice();
