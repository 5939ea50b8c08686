#include "reports/capture_run.h"

#include "common/program.h"
#include "output/capture_sink.h"
#include "output/read_notice.h"
#include "reports/reports.h"

void write_capture_text()
{
    const ReportSelection& selection = report_selection;
    if (selection.game_status) write_status_report();
    if (selection.fighter_scan) write_fighter_scan();
    if (selection.mine_scan) write_mine_scan();
    write_computer_section();
}

void run_capture()
{
    if (open_capture_sink() != 0) return;
    // Written before the first line, so that a stopped or abandoned capture
    // still leaves the notice.
    write_read_notice();
    write_capture_text();
    close_capture_sink();
}
