// Waiting for a lock that another process holds on a file several nodes
// share (the activity log, the game's message file). It is a wait of the
// kit's own kind: between tries it sleeps in poll() on the caller's line,
// the pauses growing from 1 to 200 ms, and the kit's checks run on every
// wake-up, so that a lost carrier, the time limit or a signal that ends the
// door ends it there as in any other wait. A holder that never lets go costs
// a bounded time.
#pragma once

#include <cstdio>

// How long the door waits for another process's lock before it does without.
constexpr int lock_wait_limit_ms = 3000;

// Takes the whole-file lock on file (as file_try_lock), trying again while
// another process holds it, for at most limit_ms. 0 once locked; -1 with
// errno EAGAIN when the time ran out, or fcntl's error. Outside a session
// (before door_init, in a tool) the pauses are plain sleeps.
int file_lock_waiting(FILE* file, int limit_ms = lock_wait_limit_ms);
