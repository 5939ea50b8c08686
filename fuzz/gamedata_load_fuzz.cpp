// Fuzz target for the game-data load: any bytes in any of the six game files,
// any caller name and any load time. A load that succeeds goes on into the
// report writers, the readers of what it loaded, with every report on, into a
// C capture on /dev/null. A load that fails must say why in its status. When
// the demo player calls on the demo universe only cut short, the load must
// end with the message for the first record that is missing, or load.
//
// The files are written into a directory of their own for each input and
// loaded from there by the door's own load, as the door reads them.
//
// Input:
//   byte 0        flags: bit 0 set = raw files, clear = patches over the demo
//                 universe; bit 1 set = the demo player's name is the
//                 caller's other name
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "gamedata/load.h"
#include "gamedata/universe_builder.h"
#include "output/capture_sink.h"
#include "reports/capture_run.h"

namespace {

const char* const game_files[6] = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT",
                                   "TWCORP.DAT", "AVOIDS.DAT",   "TRAVELS.DAT"};
constexpr uint32_t missing_file = 0xFFFFFFFF;
constexpr size_t name_room = 36;   // the kit's caller_name: 35 characters

struct GameFile {
    std::vector<uint8_t> bytes;
    bool present;
};
GameFile files[6];

GameData data;

// The directory the files are written to, ending in '/'.
const std::string& game_dir()
{
    static const std::string directory = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/veldro-load-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        return pattern + "/";
    }();
    return directory;
}

void store_files()
{
    for (int i = 0; i < 6; ++i) {
        std::string path = game_dir() + game_files[i];
        if (!files[i].present) {
            remove(path.c_str());
            continue;
        }
        FILE* file = fopen(path.c_str(), "wb");
        if (!file) abort();
        if (!files[i].bytes.empty() && fwrite(files[i].bytes.data(), 1, files[i].bytes.size(), file) != files[i].bytes.size())
            abort();
        if (fclose(file) != 0) abort();
    }
}

uint32_t take32(const uint8_t*& bytes, size_t& size)
{
    uint32_t value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, --size) value |= static_cast<uint32_t>(*bytes++) << (8 * i);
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
    char text[sizeof LoadStatus::message];
    snprintf(text, sizeof text, format, number);
    return text;
}

std::string open_failure(int file) { return "** ERROR ** Unable to open file " + game_dir() + game_files[file]; }

// The first record missing from the demo universe as cut; empty when none.
std::string first_missing_record()
{
    const size_t unit = game_unit_size;
    if (!files[0].present) return open_failure(0);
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
        if (!files[i + 1].present) return open_failure(i + 1);
        for (int r = 0; r <= runs[i].last; ++r)
            if (files[i + 1].bytes.size() < runs[i].size * (r + 1)) return message(runs[i].format, r);
    }
    int player = demo_universe().player_number;
    const char* list_formats[2] = {"** ERROR ** Ran out of data reading avoids for player #%d",
                                   "** ERROR ** Ran out of data reading travels for player #%d"};
    for (int i = 0; i < 2; ++i) {
        if (!files[i + 4].present) return open_failure(i + 4);
        if (files[i + 4].bytes.size() < static_cast<size_t>(sector_list_size) * (player + 1))
            return message(list_formats[i], player);
    }
    return "";
}

void check_loaded_tables()
{
    if (data.player_number < 2 || data.player_number > max_players) abort();
    for (int s = 0; s <= max_sectors; ++s) {
        int16_t port = data.sectors[s].port_number();
        if (port < 0 || port > max_ports) abort();
        for (int slot = 0; slot < 6; ++slot)
            if (data.sectors[s].warp(slot) < 0 || data.sectors[s].warp(slot) > max_sectors) abort();
    }
}

// A status names its failure in texts that end inside their fields.
void check_failure(LoadResult result, const LoadStatus& status)
{
    if (result != status.result || (result != load_no_player && result != load_failed)) abort();
    if (strnlen(status.message, sizeof status.message) == sizeof status.message || status.message[0] == 0) abort();
    if (strnlen(status.reason, sizeof status.reason) == sizeof status.reason) abort();
    if ((result == load_no_player) != (strcmp(status.message, "No match for user name") == 0)) abort();
}

CaptureStorage capture_storage;
CaptureSink capture_sink = make_capture_sink(capture_storage);

// Every report of a loaded universe, into a C capture on /dev/null.
void write_reports()
{
    static const int null_file = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_file < 0) abort();
    start_capture_sink(capture_sink, 'C');
    capture_sink.file = null_file;
    write_capture_text(capture_sink, data, ReportSelection{1, 1, 1, 1, 1, 1});
    flush_capture_sink(capture_sink);
    if (capture_sink.aborted) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 2) return 0;
    bool raw = (bytes[0] & 1) != 0;
    const char* other_name = (bytes[0] & 2) != 0 ? demo_universe().player_name.c_str() : "";
    size_t name_length = bytes[1] % name_room;
    bytes += 2;
    size -= 2;
    if (name_length > size) return 0;
    char caller_name[name_room];
    if (name_length == 0) {
        snprintf(caller_name, sizeof caller_name, "%s", demo_universe().player_name.c_str());
    } else {
        memcpy(caller_name, bytes, name_length);
        caller_name[name_length] = 0;
        bytes += name_length;
        size -= name_length;
    }
    time_t now = static_cast<time_t>(take32(bytes, size));
    uint32_t lengths[6];
    for (uint32_t& length : lengths) length = take32(bytes, size);

    for (int i = 0; i < 6; ++i) {
        files[i].present = lengths[i] != missing_file;
        if (raw) {
            size_t length = files[i].present && lengths[i] < size ? lengths[i] : files[i].present ? size : 0;
            files[i].bytes.assign(bytes, bytes + length);
            bytes += length;
            size -= length;
        } else {
            const std::vector<uint8_t>& image = demo_file(i);
            size_t length = files[i].present && lengths[i] < image.size() ? lengths[i] : image.size();
            files[i].bytes.assign(image.begin(), image.begin() + static_cast<long>(length));
        }
    }
    bool only_cut = !raw && name_length == 0 && size < 5;
    while (!raw && size >= 5) {
        GameFile& file = files[bytes[0] % 6];
        size_t offset = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
        size_t count = bytes[4];
        bytes += 5;
        size -= 5;
        if (count > size) count = size;
        for (size_t i = 0; i < count && !file.bytes.empty(); ++i)
            file.bytes[(offset + i) % file.bytes.size()] = bytes[i];
        bytes += count;
        size -= count;
    }
    store_files();

    LoadStatus status;
    LoadResult result = load_game_data(game_dir().c_str(), caller_name, other_name, now, data, status);
    if (result == load_complete) {
        check_loaded_tables();
        write_reports();
    } else {
        check_failure(result, status);
    }
    if (only_cut && first_missing_record() != (result == load_complete ? "" : status.message)) abort();
    return 0;
}
