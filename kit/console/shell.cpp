#include "kit/console/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kit/session/operations.h"
#include "kit/session/session.h"
#include "kit/sys/children.h"

static void report_failure(const char* shell, int error)
{
    std::string text = std::string("Unable to run the shell ") + shell + ": " + strerror(error);
    door_log_write(text.c_str());
}

void sysop_shell(int terminal)
{
    door_log_write("Invoking operating system shell");
    door_printf("\r\n\r\nThe sysop has gone to the operating system shell; please wait ...\r\n");
    const char* shell = getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    char found[4096];
    if (door_find_program(shell, found, sizeof found) != 0) {
        report_failure(shell, ENOENT);
        door_log_write("Returning from operating system shell");
        return;
    }

    // In local mode the shell gets the line, which is the sysop's terminal;
    // otherwise the sysop's terminal, in a session of its own.
    Line& line = kit_session.line;
    bool local = kit_session.console == ConsoleKind::line;
    ChildIo io = local ? ChildIo{line.input_fd, line.output_fd, line.output_fd, false}
                       : ChildIo{terminal, terminal, terminal, true};
    kit_child_of_call(&io);
    bool was_raw = line.raw;
    kit_session.console_hooks->child_screen_begin(true);
    if (local) line_restore_modes(&line);
    // Ctrl-C in the shell is the shell's, not a reason to end the door.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &previous);

    char* argv[] = {found, nullptr};
    int result = spawn_run_and_wait(found, argv, &io);
    int error = errno;

    sigaction(SIGINT, &previous, nullptr);
    if (local && was_raw) line_make_raw(&line);
    kit_session.console_hooks->child_screen_end();
    kit_session.colour = -1;  // the shell may have left any colour
    if (result == -1) report_failure(found, error);
    kit_discard_input();
    door_log_write("Returning from operating system shell");
}
