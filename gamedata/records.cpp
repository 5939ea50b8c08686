#include "gamedata/records.h"

#include <bit>

double six_byte_real_value(const uint8_t* bytes)
{
    // Turbo Pascal marks zero by the exponent alone; the mantissa bytes of a
    // zero are whatever the game left there.
    if (bytes[0] == 0) return 0.0;
    uint64_t mantissa = static_cast<uint64_t>(bytes[1]) | static_cast<uint64_t>(bytes[2]) << 8 |
                        static_cast<uint64_t>(bytes[3]) << 16 | static_cast<uint64_t>(bytes[4]) << 24 |
                        static_cast<uint64_t>(bytes[5] & 0x7F) << 32;
    // The same number as an IEEE double, built from its fields: every
    // exponent and all 39 mantissa bits fit exactly (and the door needs no
    // maths library for it).
    uint64_t sign = static_cast<uint64_t>(bytes[5] & 0x80) << 56;
    uint64_t exponent = static_cast<uint64_t>(bytes[0] - 129 + 1023) << 52;
    return std::bit_cast<double>(sign | exponent | mantissa << 13);
}

int16_t corp_owner_code(int16_t corp)
{
    return static_cast<int16_t>(-10 - corp);
}
