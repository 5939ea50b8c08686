#include "reports/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Copies decimal text into text (size bytes), a comma in front of every
// group of three digits counted from the right except the leftmost group.
static void group_digits(const char* decimal, char* text, size_t size)
{
    size_t out = 0;
    if (*decimal == '-') text[out++] = *decimal++;
    size_t digits = strlen(decimal);
    for (size_t i = 0; i < digits && out + 1 < size; ++i) {
        if (i > 0 && (digits - i) % 3 == 0) {
            text[out++] = ',';
            if (out + 1 >= size) break;
        }
        text[out++] = decimal[i];
    }
    text[out] = 0;
}

size_t put_decimal(bool negative, uint64_t magnitude, char* decimal)
{
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char* at = decimal;
    if (negative) *at++ = '-';
    while (count > 0) *at++ = digits[--count];
    *at = 0;
    return static_cast<size_t>(at - decimal);
}

void format_thousands(int32_t value, char* text)
{
    char decimal[16];
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    put_decimal(value < 0, magnitude, decimal);
    group_digits(decimal, text, 15);
}

void format_thousands_whole(uint64_t magnitude, char* text)
{
    char decimal[22];
    put_decimal(false, magnitude, decimal);
    group_digits(decimal, text, 27);
}

void format_thousands_real(double value, char* text)
{
    char decimal[400];  // the widest double printed whole
    // Below 2^53 the rounding "%.0f" does is done without a format; the
    // sign stays, as on "-0".
    double magnitude = std::fabs(value);
    if (magnitude < exact_whole_limit) {
        put_decimal(std::signbit(value), round_to_whole(magnitude), decimal);
    } else {
        snprintf(decimal, sizeof decimal, "%.0f", value);
    }
    group_digits(decimal, text, real_text_size);
}
