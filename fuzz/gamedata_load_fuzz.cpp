// Fuzz target for the game-data load: any bytes in any of the six game files,
// any caller name and any load time. A load that succeeds goes on into the
// report writers, the readers of what it loaded, with every report on. When
// the demo player calls on the demo universe only cut short, the load must
// end with the message for the first record that is missing, or load.
//
// The load ends the door through door_exit on every bad file; here the kit
// is a stand-in whose door_exit jumps back into the target, and whose files
// live in memory (memfd), so one process survives any number of fatal loads.
// The load's own frames hold nothing that needs unwinding (plain records and
// descriptors), which keeps the jump sound; a file the load left open when
// it ended is closed by the target, as the program's exit would close it.
//
// Input:
//   byte 0        flags: bit 0 set = raw files, clear = patches over the demo
//                 universe
//   byte 1        n, the caller name's length (taken mod 36); 0 = the demo
//                 player's name
//   n bytes       the caller name (a NUL ends it early)
//   4 bytes       the load time, little-endian, seconds since 1970 (the
//                 range of a machine's clock)
//   6 x 4 bytes   a length for each file in the order TWDATA.DAT,
//                 SHIPFILE.DAT, ALIENS.DAT, TWCORP.DAT, AVOIDS.DAT,
//                 TRAVELS.DAT; 0xFFFFFFFF = the file is missing
//   raw files:    the files' bytes one after the other; a file whose length
//                 runs past the input ends with the input
//   patches:      each file is the demo universe's, cut to its length; then
//                 patches of [file (mod 6)] [offset, 3 bytes] [count] [bytes]
//                 overwrite it (offset taken mod the file's size)
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "common/program.h"
#include "gamedata/load.h"
#include "gamedata/universe_builder.h"
#include "kit/files.h"
#include "kit/kit.h"
#include "output/capture_sink.h"
#include "reports/reports.h"

namespace {

const char* const game_files[6] = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT",
                                   "TWCORP.DAT", "AVOIDS.DAT",   "TRAVELS.DAT"};
constexpr uint32_t missing_file = 0xFFFFFFFF;

struct MemoryFile {
    std::vector<uint8_t> bytes;
    bool present;
};
MemoryFile files[6];

// The descriptors the load opened on the memory files (memfd), so that
// those a failed load leaves open are closed after it.
int open_fds[16];
size_t open_count;

char first_logged[sizeof line_buffer];
jmp_buf exit_jump;
int exit_errorlevel;
bool exit_hang_up;
time_t fake_now;

int open_memory_file(const MemoryFile* file)
{
    if (open_count == sizeof open_fds / sizeof open_fds[0]) abort();  // the load opens six at most
    int fd = memfd_create("game-file", MFD_CLOEXEC);
    if (fd < 0) abort();
    if (!file->bytes.empty() &&
        pwrite(fd, file->bytes.data(), file->bytes.size(), 0) != static_cast<ssize_t>(file->bytes.size()))
        abort();
    open_fds[open_count++] = fd;
    return fd;
}

// Every string the load composes must stay inside line_buffer.
void check_line_buffer()
{
    if (strnlen(line_buffer, sizeof line_buffer) == sizeof line_buffer) abort();
}

uint32_t take32(const uint8_t*& data, size_t& size)
{
    uint32_t value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, --size) value |= static_cast<uint32_t>(*data++) << (8 * i);
    return value;
}

const Universe& demo_universe()
{
    static Universe universe = build_universe(UniverseOptions{});
    return universe;
}

const std::vector<uint8_t>& demo_file(int index)
{
    const Universe& universe = demo_universe();
    const std::vector<uint8_t>* images[6] = {&universe.twdata, &universe.shipfile, &universe.aliens,
                                             &universe.twcorp,  &universe.avoids,   &universe.travels};
    return *images[index];
}

std::string message(const char* format, int number)
{
    char text[sizeof line_buffer];
    snprintf(text, sizeof text, format, number);
    return text;
}

// The first record missing from the demo universe as cut; empty when none.
std::string first_missing_record()
{
    const size_t unit = game_unit_size;
    if (!files[0].present) return "** ERROR ** Unable to open file TWDATA.DAT";
    size_t twdata = files[0].bytes.size();
    if (twdata < game_info_size) return "** ERROR ** Ran out of data reading game info";
    for (int n = 2; n <= max_players; ++n)
        if (twdata < unit * (n + 1)) return message("** ERROR ** Ran out of data reading player #%d", n);
    if (twdata < unit * (152 + max_sectors)) return "** ERROR ** Ran out of data reading sector info";
    if (twdata < unit * (152 + max_sectors + max_ports)) return "** ERROR ** Ran out of data reading port info";
    for (int q = 1; q <= max_planets; ++q)
        if (twdata < unit * (1552 + q)) return message("** ERROR ** Ran out of data reading planet #%d", q);
    const struct {
        int last;
        size_t size;
        const char* format;
    } runs[3] = {{max_players, ship_record_size, "** ERROR ** Ran out of data reading ship for player #%d"},
                 {max_aliens, alien_record_size, "** ERROR ** Ran out of data reading alien #%d"},
                 {max_corps, corp_record_size, "** ERROR ** Ran out of data reading corp #%d"}};
    for (int i = 0; i < 3; ++i) {
        if (!files[i + 1].present) return std::string("** ERROR ** Unable to open file ") + game_files[i + 1];
        for (int r = 0; r <= runs[i].last; ++r)
            if (files[i + 1].bytes.size() < runs[i].size * (r + 1)) return message(runs[i].format, r);
    }
    int player = demo_universe().player_number;
    const char* list_formats[2] = {"** ERROR ** Ran out of data reading avoids for player #%d",
                                   "** ERROR ** Ran out of data reading travels for player #%d"};
    for (int i = 0; i < 2; ++i) {
        if (!files[i + 4].present) return std::string("** ERROR ** Unable to open file ") + game_files[i + 4];
        if (files[i + 4].bytes.size() < static_cast<size_t>(sector_list_size) * (player + 1))
            return message(list_formats[i], player);
    }
    return "";
}

void check_loaded_tables()
{
    if (player_number < 2 || player_number > max_players) abort();
    for (int s = 0; s <= max_sectors; ++s) {
        int16_t port = sectors[s].port_number();
        if (port < 0 || port > max_ports) abort();
        for (int slot = 0; slot < 6; ++slot)
            if (sectors[s].warp(slot) < 0 || sectors[s].warp(slot) > max_sectors) abort();
    }
}

}  // namespace

// The stand-in kit: only what the load and the reports use.
char caller_name[36];
char caller_other_name[36];
char system_name[41];

void door_printf(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

void door_log_write(const char* text)
{
    if (text == line_buffer) check_line_buffer();
    if (first_logged[0] == 0) snprintf(first_logged, sizeof first_logged, "%s", text);
}

void door_exit(int errorlevel, bool hang_up)
{
    exit_errorlevel = errorlevel;
    exit_hang_up = hang_up;
    longjmp(exit_jump, 1);
}

// The capture sink's promise to the reports: a line is at most 127
// characters, NUL-terminated, and as long as they say.
void write_capture_line(size_t length)
{
    check_line_buffer();
    if (strlen(line_buffer) != length) abort();
}

int file_open_read_any_case(const char* path)
{
    size_t directory_length = strlen(data_dir);
    if (strncmp(path, data_dir, directory_length) != 0) abort();
    for (int i = 0; i < 6; ++i) {
        if (strcmp(path + directory_length, game_files[i]) != 0) continue;
        if (!files[i].present) break;
        return open_memory_file(&files[i]);
    }
    errno = ENOENT;
    return -1;
}

// A memory file is read whole by one call.
long file_read_parts(int fd, long offset, struct iovec* parts, int count)
{
    ssize_t got = preadv(fd, parts, count, offset);
    return got < 0 ? 0 : got;
}

// The load takes its time from the library's clock; the input fixes it so
// that every run of an input regenerates the same stock.
extern "C" time_t time(time_t* result)
{
    if (result) *result = fake_now;
    return fake_now;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    bool raw = (data[0] & 1) != 0;
    size_t name_length = data[1] % sizeof caller_name;
    data += 2;
    size -= 2;
    if (name_length > size) return 0;
    if (name_length == 0) {
        snprintf(caller_name, sizeof caller_name, "%s", demo_universe().player_name.c_str());
    } else {
        memcpy(caller_name, data, name_length);
        caller_name[name_length] = 0;
        data += name_length;
        size -= name_length;
    }
    fake_now = static_cast<time_t>(take32(data, size));
    uint32_t lengths[6];
    for (uint32_t& length : lengths) length = take32(data, size);

    for (int i = 0; i < 6; ++i) {
        files[i].present = lengths[i] != missing_file;
        if (raw) {
            size_t length = files[i].present && lengths[i] < size ? lengths[i] : files[i].present ? size : 0;
            files[i].bytes.assign(data, data + length);
            data += length;
            size -= length;
        } else {
            const std::vector<uint8_t>& image = demo_file(i);
            size_t length = files[i].present && lengths[i] < image.size() ? lengths[i] : image.size();
            files[i].bytes.assign(image.begin(), image.begin() + static_cast<long>(length));
        }
    }
    bool only_cut = !raw && name_length == 0 && size < 5;
    while (!raw && size >= 5) {
        MemoryFile& file = files[data[0] % 6];
        size_t offset = data[1] | data[2] << 8 | data[3] << 16;
        size_t count = data[4];
        data += 5;
        size -= 5;
        if (count > size) count = size;
        for (size_t i = 0; i < count && !file.bytes.empty(); ++i)
            file.bytes[(offset + i) % file.bytes.size()] = data[i];
        data += count;
        size -= count;
    }

    data_dir[0] = 0;
    open_count = 0;
    exit_errorlevel = -1;
    first_logged[0] = 0;
    if (setjmp(exit_jump) == 0) {
        load_game_data();
        check_loaded_tables();
        write_status_report();
        write_fighter_scan();
        write_mine_scan();
        write_computer_section();
    } else {
        check_line_buffer();
        if (exit_errorlevel != 10 && exit_errorlevel != 20) abort();
        if (exit_hang_up) abort();
    }
    // Numbers are reused from one game file to the next: one still valid
    // was left open by a load that failed.
    for (size_t i = 0; i < open_count; ++i)
        if (fcntl(open_fds[i], F_GETFD) != -1) close(open_fds[i]);
    if (only_cut && first_missing_record() != first_logged) abort();
    return 0;
}
