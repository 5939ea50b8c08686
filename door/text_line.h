// Reading the door's own text files (VELDRO.CFG, VELDRO.hlp) as DOS text
// mode does: a CR LF pair reads as one LF, so files written on DOS and on
// Linux read the same.
#pragma once

#include <cstdio>

// fgets() in text mode: reads at most size - 1 characters, stopping after an
// LF; a longer line is cut there and its remainder comes with the next call.
// Returns buffer, or nullptr when nothing was read (end of file or a read
// error; ferror() tells which).
char* read_text_line(char* buffer, int size, FILE* file);
