#include "kit/screen/ansi.h"

// PC colour order (blue first) to ANSI's (red first), as digits.
static const char ansi_of_pc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Composed by hand, not through snprintf: the door sets a colour some fifty
// times a call, and through the format that was a tenth of all a call's
// instructions.
void ansi_colour(uint8_t attribute, char* text)
{
    char* out = text;
    *out++ = '\x1b';
    *out++ = '[';
    *out++ = '0';
    *out++ = ';';
    if (attribute & 0x08) {
        *out++ = '1';
        *out++ = ';';
    }
    if (attribute & 0x80) {
        *out++ = '5';
        *out++ = ';';
    }
    *out++ = '3';
    *out++ = ansi_of_pc[attribute & 0x07];
    *out++ = ';';
    *out++ = '4';
    *out++ = ansi_of_pc[(attribute >> 4) & 0x07];
    *out++ = 'm';
    *out = '\0';
}

const char ansi_clear_screen[] = "\x1b[2J\x1b[H";
