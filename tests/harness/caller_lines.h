// The ways a BBS on Linux hands a caller to a door, set up for the kit
// driver (or the door) in a node directory: the drop file the BBS writes and
// the line it passes.
#pragma once

#include <ostream>
#include <string>

#include "harness/harness.h"

enum class CallerLine {
    pty,          // Synchronet / ENiGMA stdio door: DOOR.SYS (38400), caller on a pty
    pipes,        // Mystic redirecting stdin/stdout: DOOR.SYS (38400) on pipes
    socket_pair,  // Synchronet socket door: DOOR32.SYS type 2, handle 5, decoded already
    tcp,          // Maximus and others: DOOR32.SYS type 2, handle 5, the raw telnet socket
    serial,       // a serial line: DOOR32.SYS type 1, handle 5, a terminal (here a pty)
    local,        // the sysop in a terminal: the option "local", no drop file
};

const char* caller_line_name(CallerLine line);
inline void PrintTo(CallerLine line, std::ostream* out) { *out << caller_line_name(line); }
bool caller_line_is_socket(CallerLine line);

// Writes the drop file into node and sets options.line (and line_fd); for
// local, puts "-local <local_caller_name>" in front of options.args.
bool prepare_caller_line(CallerLine line, const NodeDir& node, LaunchOptions* options);

constexpr const char* local_caller_name = "Sysop Local";

// Every caller line, for parameterised tests.
extern const CallerLine all_caller_lines[6];
