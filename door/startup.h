// Start-up: the door from its command line to the banner, the exit hook, and
// the command-line and configuration readers.
#pragma once

#include <cstdint>

// Runs the whole door; never returns.
[[noreturn]] void run_door(int argc, char** argv);

// The kit's before-exit hook.
void on_door_exit();

// Decimal text to a 16-bit integer as atoi does it (blanks, sign, digits).
int16_t parse_int(const char* text);
