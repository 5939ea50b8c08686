// The report pieces composed without a format give the text the format
// would: right-aligned numbers of every sign and size, and the 127-character
// limit of the line.
#include "reports/report_text.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <string>

#include "output/program_state.h"

TEST(ReportText, NumbersAsTheFormatPrintsThem)
{
    const int values[] = {0, 7, -7, 9, 10, 99, 100, 999, 1000, -1000, 12345, 32767, -32768, 99999, 100000, INT_MAX, INT_MIN};
    const int widths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
    for (int value : values) {
        for (int width : widths) {
            char expected[32];
            snprintf(expected, sizeof expected, "ab%*d", width, value);
            compose_report_text("ab");
            append_report_number(value, width);
            EXPECT_EQ(std::string(expected), line_buffer) << value << " in " << width;
        }
    }
}

TEST(ReportText, FieldsAsTheFormatPrintsThem)
{
    for (const char* text : {"", "1,234", "1,234,567,890", "12,345,678,901,234"}) {
        char expected[32];
        snprintf(expected, sizeof expected, "ab%10s|", text);
        compose_report_text("ab");
        append_report_field(text, 10);
        append_report_string("|");
        EXPECT_EQ(std::string(expected), line_buffer) << text;
    }
}

TEST(ReportText, PiecesStopAtTheLinesEnd)
{
    std::string full(120, 'x');
    compose_report_text("%s", full.c_str());
    append_report_string("12345");
    append_report_number(-42, 5);
    EXPECT_EQ(full + "12345  ", line_buffer);
    append_report_field("x", 3);
    EXPECT_EQ(127u, std::string(line_buffer).size());
    append_report_string("more");
    EXPECT_EQ(127u, std::string(line_buffer).size());
}
