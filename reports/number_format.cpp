#include "reports/number_format.h"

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

void format_thousands(int32_t value, char* text)
{
    char decimal[16];
    snprintf(decimal, sizeof decimal, "%ld", static_cast<long>(value));
    group_digits(decimal, text, 15);
}

void format_thousands_real(double value, char* text)
{
    char decimal[400];  // the widest double printed whole
    snprintf(decimal, sizeof decimal, "%.0f", value);
    group_digits(decimal, text, real_text_size);
}
