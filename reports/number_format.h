// Decimal text with a comma before every group of three digits.
#pragma once

#include <cstdint>

// text: at least 15 bytes.
void format_thousands(int32_t value, char* text);
// text: at least 48 bytes.
void format_thousands_real(double value, char* text);
