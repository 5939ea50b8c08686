// Caller lines as BBSes hand them over. See caller_lines.h.
#include "harness/caller_lines.h"

// Prepares a node directory and launch options so that a program meets one given kind of caller
// line. prepare_caller_line picks the LaunchLine, sets the descriptor number where a handle is
// passed, and writes the matching drop file; it has to run before the program is started with the
// same options. The names are for test output.
const CallerLine all_caller_lines[6] = {CallerLine::pty, CallerLine::pipes,  CallerLine::socket_pair,
                                        CallerLine::tcp, CallerLine::serial, CallerLine::local};

const char* caller_line_name(CallerLine line)
{
    switch (line) {
    case CallerLine::pty: return "pty";
    case CallerLine::pipes: return "pipes";
    case CallerLine::socket_pair: return "socket_pair";
    case CallerLine::tcp: return "tcp";
    case CallerLine::serial: return "serial";
    case CallerLine::local: return "local";
    }
    return "?";
}

bool caller_line_is_socket(CallerLine line) { return line == CallerLine::socket_pair || line == CallerLine::tcp; }

bool prepare_caller_line(CallerLine line, const NodeDir& node, LaunchOptions* options)
{
    switch (line) {
    case CallerLine::pty:
    case CallerLine::pipes:
        options->line = line == CallerLine::pty ? LaunchLine::pty : LaunchLine::pipes;
        return node.copy_fixture("dropfiles/mystic-DOOR.SYS", "DOOR.SYS");
    case CallerLine::socket_pair:
    case CallerLine::tcp: {
        options->line = line == CallerLine::tcp ? LaunchLine::tcp : LaunchLine::socket_pair;
        options->line_fd = 5;
        std::string door32 = read_file(fixture_path("dropfiles/talisman-door32.sys"));
        return node.write("door32.sys", with_line(door32, 2, "5"));
    }
    case CallerLine::serial: {
        options->line = LaunchLine::tty_handle;
        options->line_fd = 5;
        std::string door32 = read_file(fixture_path("dropfiles/talisman-door32.sys"));
        return node.write("door32.sys", with_line(with_line(door32, 1, "1"), 2, "5"));
    }
    case CallerLine::local:
        options->line = LaunchLine::pty;
        options->args.insert(options->args.begin(), {"-local", local_caller_name});
        return true;
    }
    return false;
}
