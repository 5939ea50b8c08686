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

// The plain decimal digits of magnitude, after a '-' when negative, and a
// terminating zero. decimal: at least 22 bytes. Returns the length.
size_t put_decimal(bool negative, uint64_t magnitude, char* decimal);
