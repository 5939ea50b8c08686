/*
 * Checks the load of a game universe from its data files, from small helpers up to the whole pass.
 * The first tests feed hand-made records to the stock, time and name functions; the later ones
 * build a universe in memory, write it to a temporary directory, load it and compare tables,
 * totals and status with what the builder expects. Tests of failing loads share one universe and
 * one directory, so each must leave the shared files whole for the next. Cases that change records
 * work on a copy of the universe and a directory of their own.
 */
#include "gamedata/load.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/universe_builder.h"

namespace {

// --- Port stock regeneration -------------------------------------------

struct StockCase {
    const char* what;
    int16_t production[3];
    int16_t stock[3];
    // A moment is a pair: a game day and a minute within that day. This pair is the port's stored
    // update, the next one is the moment the stock is brought up to.
    int16_t update_day, update_minute;
    int16_t day, minute;
    int16_t expected[3];
};

TEST(RegeneratePortStock, GrowsWithTheTimeSinceTheLastUpdate)
{
    // Capacity is 10 x production and growth is half the production per day, for ten days at most:
    // production 100 gives 50 a day and at most 500, with room for 1000. An hour at 100 is 100 / 2
    // / 24 = 2.08 units. The expected values include a bias below one unit that differs by
    // product: 2.08 becomes 3 for product 1 but 2 for the others, while 41.67 becomes 42 for
    // product 3. In the day boundary case one day less 600 minutes leaves 840 minutes, or 29.17
    // units.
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
        // A non-zero pattern in every byte makes a stray write show up in the comparisons below; a
        // record of zeros would hide one that stores 0.
        memset(port.bytes, 0x5A, sizeof port.bytes);
        for (int i = 0; i < 3; ++i) {
            // Productions are three 16-bit values at bytes 94 to 99, right behind the stocks at 88
            // to 93. The raw offsets here check the record's accessors against the file layout
            // instead of relying on them.
            write_le16(port.bytes + 94 + 2 * i, c.production[i]);
            port.set_stock(i, c.stock[i]);
        }
        write_le16(port.bytes + 86, c.update_day);
        write_le16(port.bytes + 114, c.update_minute);
        // The snapshot has to follow all the writes above, or the comparisons would report the
        // test's own setup as a change.
        PortRecord before = port;
        regenerate_port_stock(port, c.day, c.minute);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.expected[i], port.stock(i)) << "product " << i + 1;
        // Only the stock changes; the update moment stays as stored.
        EXPECT_EQ(0, memcmp(before.bytes, port.bytes, 88));
        // Together the two comparisons cover all but bytes 88 to 93, the stocks. The update day at
        // 86 falls in the first range, the update minute at 114 in this one.
        EXPECT_EQ(0, memcmp(before.bytes + 94, port.bytes + 94, sizeof port.bytes - 94));
    }
}

TEST(LoadTime, GameDayAndMinuteOfDay)
{
    // Day 0 is 1988-01-01 UTC, and seconds within the minute are dropped: 12:30:59 is 12 x 60 + 30
    // = 750. For 1993-06-15 the five years before it give 1827 days, with leap days in 1988 and
    // 1992, and 165 days of 1993 make 1992.
    struct {
        time_t now;
        int16_t day, minute;
    } const cases[] = {
        {567993600, 0, 0},                  // 1988-01-01 00:00:00 UTC
        {740147459, 1992, 750},             // 1993-06-15 12:30:59 UTC
        {1767225599, 13879, 1439},          // 2025-12-31 23:59:59 UTC
        {2147483648LL, 18281, 194},         // past 2038: the time is not cut to 32 bits
    };
    GameData data;
    for (const auto& c : cases) {
        set_load_time(data, c.now);
        EXPECT_EQ(c.now, data.load_time);
        EXPECT_EQ(c.day, data.game_day) << c.now;
        EXPECT_EQ(c.minute, data.minute_of_day) << c.now;
    }
}

// --- Player names --------------------------------------------------------

PlayerRecord player_named(const char* stored, size_t length)
{
    // The length byte is set apart from the text, so a case can claim more or fewer characters
    // than it stores. The text is copied without its terminator and 'X' fills the rest: "Bo" with
    // length 3 reads as "BoX".
    PlayerRecord player{};
    memset(player.bytes, 'X', sizeof player.bytes);
    player.bytes[42] = static_cast<uint8_t>(length);
    memcpy(player.bytes + 43, stored, strlen(stored));
    return player;
}

TEST(PlayerNameMatches, FoldsOnlyAsciiLettersAndNeedsTheWholeLength)
{
    // The bracket case guards against folding by flipping one bit: '[' and '{' differ by 0x20,
    // just as 'X' and 'x' do, so a fold that did not check for letters first would call the two
    // names equal.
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
    // The stored name is the three bytes 'B', 'o', NUL. A caller's name is a C string and cannot
    // hold the NUL: "Bo" ends one character early and "Bob" differs in the third, so both must
    // fail.
    PlayerRecord player = player_named("Bo", 3);
    player.bytes[43 + 2] = 0;
    EXPECT_FALSE(player_name_matches(player, "Bo"));
    EXPECT_FALSE(player_name_matches(player, "Bob"));
}

TEST(PlayerNameMatches, LengthBeyondTheNameFieldMatchesNothing)
{
    // The name starts at byte 43 of a 126-byte record, so 200 characters would run past its end.
    // The caller's name is 200 times 'X', the same as the filler, so that the length has to be
    // what rejects it and not a differing character.
    PlayerRecord player = player_named("", 200);
    std::string long_name(200, 'X');
    EXPECT_FALSE(player_name_matches(player, long_name.c_str()));
}

TEST(FindPlayer, FirstAndSecondActiveRecordOfTheName)
{
    // Records for players 2 to 7: name and active flag.
    struct Slot {
        const char* name;
        int16_t active;
    };
    // Slot i stands for player i + 2, and the result holds player numbers, with 0 for no match. In
    // the case of two, matches sit in slots 0, 2 and 3, which are players 2, 4 and 5; the third
    // match is not reported.
    struct {
        const char* what;
        Slot slots[6];
        int count;
        PlayerSearch expected;
    } const cases[] = {
        {"none", {{"Ann", 1}, {"Cy", 1}}, 2, {0, 0}},
        {"one", {{"Ann", 1}, {"Bob", 1}, {"Cy", 1}}, 3, {3, 0}},
        {"an inactive namesake is passed over", {{"BOB", 0}, {"bob", 1}}, 2, {3, 0}},
        {"any non-zero active counts", {{"Bob", -1}}, 1, {2, 0}},
        {"two: the first two numbers", {{"Bob", 1}, {"x", 1}, {"BOB", 1}, {"bob", 1}}, 4, {2, 4}},
        {"only the records counted are searched", {{"Ann", 1}, {"Bob", 1}}, 1, {0, 0}},
        {"the last record", {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"Bob", 1}}, 6, {7, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All six records are filled in, whatever the case's count, so the case with count 1 has a
        // real "Bob" just behind the range that a search running too far would find.
        std::vector<uint8_t> records(6 * game_unit_size, 'X');
        for (int i = 0; i < 6; ++i) {
            uint8_t* record = records.data() + i * game_unit_size;
            // Slots a case leaves out are zero-initialized: their name is null and their active
            // flag 0. Null must become an empty string before strlen sees it.
            const char* name = c.slots[i].name ? c.slots[i].name : "";
            record[PlayerRecord::name_length_at] = static_cast<uint8_t>(strlen(name));
            memcpy(record + PlayerRecord::name_at, name, strlen(name));
            write_le16(record + PlayerRecord::active_at, c.slots[i].active);
        }
        PlayerSearch found = find_player(records.data(), c.count, "Bob");
        EXPECT_EQ(c.expected.first, found.first);
        EXPECT_EQ(c.expected.second, found.second);
    }
}

// --- The whole load pass on a generated universe --------------------------

class TempDir {
public:
    TempDir()
    {
        // An unset and an empty TMPDIR both fall back to /tmp; an empty one would otherwise put
        // the directory at the root of the file system.
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/veldro-load-XXXXXX";
        // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
        // ADD_FAILURE is used because the fatal ASSERT macros contain a return and cannot stand in
        // a constructor.
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code error;
        // The overload with an error code reports a failed removal without throwing; an exception
        // leaving a destructor would end the whole test program.
        std::filesystem::remove_all(path_, error);
    }
    // Without the trailing slash, as write_universe is given it. Paths of single files are built
    // on dir(), which has the slash.
    const std::string& path() const { return path_; }
    // The directory as the load takes it, ending in '/'.
    std::string dir() const { return path_ + "/"; }

private:
    std::string path_;
};

// The loaded universe: large, so one per test lives on the heap.
struct Loaded {
    // The unique_ptr makes a Loaded movable but not copyable, so the helpers hand over the one
    // universe when they return it by value.
    std::unique_ptr<GameData> data = std::make_unique<GameData>();
    LoadStatus status{};
    // Starts as a failure, so that a Loaded on which no load was run cannot pass for a complete
    // one.
    LoadResult result = load_failed;
};

// 2026-02-01 00:00 UTC: every port of a built universe was last updated
// more than ten days before.
constexpr time_t load_moment = 1769904000;

Loaded load_from(const std::string& directory, const std::string& caller, time_t now = load_moment)
{
    Loaded loaded;
    // The third argument is the other name of the caller, which OtherNameOfTheCaller covers. The
    // result is not checked here, because some tests expect this load to fail.
    loaded.result = load_game_data(directory.c_str(), caller.c_str(), "", now, *loaded.data, loaded.status);
    return loaded;
}

// Writes universe to a fresh directory and loads it as the demo player.
Loaded load_universe(const Universe& universe, const TempDir& directory)
{
    // EXPECT lets the helper carry on after a failure and return its Loaded; an ASSERT would not
    // compile in a function that returns a value.
    EXPECT_EQ(0, write_universe(universe, directory.path().c_str())) << strerror(errno);
    Loaded loaded = load_from(directory.dir(), universe.player_name);
    EXPECT_EQ(load_complete, loaded.result) << loaded.status.message;
    return loaded;
}

void expect_stats(const UniverseStats& expected, const UniverseStats& stats)
{
    // Totals are compared one by one so that a failure names the total that differs. The net worth
    // is compared without a tolerance too, so changes a test makes to it should be amounts that
    // add up exactly.
    EXPECT_EQ(expected.fighters, stats.fighters);
    EXPECT_EQ(expected.mines, stats.mines);
    EXPECT_EQ(expected.ports_open, stats.ports_open);
    EXPECT_EQ(expected.port_net_worth, stats.port_net_worth);
    EXPECT_EQ(expected.traders, stats.traders);
    EXPECT_EQ(expected.good_traders, stats.good_traders);
    EXPECT_EQ(expected.good_aliens, stats.good_aliens);
    EXPECT_EQ(expected.planets, stats.planets);
    EXPECT_EQ(expected.citadels, stats.citadels);
    EXPECT_EQ(expected.corporations, stats.corporations);
}

TEST(LoadGameData, TotalsOfAGeneratedUniverse)
{
    for (uint64_t seed : {1, 2002, 77}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // The builder supplies the expected totals along with the file images, so the load is
        // checked against numbers that were not read back from the files.
        UniverseOptions options;
        options.seed = seed;
        Universe universe = build_universe(options);
        TempDir directory;
        Loaded loaded = load_universe(universe, directory);
        expect_stats(universe.expected_stats, loaded.data->stats);
        EXPECT_EQ(universe.player_number, loaded.data->player_number);
        EXPECT_EQ(universe.player_corp, loaded.data->player_corp);
        // Without this check the comparison before it could pass with 0 on both sides and would
        // not show that a corporation number had been read.
        EXPECT_NE(0, loaded.data->player_corp);
        EXPECT_EQ(load_moment, loaded.data->load_time);
        EXPECT_STREQ("", loaded.status.message);
        EXPECT_STREQ("", loaded.status.file);
    }
}

// A player who has explored none, some or all of the sectors, and has
// fighters and mines in each: the totals still agree, the other owners'
// deployments giving way where the player's fill every sector.
TEST(LoadGameData, TotalsOfAnExploredUniverse)
{
    for (int explored : {0, 250, 1000}) {
        SCOPED_TRACE(testing::Message() << "explored " << explored);
        UniverseOptions options;
        options.seed = 2002;
        options.explored_sectors = explored;
        Universe universe = build_universe(options);
        TempDir directory;
        Loaded loaded = load_universe(universe, directory);
        expect_stats(universe.expected_stats, loaded.data->stats);
        EXPECT_STREQ("", loaded.status.message);
    }
}

void expect_tables_and_lists(const Universe& universe, const GameData& data)
{
    EXPECT_EQ(0, memcmp(data.game_info.bytes, universe.twdata.data(), game_info_size));
    // ASSERT stops at the first differing record instead of reporting up to a thousand. In a
    // helper it returns only from the helper; the calling test goes on.
    for (int s = 1; s <= max_sectors; ++s)
        ASSERT_EQ(0, memcmp(data.sectors[s].bytes, universe.twdata.data() + sector_offset(s), game_unit_size)) << s;
    for (int p = 1; p <= max_ports; ++p) {
        // Everything but the regenerated stock is the stored image.
        const uint8_t* stored = universe.twdata.data() + port_offset(p);
        ASSERT_EQ(0, memcmp(data.ports[p].bytes, stored, PortRecord::stocks_at)) << p;
        // The bytes from stocks_at up to productions_at, the three stocks, are left out of both
        // comparisons. StockRegeneratedToTheLoadMoment checks those.
        ASSERT_EQ(0, memcmp(data.ports[p].bytes + PortRecord::productions_at, stored + PortRecord::productions_at,
                            game_unit_size - PortRecord::productions_at))
            << p;
    }
    // Sectors and ports are numbered from 1, so entry 0 of each table belongs to no record and
    // must be all zero bytes.
    const uint8_t zero[game_unit_size] = {};
    EXPECT_EQ(0, memcmp(data.sectors[0].bytes, zero, game_unit_size));
    EXPECT_EQ(0, memcmp(data.ports[0].bytes, zero, game_unit_size));
    // AVOIDS.DAT and TRAVELS.DAT use the same layout, one 132-byte list per player number, so one
    // offset serves both files. Player 2's list starts at 2 x 132 = 264.
    size_t list = sector_list_offset(universe.player_number);
    EXPECT_EQ(0, memcmp(data.avoids.bytes, universe.avoids.data() + list, sector_list_size));
    EXPECT_EQ(0, memcmp(data.travels.bytes, universe.travels.data() + list, sector_list_size));
}

TEST(LoadGameData, KeepsTablesAndTheCallersLists)
{
    // The first player's lists lie at byte 264, the last one's at 19932.
    for (int16_t slot : {0, 2, 151}) {
        SCOPED_TRACE(testing::Message() << "player slot " << slot);
        UniverseOptions options;
        // Player records start at number 2, so 0 names no player record. The comparison takes its
        // offset from universe.player_number, the number the builder settled on, and not from
        // slot.
        options.player_number = slot;
        Universe universe = build_universe(options);
        TempDir directory;
        Loaded loaded = load_universe(universe, directory);
        expect_tables_and_lists(universe, *loaded.data);
    }
}

TEST(LoadGameData, ASecondLoadStartsAfresh)
{
    // One GameData loaded twice, as a test or a tool may: the second load's
    // totals and tables are its own, and entry 0 of each table stays empty.
    UniverseOptions first_options;
    // A seed of its own gives the first universe different contents, so that anything left over
    // from its load would show in the second comparison.
    first_options.seed = 5;
    Universe first = build_universe(first_options);
    Universe second = build_universe(UniverseOptions{});
    TempDir first_dir, second_dir;
    ASSERT_EQ(0, write_universe(first, first_dir.path().c_str()));
    ASSERT_EQ(0, write_universe(second, second_dir.path().c_str()));
    auto data = std::make_unique<GameData>();
    LoadStatus status;
    ASSERT_EQ(load_complete, load_game_data(first_dir.dir().c_str(), first.player_name.c_str(), "", load_moment, *data,
                                            status));
    // Spoils entry 0 between the loads. A load that only wrote entries from 1 up would leave the
    // 0x77 bytes there, and expect_tables_and_lists would find them.
    memset(data->sectors[0].bytes, 0x77, game_unit_size);
    ASSERT_EQ(load_complete, load_game_data(second_dir.dir().c_str(), second.player_name.c_str(), "", load_moment, *data,
                                            status));
    // Totals that were added to instead of restarted would come out as the sum of both universes
    // here.
    expect_stats(second.expected_stats, data->stats);
    expect_tables_and_lists(second, *data);
}

TEST(LoadGameData, StockRegeneratedToTheLoadMoment)
{
    // Every update lies more than ten days before the load, so each product
    // grew by ten days of production (5 x production, the bias never adds a
    // whole unit) and stopped at its capacity.
    Universe universe = build_universe(UniverseOptions{});
    TempDir directory;
    Loaded loaded = load_universe(universe, directory);
    // Makes sure the premise of the test holds: with fewer than ten days elapsed, growth would be
    // below 5 x production and the formula below would not apply.
    ASSERT_GT(loaded.data->game_day, UniverseOptions{}.reference_day + 10);
    int capped = 0, grown = 0;
    for (int p = 1; p <= max_ports; ++p) {
        PortRecord stored;
        memcpy(stored.bytes, universe.twdata.data() + port_offset(p), game_unit_size);
        for (int i = 0; i < 3; ++i) {
            // Computed in int, so the expectation itself does not wrap at 16 bits. With production
            // 100, a stock of 300 becomes 800 and counts as grown, while 600 would reach 1100 and
            // is capped at 1000.
            int capacity = 10 * stored.production(i);
            int expected = stored.stock(i) + 5 * stored.production(i);
            if (expected >= capacity) {
                expected = capacity;
                ++capped;
            } else {
                ++grown;
            }
            ASSERT_EQ(expected, loaded.data->ports[p].stock(i)) << "port " << p << " product " << i + 1;
        }
    }
    // Both outcomes must occur in the generated ports, or one branch of the expectation would pass
    // without having been tested.
    EXPECT_GT(capped, 0);
    EXPECT_GT(grown, 0);
}

TEST(LoadGameData, StockFollowsTheLoadTimeGiven)
{
    // At the builder's reference moment no port is ten days past its update:
    // the stock of one product grows by the minutes since, as the given time
    // says, whatever the machine's clock.
    Universe universe = build_universe(UniverseOptions{});
    TempDir directory;
    ASSERT_EQ(0, write_universe(universe, directory.path().c_str()));
    // Both loads read the same files; only the moment handed in differs, by one hour. Any
    // difference in stock therefore comes from that argument.
    Loaded early = load_from(directory.dir(), universe.player_name, universe.reference_time);
    Loaded later = load_from(directory.dir(), universe.player_name, universe.reference_time + 3600);
    ASSERT_EQ(load_complete, early.result);
    ASSERT_EQ(load_complete, later.result);
    int differing = 0;
    for (int p = 1; p <= max_ports; ++p) {
        PortRecord expected;
        memcpy(expected.bytes, universe.twdata.data() + port_offset(p), game_unit_size);
        // Runs the stored record through the regeneration function at the day and minute the load
        // worked out, which ties the load's result to the function tested on its own above.
        regenerate_port_stock(expected, early.data->game_day, early.data->minute_of_day);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(expected.stock(i), early.data->ports[p].stock(i)) << "port " << p;
            // An hour adds about production / 48, so many stocks move, but one already at its
            // capacity does not. That is why the test asks for some differences and not for a
            // difference in each product.
            if (early.data->ports[p].stock(i) != later.data->ports[p].stock(i)) ++differing;
        }
    }
    EXPECT_GT(differing, 0);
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

    // Confirms that the generated universe really has an inactive record with the caller's name.
    // The loop stops before max_players, the caller's own slot. The name comparison ignores the
    // active flag, so the flag is tested separately.
    bool inactive_namesake = false;
    for (int n = 2; n < max_players; ++n) {
        PlayerRecord player;
        memcpy(player.bytes, twdata + player_offset(n), game_unit_size);
        if (player.active() == 0 && player_name_matches(player, universe.player_name.c_str()))
            inactive_namesake = true;
    }
    ASSERT_TRUE(inactive_namesake);

    uint8_t* sector1000 = twdata + sector_offset(1000);
    // The expected totals must be adjusted before the new values are written, since the old ones
    // are read from the same bytes. If the sector held 500 fighters, the total rises by 1234 - 500
    // = 734.
    expected.fighters += 1234 - read_le16(sector1000 + SectorRecord::fighters_at);
    expected.mines += 4321 - read_le16(sector1000 + SectorRecord::mines_at);
    write_le16(sector1000 + SectorRecord::fighters_at, 1234);
    write_le16(sector1000 + SectorRecord::mines_at, 4321);

    uint8_t* port400 = twdata + port_offset(400);
    // The full 98765 is added to the expected worth, which is right as long as port 400
    // contributed nothing before. A whole number keeps the comparison free of rounding. The count
    // of open ports is left alone here.
    write_le16(port400 + PortRecord::active_at, 1);
    encode_six_byte_real(98765.0, port400 + PortRecord::worth_at);
    expected.port_net_worth += 98765.0;

    uint8_t* planet149 = twdata + planet_offset(149);
    // Adding to the stored value instead of replacing it lets the total rise by exactly 77,
    // whatever the planet held. The cast is needed because the sum is computed as int.
    write_le16(planet149 + PlanetRecord::fighters_at,
               static_cast<int16_t>(read_le16(planet149 + PlanetRecord::fighters_at) + 77));
    expected.fighters += 77;

    TempDir directory;
    Loaded loaded = load_universe(universe, directory);
    EXPECT_EQ(max_players, loaded.data->player_number);
    expect_stats(expected, loaded.data->stats);
}

TEST(LoadGameData, NumbersOutsideTheTablesReadAsZero)
{
    Universe universe = build_universe(UniverseOptions{});
    UniverseStats expected = universe.expected_stats;
    uint8_t* sector1000 = universe.twdata.data() + sector_offset(1000);
    uint8_t* sector999 = universe.twdata.data() + sector_offset(999);
    // The sector must have a port to begin with; otherwise overwriting the number would not take
    // an open port away and the decrement further down would be wrong.
    ASSERT_NE(0, read_le16(sector1000 + SectorRecord::port_number_at));
    // 401 and 1001 are each one past the last port and sector, and the negative numbers cover the
    // other end of the range.
    write_le16(sector1000 + SectorRecord::port_number_at, 401);
    write_le16(sector1000 + SectorRecord::warp_at(0), 1001);
    write_le16(sector1000 + SectorRecord::warp_at(1), -1);
    // Reads the old number before it is overwritten. Sector 999 may or may not have a port, so the
    // expected count falls by two in one case and by one, for sector 1000, in the other.
    if (read_le16(sector999 + SectorRecord::port_number_at) != 0) --expected.ports_open;
    write_le16(sector999 + SectorRecord::port_number_at, -5);
    --expected.ports_open;

    TempDir directory;
    Loaded loaded = load_universe(universe, directory);
    const GameData& data = *loaded.data;
    EXPECT_EQ(0, data.sectors[1000].port_number());
    EXPECT_EQ(0, data.sectors[1000].warp(0));
    EXPECT_EQ(0, data.sectors[1000].warp(1));
    // The neighbouring warp was not touched and must keep its stored value: a bad number costs
    // only its own field, not the rest of the sector.
    EXPECT_EQ(read_le16(sector1000 + SectorRecord::warp_at(2)), data.sectors[1000].warp(2));
    EXPECT_EQ(0, data.sectors[999].port_number());
    expect_stats(expected, data.stats);
}

// --- How a load fails: every cut of every file, and the status texts -------

const char* const game_files[] = {"TWDATA.DAT", "SHIPFILE.DAT", "ALIENS.DAT", "TWCORP.DAT", "AVOIDS.DAT",
                                  "TRAVELS.DAT"};

const std::vector<uint8_t>& image_of(const Universe& universe, const std::string& file)
{
    // Any name not listed here falls through to the travels image, so a misspelt name gives no
    // error. The result refers into universe, which must outlive it.
    if (file == "TWDATA.DAT") return universe.twdata;
    if (file == "SHIPFILE.DAT") return universe.shipfile;
    if (file == "ALIENS.DAT") return universe.aliens;
    if (file == "TWCORP.DAT") return universe.twcorp;
    if (file == "AVOIDS.DAT") return universe.avoids;
    return universe.travels;
}

void store(const std::string& path, const std::vector<uint8_t>& bytes, size_t length)
{
    // Replaces the whole file with the first length bytes, so a file that was longer shrinks too.
    // length must not exceed bytes.size(), as the write reads straight from the vector.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(length));
}

// One failing (or not) load: what the status must hold.
struct CutCase {
    // The bare file name. The status is expected to hold the full path, or an empty string when
    // the load is complete.
    std::string file;
    size_t length;
    LoadResult result;
    std::string message;   // empty: the load is complete
    std::string reason;
};

// The universe of make_universe --seed 2002 --player "Demo Player" in a
// directory of its own; each case cuts one file short, loads and puts the
// file back.
class LoadCuts : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the universe is built and written a single time for the
    // hundreds of loads that follow. Tests that change a file in this directory have to restore it
    // before they end.
    static void SetUpTestSuite()
    {
        UniverseOptions options;
        options.seed = 2002;
        universe = new Universe(build_universe(options));
        directory = new TempDir;
        ASSERT_EQ(0, write_universe(*universe, directory->path().c_str()));
    }
    static void TearDownTestSuite()
    {
        delete directory;
        delete universe;
    }

    void run_cases(const std::vector<CutCase>& cases)
    {
        auto data = std::make_unique<GameData>();
        // A file keeps its last length while the cases of the next one run. The cases of each file
        // must therefore end at a length that loads, or the next file's cases would stop at the
        // wrong error.
        for (const CutCase& c : cases) {
            SCOPED_TRACE(c.file + " cut to " + std::to_string(c.length) + " bytes");
            std::string path = directory->dir() + c.file;
            cut_to(path, image_of(*universe, c.file), c.length);
            // A new status for each case, so that a text left from the previous failure cannot
            // satisfy a check.
            LoadStatus status;
            LoadResult result = load_game_data(directory->dir().c_str(), universe->player_name.c_str(), "", load_moment,
                                               *data, status);
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.result, status.result);
            EXPECT_EQ(c.message, status.message);
            EXPECT_EQ(c.reason, status.reason);
            EXPECT_EQ(c.message.empty() ? "" : path, status.file);
        }
        // Brings all six files back to full length, since the last case of a list file may end
        // well before the end of the file and later tests use the same directory.
        for (const char* name : game_files) {
            const std::vector<uint8_t>& image = image_of(*universe, name);
            cut_to(directory->dir() + name, image, image.size());
        }
    }

    // Makes the file at path, which holds the start of image, the first
    // length bytes of image: cut short, or grown by what it lacks of them
    // (the cases come in rising lengths, so each file is written about once).
    static void cut_to(const std::string& path, const std::vector<uint8_t>& image, size_t length)
    {
        // Only the missing bytes are appended: going from 251 to 252 writes one byte. This is
        // right only if the file already holds a true prefix of image, and length must not exceed
        // image.size().
        size_t current = std::filesystem::file_size(path);
        if (length <= current) {
            std::filesystem::resize_file(path, length);
            return;
        }
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(image.data() + current), static_cast<std::streamsize>(length - current));
    }

    // Static because the test framework creates a new fixture object for each test, while these
    // two must last for the whole suite.
    static Universe* universe;
    static TempDir* directory;
};

Universe* LoadCuts::universe;
TempDir* LoadCuts::directory;

// Makes player n an active player of that name.
void add_player(Universe& universe, int n, const char* name)
{
    // The name alone would not be enough, since the search passes over records whose active flag
    // is 0. The change is made in memory, so it has to come before write_universe.
    write_le16(universe.twdata.data() + player_offset(n) + PlayerRecord::active_at, 1);
    set_player_name(universe, n, name);
}

CutCase cut(const std::string& file, size_t length, const std::string& message)
{
    // The expected result follows from the message: none means a complete load. The reason starts
    // out empty, and a case that expects one sets it afterwards.
    return {file, length, message.empty() ? load_complete : load_failed, message, ""};
}

std::string numbered(const char* text, size_t number)
{
    return std::string("** ERROR ** Ran out of data reading ") + text + std::to_string(number);
}

// Every boundary of the records a file is read in, each as the file's
// length and one byte short of it, and the empty file.
std::vector<size_t> cut_lengths(const std::vector<size_t>& boundaries)
{
    // Boundaries 252 and 378 give 0, 251, 252, 377, 378. The comparison with the last entry avoids
    // a duplicate when two boundaries are one byte apart. Boundaries must rise, which cut_to
    // relies on to append, and start at 1 or more, as 0 - 1 would wrap.
    std::vector<size_t> lengths{0};
    for (size_t boundary : boundaries) {
        if (boundary - 1 != lengths.back()) lengths.push_back(boundary - 1);
        lengths.push_back(boundary);
    }
    return lengths;
}

std::vector<size_t> record_ends(size_t first_end, size_t record_size, size_t last_end)
{
    std::vector<size_t> ends;
    // last_end itself is included: from 252 to 126 x 152 = 19152 in steps of 126 gives 151 ends,
    // one for the game info and one for each of the 150 players.
    for (size_t end = first_end; end <= last_end; end += record_size) ends.push_back(end);
    return ends;
}

// TWDATA.DAT: 252 bytes of game info, then 126-byte units.
std::string twdata_error(size_t length)
{
    // The conditions follow the order in which the load reads the file, so the first one that
    // holds names the first read to fall short. The division gives the number of whole units
    // present, which is the number of the missing one: 377 / 126 = 2, player #2. Planets start at
    // unit 1552, so a file ending there lacks planet 1552 - 1551 = 1.
    const size_t unit = 126;
    if (length < 252) return "** ERROR ** Ran out of data reading game info";
    if (length < unit * 152) return numbered("player #", length / unit);
    if (length < unit * 1152) return "** ERROR ** Ran out of data reading sector info";
    if (length < unit * 1552) return "** ERROR ** Ran out of data reading port info";
    if (length < unit * 1701) return numbered("planet #", length / unit - 1551);
    return "";
}

TEST_F(LoadCuts, TwdataAtEveryRecordBoundary)
{
    ASSERT_EQ(214326u, universe->twdata.size());
    std::vector<size_t> boundaries = record_ends(252, 126, 126 * 152);   // game info, players
    // Sectors and ports need just one boundary each, because a cut anywhere inside them gives the
    // same message without a record number.
    boundaries.push_back(126 * 1152);                                     // the sectors, one read
    boundaries.push_back(126 * 1552);                                     // the ports, one read
    for (size_t end : record_ends(126 * 1553, 126, 126 * 1701)) boundaries.push_back(end);
    std::vector<CutCase> cases;
    for (size_t length : cut_lengths(boundaries)) {
        CutCase c = cut("TWDATA.DAT", length, twdata_error(length));
        // The end of the file is no system error: the second line says so.
        if (length < 252) c.reason = strerror(0);
        cases.push_back(c);
    }
    // There are 151 + 1 + 1 + 149 = 302 boundaries with two lengths each, plus the empty file. The
    // count catches a boundary list that has become shorter without notice.
    EXPECT_EQ(605u, cases.size());
    run_cases(cases);
}

TEST_F(LoadCuts, LongerTwdataIsAccepted)
{
    // The rest beyond unit 1700 is not read.
    std::vector<uint8_t> longer = universe->twdata;
    longer.resize(longer.size() + 1000, 0x55);
    std::string path = directory->dir() + "TWDATA.DAT";
    store(path, longer, longer.size());
    Loaded loaded = load_from(directory->dir(), universe->player_name);
    // The original contents go back before the checks, so the shared file is whole again whatever
    // they find.
    store(path, universe->twdata, universe->twdata.size());
    EXPECT_EQ(load_complete, loaded.result) << loaded.status.message;
    expect_stats(universe->expected_stats, loaded.data->stats);
}

// The files read whole from record 0: the n-th record short.
void record_file_cases(const Universe& universe, const char* file, size_t record_size, size_t records,
                       const char* text, std::vector<CutCase>& cases)
{
    // If the size is wrong this returns without adding cases; the caller's check of the number of
    // cases then fails as well.
    ASSERT_EQ(record_size * records, image_of(universe, file).size());
    for (size_t length : cut_lengths(record_ends(record_size, record_size, record_size * records))) {
        // These files count records from 0, so whole records present is again the number of the
        // one cut: 114 bytes of SHIPFILE.DAT lack ship #0, 115 bytes lack ship #1. At full length
        // no error is expected.
        std::string error = length < record_size * records ? numbered(text, length / record_size) : "";
        cases.push_back(cut(file, length, error));
    }
}

TEST_F(LoadCuts, ShipsAliensAndCorporationsAtEveryRecordBoundary)
{
    std::vector<CutCase> cases;
    record_file_cases(*universe, "SHIPFILE.DAT", 115, 152, "ship for player #", cases);
    record_file_cases(*universe, "ALIENS.DAT", 76, 51, "alien #", cases);
    record_file_cases(*universe, "TWCORP.DAT", 110, 51, "corp #", cases);
    // Two lengths for each record of the three files, and the empty file once for each of them:
    // 508 + 3 = 511.
    EXPECT_EQ(2u * (152 + 51 + 51) + 3, cases.size());
    run_cases(cases);
}

TEST_F(LoadCuts, CallerListsAroundTheCallersRecord)
{
    // AVOIDS.DAT and TRAVELS.DAT: only the caller's record is read.
    size_t start = sector_list_offset(universe->player_number);
    // Makes sure at least one other player's list comes before the caller's, so that the test
    // would notice a load reading from the start of the file.
    ASSERT_GT(universe->player_number, 2);
    std::vector<CutCase> cases;
    for (const char* file : {"AVOIDS.DAT", "TRAVELS.DAT"}) {
        const char* text = file[0] == 'A' ? "avoids for player #" : "travels for player #";
        std::string error = numbered(text, static_cast<size_t>(universe->player_number));
        // For player 17 the list would take bytes 2244 to 2375. Each length up to 2375 fails with
        // the caller's number in the message, even 0, because the lists before it are not read.
        for (size_t length : {size_t{0}, start - 1, start, start + 131}) cases.push_back(cut(file, length, error));
        // One byte more completes the caller's list, and the load succeeds although the lists of
        // all later players are gone.
        cases.push_back(cut(file, start + 132, ""));
    }
    run_cases(cases);
}

// The status of every other way a load fails, text for text. "{dir}" in a
// message stands for the case's game directory.
TEST_F(LoadCuts, StatusTexts)
{
    const int player = universe->player_number;
    // Picks a slot other than the caller's own, as a twin in the same slot would leave only one
    // match.
    const int twin = player == 17 ? 16 : 17;   // a second active record of the caller's name
    const std::string twins =
        "Matches numbers " + std::to_string(std::min(player, twin)) + " and " + std::to_string(std::max(player, twin));
    // Taken from the C library at run time, since the wording of system errors differs between
    // platforms.
    const std::string no_file = strerror(ENOENT);
    struct {
        const char* what;
        std::function<void(Universe&)> patch;   // on a copy of the universe
        const char* missing;                    // a file that is not there
        std::string caller;
        LoadResult result;
        std::string file, message, reason;
    } const cases[] = {
        {"no player of the name", {}, nullptr, "Nobody Here", load_no_player, "TWDATA.DAT", "No match for user name",
         ""},
        {"a longer name", {}, nullptr, "Demo Players", load_no_player, "TWDATA.DAT", "No match for user name", ""},
        {"the name in other letter case", {}, nullptr, "dEMO pLAYER", load_complete, "", "", ""},
        {"the caller's record inactive",
         [](Universe& u) { write_le16(u.twdata.data() + player_offset(u.player_number) + PlayerRecord::active_at, 0); },
         nullptr, "Demo Player", load_no_player, "TWDATA.DAT", "No match for user name", ""},
        {"two players of the name",
         [twin](Universe& u) { add_player(u, twin, "DEMO player"); },
         nullptr, "Demo Player", load_failed, "TWDATA.DAT", "** ERROR ** Found multiple matches for user name", twins},
        {"no TWDATA.DAT", {}, "TWDATA.DAT", "Demo Player", load_failed, "TWDATA.DAT",
         "** ERROR ** Unable to open file {dir}TWDATA.DAT", no_file},
        {"no SHIPFILE.DAT", {}, "SHIPFILE.DAT", "Demo Player", load_failed, "SHIPFILE.DAT",
         "** ERROR ** Unable to open file {dir}SHIPFILE.DAT", no_file},
        {"no ALIENS.DAT", {}, "ALIENS.DAT", "Demo Player", load_failed, "ALIENS.DAT",
         "** ERROR ** Unable to open file {dir}ALIENS.DAT", no_file},
        {"no TWCORP.DAT", {}, "TWCORP.DAT", "Demo Player", load_failed, "TWCORP.DAT",
         "** ERROR ** Unable to open file {dir}TWCORP.DAT", no_file},
        {"no AVOIDS.DAT", {}, "AVOIDS.DAT", "Demo Player", load_failed, "AVOIDS.DAT",
         "** ERROR ** Unable to open file {dir}AVOIDS.DAT", no_file},
        {"no TRAVELS.DAT", {}, "TRAVELS.DAT", "Demo Player", load_failed, "TRAVELS.DAT",
         "** ERROR ** Unable to open file {dir}TRAVELS.DAT", no_file},
    };
    auto data = std::make_unique<GameData>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case, so that one patch does not carry over into the next case or into
        // the shared universe.
        Universe changed = *universe;
        if (c.patch) c.patch(changed);
        TempDir case_dir;
        // All files are written first and the missing one is then removed, so that it is the only
        // difference from a complete directory.
        ASSERT_EQ(0, write_universe(changed, case_dir.path().c_str()));
        if (c.missing) {
            ASSERT_EQ(0, remove((case_dir.dir() + c.missing).c_str()));
        }
        LoadStatus status;
        LoadResult result = load_game_data(case_dir.dir().c_str(), c.caller.c_str(), "", load_moment, *data, status);
        std::string message = c.message;
        // The directory's name is only known once it has been created, so the expected text
        // carries a placeholder of five characters that is filled in here.
        if (size_t at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, case_dir.dir());
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.result, status.result);
        EXPECT_EQ(c.file.empty() ? "" : case_dir.dir() + c.file, status.file);
        EXPECT_EQ(message, status.message);
        EXPECT_EQ(c.reason, status.reason);
    }
}

// A caller named twice (a real name and an alias): the other name is
// searched for only when the first matches no player, and only once every
// player record has been read.
TEST_F(LoadCuts, OtherNameOfTheCaller)
{
    const int player = universe->player_number;
    const int twin = player == 17 ? 16 : 17;
    // The cut lengths fix the order of the steps. With the file ending at player 100, the read
    // error comes before any search for the other name; ending inside the sectors, the search has
    // already been made, and its outcome stays in the status although the load fails.
    struct {
        const char* what;
        bool twin_player;   // a second active "Demo Player"
        size_t twdata_length;
        std::string caller, other;
        LoadResult result;
        std::string message, reason;
        // searched tells that the other name was looked for, found that it led to exactly one
        // player. Two matches count as searched but not found.
        bool searched, found;
    } const cases[] = {
        {"the other name is the player's", false, twdata_size, "Jane Q Public", "Demo Player", load_complete, "",
         "", true, true},
        {"the first name is, the other is not searched", false, twdata_size, "Demo Player", "Nobody Here",
         load_complete, "", "", false, false},
        {"no other name", false, twdata_size, "Jane Q Public", "", load_no_player, "No match for user name", "", false,
         false},
        {"neither name", false, twdata_size, "Jane Q Public", "Nobody Here", load_no_player, "No match for user name",
         "", true, false},
        {"the other name matches two players", true, twdata_size, "Jane Q Public", "Demo Player", load_failed,
         "** ERROR ** Found multiple matches for user name",
         "Matches numbers " + std::to_string(std::min(player, twin)) + " and " + std::to_string(std::max(player, twin)),
         true, false},
        {"a player record missing comes before the other name", false, player_offset(100), "Jane Q Public",
         "Demo Player", load_failed, "** ERROR ** Ran out of data reading player #100", "", false, false},
        {"a file damaged after the players: the other name was searched", false, sector_offset(10), "Jane Q Public",
         "Demo Player", load_failed, "** ERROR ** Ran out of data reading sector info", "", true, true},
    };
    auto data = std::make_unique<GameData>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Universe changed = *universe;
        if (c.twin_player) add_player(changed, twin, "Demo Player");
        TempDir case_dir;
        ASSERT_EQ(0, write_universe(changed, case_dir.path().c_str()));
        // Writes TWDATA.DAT again at the case's length. In the cases that use twdata_size this
        // leaves the file as it was.
        store(case_dir.dir() + "TWDATA.DAT", changed.twdata, c.twdata_length);
        LoadStatus status;
        LoadResult result =
            load_game_data(case_dir.dir().c_str(), c.caller.c_str(), c.other.c_str(), load_moment, *data, status);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.message, status.message);
        EXPECT_EQ(c.reason, status.reason);
        EXPECT_EQ(c.searched, status.searched_other_name);
        EXPECT_EQ(c.found, status.found_other_name);
        // The player number is checked only after a complete load; the failing cases make no
        // demand on what it holds.
        if (result == load_complete) {
            EXPECT_EQ(player, data->player_number);
        }
    }
}

TEST_F(LoadCuts, FileNamesInAnyLetterCase)
{
    // An empty directory of its own, so that only the lower-case names exist there and an
    // upper-case file cannot be opened by mistake.
    TempDir lower;
    for (const char* name : game_files) {
        std::string lowered = name;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char may hold.
        for (char& ch : lowered) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        const std::vector<uint8_t>& image = image_of(*universe, name);
        store(lower.dir() + lowered, image, image.size());
    }
    Loaded loaded = load_from(lower.dir(), universe->player_name);
    EXPECT_EQ(load_complete, loaded.result) << loaded.status.message;
    expect_stats(universe->expected_stats, loaded.data->stats);
}

// A record cut short after two records of the caller's name: the second
// match is met first, so the load stops there, as the game reads records
// in turn.
TEST_F(LoadCuts, TwoMatchesBeforeACutPlayerRecord)
{
    // The caller's own record must lie beyond the cut at player 20, so that 5 and 9 are the only
    // matches the load can meet.
    ASSERT_GT(universe->player_number, 20);
    Universe changed = *universe;
    for (int n : {5, 9}) add_player(changed, n, "Demo Player");
    TempDir case_dir;
    ASSERT_EQ(0, write_universe(changed, case_dir.path().c_str()));
    // Keeps players 2 to 19. Both matches lie before the cut, so the order of events decides which
    // error is reported.
    store(case_dir.dir() + "TWDATA.DAT", changed.twdata, player_offset(20));
    Loaded loaded = load_from(case_dir.dir(), "Demo Player");
    EXPECT_EQ(load_failed, loaded.result);
    EXPECT_STREQ("** ERROR ** Found multiple matches for user name", loaded.status.message);
    EXPECT_STREQ("Matches numbers 5 and 9", loaded.status.reason);
    // One match only: the cut is met first.
    write_le16(changed.twdata.data() + player_offset(9) + PlayerRecord::active_at, 0);
    // The file has to be written again, because the change to player 9 was made only in memory.
    store(case_dir.dir() + "TWDATA.DAT", changed.twdata, player_offset(20));
    loaded = load_from(case_dir.dir(), "Demo Player");
    EXPECT_STREQ("** ERROR ** Ran out of data reading player #20", loaded.status.message);
}

}  // namespace
