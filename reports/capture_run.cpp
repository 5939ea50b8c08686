#include "reports/capture_run.h"

#include "common/program.h"
#include "output/capture_sink.h"
#include "output/read_notice.h"
#include "reports/reports.h"

void run_capture()
{
    if (open_capture_sink() != 0) return;
    write_read_notice();
    const ReportSelection& selection = report_selection;
    if (selection.game_status) write_status_report();
    if (selection.fighter_scan) write_fighter_scan();
    if (selection.mine_scan) write_mine_scan();
    write_computer_section();
    close_capture_sink();
}
