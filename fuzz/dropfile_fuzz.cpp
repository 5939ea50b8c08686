// Fuzz target for the drop-file readers: byte 0 picks the reader (mod 7:
// DOOR32.SYS, DORINFOn.DEF, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS,
// or 6 for an EXITINFO.BBS record), the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/dropfile.h"

namespace {

void check_text(const char* text, size_t size)
{
    if (strnlen(text, size) == size) abort();
}

// What every reader promises about the fields it fills.
void check_info(const DropInfo& info)
{
    check_text(info.file_name, sizeof info.file_name);
    check_text(info.caller_name, sizeof info.caller_name);
    check_text(info.system_name, sizeof info.system_name);
    if (info.seconds_left < -1 || info.seconds_left > 86400) abort();
    if (info.screen_lines < 0 || info.node_number < 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    int reader = data[0] % 7;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    DropInfo info;
    if (reader == 6) {
        memset(&info, 0, sizeof info);
        apply_exitinfo(data + 1, length, &info);
        if (info.screen_lines < 0) abort();
        return 0;
    }
    // A small buffer shows a message that does not fit being cut, not
    // overrun.
    char error[24];
    memset(error, 'x', sizeof error);
    int result = parse_drop_file(static_cast<DropKind>(reader), "DROP.FILE", bytes, length, &info, error, sizeof error);
    if (result == 0) {
        check_info(info);
    } else if (result == -1) {
        check_text(error, sizeof error);
        if (error[0] == 0) abort();
    } else {
        abort();
    }
    return 0;
}
