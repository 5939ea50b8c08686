#include "kit/ansi.h"

#include <cstdio>

// PC colour order (blue first) to ANSI's (red first).
static const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void ansi_colour(uint8_t attribute, char* text)
{
    snprintf(text, ansi_colour_size, "\x1b[0;%s%s3%d;4%dm", attribute & 0x08 ? "1;" : "", attribute & 0x80 ? "5;" : "",
             ansi_of_pc[attribute & 0x07], ansi_of_pc[(attribute >> 4) & 0x07]);
}

const char ansi_clear_screen[] = "\x1b[2J\x1b[H";
