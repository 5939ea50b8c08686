// Raw mode for a terminal line: every byte as typed, nothing echoed, no
// signals from the keyboard, output passed as written (the door writes its
// own CR LF).
#include <unistd.h>

#include "kit/line.h"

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
    if (tcsetattr(line->input_fd, TCSADRAIN, &modes) == 0) line->raw = true;
}

void line_restore_modes(Line* line)
{
    if (!line->modes_saved || !line->raw) return;
    tcsetattr(line->input_fd, TCSADRAIN, &line->saved_modes);
    line->raw = false;
}
