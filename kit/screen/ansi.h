// ANSI (ECMA-48) text for the PC screen's attributes and commands: what the
// kit sends to a caller whose terminal takes ANSI.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest text ansi_colour writes, NUL included.
constexpr size_t ansi_colour_size = 20;

// The SGR sequence that sets a PC text attribute: low nibble foreground
// (bit 3 bright), bits 4-6 background, bit 7 blink; it resets first, so the
// result does not depend on what the screen showed before.
void ansi_colour(uint8_t attribute, char* text);

// Clears the screen and puts the cursor home.
extern const char ansi_clear_screen[];
