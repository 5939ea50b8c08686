/*
 * Splits a capture into an outer function that opens and closes the sink and an inner one that
 * only sends report text through a sink its caller has already opened.
 */
#include "reports/capture_run.h"

#include "output/capture_sink.h"
#include "output/read_notice.h"
#include "reports/reports.h"

void write_capture_text(CaptureSink& sink, const GameData& data,
                        const ReportSelection& selection)
{
    if (selection.game_status) write_status_report(sink, data);
    if (selection.fighter_scan) write_fighter_scan(sink, data);
    if (selection.mine_scan) write_mine_scan(sink, data);
    // Called without a test, since the other three toggles are passed on through selection; with
    // all six at 0, this section's opening and closing lines still come out.
    write_computer_section(sink, data, selection);
}

void run_capture(CaptureSink& sink, char mode, const CaptureSettings& settings, const GameData& data,
                 const ReportSelection& selection)
{
    // Any nonzero result counts as a failed open, so the closing call is skipped as well.
    if (open_capture_sink(sink, mode, settings) != 0) return;
    // Written before the first line, so that a stopped or abandoned capture
    // still leaves the notice.
    write_read_notice(settings.data_dir, data.player_number, data.load_time, settings.notice_written);
    write_capture_text(sink, data, selection);
    close_capture_sink(sink);
}
