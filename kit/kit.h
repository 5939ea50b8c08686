// The door kit: the door's only binding to the operating system for the
// caller's line, the local console, the clock, the activity log and child
// programs.
//
// Principles of operation
// - door_init() reads the BBS's drop file (unless skip_drop_file): the one
//   drop_file_path names, else the first found in the current directory. It
//   picks the caller's line (an inherited socket or tty named by DOOR32.SYS,
//   else standard input and output) and fills the caller settings below.
// - Every operation that writes or waits also runs the kit's checks: carrier,
//   the caller's time limit, inactivity, signals and (with a console) the
//   sysop's keys. Any of them may end the door through door_exit(), which
//   calls before_exit_hook first; the operations therefore never report a
//   lost caller to the door.
// - The local console (kit/console/console.h) is the caller's own terminal in local
//   mode, else a terminal that VELDRO_CONSOLE names, else none. It shows the
//   caller's screen above a status line and takes the sysop keys; a chat or
//   shell they start runs inside the operation under way and ends with
//   after_chat_hook or after_shell_hook. For a caller on a line, sysops'
//   consoles may also attach and detach at any time (kit/console/console_attach.h).
// - Output is buffered and flushed before every wait. Waiting blocks in
//   poll() until input or the next deadline; nothing spins. A caller who
//   stops reading holds only the output: while the line takes nothing, the
//   flush waits as the other waits do, the checks and the consoles served.
// - Text is CP437 with CR LF line ends as the door writes them.
#pragma once

#include "kit/session/operations.h"

// Reads the drop file and opens the caller's line. On failure it writes a
// message naming the file and line to standard error and ends the program
// with errorlevel 0, without calling before_exit_hook.
void door_init();
