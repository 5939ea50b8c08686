// Raw mode for a terminal line: every byte as typed, nothing echoed, no
// signals from the keyboard, output passed as written (the door writes its
// own CR LF).
#include <cerrno>
#include <unistd.h>

#include "kit/line/line.h"
#include "kit/sys/signals.h"

// TCSADRAIN waits for the output to drain. A resize cuts that wait short
// before the modes are set, so it goes on; the write alarm and a signal that
// ends the door still end it, as they end a write to a stuck line.
static int set_modes(int fd, const struct termios* modes)
{
    int result;
    while ((result = tcsetattr(fd, TCSADRAIN, modes)) != 0 && errno == EINTR && !alarm_signalled &&
           !line_signal_ends_door()) {
    }
    return result;
}

void line_make_raw(Line* line)
{
    if (line->kind != LineKind::tty) return;
    if (!line->modes_saved) {
        if (tcgetattr(line->input_fd, &line->saved_modes) != 0) return;
        line->modes_saved = true;
    }
    struct termios modes = line->saved_modes;
    modes.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_cflag |= CS8;
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    if (set_modes(line->input_fd, &modes) == 0) line->raw = true;
}

void line_restore_modes(Line* line)
{
    if (!line->modes_saved || !line->raw) return;
    set_modes(line->input_fd, &line->saved_modes);
    line->raw = false;
}
