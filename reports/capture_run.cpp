#include "reports/capture_run.h"

#include "output/capture_sink.h"
#include "output/read_notice.h"
#include "reports/reports.h"

void write_capture_text(const GameData& data, const ReportSelection& selection)
{
    if (selection.game_status) write_status_report(data);
    if (selection.fighter_scan) write_fighter_scan(data);
    if (selection.mine_scan) write_mine_scan(data);
    write_computer_section(data, selection);
}

void run_capture(const GameData& data, const ReportSelection& selection)
{
    if (open_capture_sink() != 0) return;
    // Written before the first line, so that a stopped or abandoned capture
    // still leaves the notice.
    write_read_notice(data.player_number, data.load_time);
    write_capture_text(data, selection);
    close_capture_sink();
}
