#include "output/download.h"

#include <gtest/gtest.h>

TEST(EstimateTransferMinutes, TenBitsAByteTruncatedToWholeMinutes)
{
    struct Case {
        int32_t size;
        uint32_t baud;
        int16_t minutes;
    };
    const Case cases[] = {
        {30000, 2400, 2},       // 2.08 minutes
        {1000000, 14400, 11},   // 11.57
        {5000, 9600, 0},        // 0.87
        {144000, 2400, 10},     // exactly 10
        {143999, 2400, 9},      // a byte short of 10
        {1000000, 115200, 1},   // a telnet BBS's line speed, beyond 16 bits
        {0, 2400, 0},
        {123456, 0, 0},         // no caller line: no division
        {INT32_MAX, 300, INT16_MAX}, // too large to count: refused by any time left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.minutes, estimate_transfer_minutes(c.size, c.baud)) << c.size << " bytes at " << c.baud;
    }
}
