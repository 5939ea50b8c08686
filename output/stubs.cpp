// Placeholder definitions until the capture-output module lands; its owner deletes this file.
#include "output/capture_sink.h"
#include "output/download.h"
#include "output/read_notice.h"
CaptureSink capture_sink;
bool notice_written;
int open_capture_sink() { return -1; }
void write_capture_line() {}
void close_capture_sink() {}
void remove_download_file() {}
void write_read_notice() {}
void download_capture_file(int32_t) {}
void show_protocol_menu() {}
int16_t estimate_transfer_minutes(int32_t, uint32_t) { return 0; }
