// Waiting for a lock that another process holds on a file several nodes
// share (the activity log, the game's message file). The wait blocks in the
// kernel (F_SETLKW), so it takes the lock the moment the holder lets go; a
// timer of its own interrupts it every check_interval, and the checks the
// session registers (lock_wait_checks) then run as in any other wait, so
// that a lost carrier, the time limit or
// a signal that ends the door ends it there (a hang-up signal or SIGTERM
// interrupts it at once). It takes no console and reads no key meanwhile:
// what it would do with them may itself need the lock (a refused console is
// logged). A holder that never lets go costs a bounded time.
#pragma once

#include <cstdio>

// How long the door waits for another process's lock before it does without.
constexpr int lock_wait_limit_ms = 3000;

// How often a blocked wait looks at the line and the clock.
constexpr int lock_check_interval_ms = 100;

// Takes the whole-file lock on file (as file_try_lock), waiting while
// another process holds it, for at most limit_ms. 0 once locked; -1 with
// errno EAGAIN when the time ran out, or fcntl's error. Outside a session
// (before door_init, in a tool) only the clock is watched.
int file_lock_waiting(FILE* file, int limit_ms = lock_wait_limit_ms);

// The checks a blocked wait runs at every check_interval, with the timer
// disarmed; they may end the door. Set by the session when it starts; none
// before.
extern void (*lock_wait_checks)();
