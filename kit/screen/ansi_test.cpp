// The SGR sequences the kit sends for the PC text attributes.
#include "kit/screen/ansi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

TEST(AnsiColour, KnownAttributes)
{
    struct Case {
        uint8_t attribute;
        const char* text;
    };
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"},       // grey on black
        {0x0F, "\x1b[0;1;37;40m"},     // bright white
        {0x1E, "\x1b[0;1;33;44m"},     // yellow on blue
        {0x9C, "\x1b[0;1;5;31;44m"},   // blinking bright red on blue
        {0xF1, "\x1b[0;5;34;47m"},     // blinking blue on grey
        {0x00, "\x1b[0;30;40m"},
    };
    for (const Case& c : cases) {
        char text[ansi_colour_size];
        ansi_colour(c.attribute, text);
        EXPECT_STREQ(c.text, text) << "attribute " << int(c.attribute);
    }
}

// Every attribute gives the sequence of the SGR format it replaces, and fits.
TEST(AnsiColour, EveryAttributeAsTheFormatGaveIt)
{
    static const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int attribute = 0; attribute < 256; ++attribute) {
        char expected[64];
        snprintf(expected, sizeof expected, "\x1b[0;%s%s3%d;4%dm", attribute & 0x08 ? "1;" : "",
                 attribute & 0x80 ? "5;" : "", ansi_of_pc[attribute & 0x07], ansi_of_pc[(attribute >> 4) & 0x07]);
        char text[ansi_colour_size + 8];
        memset(text, 'x', sizeof text);
        ansi_colour(static_cast<uint8_t>(attribute), text);
        EXPECT_STREQ(expected, text) << "attribute " << attribute;
        EXPECT_LT(strlen(text), ansi_colour_size);
    }
}
