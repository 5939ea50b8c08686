// The report pieces composed without a format give the text the format
// would: right-aligned numbers of every sign and size, and the 127-character
// limit of the line.
#include "reports/report_text.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <string>

#include "output/capture_sink.h"
#include "reports/number_format.h"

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

// A grouped number in its field is the text format_thousands_whole gives it
// printed as "%*s", at every size of number and field and near the piece's
// end, where the field is cut.
TEST(ReportText, GroupedNumbersAsTheFieldOfTheirText)
{
    const uint64_t values[] = {0,          1,           9,           10,           999,
                               1000,       9999,        10000,       32767,        99999,
                               100000,     999999,      1000000,     123456789,    999999999999u,
                               1000000000000u, 12345678901234567u, UINT64_MAX};
    for (size_t front : {size_t{2}, size_t{100}, size_t{115}, size_t{126}}) {
        for (uint64_t value : values) {
            for (int width : {0, 1, 6, 10, 15, 16, 17}) {
                char grouped[32];
                format_thousands_whole(value, grouped);
                char field[64];
                snprintf(field, sizeof field, "%*s", width, grouped);
                std::string expected = (std::string(front, 'a') + field).substr(0, report_room);
                Line line;
                append_report_string(line.piece, std::string(front, 'a').c_str());
                line.piece.length = put_grouped_number(line.text, line.piece.length, value, width);
                EXPECT_EQ(expected, line.text) << value << " in " << width << " after " << front;
                EXPECT_EQ(expected.size(), line.piece.length);
            }
        }
    }
}
