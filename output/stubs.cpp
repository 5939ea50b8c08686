// Placeholder definitions until the protocol download lands; its owner deletes this file.
#include "output/download.h"
void download_capture_file(int32_t) {}
void show_protocol_menu() {}
int16_t estimate_transfer_minutes(int32_t, uint32_t) { return 0; }
