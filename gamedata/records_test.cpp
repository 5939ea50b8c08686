/*
 * Pins the decoders and accessors to literal bytes and hand-worked values, without using the
 * universe builder, so an error made alike in writing and reading cannot hide here. The real and
 * bit tests loop over tables of cases and trace the failing input. The record tests set bytes at
 * literal offsets, not through the *_at constants, so a wrong constant shows too.
 */
#include "gamedata/records.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace {

struct RealCase {
    uint8_t bytes[6];
    double value;
};

TEST(SixByteReal, DecodesTheGamesNumbers)
{
    // For 1000.0, byte 0 is 0x8A = 138, giving the exponent 138 - 129 = 9, and 0x7A/128 = 0.953125
    // is the fraction, so the value is 1.953125 * 512.
    const RealCase cases[] = {
        {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}, 1.0},
        {{0x8A, 0x00, 0x00, 0x00, 0x00, 0x7A}, 1000.0},
        {{0x82, 0x00, 0x00, 0x00, 0x00, 0xA0}, -2.5},
        {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, 0.5},
        {{0x81, 0x00, 0x00, 0x00, 0x00, 0x40}, 1.5},   // bit 6 of byte 5 is the top mantissa bit
        {{0x81, 0x01, 0x00, 0x00, 0x00, 0x00}, 1.0 + std::ldexp(1.0, -39)},   // the lowest byte counts
        {{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 2.0 - std::ldexp(1.0, -39)},
        {{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -(2.0 - std::ldexp(1.0, -39))},
        {{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}, 0.0},   // exponent 0 is zero whatever follows
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0.0},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, std::ldexp(1.0, -128)},
        {{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, std::ldexp(1.0, 126)},
        {{0x95, 0x00, 0x00, 0x38, 0xB4, 0x16}, 1234567.0},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]) << " "
                                        << int(c.bytes[2]) << " " << int(c.bytes[3]) << " " << int(c.bytes[4])
                                        << " " << int(c.bytes[5]));
        EXPECT_EQ(c.value, six_byte_real_value(c.bytes));
    }
}

struct BitCase {
    int sector;
    int byte;
    uint8_t value;
};

TEST(SectorBit, OneBitPerSectorLeastSignificantFirst)
{
    // Sector 500 is bit 499 % 8 = 3 of byte 499 / 8 = 62, hence 0x08.
    const BitCase cases[] = {
        {1, 0, 0x01}, {2, 0, 0x02}, {8, 0, 0x80}, {9, 1, 0x01}, {500, 62, 0x08}, {999, 124, 0x40}, {1000, 124, 0x80},
    };
    for (const BitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "sector " << c.sector);
        uint8_t list[sector_list_size] = {};
        list[c.byte] = c.value;
        // Testing all the sectors, not just the one set, also catches a bit that answers for a
        // second sector.
        for (int s = 1; s <= max_sectors; ++s) EXPECT_EQ(s == c.sector, sector_bit(list, s)) << "sector " << s;
    }
}

TEST(SectorBit, TrailingBytesAndOtherNumbersNeverCount)
{
    uint8_t list[sector_list_size];
    // Sectors 1 to 1000 fill exactly 125 bytes, so bytes 125 to 131 must not affect them.
    memset(list, 0, 125);
    memset(list + 125, 0xFF, sector_list_size - 125);
    for (int s = 1; s <= max_sectors; ++s) EXPECT_FALSE(sector_bit(list, s)) << "sector " << s;
    memset(list, 0xFF, 125);
    memset(list + 125, 0, sector_list_size - 125);
    for (int s = 1; s <= max_sectors; ++s) EXPECT_TRUE(sector_bit(list, s)) << "sector " << s;
    for (int s : {-1, 0, 1001, 1056, 32767}) EXPECT_FALSE(sector_bit(list, s)) << "sector " << s;
}

TEST(OwnerCode, CorporationsCountDownFromMinusEleven)
{
    EXPECT_EQ(-11, corp_owner_code(1));
    EXPECT_EQ(-60, corp_owner_code(50));
    EXPECT_EQ(-10, corp_owner_code(0));
}

TEST(Records, FieldsAtTheirBytePositions)
{
    // Two distinct bytes at each field's position, so that an accessor one
    // byte off or reading big-endian shows.
    SectorRecord sector{};
    sector.bytes[84 + 2 * 5] = 0xE8;
    sector.bytes[85 + 2 * 5] = 0x03;
    sector.bytes[96] = 0x90;
    sector.bytes[97] = 0x01;
    // Low byte first this is 0xFFF5, which is -11 as a signed value: corporation 1.
    sector.bytes[110] = 0xF5;
    sector.bytes[111] = 0xFF;
    EXPECT_EQ(1000, sector.warp(5));
    EXPECT_EQ(400, sector.port_number());
    EXPECT_EQ(-11, sector.fighters_owner());

    ShipRecord ship{};
    ship.bytes[93] = 0x34;
    ship.bytes[94] = 0x12;
    EXPECT_EQ(0x1234, ship.mines());

    PortRecord port{};
    // Stock 2 starts at byte 88 + 2 * 2 = 92; the neighbours on both sides must stay 0.
    port.set_stock(2, -2);
    EXPECT_EQ(0xFE, port.bytes[92]);
    EXPECT_EQ(0xFF, port.bytes[93]);
    EXPECT_EQ(-2, port.stock(2));
    EXPECT_EQ(0, port.stock(1));
    EXPECT_EQ(0, port.production(0));
}

}  // namespace
