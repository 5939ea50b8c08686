// The report writers: the game's status screen, the deployed fighter and mine
// scans and the computer section. Each composes its text in line_buffer and
// hands it to the capture sink.
#pragma once

void write_status_report();
void write_fighter_scan();
void write_mine_scan();
void write_computer_section();
