// The capture text, compared with reviewed captures in tests/fixtures/captures:
// a universe built with a fixed seed is loaded, its load time fixed, and the
// reports are written through a C sink into a temporary file.
//
// VELDRO_UPDATE_GOLDENS=1 rewrites the fixtures from the current output (and
// fails each comparison it rewrites); review every changed line by hand.
#include "reports/capture_run.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/program.h"
#include "gamedata/load.h"
#include "gamedata/universe_builder.h"
#include "kit/kit.h"
#include "output/capture_sink.h"

namespace {

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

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
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }

    // Builds, patches, writes and loads a universe; the load time is then
    // fixed at load_at.
    void load(const UniverseOptions& options, const std::function<void(Universe&)>& patch = {},
              time_t load_at = reference_time)
    {
        universe = build_universe(options);
        if (patch) patch(universe);
        ASSERT_EQ(0, write_universe(universe, directory.c_str()));
        snprintf(data_dir, sizeof data_dir, "%s/", directory.c_str());
        snprintf(caller_name, sizeof caller_name, "%s", universe.player_name.c_str());
        load_game_data();
        set_load_time(load_at);
    }

    // The capture text as the file holds it (CR LF line ends).
    std::string capture()
    {
        std::string path = directory + "/capture.txt";
        menu_selection = 'C';
        capture_sink.aborted = false;
        capture_sink.file = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, capture_sink.file);
        if (!capture_sink.file) return "";
        write_capture_text();
        close_capture_sink();
        return read_bytes(path);
    }

    void expect_golden(const std::string& name, const std::string& text)
    {
        std::string path = std::string(VELDRO_FIXTURES_DIR) + "/captures/" + name;
        if (getenv("VELDRO_UPDATE_GOLDENS")) {
            std::ofstream(path, std::ios::binary) << text;
            ADD_FAILURE() << "rewrote " << path;
            return;
        }
        std::string expected = read_bytes(path);
        ASSERT_FALSE(expected.empty()) << path;
        EXPECT_EQ(expected, text) << name;
    }

    std::string directory;
    Universe universe;
};

// Sets a 16-bit field of GameInfo in the TWDATA.DAT image.
[[maybe_unused]] void set_game_field(Universe& universe, size_t offset, int value)
{
    write_le16(universe.twdata.data() + offset, static_cast<int16_t>(value));
}

[[maybe_unused]] void set_sector_field(Universe& universe, int sector, size_t offset, int value)
{
    write_le16(universe.twdata.data() + sector_offset(sector) + offset, static_cast<int16_t>(value));
}

[[maybe_unused]] void set_port_field(Universe& universe, int port, size_t offset, int value)
{
    write_le16(universe.twdata.data() + port_offset(port) + offset, static_cast<int16_t>(value));
}

}  // namespace

TEST_F(CaptureText, AllSixReports)
{
    UniverseOptions options;
    options.start_day_offset = 37;
    load(options);
    expect_golden("all_reports.txt", capture());
}
