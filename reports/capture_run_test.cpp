// The capture text, compared with reviewed captures in tests/fixtures/captures:
// a universe built with a fixed seed is loaded, its load time fixed, and the
// reports are written through a C sink into a temporary file.
//
// VELDRO_UPDATE_GOLDENS=1 rewrites the fixtures from the current output (and
// fails each comparison it rewrites); review every changed line by hand.
#include "reports/capture_run.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "gamedata/load.h"
#include "gamedata/universe_builder.h"
#include "kit/kit.h"
#include "output/capture_sink.h"
#include "tests/support/capture_golden.h"
#include "tests/support/files_test_support.h"

namespace {

// The sink the runs of these tests write through.
CaptureStorage capture_storage;
CaptureSink capture_sink = make_capture_sink(capture_storage);

// 2026-01-01 12:00 UTC, the builder's reference moment (a Thursday).
constexpr time_t reference_time = 1767268800;

class CaptureText : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/veldro-capture-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        report_selection = {1, 1, 1, 1, 1, 1};
        strcpy(system_name, "Veldro Test BBS");
    }

    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(directory, error);
        EXPECT_FALSE(error) << error.message();
    }

    // Builds, patches, writes and loads a universe; the load time is then
    // set to load_at. The load brings the ports' stock up to the golden
    // moment, more than ten days after every update the builder writes,
    // where the growth is capped: the stock is the same for every load_at.
    void load(const UniverseOptions& options, const std::function<void(Universe&)>& patch = {},
              time_t load_at = reference_time)
    {
        universe = build_universe(options);
        if (patch) patch(universe);
        ASSERT_EQ(0, write_universe(universe, directory.c_str()));
        std::string dir = directory + "/";
        LoadStatus status;
        ASSERT_EQ(load_complete,
                  load_game_data(dir.c_str(), universe.player_name.c_str(), "", golden_load_time, *data, status))
            << status.message;
        set_load_time(*data, load_at);
    }

    // The capture text as the file holds it (CR LF line ends).
    std::string capture()
    {
        std::string path = directory + "/capture.txt";
        start_capture_sink(capture_sink, 'C');
        capture_sink.file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_LE(0, capture_sink.file) << strerror(errno);
        if (capture_sink.file < 0) return "";
        write_capture_text(capture_sink, *data, report_selection);
        close_capture_sink(capture_sink);
        return read_whole_file(path);
    }

    void expect_golden(const std::string& name, const std::string& text)
    {
        std::string path = std::string(VELDRO_FIXTURES_DIR) + "/captures/" + name;
        if (getenv("VELDRO_UPDATE_GOLDENS")) {
            std::ofstream(path, std::ios::binary) << text;
            ADD_FAILURE() << "rewrote " << path;
            return;
        }
        std::string expected = read_whole_file(path);
        ASSERT_FALSE(expected.empty()) << path;
        EXPECT_EQ(expected, text) << name;
    }

    std::string directory;
    Universe universe;
    std::unique_ptr<GameData> data = std::make_unique<GameData>();
    ReportSelection report_selection;
};

void set_sector_field(Universe& universe, int sector, size_t offset, int value)
{
    write_le16(universe.twdata.data() + sector_offset(sector) + offset, static_cast<int16_t>(value));
}

void set_port_field(Universe& universe, int port, size_t offset, int value)
{
    write_le16(universe.twdata.data() + port_offset(port) + offset, static_cast<int16_t>(value));
}

}  // namespace

// The capture's system name comes from the drop file: a local run, which
// has none, shows SOMETHING.
TEST_F(CaptureText, AllSixReports)
{
    system_name[0] = 0;
    load(golden_universe_options(), {}, golden_load_time);
    expect_golden("all_reports.txt", capture());
}

namespace {

// The value of a sum of products of whole numbers ("126*152+104").
long offset_value(const std::string& text)
{
    long sum = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        std::string term = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        long product = 1;
        size_t from = 0;
        while (from <= term.size()) {
            size_t times = term.find('*', from);
            product *= std::stol(term.substr(from, times == std::string::npos ? std::string::npos : times - from));
            if (times == std::string::npos) break;
            from = times + 1;
        }
        sum += product;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return sum;
}

// Writes the game's files into directory as the fixture's lines tell
// (tests/fixtures/byte_table/universe.txt says how); "" or what is wrong.
std::string write_byte_table_universe(const std::string& fixture, const std::string& directory)
{
    std::map<std::string, std::string> files;
    std::istringstream lines(read_whole_file(fixture));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string file, offset, kind;
        if (!(words >> file) || file[0] == '#') continue;
        std::string where = "line " + std::to_string(number) + ": ";
        if (file == "size") {
            long size = 0;
            if (!(words >> file >> size)) return where + "size FILE BYTES";
            files[file] = std::string(static_cast<size_t>(size), '\0');
            continue;
        }
        if (!files.count(file) || !(words >> offset >> kind)) return where + "FILE OFFSET KIND VALUE";
        std::string bytes;
        if (kind == "i16" || kind == "u8") {
            long value = 0;
            if (!(words >> value)) return where + "no value";
            bytes += static_cast<char>(value & 0xFF);
            if (kind == "i16") bytes += static_cast<char>((value >> 8) & 0xFF);
        } else if (kind == "text") {
            size_t open = line.find('"');
            size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) return where + "text needs its quotes";
            bytes = line.substr(open + 1, close - open - 1);
        } else if (kind == "hex") {
            std::string pair;
            while (words >> pair && pair.size() == 2 && isxdigit(static_cast<unsigned char>(pair[0])) &&
                   isxdigit(static_cast<unsigned char>(pair[1])))
                bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        } else {
            return where + "unknown kind " + kind;
        }
        size_t at = static_cast<size_t>(offset_value(offset));
        if (bytes.empty() || at + bytes.size() > files[file].size()) return where + "outside the file";
        files[file].replace(at, bytes.size(), bytes);
    }
    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + "/" + name, std::ios::binary);
        out << bytes;
        if (!out) return "cannot write " + name;
    }
    return files.size() == 6 ? "" : "not the six game files";
}

}  // namespace

// A universe whose bytes were written by hand from the game files' byte
// table, not by the code that reads them (the builder shares the reader's
// offsets, so a wrong offset in both would pass every other test): a field
// read at another offset than the table's changes the reports, which are
// as reviewed in captures/byte_table.txt.
TEST_F(CaptureText, AUniverseWrittenFromTheByteTable)
{
    system_name[0] = 0;
    ASSERT_EQ("", write_byte_table_universe(std::string(VELDRO_FIXTURES_DIR) + "/byte_table/universe.txt", directory));
    std::string dir = directory + "/";
    LoadStatus status;
    ASSERT_EQ(load_complete, load_game_data(dir.c_str(), "Test Caller", "", golden_load_time, *data, status))
        << status.message;
    EXPECT_EQ(2, data->player_number);
    expect_golden("byte_table.txt", capture());
}

namespace {

// The text between two markers of a capture (from the start of from to the
// start of to); empty when either is missing.
std::string between(const std::string& text, const std::string& from, const std::string& to)
{
    size_t start = text.find(from);
    size_t end = start == std::string::npos ? start : text.find(to, start + from.size());
    if (end == std::string::npos) return "";
    return text.substr(start, end - start);
}

std::string crlf(const std::string& text)
{
    std::string stored;
    for (char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

}  // namespace

// Every combination of the six toggles: each report appears exactly when its
// toggle is on, the computer section opens and closes on every run, and the
// interrogation prompt, separator and end follow W and P.
TEST_F(CaptureText, ToggleCombinations)
{
    system_name[0] = 0;
    load(golden_universe_options(), {}, golden_load_time);
    const std::string all = read_whole_file(std::string(VELDRO_FIXTURES_DIR) + "/captures/all_reports.txt");
    ASSERT_FALSE(all.empty());
    const std::string interrogation_prompt = crlf("Computer command (?=Help) ? : \n");
    const std::string separator = crlf("\n: \n");
    const std::string end_interrogation = crlf("\n: ENDINTERROG\n\n\n\n");
    const std::string status = between(all, "Command [TL=00:01:00]", "Command [TL=00:00:57]");
    const std::string fighters = between(all, "Command [TL=00:00:57]", "Command [TL=00:00:51]");
    const std::string mines = between(all, "Command [TL=00:00:51]", "Command [TL=00:00:47]");
    const std::string avoided = between(all, "Computer command (?=Help) ? X", interrogation_prompt);
    const std::string warps = between(all, interrogation_prompt, separator).substr(interrogation_prompt.size());
    const std::string ports = between(all, separator, end_interrogation).substr(separator.size());
    ASSERT_EQ(crlf("Command [TL=00:01:00] (?=Help)? V\n"), status.substr(0, 35));
    ASSERT_EQ(crlf("Computer command (?=Help) ? X\n<List Avoided Sectors>\n\n"), avoided.substr(0, 57));
    ASSERT_EQ(crlf("   1"), warps.substr(0, 4));
    ASSERT_EQ(crlf("   1"), ports.substr(0, 4));
    const std::string opening = crlf("Command [TL=00:00:47] (?=Help)? C\n<Computer>\n\n<Computer activated>\n\n");
    const std::string closing =
        crlf("Computer command (?=Help) ? Q\n\n<Computer deactivated>\n\nCommand [TL=00:00:07] (?=Help)? ");

    for (int mask = 0; mask < 64; ++mask) {
        report_selection = {int16_t(mask & 1), int16_t(mask >> 1 & 1), int16_t(mask >> 2 & 1),
                            int16_t(mask >> 3 & 1), int16_t(mask >> 4 & 1), int16_t(mask >> 5 & 1)};
        const ReportSelection& on = report_selection;
        std::string expected;
        if (on.game_status) expected += status;
        if (on.fighter_scan) expected += fighters;
        if (on.mine_scan) expected += mines;
        expected += opening;
        if (on.avoided_sectors) expected += avoided;
        if (on.warp_report || on.port_report) expected += interrogation_prompt;
        if (on.warp_report) expected += warps;
        if (on.warp_report && on.port_report) expected += separator;
        if (on.port_report) expected += ports;
        if (on.warp_report || on.port_report) expected += end_interrogation;
        expected += closing;
        ASSERT_EQ(expected, capture()) << "V F M A W P toggles " << (mask & 1) << (mask >> 1 & 1)
                                       << (mask >> 2 & 1) << (mask >> 3 & 1) << (mask >> 4 & 1)
                                       << (mask >> 5 & 1);
    }
}

// The other branch of every choice in the status report: no StarDock, no
// ships in FedSpace, photon missiles off, the display off, no system name, a
// game started today (no traders and aliens line) in a universe without
// planets.
TEST_F(CaptureText, StatusReportOtherBranches)
{
    UniverseOptions options;
    options.has_stardock = false;
    options.fedspace_ships = 0;
    options.photon_wave_seconds = 0;
    options.local_display_off = true;
    options.no_planets = true;
    options.start_day_offset = 0;
    system_name[0] = 0;
    load(options);
    report_selection = {1, 0, 0, 0, 0, 0};
    expect_golden("status_other_branches.txt", capture());
}

// Days running decide the alien count: held at 50 from 51 days on, printed
// as it is when the game's start lies in the future.
TEST_F(CaptureText, StatusReportDaysRunning)
{
    struct Case { int start_day_offset; const char* golden; };
    const Case cases[] = {{51, "status_day_51.txt"}, {-3, "status_days_negative.txt"}};
    for (const Case& c : cases) {
        UniverseOptions options;
        options.start_day_offset = static_cast<int16_t>(c.start_day_offset);
        load(options);
        report_selection = {1, 0, 0, 0, 0, 0};
        expect_golden(c.golden, capture());
    }
}

// The game's calendar: twelve years on, the weekday moved on by four without
// being worked out again, the hour on the 12-hour clock.
TEST_F(CaptureText, StatsHeadingCalendar)
{
    struct Case { time_t moment; const char* heading; };
    const Case cases[] = {
        {740178307, "-=-=-=-  Current Stats for 09:05:07 PM Sat Jun 15, 2005 -=-=-=-"},  // Tue 1993-06-15
        {1766534400, "-=-=-=-  Current Stats for 12:00:00 AM Sun Dec 24, 2037 -=-=-=-"}, // Wed 2025-12-24
        {1767484799, "-=-=-=-  Current Stats for 11:59:59 PM Wed Jan 03, 2038 -=-=-=-"}, // Sat 2026-01-03
        {1772366400, "-=-=-=-  Current Stats for 12:00:00 PM Thu Mar 01, 2038 -=-=-=-"}, // Sun 2026-03-01
    };
    UniverseOptions options;
    load(options);
    report_selection = {1, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        set_load_time(*data, c.moment);
        EXPECT_NE(std::string::npos, capture().find(crlf(std::string(c.heading) + "\n\n"))) << c.heading;
    }
}

namespace {

// Offsets in a SectorRecord and a PortRecord.
constexpr size_t sector_warps = 84, sector_port = 96, sector_fighters = 104, sector_mines_owner = 106,
                 sector_mines = 108, sector_fighters_owner = 110, sector_fighter_mode = 118, sector_toll = 120;
constexpr size_t port_class = 84, port_update_day = 86, port_stock = 88, port_production = 94, port_trade_sign = 100;

void clear_deployments(Universe& universe)
{
    for (int s = 1; s <= max_sectors; ++s) {
        for (size_t field : {sector_fighters, sector_fighters_owner, sector_mines, sector_mines_owner})
            set_sector_field(universe, s, field, 0);
    }
}

void deploy_fighters(Universe& universe, int sector, int count, int owner, int mode, double toll = 0)
{
    set_sector_field(universe, sector, sector_fighters, count);
    set_sector_field(universe, sector, sector_fighters_owner, owner);
    set_sector_field(universe, sector, sector_fighter_mode, mode);
    encode_six_byte_real(toll, universe.twdata.data() + sector_offset(sector) + sector_toll);
}

void deploy_mines(Universe& universe, int sector, int count, int owner)
{
    set_sector_field(universe, sector, sector_mines, count);
    set_sector_field(universe, sector, sector_mines_owner, owner);
}

// A player and a corporation that are not the caller's.
int other_player(const Universe& universe) { return universe.player_number == 2 ? 3 : 2; }
int other_corp_code(const Universe& universe) { return corp_owner_code(universe.player_corp == 1 ? 2 : 1); }

void set_list(std::vector<uint8_t>& lists, int player, std::initializer_list<int> sectors)
{
    uint8_t* list = lists.data() + sector_list_offset(player);
    memset(list, 0, sector_list_size);
    for (int s : sectors) list[(s - 1) / 8] |= static_cast<uint8_t>(1 << ((s - 1) % 8));
}

// Lines of one report of the interrogation mode, sector s at index s - 1.
std::vector<std::string> report_lines(const std::string& capture, const std::string& from, const std::string& to)
{
    std::string text = between(capture, from, to).substr(from.size());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

TEST_F(CaptureText, ScansListTheCallersDeploymentsOnly)
{
    load(UniverseOptions{}, [](Universe& u) {
        clear_deployments(u);
        int me = u.player_number, corp = corp_owner_code(u.player_corp);
        deploy_fighters(u, 3, 12345, me, 0);
        deploy_fighters(u, 4, 7, corp, 2);
        deploy_fighters(u, 5, 100, me, 1, 1234.6);
        deploy_fighters(u, 6, 50, corp, 1, 0);
        deploy_fighters(u, 7, 9, me, 3, 500);
        deploy_fighters(u, 8, 1, me, -1);
        deploy_fighters(u, 9, 500, other_player(u), 0);
        deploy_fighters(u, 10, 600, other_corp_code(u), 1, 70);
        deploy_fighters(u, 11, 700, 0, 0);
        deploy_fighters(u, 1000, 32767, me, 1, 99999);
        deploy_mines(u, 3, 12345, me);
        deploy_mines(u, 4, 20, corp);
        deploy_mines(u, 9, 5, other_player(u));
        deploy_mines(u, 10, 6, other_corp_code(u));
        deploy_mines(u, 11, 7, 0);
    });
    report_selection = {0, 1, 1, 0, 0, 0};
    std::string text = capture();
    EXPECT_EQ(crlf("Command [TL=00:00:57] (?=Help)? G\n"
                   "\n"
                   "                 Deployed  Fighter  Scan\n"
                   "\n"
                   " Sector    Fighters    Personal/Corp    Mode        Tolls\n"
                   "===========================================================\n"
                   "     3      12,345       Personal    Defensive   \n"
                   "     4           7         Corp      Offensive   \n"
                   "     5         100       Personal    Charge Toll      1,235\n"
                   "     6          50         Corp      Charge Toll \n"
                   "     7           9       Personal    \n"
                   "     8           1       Personal    \n"
                   "  1000      32,767       Personal    Charge Toll     99,999\n"
                   "            45,279 Total                            101,234 Total\n"
                   "\n"
                   "Command [TL=00:00:51] (?=Help)? K\n"
                   "\n"
                   "       Deployed  Mine  Scan\n"
                   "\n"
                   " Sector      Mines     Personal/Corp\n"
                   "====================================\n"
                   "     3       12345       Personal\n"
                   "     4          20      Corporate\n"
                   "            12,365 Total\n"
                   "\n"),
              text.substr(0, text.find("Command [TL=00:00:47]")));
}

// The counts and tolls at each width their groups take, signs, tolls that
// round and tolls too wide for their field.
TEST_F(CaptureText, ScansGroupCountsOfEveryWidth)
{
    load(UniverseOptions{}, [](Universe& u) {
        clear_deployments(u);
        int me = u.player_number, corp = corp_owner_code(u.player_corp);
        deploy_fighters(u, 5, 999, me, 0);
        deploy_fighters(u, 6, 1000, corp, 2);
        deploy_fighters(u, 7, 9999, me, 1, 0.5);
        deploy_fighters(u, 8, 10000, me, 1, 1.5);
        deploy_fighters(u, 9, -1, me, 0);
        deploy_fighters(u, 10, -32768, me, 1, 999999999999.0);
        deploy_fighters(u, 11, 32767, me, 1, 1e13);
        deploy_mines(u, 5, 9, me);
        deploy_mines(u, 6, -5, corp);
        deploy_mines(u, 7, 32767, me);
    });
    report_selection = {0, 1, 1, 0, 0, 0};
    std::string text = capture();
    EXPECT_EQ(crlf("     5         999       Personal    Defensive   \n"
                   "     6       1,000         Corp      Offensive   \n"
                   "     7       9,999       Personal    Charge Toll          0\n"
                   "     8      10,000       Personal    Charge Toll          2\n"
                   "     9          -1       Personal    Defensive   \n"
                   "    10     -32,768       Personal    Charge Toll 999,999,999,999\n"
                   "    11      32,767       Personal    Charge Toll 10,000,000,000,000\n"
                   "            21,996 Total                 11,000,000,000,001 Total\n"),
              between(text, "     5   ", "\r\n\r\nCommand [TL=00:00:51]") + "\r\n");
    EXPECT_EQ(crlf("     5           9       Personal\n"
                   "     6          -5      Corporate\n"
                   "     7       32767       Personal\n"
                   "            32,771 Total\n"),
              between(text.substr(text.find("Command [TL=00:00:51]")), "     5   ", "\r\n\r\n") + "\r\n");
}

// A capture of a player who has seen every sector spans several of the
// sink's blocks: the file holds every line once, in order, each block
// ending where the next begins.
TEST_F(CaptureText, CaptureOfEverySectorSpansBlocks)
{
    UniverseOptions options;
    options.explored_sectors = max_sectors;
    load(options);
    report_selection = {1, 1, 1, 1, 1, 1};
    std::string text = capture();
    ASSERT_GT(text.size(), 2 * capture_file_block);
    std::vector<std::string> warps = report_lines(text, "Computer command (?=Help) ? : \r\n", "\r\n: \r\n");
    ASSERT_EQ(static_cast<size_t>(max_sectors), warps.size());
    for (int s = 1; s <= max_sectors; ++s) {
        // Every sector is known: its warps are listed.
        char expected[64];
        int length = snprintf(expected, sizeof expected, "%4d", s);
        for (int slot = 0; slot < 6; ++slot) {
            int16_t warp = read_le16(universe.twdata.data() + sector_offset(s) + sector_warps + 2 * slot);
            if (warp != 0) length += snprintf(expected + length, sizeof expected - length, "%5d", warp);
        }
        ASSERT_EQ(expected, warps[s - 1]) << "sector " << s;
    }
    EXPECT_EQ(std::string::npos, text.find('\0'));
    EXPECT_EQ("Command [TL=00:00:07] (?=Help)? ", text.substr(text.size() - 32));
}

TEST_F(CaptureText, ScansWithoutDeploymentsOrCorporation)
{
    UniverseOptions options;
    options.player_without_corp = true;
    // Owner code -10 is no corporation's, least of all a caller without one.
    load(options, [](Universe& u) {
        clear_deployments(u);
        deploy_fighters(u, 12, 40, -10, 0);
        deploy_mines(u, 12, 40, -10);
    });
    report_selection = {0, 1, 1, 0, 0, 0};
    std::string text = capture();
    EXPECT_EQ(crlf("Command [TL=00:00:57] (?=Help)? G\n\n"
                   "                 Deployed  Fighter  Scan\n\n"
                   " Sector    Fighters    Personal/Corp    Mode        Tolls\n"
                   "===========================================================\n"
                   "No fighters deployed\n\n"
                   "Command [TL=00:00:51] (?=Help)? K\n\n"
                   "       Deployed  Mine  Scan\n\n"
                   " Sector      Mines     Personal/Corp\n"
                   "====================================\n"
                   "No mines deployed\n\n"),
              text.substr(0, text.find("Command [TL=00:00:47]")));

    // Fighters without a toll anywhere still show a toll total of 0.
    load(options, [](Universe& u) {
        clear_deployments(u);
        deploy_fighters(u, 12, 1000, u.player_number, 1, 0);
    });
    report_selection = {0, 1, 0, 0, 0, 0};
    EXPECT_NE(std::string::npos,
              capture().find(crlf("    12       1,000       Personal    Charge Toll \n"
                                  "             1,000 Total                                  0 Total\n\n")));
}

TEST_F(CaptureText, AvoidedSectors)
{
    // The first and last sector of a byte of the list, and of the whole list.
    load(UniverseOptions{}, [](Universe& u) { set_list(u.avoids, u.player_number, {1, 5, 8, 9, 999, 1000}); });
    report_selection = {0, 0, 0, 1, 0, 0};
    const std::string opening = crlf("<Computer activated>\n\nComputer command (?=Help) ? X\n<List Avoided Sectors>\n\n");
    EXPECT_NE(std::string::npos, capture().find(opening + crlf("       1       5       8       9     999    1000\n\n"
                                                               "Computer command (?=Help) ? Q\n")));

    load(UniverseOptions{}, [](Universe& u) { set_list(u.avoids, u.player_number, {}); });
    EXPECT_NE(std::string::npos, capture().find(opening + crlf("\nNo Sectors are currently being avoided.\n\n"
                                                               "Computer command (?=Help) ? Q\n")));
}

// Empty slots between a sector's warps, and warps the map cannot hold (a
// negative one, one past sector 1000), which the load keeps as empty: each
// held slot is printed as "%5d" prints it; a sector whose first slot is
// empty shows none.
TEST_F(CaptureText, WarpsWithGapsAndOutsideTheMap)
{
    load(UniverseOptions{}, [](Universe& u) {
        set_list(u.travels, u.player_number, {2, 3, 4});
        const int slots[3][6] = {{1001, 4, 0, 32767, 5, 0}, {7, 0, -3, 0, 0, 1000}, {9, 1001, 8, 0, 0, 0}};
        for (int s = 2; s <= 4; ++s)
            for (int slot = 0; slot < 6; ++slot) set_sector_field(u, s, sector_warps + 2 * slot, slots[s - 2][slot]);
    });
    report_selection = {0, 0, 0, 0, 1, 0};
    std::vector<std::string> lines = report_lines(capture(), "Computer command (?=Help) ? : \r\n", "\r\n: END");
    ASSERT_EQ(static_cast<size_t>(max_sectors), lines.size());
    EXPECT_EQ("   2    0", lines[1]);
    EXPECT_EQ("   3    7 1000", lines[2]);
    EXPECT_EQ("   4    9    8", lines[3]);
}

TEST_F(CaptureText, WarpAndPortReportLines)
{
    load(UniverseOptions{}, [](Universe& u) {
        int me = u.player_number;
        set_list(u.travels, me, {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
        auto warps = [&](int s, std::initializer_list<int> list) {
            int slot = 0;
            for (int w : list) set_sector_field(u, s, sector_warps + 2 * slot++, w);
        };
        warps(2, {0, 5, 9, 0, 0, 0});
        warps(3, {2, 0, 7, 0, 0, 0});
        warps(4, {1, 2, 3, 5, 6, 7});
        warps(5, {1, 2, 3, 4, 6, 7});
        struct Product { int stock, production, sign; };
        // Updated "in the future", so that the load leaves the stock as stored.
        auto port = [&](int s, int p, int port_class_value, Product a, Product b, Product c) {
            set_sector_field(u, s, sector_port, p);
            set_port_field(u, p, port_class, port_class_value);
            set_port_field(u, p, port_update_day, 32000);
            int j = 0;
            for (Product product : {a, b, c}) {
                set_port_field(u, p, port_stock + 2 * j, product.stock);
                set_port_field(u, p, port_production + 2 * j, product.production);
                set_port_field(u, p, port_trade_sign + 2 * j, product.sign);
                ++j;
            }
        };
        for (int s = 2; s <= 14; ++s) deploy_fighters(u, s, 0, 0, 0);
        port(2, 381, 1, {500, 100, 1}, {0, 100, -1}, {1234, 0, 1});
        port(3, 382, 2, {1, 10, 1}, {1, 10, 1}, {1, 10, 1});
        deploy_fighters(u, 3, 10, other_player(u), 0);
        port(4, 383, 1, {1, 10, 1}, {1, 10, 1}, {1, 10, 1});
        port(5, 384, 1, {1, 10, 1}, {1, 10, 1}, {1, 10, 1});
        deploy_fighters(u, 5, 10, other_corp_code(u), 0);
        port(6, 385, 1, {1, 1, 1}, {2, 1, 1}, {3, 1, 1});
        deploy_fighters(u, 6, 10, 0, 0);
        port(7, 386, 3, {10, 1, 1}, {20, 1, 1}, {30, 1, 1});
        deploy_fighters(u, 7, 10, corp_owner_code(u.player_corp), 0);
        port(8, 387, 4, {-50, 100, -1}, {1000, 100, -1}, {7, 3, 1});
        deploy_fighters(u, 8, 10, me, 2);
        port(9, 388, 0, {1, 10, 1}, {1, 10, 1}, {1, 10, 1});
        port(10, 389, -1, {1, 10, 1}, {1, 10, 1}, {1, 10, 1});
        set_sector_field(u, 11, sector_port, 0);
        port(12, 390, 8, {0, 1, -1}, {0, 1, -1}, {0, 1, -1});
        set_sector_field(u, 12, sector_fighters_owner, other_player(u));  // owner of no fighters
        set_sector_field(u, 13, sector_port, 450);
        // Fills beyond three digits, the game's 16-bit overflow among them.
        port(14, 391, 1, {32767, 3, 1}, {2000, 1, -1}, {99, 1000, 1});
    });
    report_selection = {0, 0, 0, 0, 1, 1};
    std::string text = capture();
    std::vector<std::string> warp_lines =
        report_lines(text, crlf("Computer command (?=Help) ? : \n"), crlf("\n: \n"));
    std::vector<std::string> port_lines = report_lines(text, crlf("\n: \n"), crlf("\n: ENDINTERROG\n"));
    ASSERT_EQ(1000u, warp_lines.size());
    ASSERT_EQ(1000u, port_lines.size());
    EXPECT_EQ("   2    0", warp_lines[1]);
    EXPECT_EQ("   3    2    7", warp_lines[2]);
    EXPECT_EQ("   4    0", warp_lines[3]);
    EXPECT_EQ("   5    1    2    3    4    6    7", warp_lines[4]);
    const char* const expected_ports[] = {
        "   2    500  50% -    0   0%   1234   0%",
        "   3 0",
        "   4 0",
        "   5 0",
        "   6      1  10%      2  20%      3  30%",
        "   7     10 100%     20 200%     30 300%",
        "   8 -  -50  -5% - 1000 100%      7  23%",
        "   9 0",
        "  10 0",
        "  11 0",
        "  12 -    0   0% -    0   0% -    0   0%",
        "  13 0",
        "  14  32767 -21849% - 2000 20000%     99   0%",
    };
    for (int s = 2; s <= 14; ++s) EXPECT_EQ(expected_ports[s - 2], port_lines[s - 1]) << "sector " << s;
}
