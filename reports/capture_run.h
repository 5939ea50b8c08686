// The capture run: the sink opened for the run's output mode, the read
// notice, the selected reports, the sink closed.
#pragma once

// One whole run for the output mode in menu_selection. Ends at once, with
// nothing written, when the sink cannot be opened.
void run_capture();

// The reports that report_selection asks for, in the game's order, through
// the open sink: status, fighter scan, mine scan, then the computer section,
// whose opening and closing lines are written whatever the toggles say.
void write_capture_text();
