#include "kit/session/dropfile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "kit/sys/files.h"

namespace {

// No format uses a line after 52; later lines are counted but not kept.
constexpr size_t kept_lines = 64;

// A drop file is a few hundred bytes; anything this large is something else.
constexpr size_t largest_drop_file = 1 << 20;

// The basic EXITINFO.BBS record is 452 bytes or more; RemoteAccess 2.x
// writes 2363, and nothing past that is read.
constexpr size_t smallest_exitinfo = 452;
constexpr size_t ra2_exitinfo = 2363;

// Nominal rate for a caller on the line whose BBS wrote no rate: baud 0 would
// mean the local console, which the BBS did not say.
constexpr uint32_t nominal_baud = 38400;

constexpr int64_t one_day = 86400;

struct Line {
    const char* text;
    size_t length;
};

// One drop file being read: its lines and where a failure is reported.
struct Reader {
    const char* file_name;
    Line lines[kept_lines];
    size_t line_count;  // every line in the file, also those not kept
    char* error;
    size_t error_size;
};

// Lines end at LF; one CR before it (or at the very end) goes with the line
// end, so CR LF, LF alone, a mix and a missing final line end all read alike.
void split_lines(const char* bytes, size_t length, Reader* reader)
{
    reader->line_count = 0;
    size_t start = 0;
    while (start < length) {
        const char* newline = static_cast<const char*>(memchr(bytes + start, '\n', length - start));
        size_t end = newline ? static_cast<size_t>(newline - bytes) : length;
        size_t next = newline ? end + 1 : length;
        if (end > start && bytes[end - 1] == '\r') --end;
        if (reader->line_count < kept_lines) reader->lines[reader->line_count] = {bytes + start, end - start};
        ++reader->line_count;
        start = next;
    }
}

bool has_line(const Reader& reader, size_t number) { return number >= 1 && number <= reader.line_count; }

const Line& line_at(const Reader& reader, size_t number) { return reader.lines[number - 1]; }

int require_lines(Reader* reader, size_t count)
{
    if (reader->line_count >= count) return 0;
    if (reader->line_count == 0)
        snprintf(reader->error, reader->error_size, "%s line 1: missing (the file is empty)", reader->file_name);
    else
        snprintf(reader->error, reader->error_size, "%s line %zu: missing (the file has %zu line%s)",
                 reader->file_name, reader->line_count + 1, reader->line_count, reader->line_count == 1 ? "" : "s");
    return -1;
}

// The line as it can be shown in a message: control bytes as '?', a long
// line cut, so that a hostile file cannot flood or drive the terminal.
void quote_line(const Line& line, char* out, size_t out_size)
{
    constexpr size_t shown = 40;
    size_t count = line.length < shown ? line.length : shown;
    if (count + 4 > out_size) count = out_size - 4;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(line.text[i]);
        out[at++] = c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    if (count < line.length) {
        memcpy(out + at, "...", 3);
        at += 3;
    }
    out[at] = 0;
}

int fail_at(Reader* reader, size_t number, const char* expected)
{
    char found[48];
    quote_line(line_at(*reader, number), found, sizeof found);
    snprintf(reader->error, reader->error_size, "%s line %zu: expected %s, found \"%s\"", reader->file_name, number,
             expected, found);
    return -1;
}

bool is_blank(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t') return false;
    return true;
}

// The leading integer of text: blanks, an optional sign (only where
// negative makes sense), digits; what follows ("BAUD,N,8,1", ".58") is
// ignored. Saturates far beyond any value a drop file holds.
bool leading_integer(const char* text, size_t length, bool allow_sign, int64_t* value)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (allow_sign && i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= length || text[i] < '0' || text[i] > '9') return false;
    int64_t result = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        if (result < 1000000000000) result = result * 10 + (text[i] - '0');
    *value = negative ? -result : result;
    return true;
}

int number_at(Reader* reader, size_t number, const char* expected, bool allow_sign, int64_t* value)
{
    const Line& line = line_at(*reader, number);
    if (!leading_integer(line.text, line.length, allow_sign, value)) return fail_at(reader, number, expected);
    return 0;
}

// Drop files count ports from 1 (COM1); the kit counts from 0. Port 0 is
// the local console's and stays 0.
uint8_t port_index(int64_t number) { return static_cast<uint8_t>(number <= 1 ? 0 : number - 1 > 255 ? 255 : number - 1); }

// "COMn", "COMn:" or, where the format allows it, a bare n; *is_local (when
// asked) whether the port is COM0 with nothing after it. A port name may carry more after the
// colon ("COM0:STDIO" is a caller on standard input and output).
int com_port_at(Reader* reader, size_t number, bool bare_number, uint8_t* port, bool* is_local)
{
    const Line& line = line_at(*reader, number);
    const char* text = line.text;
    size_t length = line.length;
    if (length >= 3 && strncasecmp(text, "COM", 3) == 0) {
        text += 3;
        length -= 3;
    } else if (!bare_number) {
        return fail_at(reader, number, "a COM port (COMn)");
    }
    int64_t value;
    if (!leading_integer(text, length, false, &value))
        return fail_at(reader, number, bare_number ? "a COM port (COMn or n)" : "a COM port (COMn)");
    size_t rest = 0;
    while (rest < length && (text[rest] == ' ' || text[rest] == '\t')) ++rest;
    while (rest < length && text[rest] >= '0' && text[rest] <= '9') ++rest;
    if (rest < length && text[rest] == ':') ++rest;
    if (is_local) *is_local = value == 0 && is_blank(text + rest, length - rest);
    *port = port_index(value);
    return 0;
}

// Names from the drop file are shown to the caller and written to the log:
// a control byte in one (an ESC starting a terminal sequence, a CR) would
// drive the caller's terminal or break the log line, so it becomes '?'.
void copy_text(char* out, size_t out_size, const char* text, size_t length)
{
    size_t count = strnlen(text, length);
    if (count > out_size - 1) count = out_size - 1;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    out[count] = 0;
}

void copy_line(const Reader& reader, size_t number, char* out, size_t out_size)
{
    const Line& line = line_at(reader, number);
    copy_text(out, out_size, line.text, line.length);
}

// The caller's other name, from line number when the file has it: kept
// only when it is not blank and not the caller name itself.
void copy_other_name(const Reader& reader, size_t number, DropInfo* info)
{
    info->other_name[0] = 0;
    if (!has_line(reader, number)) return;
    const Line& line = line_at(reader, number);
    if (is_blank(line.text, line.length)) return;
    copy_line(reader, number, info->other_name, sizeof info->other_name);
    if (strcasecmp(info->other_name, info->caller_name) == 0) info->other_name[0] = 0;
}

// The first of two lines that is not blank (a BBS that chose no alias leaves
// the alias line empty); the other line is the caller's other name.
void copy_name(const Reader& reader, size_t preferred, size_t fallback, DropInfo* info)
{
    const Line& line = line_at(reader, preferred);
    bool preferred_blank = is_blank(line.text, line.length);
    copy_line(reader, preferred_blank ? fallback : preferred, info->caller_name, sizeof info->caller_name);
    if (!preferred_blank) copy_other_name(reader, fallback, info);
}

uint32_t baud_value(int64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

int16_t small_value(int64_t value) { return static_cast<int16_t>(value < 0 ? 0 : value > INT16_MAX ? INT16_MAX : value); }

int32_t seconds_left(int64_t seconds, int64_t minutes)
{
    int64_t left = minutes * 60 > seconds ? minutes * 60 : seconds;
    if (left > one_day) return -1;
    return static_cast<int32_t>(left < 0 ? 0 : left);
}

bool starts_with(const Line& line, const char* prefix)
{
    size_t length = strlen(prefix);
    return line.length >= length && strncasecmp(line.text, prefix, length) == 0;
}

int parse_door32(Reader* r, DropInfo* info)
{
    if (require_lines(r, 10) != 0) return -1;
    int64_t type, handle, baud, time_left, emulation, node = 0;
    if (number_at(r, 1, "a comm type (0, 1 or 2)", false, &type) != 0) return -1;
    if (type > 2) return fail_at(r, 1, "a comm type (0, 1 or 2)");
    if (number_at(r, 2, "a comm handle", true, &handle) != 0) return -1;
    if (number_at(r, 3, "a baud rate", false, &baud) != 0) return -1;
    // WWIV writes the time left in seconds on the line other boards give
    // minutes on; its version on line 4 tells its files apart.
    bool in_seconds = starts_with(line_at(*r, 4), "WWIV ");
    info->socket_decoded = starts_with(line_at(*r, 4), "Synchronet ");
    if (number_at(r, 9, in_seconds ? "a number of seconds" : "a number of minutes", true, &time_left) != 0)
        return -1;
    if (number_at(r, 10, "an emulation (0 to 4)", false, &emulation) != 0) return -1;
    if (has_line(*r, 11) && number_at(r, 11, "a node number", false, &node) != 0) return -1;
    info->comm_type = type == 0 ? CommType::local : type == 1 ? CommType::serial : CommType::telnet;
    info->comm_handle = static_cast<int>(handle < INT_MIN ? INT_MIN : handle > INT_MAX ? INT_MAX : handle);
    // Comm type 0 with a rate is a caller on standard input and output
    // (Synchronet's stdio doors); only type 0 with rate 0 is the console.
    info->baud_rate = baud != 0 ? baud_value(baud) : type == 0 ? 0 : nominal_baud;
    copy_name(*r, 7, 6, info);
    info->seconds_left = in_seconds ? seconds_left(time_left, 0) : seconds_left(0, time_left);
    info->caller_ansi = emulation != 0;
    info->node_number = small_value(node);
    return 0;
}

int parse_dorinfo(Reader* r, DropInfo* info)
{
    if (require_lines(r, 12) != 0) return -1;
    int64_t baud, graphics, minutes;
    bool com0;
    if (com_port_at(r, 4, false, &info->com_port, &com0) != 0) return -1;
    if (number_at(r, 5, "a baud rate (n BAUD,...)", false, &baud) != 0) return -1;
    if (number_at(r, 10, "a graphics mode number", false, &graphics) != 0) return -1;
    if (number_at(r, 12, "a number of minutes", true, &minutes) != 0) return -1;
    info->baud_rate = com0 ? 0 : baud_value(baud);
    copy_line(*r, 1, info->system_name, sizeof info->system_name);
    copy_line(*r, 7, info->caller_name, sizeof info->caller_name);
    const Line& last = line_at(*r, 8);
    size_t at = strlen(info->caller_name);
    if (!is_blank(last.text, last.length) && at + 1 < sizeof info->caller_name - 1) {
        info->caller_name[at++] = ' ';
        copy_text(info->caller_name + at, sizeof info->caller_name - at, last.text, last.length);
    }
    info->caller_ansi = graphics != 0;
    info->seconds_left = seconds_left(0, minutes);
    return 0;
}

int parse_door_sys(Reader* r, DropInfo* info)
{
    if (require_lines(r, 21) != 0) return -1;
    int64_t baud, node, seconds, minutes, page_length;
    bool com0;
    if (com_port_at(r, 1, false, &info->com_port, &com0) != 0) return -1;
    if (number_at(r, 2, "a baud rate", false, &baud) != 0) return -1;
    if (number_at(r, 4, "a node number", false, &node) != 0) return -1;
    if (number_at(r, 18, "a number of seconds", true, &seconds) != 0) return -1;
    if (number_at(r, 19, "a number of minutes", true, &minutes) != 0) return -1;
    if (number_at(r, 21, "a page length", false, &page_length) != 0) return -1;
    info->baud_rate = com0 ? 0 : baud_value(baud);
    copy_line(*r, 10, info->caller_name, sizeof info->caller_name);
    // The 52-line file has the alias on line 36 beside the full name.
    copy_other_name(*r, 36, info);
    info->seconds_left = seconds_left(seconds, minutes);
    // "GR" is ANSI and "RIP" includes it; "NG" and Synchronet's "7E" are not.
    const Line& graphics = line_at(*r, 20);
    info->caller_ansi = starts_with(graphics, "G") || starts_with(graphics, "RIP");
    info->screen_lines = small_value(page_length);
    info->node_number = small_value(node);
    return 0;
}

int parse_chain(Reader* r, DropInfo* info)
{
    if (require_lines(r, 22) != 0) return -1;
    int64_t lines, ansi, remote, seconds, baud = 0, port;
    if (number_at(r, 10, "a screen length", false, &lines) != 0) return -1;
    if (number_at(r, 14, "an ANSI flag (1 or 0)", false, &ansi) != 0) return -1;
    if (number_at(r, 15, "a remote flag (1 or 0)", false, &remote) != 0) return -1;
    if (number_at(r, 16, "a number of seconds", true, &seconds) != 0) return -1;
    // WWIV writes "KB" for the rate of a local logon.
    bool kb = starts_with(line_at(*r, 20), "KB");
    if (!kb && number_at(r, 20, "a baud rate or KB", false, &baud) != 0) return -1;
    if (number_at(r, 21, "a COM port number", false, &port) != 0) return -1;
    info->baud_rate = kb || remote == 0 ? 0 : baud_value(baud);
    info->com_port = port_index(port);
    copy_name(*r, 2, 3, info);
    info->screen_lines = small_value(lines);
    info->caller_ansi = ansi != 0;
    info->seconds_left = seconds_left(seconds, 0);
    copy_line(*r, 22, info->system_name, sizeof info->system_name);
    return 0;
}

int parse_sfdoors(Reader* r, DropInfo* info)
{
    if (require_lines(r, 10) != 0) return -1;
    int64_t baud, port, minutes, node = 0;
    if (number_at(r, 5, "a baud rate", false, &baud) != 0) return -1;
    if (number_at(r, 6, "a COM port number", false, &port) != 0) return -1;
    if (number_at(r, 7, "a number of minutes", true, &minutes) != 0) return -1;
    if (has_line(*r, 24) && number_at(r, 24, "a node number", false, &node) != 0) return -1;
    info->baud_rate = baud_value(baud);
    info->com_port = port_index(port);
    copy_line(*r, 2, info->caller_name, sizeof info->caller_name);
    info->seconds_left = seconds_left(0, minutes);
    info->caller_ansi = starts_with(line_at(*r, 10), "T");
    info->node_number = small_value(node);
    return 0;
}

int parse_callinfo(Reader* r, DropInfo* info)
{
    if (require_lines(r, 6) != 0) return -1;
    int64_t code, minutes, lines = 0, actual = 0, node = 0;
    if (number_at(r, 2, "a baud code (0 to 7)", false, &code) != 0) return -1;
    if (number_at(r, 5, "a number of minutes", true, &minutes) != 0) return -1;
    if (has_line(*r, 23) && number_at(r, 23, "a screen length", false, &lines) != 0) return -1;
    if (has_line(*r, 29) && com_port_at(r, 29, true, &info->com_port, nullptr) != 0) return -1;
    if (has_line(*r, 31) && number_at(r, 31, "a baud rate", false, &actual) != 0) return -1;
    if (has_line(*r, 35) && number_at(r, 35, "a node number", false, &node) != 0) return -1;
    // Wildcat's codes; Synchronet adds 6 and 7 ("other", the rate is on
    // line 31). Only code 5 is a local logon.
    static const uint32_t code_rates[] = {2400, 300, 1200, 9600, 19200, 0, 38400};
    if (code == 5)
        info->baud_rate = 0;
    else if (code >= 0 && code < 7)
        info->baud_rate = code_rates[code];
    else
        info->baud_rate = actual != 0 ? baud_value(actual) : nominal_baud;
    copy_line(*r, 1, info->caller_name, sizeof info->caller_name);
    info->seconds_left = seconds_left(0, minutes);
    info->caller_ansi = starts_with(line_at(*r, 6), "C");
    info->screen_lines = small_value(lines);
    info->node_number = small_value(node);
    return 0;
}

// Reads the whole of name, at most limit bytes (more is an error when
// too_large says so, else the rest is left unread). The buffer is the
// caller's to free.
int read_file(const char* name, size_t limit, bool too_large, char** bytes, size_t* length, char* error,
              size_t error_size)
{
    errno = 0;
    FILE* file = file_open_any_case(name, "rb");
    char* buffer = file ? static_cast<char*>(malloc(limit + 1)) : nullptr;
    size_t count = 0;
    int failure = 0;
    if (buffer) {
        while (count <= limit) {
            size_t got = fread(buffer + count, 1, limit + 1 - count, file);
            count += got;
            if (got == 0) break;
        }
        if (ferror(file)) failure = errno ? errno : EIO;
    } else {
        failure = errno ? errno : ENOMEM;
    }
    if (file) fclose(file);
    if (failure != 0) {
        free(buffer);
        snprintf(error, error_size, "Cannot read %s: %s", name, strerror(failure));
        return -1;
    }
    if (count > limit) {
        if (too_large) {
            free(buffer);
            snprintf(error, error_size, "Cannot read %s: larger than %zu bytes, not a drop file", name, limit);
            return -1;
        }
        count = limit;
    }
    *bytes = buffer;
    *length = count;
    return 0;
}

}  // namespace

int parse_drop_file(DropKind kind, const char* file_name, const char* bytes, size_t length, DropInfo* info,
                    char* error, size_t error_size)
{
    *info = {};
    info->kind = kind;
    snprintf(info->file_name, sizeof info->file_name, "%s", file_name);
    info->seconds_left = -1;
    info->page_pausing = true;
    info->screen_clearing = true;
    info->comm_type = CommType::none;
    info->comm_handle = -1;
    Reader reader;
    reader.file_name = file_name;
    reader.error = error;
    reader.error_size = error_size;
    split_lines(bytes, length, &reader);
    switch (kind) {
    case DropKind::door32_sys: return parse_door32(&reader, info);
    case DropKind::dorinfo_def: return parse_dorinfo(&reader, info);
    case DropKind::door_sys: return parse_door_sys(&reader, info);
    case DropKind::chain_txt: return parse_chain(&reader, info);
    case DropKind::sfdoors_dat: return parse_sfdoors(&reader, info);
    case DropKind::callinfo_bbs: return parse_callinfo(&reader, info);
    }
    snprintf(error, error_size, "%s: unknown drop-file kind", file_name);
    return -1;
}

void apply_exitinfo(const unsigned char* bytes, size_t length, DropInfo* info)
{
    if (length < smallest_exitinfo) return;
    // Every variant shorter than RemoteAccess 2.x keeps the basic record's
    // attribute byte and screen length; RA 2.x moved the user record.
    size_t attributes = length >= ra2_exitinfo ? 675 : 360;
    size_t screen = length >= ra2_exitinfo ? 723 : 389;
    info->screen_clearing = (bytes[attributes] & 2) != 0;
    info->page_pausing = (bytes[attributes] & 4) != 0;
    info->caller_ansi = (bytes[attributes] & 8) != 0;
    int16_t lines = static_cast<int16_t>(bytes[screen] | bytes[screen + 1] << 8);
    if (lines > 0) info->screen_lines = lines;
}

namespace {

struct Candidate {
    char name[16];
    DropKind kind;
};

// The drop files by their names, in the order they are looked for; the
// node's own DORINFOn.DEF (nodes 2 to 9) comes right after DOOR32.SYS.
const Candidate fixed_candidates[] = {
    {"DOOR32.SYS", DropKind::door32_sys},   {"DORINFO1.DEF", DropKind::dorinfo_def},
    {"DOOR.SYS", DropKind::door_sys},       {"CHAIN.TXT", DropKind::chain_txt},
    {"SFDOORS.DAT", DropKind::sfdoors_dat}, {"CALLINFO.BBS", DropKind::callinfo_bbs},
};
constexpr size_t fixed_count = sizeof fixed_candidates / sizeof fixed_candidates[0];

// Reads the drop file found (its kind known) and the EXITINFO.BBS in
// directory ("" for the current one, else ending in '/').
int read_found(const char* found, DropKind kind, const char* directory, DropInfo* info, char* error,
               size_t error_size)
{
    char* bytes;
    size_t length;
    if (read_file(found, largest_drop_file, true, &bytes, &length, error, error_size) != 0) return -1;
    int result = parse_drop_file(kind, found, bytes, length, info, error, error_size);
    free(bytes);
    if (result != 0) return -1;

    char wanted[4096];
    char exitinfo[4096];
    if (snprintf(wanted, sizeof wanted, "%sEXITINFO.BBS", directory) >= static_cast<int>(sizeof wanted)) return 0;
    if (file_find_any_case(wanted, exitinfo, sizeof exitinfo) != 0) return 0;
    if (read_file(exitinfo, ra2_exitinfo, false, &bytes, &length, error, error_size) != 0) return -1;
    apply_exitinfo(reinterpret_cast<const unsigned char*>(bytes), length, info);
    free(bytes);
    return 0;
}

}  // namespace

int read_drop_file(int node, DropInfo* info, char* error, size_t error_size)
{
    Candidate candidates[fixed_count + 1];
    size_t count = 0;
    candidates[count++] = fixed_candidates[0];
    if (node >= 2 && node <= 9) {
        candidates[count] = {"", DropKind::dorinfo_def};
        snprintf(candidates[count++].name, sizeof candidates[0].name, "DORINFO%d.DEF", node);
    }
    for (size_t i = 1; i < fixed_count; ++i) candidates[count++] = fixed_candidates[i];

    char found[64];
    const Candidate* chosen = nullptr;
    for (size_t i = 0; i < count && !chosen; ++i)
        if (file_find_any_case(candidates[i].name, found, sizeof found) == 0) chosen = &candidates[i];
    if (!chosen) {
        char names[160] = "";
        for (size_t i = 0; i < count; ++i)
            snprintf(names + strlen(names), sizeof names - strlen(names), "%s%s", i ? ", " : "", candidates[i].name);
        char directory[4096];
        if (!getcwd(directory, sizeof directory)) snprintf(directory, sizeof directory, "%s", ".");
        snprintf(error, error_size, "No drop file found in %s (looked for %s)", directory, names);
        return -1;
    }
    return read_found(found, chosen->kind, "", info, error, error_size);
}

int drop_kind_of_name(const char* path, DropKind* kind, int16_t* node)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    *node = 0;
    // DORINFOn.DEF: one digit or letter for the node.
    if (strlen(name) == strlen("DORINFOn.DEF") && strncasecmp(name, "DORINFO", 7) == 0 &&
        strcasecmp(name + 8, ".DEF") == 0 && isalnum(static_cast<unsigned char>(name[7]))) {
        *kind = DropKind::dorinfo_def;
        if (name[7] >= '1' && name[7] <= '9') *node = static_cast<int16_t>(name[7] - '0');
        return 0;
    }
    for (const Candidate& known : fixed_candidates) {
        if (strcasecmp(name, known.name) != 0) continue;
        *kind = known.kind;
        return 0;
    }
    return -1;
}

int read_named_drop_file(const char* path, DropInfo* info, char* error, size_t error_size)
{
    DropKind kind;
    int16_t node;
    if (drop_kind_of_name(path, &kind, &node) != 0) {
        snprintf(error, error_size,
                 "%s is not a drop file the door reads (DOOR32.SYS, DORINFOn.DEF, DOOR.SYS, CHAIN.TXT, SFDOORS.DAT "
                 "or CALLINFO.BBS)",
                 path);
        return -1;
    }
    char found[sizeof info->file_name];
    if (file_find_any_case(path, found, sizeof found) != 0) {
        snprintf(error, error_size, "Cannot read %s: %s", path, strerror(errno));
        return -1;
    }
    const char* slash = strrchr(found, '/');
    char directory[sizeof found];
    size_t directory_length = slash ? static_cast<size_t>(slash - found) + 1 : 0;
    memcpy(directory, found, directory_length);
    directory[directory_length] = 0;
    if (read_found(found, kind, directory, info, error, error_size) != 0) return -1;
    if (kind == DropKind::dorinfo_def) info->node_number = node;
    return 0;
}
