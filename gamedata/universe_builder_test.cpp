/*
 * Builds universes in memory, without writing a file, and reads the raw images back through the
 * record types and offset helpers, so that a field stored at the wrong place shows as a wrong
 * value. Most tests set options, call build_universe and then walk the sectors or look up single
 * records. The tests share no state and can run in any order. The last one leaves the universe
 * aside and checks the six-byte real encoder against its decoder.
 */
#include "gamedata/universe_builder.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Compares the six file images only; the player number, corporation, reference time and expected
// statistics stay outside it, so a test that cares about them must compare them itself.
bool same_images(const Universe& a, const Universe& b)
{
    return a.twdata == b.twdata && a.shipfile == b.shipfile && a.aliens == b.aliens && a.twcorp == b.twcorp &&
           a.avoids == b.avoids && a.travels == b.travels;
}

// Copies the bytes out, so the record no longer depends on the image. Nothing here compares offset
// with the image size: offset plus the record's size must lie within it.
template <typename Record>
Record record_at(const std::vector<uint8_t>& image, size_t offset)
{
    Record record;
    memcpy(record.bytes, image.data() + offset, sizeof record.bytes);
    return record;
}

TEST(UniverseBuilder, SameOptionsSameBytes)
{
    UniverseOptions options;
    options.seed = 2002;
    Universe first = build_universe(options);
    Universe second = build_universe(options);
    EXPECT_TRUE(same_images(first, second));
    EXPECT_EQ(first.player_number, second.player_number);

    // Without this second half a builder that ignored its seed would pass too.
    options.seed = 2003;
    EXPECT_FALSE(same_images(first, build_universe(options)));
}

TEST(UniverseBuilder, FileSizesAreWhatTheLoadReads)
{
    Universe universe = build_universe(UniverseOptions{});
    // Literal sizes, so that a changed record size fails here. 17480 is 152 ships of 115 bytes;
    // 3876 and 5610 are 51 records (0 to 50) of 76 and 110 bytes.
    EXPECT_EQ(214326u, universe.twdata.size());
    EXPECT_EQ(17480u, universe.shipfile.size());
    EXPECT_EQ(3876u, universe.aliens.size());
    EXPECT_EQ(5610u, universe.twcorp.size());
    EXPECT_EQ(152u * 132, universe.avoids.size());
    EXPECT_EQ(152u * 132, universe.travels.size());
}

TEST(UniverseBuilder, WarpsFormOneTwoWayNet)
{
    for (uint64_t seed : {1, 2002}) {
        UniverseOptions options;
        options.seed = seed;
        Universe universe = build_universe(options);
        // Entry 0 stays unused, so that a sector's number is its index. All sectors are copied
        // first because the way-back check looks up sectors ahead of the current one.
        std::vector<SectorRecord> sector(max_sectors + 1);
        for (int s = 1; s <= max_sectors; ++s)
            sector[s] = record_at<SectorRecord>(universe.twdata, sector_offset(s));
        for (int s = 1; s <= max_sectors; ++s) {
            int count = 0;
            for (int slot = 0; slot < 6; ++slot) {
                int to = sector[s].warp(slot);
                if (to == 0) continue;
                // count is the number of warps found so far. With slots 0, 1 and 3 filled, slot 3
                // meets a count of 2 and fails.
                ASSERT_EQ(slot, count) << "sector " << s << ": warps packed from the first slot";
                ++count;
                // ASSERT rather than EXPECT: the number indexes sector further down, so a bad one
                // must end the test first.
                ASSERT_GE(to, 1);
                ASSERT_LE(to, max_sectors);
                ASSERT_NE(s, to);
                if (slot > 0) {
                    // Strictly less, so a warp listed twice fails as well. The slot before is
                    // known to be filled, as the packing check has passed.
                    ASSERT_LT(sector[s].warp(slot - 1), to) << "sector " << s;
                }
                bool back = false;
                for (int other = 0; other < 6; ++other) back = back || sector[to].warp(other) == s;
                ASSERT_TRUE(back) << s << " -> " << to << " has no way back";
            }
            ASSERT_GE(count, 1) << "sector " << s;
        }
        std::vector<bool> reached(max_sectors + 1, false);
        std::vector<int> queue{1};
        reached[1] = true;
        // Breadth-first search from sector 1. The queue grows while it is walked, hence the index
        // and the fresh size() on each turn. A sector enters once, so the final length is the
        // number of sectors reached.
        for (size_t i = 0; i < queue.size(); ++i)
            for (int slot = 0; slot < 6; ++slot) {
                int to = sector[queue[i]].warp(slot);
                if (to != 0 && !reached[to]) {
                    reached[to] = true;
                    queue.push_back(to);
                }
            }
        EXPECT_EQ(static_cast<size_t>(max_sectors), queue.size()) << "seed " << seed;
    }
}

TEST(UniverseBuilder, PortsOfEveryClassInDistinctSectors)
{
    UniverseOptions options;
    Universe universe = build_universe(options);
    std::set<int> ports_seen;
    std::set<int> classes;
    // Day and minute become one count of minutes, so that one comparison orders two moments: 13880
    // * 1440 + 720 = 19987920 with the defaults.
    int reference = options.reference_day * 1440 + options.reference_minute;
    for (int s = 1; s <= max_sectors; ++s) {
        int p = record_at<SectorRecord>(universe.twdata, sector_offset(s)).port_number();
        if (p == 0) continue;
        ASSERT_TRUE(ports_seen.insert(p).second) << "port " << p << " in two sectors";
        PortRecord port = record_at<PortRecord>(universe.twdata, port_offset(p));
        classes.insert(port.port_class());
        EXPECT_LE(port.update_day() * 1440 + port.update_minute(), reference) << "port " << p;
        // The sum alone would hide a minute out of range: day 13879, minute 1500 gives the same
        // total as day 13880, minute 60.
        EXPECT_GE(port.update_minute(), 0);
        EXPECT_LT(port.update_minute(), 1440);
    }
    EXPECT_EQ(universe.expected_stats.ports_open, static_cast<int>(ports_seen.size()));
    for (int c = -1; c <= 8; ++c) EXPECT_TRUE(classes.count(c)) << "class " << c;
    // Port number 0 never enters the set, so being found there also proves that sector 1 has a
    // port.
    EXPECT_TRUE(ports_seen.count(record_at<SectorRecord>(universe.twdata, sector_offset(1)).port_number()));
    EXPECT_NE(0, record_at<SectorRecord>(universe.twdata, sector_offset(1000)).port_number());
}

TEST(UniverseBuilder, DemoPlayerAndDeploymentsOfEveryOwner)
{
    Universe universe = build_universe(UniverseOptions{});
    PlayerRecord demo = record_at<PlayerRecord>(universe.twdata, player_offset(universe.player_number));
    EXPECT_NE(0, demo.active());
    // The name was stored as "Demo Player", so the match has to hold across letter case.
    EXPECT_TRUE(player_name_matches(demo, "DEMO PLAYER"));
    EXPECT_EQ(universe.player_corp, demo.corp_number());
    CorpRecord corp = record_at<CorpRecord>(universe.twcorp, corp_offset(universe.player_corp));
    // Eight blanks mark a vacant corporation. Length and content both count: a marker of nine
    // blanks passes.
    EXPECT_FALSE(corp.marker_length() == 8 && memcmp(corp.marker(), "        ", 8) == 0);

    int16_t personal = universe.player_number;
    int16_t corporate = corp_owner_code(universe.player_corp);
    std::set<int> fighter_owners, mine_owners, modes;
    bool toll_charged = false;
    for (int s = 1; s <= max_sectors; ++s) {
        SectorRecord sector = record_at<SectorRecord>(universe.twdata, sector_offset(s));
        if (sector.fighters() > 0) {
            int owner = sector.fighters_owner();
            // Folds the owner into four classes: 0 nobody, 1 the demo player, 2 its corporation, 3
            // anyone else. The comparison after the loop then wants each class at least once.
            fighter_owners.insert(owner == personal ? 1 : owner == corporate ? 2 : owner == 0 ? 0 : 3);
            if (owner == personal) modes.insert(sector.fighter_mode());
            // A toll counts only with fighters in mode 1. One such sector with a toll above zero
            // is enough, as others may charge nothing.
            toll_charged = toll_charged || (sector.fighter_mode() == 1 && six_byte_real_value(sector.toll()) > 0);
        }
        if (sector.mines() > 0) {
            int owner = sector.mines_owner();
            // Owner 0 has no class of its own here, unlike for the fighters; it would fall into 3.
            mine_owners.insert(owner == personal ? 1 : owner == corporate ? 2 : 3);
        }
    }
    EXPECT_EQ((std::set<int>{0, 1, 2, 3}), fighter_owners);
    EXPECT_EQ((std::set<int>{1, 2, 3}), mine_owners);
    EXPECT_EQ((std::set<int>{0, 1, 2}), modes);
    EXPECT_TRUE(toll_charged);
    EXPECT_TRUE(sector_bit(universe.avoids.data() + sector_list_offset(personal), 1000));
    EXPECT_TRUE(sector_bit(universe.travels.data() + sector_list_offset(personal), 1));
}

// The demo player has explored exactly the sectors asked for, and has
// fighters and mines in each of them and in no other.
TEST(UniverseBuilder, ExploredSectorsHoldThePlayersDeployments)
{
    // 0 and 1000 are the ends of the option's range: no sector explored, and every one.
    for (int explored : {0, 1, 250, 1000}) {
        SCOPED_TRACE(testing::Message() << "explored " << explored);
        UniverseOptions options;
        options.seed = 2002;
        options.explored_sectors = explored;
        Universe universe = build_universe(options);
        int16_t personal = universe.player_number;
        const uint8_t* travels = universe.travels.data() + sector_list_offset(personal);
        int explored_seen = 0;
        for (int s = 1; s <= max_sectors; ++s) {
            SectorRecord sector = record_at<SectorRecord>(universe.twdata, sector_offset(s));
            bool known = sector_bit(travels, s);
            explored_seen += known;
            // Comparing the two truth values tests both directions: an explored sector without the
            // player's fighters fails, and so do such fighters in an unexplored sector.
            EXPECT_EQ(known, sector.fighters() > 0 && sector.fighters_owner() == personal) << "sector " << s;
            EXPECT_EQ(known, sector.mines() > 0 && sector.mines_owner() == personal) << "sector " << s;
        }
        EXPECT_EQ(explored, explored_seen);
    }
}

TEST(UniverseBuilder, OptionsReachTheGameConfiguration)
{
    // Each value set here differs from its default, so an option that never reached the records
    // would show. The start day keeps the defaults: 13880 - 90 = 13790.
    UniverseOptions options;
    options.has_stardock = false;
    options.fedspace_ships = 0;
    options.photon_wave_seconds = 0;
    options.local_display_off = true;
    options.player_without_corp = true;
    options.no_planets = true;
    options.player_number = 2;
    Universe universe = build_universe(options);
    GameInfo game = record_at<GameInfo>(universe.twdata, 0);
    EXPECT_EQ(0, game.has_stardock());
    EXPECT_EQ(0, game.fedspace_ships());
    EXPECT_EQ(0, game.photon_wave_seconds());
    EXPECT_NE(0, game.local_display_off());
    EXPECT_EQ(options.reference_day - options.start_day_offset, game.start_day());
    EXPECT_EQ(2, universe.player_number);
    EXPECT_EQ(0, universe.player_corp);
    EXPECT_EQ(0, record_at<PlayerRecord>(universe.twdata, player_offset(2)).corp_number());
    EXPECT_EQ(0, universe.expected_stats.planets);
    // The expected count could be 0 while a record is still active, so each record is read as
    // well.
    for (int q = 1; q <= max_planets; ++q)
        EXPECT_EQ(0, record_at<PlanetRecord>(universe.twdata, planet_offset(q)).active()) << q;
}

TEST(UniverseBuilder, SixByteRealsRoundTrip)
{
    // Exact equality is right here, as each value fits the format without rounding. The largest is
    // 2^40 - 1, which needs 40 significant bits.
    for (double value : {0.0, 1.0, -2.5, 1000.0, 5000.0, 1999999.0, 1099511627775.0}) {
        uint8_t bytes[6];
        encode_six_byte_real(value, bytes);
        EXPECT_EQ(value, six_byte_real_value(bytes));
    }
    // A round trip would also pass if encoder and decoder shared a mistake; fixed bytes pin the
    // format. 1000 is 1.953125 * 2^9: the exponent byte is 129 + 9 = 0x8A, and the top fraction
    // byte is 0.953125 * 128 = 0x7A with the sign bit clear.
    uint8_t thousand[6];
    encode_six_byte_real(1000.0, thousand);
    const uint8_t expected[6] = {0x8A, 0x00, 0x00, 0x00, 0x00, 0x7A};
    EXPECT_EQ(0, memcmp(expected, thousand, 6));
}

}  // namespace
