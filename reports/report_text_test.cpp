// The report pieces composed without a format give the text the format
// would: right-aligned numbers of every sign and size, and the 127-character
// limit of the line.
#include "reports/report_text.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <string>

#include "output/capture_sink.h"

namespace {

// A piece composed outside a sink, in room as large as the sink gives one.
struct Line {
    char text[capture_piece_size] = {};
    ReportPiece piece = {text, 0};
};

}  // namespace

TEST(ReportText, NumbersAsTheFormatPrintsThem)
{
    const int values[] = {0, 7, -7, 9, 10, 99, 100, 999, 1000, -1000, 12345, 32767, -32768, 99999, 100000, INT_MAX, INT_MIN};
    const int widths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
    for (int value : values) {
        for (int width : widths) {
            char expected[32];
            snprintf(expected, sizeof expected, "ab%*d", width, value);
            Line line;
            append_report_string(line.piece, "ab");
            append_report_number(line.piece, value, width);
            EXPECT_EQ(std::string(expected), line.text) << value << " in " << width;
        }
    }
}

TEST(ReportText, FieldsAsTheFormatPrintsThem)
{
    for (const char* text : {"", "1,234", "1,234,567,890", "12,345,678,901,234"}) {
        char expected[32];
        snprintf(expected, sizeof expected, "ab%10s|", text);
        Line line;
        append_report_string(line.piece, "ab");
        append_report_field(line.piece, text, 10);
        append_report_string(line.piece, "|");
        EXPECT_EQ(std::string(expected), line.text) << text;
    }
}

TEST(ReportText, PiecesStopAtTheLinesEnd)
{
    std::string full(120, 'x');
    Line line;
    append_report_string(line.piece, full.c_str());
    append_report_string(line.piece, "12345");
    append_report_number(line.piece, -42, 5);
    EXPECT_EQ(full + "12345  ", line.text);
    append_report_field(line.piece, "x", 3);
    EXPECT_EQ(127u, std::string(line.text).size());
    append_report_string(line.piece, "more");
    EXPECT_EQ(127u, std::string(line.text).size());
}
