// The report writers: the game's status screen, the deployed fighter and mine
// scans and the computer section, each over the loaded universe. Each
// composes its text in line_buffer and hands it to the capture sink.
#pragma once

#include "gamedata/load.h"
#include "reports/capture_run.h"

void write_status_report(const GameData& data);
void write_fighter_scan(const GameData& data);
void write_mine_scan(const GameData& data);
void write_computer_section(const GameData& data, const ReportSelection& selection);
