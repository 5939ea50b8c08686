// The sysop's command shell (Alt-J on the console): $SHELL, or /bin/sh when
// it is not set, on the console's terminal, while the caller is asked to
// wait.
#pragma once

// Runs one shell: "Invoking operating system shell" logged, the caller told
// to wait, the shell run on the alternate screen and waited for, the screen
// back, keys the caller typed meanwhile thrown away, "Returning from
// operating system shell" logged. The caller of it then runs
// after_shell_hook. Its terminal is the console's (the line in local mode).
void sysop_shell(int terminal);
