// The report writers: the game's status screen, the deployed fighter and mine
// scans and the computer section. Each composes its text straight into the
// capture sink's block.
#pragma once

#include "common/program.h"
#include "output/capture_sink.h"

void write_status_report(CaptureSink& sink);
void write_fighter_scan(CaptureSink& sink);
void write_mine_scan(CaptureSink& sink);
void write_computer_section(CaptureSink& sink, const ReportSelection& selection);
