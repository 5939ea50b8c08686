// Fuzz target for the drop-file readers: byte 0 picks the reader (mod 7:
// DOOR32.SYS, DORINFOn.DEF, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS,
// or 6 for an EXITINFO.BBS record), the rest is the file.
//
// Beyond the sanitizers it checks that the fields stay in their ranges and
// that baud_rate 0, the local console (which lets the caller write files on
// the BBS machine), comes only from a file that says local.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kit/session/dropfile.h"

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
    check_text(info.other_name, sizeof info.other_name);
    check_text(info.system_name, sizeof info.system_name);
    if (info.seconds_left < -1 || info.seconds_left > 86400) abort();
    if (info.screen_lines < 0 || info.node_number < 0) abort();
}

struct Text {
    const char* text;
    size_t length;
};

// Line number (from 1) of the file: up to LF, without one CR before it.
Text line(const char* bytes, size_t length, size_t number)
{
    size_t start = 0;
    for (size_t n = 1; start < length; ++n) {
        const char* newline = static_cast<const char*>(memchr(bytes + start, '\n', length - start));
        size_t end = newline ? static_cast<size_t>(newline - bytes) : length;
        size_t line_end = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
        if (n == number) return {bytes + start, line_end - start};
        start = end + 1;
    }
    return {"", 0};
}

// Whether the text's leading number is 0; *rest is what follows its digits.
bool leading_zero(Text text, Text* rest = nullptr)
{
    size_t i = 0;
    while (i < text.length && (text.text[i] == ' ' || text.text[i] == '\t')) ++i;
    size_t digits = i;
    while (i < text.length && text.text[i] == '0') ++i;
    if (i == digits || (i < text.length && text.text[i] >= '1' && text.text[i] <= '9')) return false;
    if (rest) *rest = {text.text + i, text.length - i};
    return true;
}

// "COM0", "COM0:" and blanks after it.
bool com0_alone(Text text)
{
    if (text.length < 3 || strncasecmp(text.text, "COM", 3) != 0) return false;
    Text rest;
    if (!leading_zero({text.text + 3, text.length - 3}, &rest)) return false;
    size_t i = rest.length > 0 && rest.text[0] == ':' ? 1 : 0;
    for (; i < rest.length; ++i)
        if (rest.text[i] != ' ' && rest.text[i] != '\t') return false;
    return true;
}

bool says_local(DropKind kind, const char* bytes, size_t length)
{
    auto at = [&](size_t number) { return line(bytes, length, number); };
    switch (kind) {
    case DropKind::door32_sys: return leading_zero(at(1)) && leading_zero(at(3));
    case DropKind::dorinfo_def: return com0_alone(at(4)) || leading_zero(at(5));
    case DropKind::door_sys: return com0_alone(at(1)) || leading_zero(at(2));
    case DropKind::chain_txt:
        return (at(20).length >= 2 && strncasecmp(at(20).text, "KB", 2) == 0) || leading_zero(at(15)) ||
               leading_zero(at(20));
    case DropKind::sfdoors_dat: return leading_zero(at(5));
    case DropKind::callinfo_bbs: {
        Text code = at(2);
        size_t i = 0;
        while (i < code.length && (code.text[i] == ' ' || code.text[i] == '\t')) ++i;
        while (i < code.length && code.text[i] == '0') ++i;
        return i < code.length && code.text[i] == '5' && (i + 1 == code.length || code.text[i + 1] < '0' ||
                                                          code.text[i + 1] > '9');
    }
    }
    return false;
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
        if (info.baud_rate == 0 && !says_local(info.kind, bytes, length)) abort();
    } else if (result == -1) {
        check_text(error, sizeof error);
        if (error[0] == 0) abort();
    } else {
        abort();
    }
    return 0;
}
