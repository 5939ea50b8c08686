// The activity log's lines, composed from a broken-down local time (the
// operations themselves are door_log_open and door_log_write in kit.h).
// Texts use LF; the log stores each LF as CR LF.
#pragma once

#include <ctime>
#include <string>

// "\n----------  Tue 22 Dec 126, <kit>\n": weekday, day, month and the year
// counted from 1900, as the DOS kit wrote it.
std::string log_header(const struct tm& now);

// "> 17:08:02  text\n", or ">  9:08:02  text\n" before ten o'clock: the hour
// takes two columns and never shows a leading zero.
std::string log_event(const struct tm& now, const char* text);
