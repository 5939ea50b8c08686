// The capture run: the sink opened for the run's output mode, the read
// notice, the selected reports, the sink closed.
#pragma once

#include "common/program.h"
#include "output/capture_sink.h"

// One whole run of the reports in selection for the output mode ('C', 'D'
// or 'S'). Ends at once, with nothing written, when the sink cannot be
// opened.
void run_capture(char mode, const ReportSelection& selection);

// The reports that selection asks for, in the game's order, through the open
// sink: status, fighter scan, mine scan, then the computer section, whose
// opening and closing lines are written whatever the toggles say.
void write_capture_text(CaptureSink& sink, const ReportSelection& selection);
