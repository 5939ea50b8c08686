#include "gamedata/load.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/program.h"
#include "gamedata/universe_builder.h"
#include "kit/kit.h"

namespace {

// --- Port stock regeneration -------------------------------------------

struct StockCase {
    const char* what;
    int16_t production[3];
    int16_t stock[3];
    int16_t update_day, update_minute;
    int16_t day, minute;
    int16_t expected[3];
};

TEST(RegeneratePortStock, GrowsWithTheTimeSinceTheLastUpdate)
{
    const StockCase cases[] = {
        {"one hour", {100, 100, 100}, {0, 0, 0}, 5000, 600, 5000, 660, {3, 2, 2}},
        {"one minute", {100, 100, 100}, {0, 0, 0}, 5000, 600, 5000, 601, {1, 0, 0}},
        {"ten days fill the room", {100, 100, 100}, {500, 500, 500}, 5000, 600, 5010, 600, {1000, 1000, 1000}},
        {"elapsed held at ten days", {100, 100, 100}, {0, 0, 0}, 5000, 600, 5020, 600, {500, 500, 500}},
        {"one day at the same minute", {1000, 1000, 1000}, {0, 0, 0}, 5000, 600, 5001, 600, {500, 500, 500}},
        {"day boundary: minutes below the update's", {100, 100, 100}, {0, 0, 0}, 100, 600, 101, 0, {30, 29, 29}},
        {"updated in the future", {100, 100, 100}, {7, 8, 9}, 5001, 0, 5000, 600, {7, 8, 9}},
        {"no time passed", {100, 100, 100}, {7, 8, 9}, 5000, 600, 5000, 600, {7, 8, 9}},
        {"above capacity drops to it", {100, 100, 100}, {1500, 1500, 1500}, 5000, 600, 5000, 601, {1000, 1000, 1000}},
        {"production 0 empties the stock", {0, 0, 0}, {50, 50, 50}, 5000, 600, 5000, 601, {0, 0, 0}},
        {"products independent", {100, 0, 2000}, {999, 5, 0}, 5000, 0, 5000, 60, {1000, 0, 42}},
        // The game's 16-bit arithmetic: a capacity of 40000 wraps to -25536,
        // and the room is taken from the wrapped values.
        {"capacity wraps", {4000, 4000, 4000}, {0, 0, 0}, 5000, 600, 5000, 601, {-25536, -25536, -25536}},
        {"room wraps", {3000, 3000, 3000}, {-5000, -5000, -5000}, 5000, 600, 5000, 601, {30000, 30000, 30000}},
        {"sum wraps", {4000, 4000, 4000}, {20000, 20000, 20000}, 5000, 600, 5020, 600, {-25536, -25536, -25536}},
        // Day differences are 16-bit too: 64000 days is -1536, in the past.
        {"day difference wraps", {100, 100, 100}, {7, 8, 9}, -32000, 0, 32000, 0, {7, 8, 9}},
        {"negative production", {-1, -1, -1}, {0, 0, 0}, 5000, 600, 5000, 660, {-10, -10, -10}},
    };
    for (const StockCase& c : cases) {
        SCOPED_TRACE(c.what);
        PortRecord port{};
        memset(port.bytes, 0x5A, sizeof port.bytes);
        for (int i = 0; i < 3; ++i) {
            write_le16(port.bytes + 94 + 2 * i, c.production[i]);
            port.set_stock(i, c.stock[i]);
        }
        write_le16(port.bytes + 86, c.update_day);
        write_le16(port.bytes + 114, c.update_minute);
        PortRecord before = port;
        regenerate_port_stock(port, c.day, c.minute);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.expected[i], port.stock(i)) << "product " << i + 1;
        // Only the stock changes; the update moment stays as stored.
        EXPECT_EQ(0, memcmp(before.bytes, port.bytes, 88));
        EXPECT_EQ(0, memcmp(before.bytes + 94, port.bytes + 94, sizeof port.bytes - 94));
    }
}

TEST(LoadTime, GameDayAndMinuteOfDay)
{
    struct {
        time_t now;
        int16_t day, minute;
    } const cases[] = {
        {567993600, 0, 0},                  // 1988-01-01 00:00:00 UTC
        {740147459, 1992, 750},             // 1993-06-15 12:30:59 UTC
        {1767225599, 13879, 1439},          // 2025-12-31 23:59:59 UTC
        {2147483648LL, 18281, 194},         // past 2038: the time is not cut to 32 bits
    };
    for (const auto& c : cases) {
        set_load_time(c.now);
        EXPECT_EQ(c.now, load_time);
        EXPECT_EQ(c.day, game_day) << c.now;
        EXPECT_EQ(c.minute, minute_of_day) << c.now;
    }
}

// --- Player names --------------------------------------------------------

PlayerRecord player_named(const char* stored, size_t length)
{
    PlayerRecord player{};
    memset(player.bytes, 'X', sizeof player.bytes);
    player.bytes[42] = static_cast<uint8_t>(length);
    memcpy(player.bytes + 43, stored, strlen(stored));
    return player;
}

TEST(PlayerNameMatches, FoldsOnlyAsciiLettersAndNeedsTheWholeLength)
{
    struct {
        const char* stored;
        size_t length;
        const char* caller;
        bool matches;
    } const cases[] = {
        {"BOB", 3, "bob", true},
        {"Bob", 3, "bob", true},
        {"bob", 3, "BOB", true},
        {"Demo Player", 11, "dEMO pLAYER", true},
        {"Bobby", 5, "bob", false},
        {"Bob", 3, "bobby", false},
        {"Bobby", 3, "bob", true},      // only the first name_length characters count
        {"Bo", 3, "box", true},         // name_length counts, not a terminator: the third byte is 'X'
        {"[x]", 3, "{X}", false},       // brackets are not letters
        {"\x8e", 1, "\x84", false},     // nor are CP437's accented letters
        {"Bob", 0, "", true},
        {"Bob", 0, "b", false},
    };
    for (const auto& c : cases) {
        PlayerRecord player = player_named(c.stored, c.length);
        EXPECT_EQ(c.matches, player_name_matches(player, c.caller)) << c.stored << " / " << c.caller;
    }
}

TEST(PlayerNameMatches, NulInsideTheStoredNameMatchesNoCaller)
{
    PlayerRecord player = player_named("Bo", 3);
    player.bytes[43 + 2] = 0;
    EXPECT_FALSE(player_name_matches(player, "Bo"));
    EXPECT_FALSE(player_name_matches(player, "Bob"));
}

TEST(PlayerNameMatches, LengthBeyondTheNameFieldMatchesNothing)
{
    PlayerRecord player = player_named("", 200);
    std::string long_name(200, 'X');
    EXPECT_FALSE(player_name_matches(player, long_name.c_str()));
}

// --- The whole load pass on a generated universe --------------------------

class TempDir {
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/veldro-load-XXXXXX";
        path_.assign(pattern.begin(), pattern.end());
        path_.push_back(0);
        if (!mkdtemp(path_.data())) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    }
    ~TempDir()
    {
        for (const char* name : {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT", "AVOIDS.DAT",
                                 "TRAVELS.DAT", "TWSMF.DAT"})
            unlink((path() + "/" + name).c_str());
        rmdir(path_.data());
    }
    std::string path() const { return path_.data(); }

private:
    std::vector<char> path_;
};

// Writes universe to a fresh directory and loads it as the demo player.
void load_universe(const Universe& universe, const TempDir& directory)
{
    ASSERT_EQ(0, write_universe(universe, directory.path().c_str())) << strerror(errno);
    snprintf(data_dir, sizeof data_dir, "%s/", directory.path().c_str());
    snprintf(caller_name, sizeof caller_name, "%s", universe.player_name.c_str());
    load_game_data();
}

void expect_stats(const UniverseStats& expected)
{
    EXPECT_EQ(expected.fighters, universe_stats.fighters);
    EXPECT_EQ(expected.mines, universe_stats.mines);
    EXPECT_EQ(expected.ports_open, universe_stats.ports_open);
    EXPECT_EQ(expected.port_net_worth, universe_stats.port_net_worth);
    EXPECT_EQ(expected.traders, universe_stats.traders);
    EXPECT_EQ(expected.good_traders, universe_stats.good_traders);
    EXPECT_EQ(expected.good_aliens, universe_stats.good_aliens);
    EXPECT_EQ(expected.planets, universe_stats.planets);
    EXPECT_EQ(expected.citadels, universe_stats.citadels);
    EXPECT_EQ(expected.corporations, universe_stats.corporations);
}

TEST(LoadGameData, TotalsOfAGeneratedUniverse)
{
    for (uint64_t seed : {1, 2002, 77}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        UniverseOptions options;
        options.seed = seed;
        Universe universe = build_universe(options);
        TempDir directory;
        load_universe(universe, directory);
        expect_stats(universe.expected_stats);
        EXPECT_EQ(universe.player_number, player_number);
        EXPECT_EQ(universe.player_corp, player_corp);
        EXPECT_NE(0, player_corp);
    }
}

void expect_tables_and_lists(const Universe& universe)
{
    EXPECT_EQ(0, memcmp(game_info.bytes, universe.twdata.data(), game_info_size));
    for (int s = 1; s <= max_sectors; ++s)
        ASSERT_EQ(0, memcmp(sectors[s].bytes, universe.twdata.data() + sector_offset(s), game_unit_size)) << s;
    for (int p = 1; p <= max_ports; ++p) {
        // Everything but the regenerated stock is the stored image.
        ASSERT_EQ(0, memcmp(ports[p].bytes, universe.twdata.data() + port_offset(p), 88)) << p;
        ASSERT_EQ(0, memcmp(ports[p].bytes + 94, universe.twdata.data() + port_offset(p) + 94, game_unit_size - 94))
            << p;
    }
    const uint8_t zero[game_unit_size] = {};
    EXPECT_EQ(0, memcmp(sectors[0].bytes, zero, game_unit_size));
    EXPECT_EQ(0, memcmp(ports[0].bytes, zero, game_unit_size));
    size_t list = sector_list_offset(universe.player_number);
    EXPECT_EQ(0, memcmp(avoids.bytes, universe.avoids.data() + list, sector_list_size));
    EXPECT_EQ(0, memcmp(travels.bytes, universe.travels.data() + list, sector_list_size));
}

TEST(LoadGameData, KeepsTablesAndTheCallersLists)
{
    // The first player's lists lie at byte 264, the last one's at 19932.
    for (int16_t slot : {0, 2, 151}) {
        SCOPED_TRACE(testing::Message() << "player slot " << slot);
        UniverseOptions options;
        options.player_number = slot;
        Universe universe = build_universe(options);
        TempDir directory;
        load_universe(universe, directory);
        expect_tables_and_lists(universe);
    }
}

TEST(LoadGameData, StockRegeneratedToTheLoadMoment)
{
    // Every update lies more than ten days before now, so each product grew
    // by ten days of production (5 x production, the bias never adds a whole
    // unit) and stopped at its capacity.
    Universe universe = build_universe(UniverseOptions{});
    TempDir directory;
    load_universe(universe, directory);
    ASSERT_GT(game_day, UniverseOptions{}.reference_day + 10);
    int capped = 0, grown = 0;
    for (int p = 1; p <= max_ports; ++p) {
        PortRecord stored;
        memcpy(stored.bytes, universe.twdata.data() + port_offset(p), game_unit_size);
        for (int i = 0; i < 3; ++i) {
            int capacity = 10 * stored.production(i);
            int expected = stored.stock(i) + 5 * stored.production(i);
            if (expected >= capacity) {
                expected = capacity;
                ++capped;
            } else {
                ++grown;
            }
            ASSERT_EQ(expected, ports[p].stock(i)) << "port " << p << " product " << i + 1;
        }
    }
    EXPECT_GT(capped, 0);
    EXPECT_GT(grown, 0);
}

TEST(LoadGameData, EdgesOfTheTablesCount)
{
    // The last player slot, sector, port and planet count like all others;
    // an empty slot that carries the caller's name too is no match.
    UniverseOptions options;
    options.player_number = max_players;
    Universe universe = build_universe(options);
    UniverseStats expected = universe.expected_stats;
    uint8_t* twdata = universe.twdata.data();

    bool inactive_namesake = false;
    for (int n = 2; n < max_players; ++n) {
        PlayerRecord player;
        memcpy(player.bytes, twdata + player_offset(n), game_unit_size);
        if (player.active() == 0 && player_name_matches(player, universe.player_name.c_str()))
            inactive_namesake = true;
    }
    ASSERT_TRUE(inactive_namesake);

    uint8_t* sector1000 = twdata + sector_offset(1000);
    expected.fighters += 1234 - read_le16(sector1000 + 104);
    expected.mines += 4321 - read_le16(sector1000 + 108);
    write_le16(sector1000 + 104, 1234);
    write_le16(sector1000 + 108, 4321);

    uint8_t* port400 = twdata + port_offset(400);
    write_le16(port400 + 110, 1);
    encode_six_byte_real(98765.0, port400 + 120);
    expected.port_net_worth += 98765.0;

    uint8_t* planet149 = twdata + planet_offset(149);
    write_le16(planet149 + 108, static_cast<int16_t>(read_le16(planet149 + 108) + 77));
    expected.fighters += 77;

    TempDir directory;
    load_universe(universe, directory);
    EXPECT_EQ(max_players, player_number);
    expect_stats(expected);
}

TEST(LoadGameData, NumbersOutsideTheTablesReadAsZero)
{
    Universe universe = build_universe(UniverseOptions{});
    UniverseStats expected = universe.expected_stats;
    uint8_t* sector1000 = universe.twdata.data() + sector_offset(1000);
    uint8_t* sector999 = universe.twdata.data() + sector_offset(999);
    ASSERT_NE(0, read_le16(sector1000 + 96));
    write_le16(sector1000 + 96, 401);
    write_le16(sector1000 + 84, 1001);
    write_le16(sector1000 + 86, -1);
    if (read_le16(sector999 + 96) != 0) --expected.ports_open;
    write_le16(sector999 + 96, -5);
    --expected.ports_open;

    TempDir directory;
    load_universe(universe, directory);
    EXPECT_EQ(0, sectors[1000].port_number());
    EXPECT_EQ(0, sectors[1000].warp(0));
    EXPECT_EQ(0, sectors[1000].warp(1));
    EXPECT_EQ(read_le16(sector1000 + 88), sectors[1000].warp(2));
    EXPECT_EQ(0, sectors[999].port_number());
    expect_stats(expected);
}

}  // namespace
