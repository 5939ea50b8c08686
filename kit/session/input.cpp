// Keys from the caller, and the door's waits.
#include <cctype>

#include "kit/session/operations.h"
#include "kit/session/session.h"
#include "kit/sys/system.h"

// How long door_yield gives up the processor when nothing arrives.
constexpr int yield_ms = 250;

// A queued key is returned without reading the line. The count is tested again after the wait or
// read, so 0 can come back even with wait set.
char door_get_key(bool wait)
{
    kit_run_checks(true);
    if (kit_session.key_count == 0) {
        if (wait)
            kit_wait(WaitFor::key, INT64_MAX);
        else
            kit_read_available();
        if (kit_session.key_count == 0) return 0;
    }
    return kit_take_key();
}

static bool same_letter(char a, char b)
{
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be.
    return toupper(static_cast<unsigned char>(a)) == toupper(static_cast<unsigned char>(b));
}

char door_get_answer(const char* letters)
{
    for (;;) {
        char key = door_get_key(true);
        // The scan stops at the terminator, so a key of 0 matches nothing and the wait goes on;
        // letters must not be empty.
        for (const char* letter = letters; *letter; ++letter)
            if (same_letter(*letter, key)) return *letter;
    }
}

void door_input_string(char* buffer, int max_length, unsigned char min_char, unsigned char max_char)
{
    int length = 0;
    for (;;) {
        unsigned char key = static_cast<unsigned char>(door_get_key(true));
        if (key == 13) break;
        if (key == 8) {
            if (length > 0) {
                --length;
                door_display("\b \b", 3, true);
            }
            continue;
        }
        // Enter and Backspace are handled above, so they work whatever the range. With max_length
        // 3, length stops at 3 and the terminator goes into buffer[3].
        if (key < min_char || key > max_char || length >= max_length) continue;
        buffer[length++] = static_cast<char>(key);
        char echo = static_cast<char>(key);
        door_display(&echo, 1, true);
    }
    buffer[length] = 0;
    door_display("\n\r", 2, true);
}

void door_clear_keys()
{
    if (!kit_session.active) return;
    kit_run_checks(false);
    kit_discard_input();
}

void door_yield()
{
    // kit_wait takes a moment on the monotonic clock, not a duration.
    kit_wait(WaitFor::key, kit_system.monotonic_ms() + yield_ms);
}

void door_pause(int milliseconds)
{
    kit_wait(WaitFor::time, kit_system.monotonic_ms() + milliseconds);
}
