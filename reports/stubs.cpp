// Placeholder definitions until the reports module lands; its owner deletes this file.
#include "reports/capture_run.h"
#include "reports/number_format.h"
#include "reports/reports.h"
void run_capture() {}
void format_thousands(int32_t, char* text) { text[0] = 0; }
void format_thousands_real(double, char* text) { text[0] = 0; }
void write_status_report() {}
void write_fighter_scan() {}
void write_mine_scan() {}
void write_computer_section() {}
