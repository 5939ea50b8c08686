// The activity log's lines, composed from a broken-down local time (the
// operations themselves are door_log_open and door_log_write in kit.h).
// Texts use LF; the log stores each LF as CR LF.
#pragma once

#include <ctime>
#include <string>

#include "kit/line/line.h"

// "\n----------  Tue 22 Dec 126, <kit>\n": weekday, day, month and the year
// counted from 1900, as the DOS kit wrote it.
std::string log_header(const struct tm& now);

// "> 17:08:02  text\n", or ">  9:08:02  text\n" before ten o'clock: the hour
// takes two columns and never shows a leading zero.
std::string log_event(const struct tm& now, const char* text);

// A line for the sysop alone (an attach point that cannot be offered, a
// console that is gone): once the caller's line is up it goes to the log,
// held until the log is opened; standard error only when the log cannot
// take it, and never when standard error is the caller's line. Before the
// session it goes to standard error.
void kit_sysop_line(const char* text);

// The caller's line while a session runs, nullptr before one (the session
// sets it as it starts): standard error is never written when it is that
// line, and the sysop's lines wait for the log meanwhile.
extern const Line* (*kit_log_caller_line)();

// The door ends without having opened the log: the sysop's lines held for
// it go to standard error (unless that is the caller's line).
void kit_sysop_lines_unlogged();
