// The capture run: the sink opened for the run's output mode, the read
// notice, the selected reports, the sink closed.
#pragma once

#include <cstdint>

#include "gamedata/load.h"
#include "output/capture_sink.h"

// On/off toggles of the six reports (0 = off).
struct ReportSelection {
    int16_t game_status;
    int16_t fighter_scan;
    int16_t mine_scan;
    int16_t avoided_sectors;
    int16_t warp_report;
    int16_t port_report;
};

// One whole run through sink, with the settings the door hands it, over the
// loaded universe of the reports in selection for the output mode ('C', 'D'
// or 'S'). Ends at once, with nothing written, when the sink cannot be
// opened.
void run_capture(CaptureSink& sink, char mode, const CaptureSettings& settings, const GameData& data,
                 const ReportSelection& selection);

// The reports that selection asks for, in the game's order, through the open
// sink: status, fighter scan, mine scan, then the computer section, whose
// opening and closing lines are written whatever the toggles say.
void write_capture_text(CaptureSink& sink, const GameData& data,
                        const ReportSelection& selection);
