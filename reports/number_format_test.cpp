#include "reports/number_format.h"

#include <gtest/gtest.h>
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

TEST(NumberFormat, LargestSixByteRealTotalFits)
{
    // 400 ports at the largest six-byte real: 41 digits and 13 commas.
    char text[real_text_size];
    format_thousands_real(400 * 1.7014118346046923e38, text);
    std::string grouped = text;
    EXPECT_EQ(41u + 13u, grouped.size());
    EXPECT_EQ("68,", grouped.substr(0, 3));
    EXPECT_EQ(',', grouped[grouped.size() - 4]);
}
