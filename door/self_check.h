// The self-check of an installation (veldro --check): what a call would need,
// looked at before a caller finds out, without a drop file or a caller.
//
// One line on standard output for each thing looked at, "ok" or "FAIL" in
// front: VELDRO.CFG and its three lines as read (a line not used as written
// fails), the game directory, each of the six game files (readable, and
// whether it holds every record the load reads), the log, TWSMF.DAT and the download file's directory
// (writable), the protocol driver of line 2 (found as a download finds it,
// and run), lrzsz's sx, sb and sz where veldro-dsz runs them, and the help
// file. Nothing is created or changed.
#pragma once

#include "door/door_state.h"

// Runs every check with the settings start-up has made (program_dir,
// help_path, door_config after the command line, data_dir resolved);
// configured is door_config as VELDRO.CFG left it, before the command line;
// named_by_option tells that -tw named the game directory.
// Returns the number of checks that failed (0: the door would run).
int run_self_check(const char* config_path, const DoorConfig& configured, bool named_by_option);
