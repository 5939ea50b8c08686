// Decimal text of the reports' numbers: the plain digits, and the grouped
// form with a comma before every group of three, as the game prints credits,
// fighters and mines.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for any value of format_thousands_real that a report passes: every
// six-byte real and every sum of 400 of them has fewer than 48 digits.
constexpr size_t real_text_size = 64;

// text: at least 15 bytes. A minus sign stands in front of the first group.
void format_thousands(int32_t value, char* text);

// The value rounded to a whole number as "%.0f" rounds it, then grouped.
// text: at least real_text_size bytes; a longer text is cut to fit.
void format_thousands_real(double value, char* text);

// A whole number grouped, as format_thousands groups it. text: at least 27
// bytes.
void format_thousands_whole(uint64_t magnitude, char* text);

// Below this a double's whole and fractional parts are exact.
constexpr double exact_whole_limit = 9007199254740992.0;  // 2^53

// magnitude (0 to exact_whole_limit) rounded to a whole number as "%.0f"
// rounds it: to the nearest, a half to the even neighbour.
inline uint64_t round_to_whole(double magnitude)
{
    uint64_t whole = static_cast<uint64_t>(magnitude);
    double fraction = magnitude - static_cast<double>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
    return whole;
}

// The plain decimal digits of magnitude, after a '-' when negative, and a
// terminating zero. decimal: at least 22 bytes. Returns the length.
size_t put_decimal(bool negative, uint64_t magnitude, char* decimal);
