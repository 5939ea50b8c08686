// The report writers: the game's status screen, the deployed fighter and mine
// scans and the computer section, each over the loaded universe. Each
// composes its text straight into the capture sink's block.
#pragma once

#include "gamedata/load.h"
#include "output/capture_sink.h"
#include "reports/capture_run.h"

void write_status_report(CaptureSink& sink, const GameData& data);
void write_fighter_scan(CaptureSink& sink, const GameData& data);
void write_mine_scan(CaptureSink& sink, const GameData& data);
void write_computer_section(CaptureSink& sink, const GameData& data, const ReportSelection& selection);
