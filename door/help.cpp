#include "door/help.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/door_state.h"
#include "door/text_line.h"
#include "kit/kit.h"
#include "kit/sys/files.h"
#include "output/menu_line.h"

// The failure of the help file: the first line to the log and the caller,
// the system's reason to the log only.
static void report_help_file_error(const char* what, int error)
{
    snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Unable to %s file %s", what, help_path);
    door_log_write(line_buffer);
    door_printf("%s.\r\n", line_buffer);
    const char* reason = strerror(error);
    door_log_detail(reason, strlen(reason));
}

int view_help_file()
{
    door_set_colour(7);
    door_printf("\r\n\n");
    FILE* file = file_open_any_case(help_path, "rb");
    // A directory or an unreadable file opens here but fails on its first
    // read; it counts as a file that cannot be opened, as it would on DOS.
    int first = file ? getc(file) : EOF;
    if (!file || ferror(file)) {
        report_help_file_error("open", errno);
        if (file) fclose(file);
        return 1;
    }
    ungetc(first, file);
    set_redraw_hooks(set_redraw_pending);
    redraw_pending = false;
    door_clear_screen();

    int16_t line_count = 1;
    bool continuous = !page_pausing;
    long page_start = 0;
    // One line of text and its LF; a longer line comes in pieces.
    char line[128];
    for (;;) {
        // A chat or shell overwrote the screen: the page again, below a
        // blank line.
        if (!continuous && redraw_pending) {
            door_set_colour(7);
            door_printf("\r\n\n");
            line_count = 1;
            fseek(file, page_start, SEEK_SET);
            redraw_pending = false;
        }
        if (!read_text_line(line, sizeof line, file)) {
            int error = errno;
            bool failed = ferror(file) != 0;
            fclose(file);
            if (failed) report_help_file_error("read", error);
            return 1;
        }
        door_printf("%s\r", line);
        ++line_count;
        // The screen length may shrink under a page (the sysop's terminal
        // resized): the prompt then comes at once, not never. A length of 0
        // or 1 still never prompts.
        if (continuous || line_count < screen_lines || screen_lines <= 1) continue;

        door_set_colour(14);
        door_printf("More? [Y/n/c] ");
        door_set_colour(7);
        for (;;) {
            char key = static_cast<char>(toupper(static_cast<unsigned char>(door_get_key(false))));
            if (redraw_pending) {
                door_printf("\r\n");
                break;
            }
            if (key == 'Y' || key == '\r') {
                line_count = 1;
                page_start = ftell(file);
                door_printf("\r\n");
                break;
            }
            if (key == 'N') {
                fclose(file);
                return 0;
            }
            if (key == 'C') {
                continuous = true;
                door_printf("\r\n");
                break;
            }
            door_yield();
        }
    }
}
