/*
 * Checks the grouping functions in three ways: tables of known results, a reference built from
 * snprintf's own "%.0f" digits, and the largest total of six-byte reals. The tables pin the exact
 * text, while the reference loop covers rounding at halves, signed zeros and values near 2^53.
 * Each case formats into a buffer of the smallest size the functions ask for, so the size rules
 * are exercised too.
 */
#include "reports/number_format.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

TEST(NumberFormat, GroupsWholeNumbersByThousands)
{
    struct Case { int32_t value; const char* text; };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {32767, "32,767"}, {100000, "100,000"},
        {1234567, "1,234,567"}, {2147483647, "2,147,483,647"},
        {-5, "-5"}, {-1000, "-1,000"}, {-2147483647 - 1, "-2,147,483,648"},
    };
    for (const Case& c : cases) {
        // The longest result, "-2,147,483,648", is 14 characters, which with its NUL fills these
        // 15 bytes exactly.
        char text[15];
        format_thousands(c.value, text);
        EXPECT_STREQ(c.text, text) << c.value;
    }
}

TEST(NumberFormat, RoundsRealsAsPrintfBeforeGrouping)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {0.0, "0"}, {0.4, "0"}, {999.0, "999"}, {1000.0, "1,000"}, {1234.6, "1,235"}, {100000.0, "100,000"},
        {2500000000.4, "2,500,000,000"}, {2147483647.0, "2,147,483,647"}, {-1234.6, "-1,235"},
    };
    for (const Case& c : cases) {
        char text[real_text_size];
        format_thousands_real(c.value, text);
        EXPECT_STREQ(c.text, text) << c.value;
    }
}

TEST(NumberFormat, RoundsEveryHalfAndSignAsPrintf)
{
    // The halves round to the even neighbour; a negative value that rounds
    // to zero keeps its sign; values about 2^53 and beyond are whole.
    const double values[] = {0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -0.0, -0.4, 0.49999999999999994, 1e15 + 0.5,
                             4503599627370495.5, 4503599627370496.5, 9007199254740991.0, 9007199254740992.0,
                             9007199254740994.0, -9007199254740993.0, 1.2345678901234567e25, 0.1 + 0.2};
    // 0.49999999999999994 must give 0: adding 0.5 and truncating would give 1, since that sum
    // rounds to 1.0.
    for (double value : values) {
        char printed[400], expected[real_text_size], text[real_text_size];
        snprintf(printed, sizeof printed, "%.0f", value);
        // The reference grouped by hand from the format's own digits.
        std::string digits = printed[0] == '-' ? printed + 1 : printed;
        std::string grouped;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
            grouped += digits[i];
        }
        // The sign goes back on after grouping; counted as a digit it would turn -123 into
        // "-,123".
        snprintf(expected, sizeof expected, "%s%s", printed[0] == '-' ? "-" : "", grouped.c_str());
        format_thousands_real(value, text);
        EXPECT_STREQ(expected, text) << printed;
    }
}

TEST(NumberFormat, LargestSixByteRealTotalFits)
{
    // 400 ports at the largest six-byte real: 41 digits and 13 commas.
    char text[real_text_size];
    // The total is about 6.8e40, so its 41 digits split into a first group of two and 13 groups of
    // three.
    format_thousands_real(400 * 1.7014118346046923e38, text);
    std::string grouped = text;
    EXPECT_EQ(41u + 13u, grouped.size());
    EXPECT_EQ("68,", grouped.substr(0, 3));
    EXPECT_EQ(',', grouped[grouped.size() - 4]);
}
