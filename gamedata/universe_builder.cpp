/*
 * Builds a complete, made-up set of game data files from one seed, together with the totals a
 * correct reader of them should arrive at. The six images are first filled with random bytes, then
 * known values are written over the fields, so a read at a wrong offset meets noise instead of a
 * handy zero. The expected statistics are tallied beside the writes they depend on. All randomness
 * comes from a single stream, so adding, dropping or reordering a draw changes everything
 * generated after it. The finished images stay in memory until they are saved to a directory as
 * separate files.
 */
#include "gamedata/universe_builder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/sys/files.h"

namespace {

// splitmix64: tiny, seedable from any value and the same everywhere.
struct Random {
    // Any value will do, zero included, because each draw adds an odd constant before mixing.
    uint64_t state;
};

// Advances the state by a fixed step and returns a scrambled copy; the scrambling is not fed back,
// so the state runs through all 2^64 values before it repeats.
uint64_t next_random(Random& random)
{
    uint64_t z = (random.state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Both ends are included: 0 and 99 give a modulus of 100 and results 0 to 99. high must not be
// below low, since high = low - 1 would make the modulus zero.
int random_between(Random& random, int low, int high)
{
    return low + static_cast<int>(next_random(random) % static_cast<uint64_t>(high - low + 1));
}

// Takes one draw whatever the percentage; 0 is never true and 100 always is.
bool random_chance(Random& random, int percent)
{
    return random_between(random, 0, 99) < percent;
}

// Spends one draw per byte, so the size of an image also decides where the stream stands
// afterwards.
void fill_noise(Random& random, std::vector<uint8_t>& image)
{
    for (uint8_t& byte : image) byte = static_cast<uint8_t>(next_random(random));
}

template <typename T>
void shuffle(Random& random, std::vector<T>& items)
{
    // Fisher-Yates from the back: position i-1 swaps with one of the first i items, itself
    // included, so an item may stay in place. Lists of zero or one item take no draw.
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[next_random(random) % i]);
}

// Keeps only the low 16 bits, so callers must stay within -32768 to 32767. The offset is not
// checked against the image.
void put16(std::vector<uint8_t>& image, size_t offset, int value)
{
    write_le16(image.data() + offset, static_cast<int16_t>(value));
}

// Writes a Pascal string: a length byte, then the characters, with no terminator or padding. Bytes
// after the text keep what they held, so a reader must go by the length. The caller makes sure the
// text fits the field.
void put_text(uint8_t* length_byte, const std::string& text)
{
    *length_byte = static_cast<uint8_t>(text.size());
    memcpy(length_byte + 1, text.data(), text.size());
}

// Sets the bit that sector_bit tests. Sector 9 is bit 0 of byte 1, and sector 1000 is bit 7 of
// byte 124, the last one used. Setting a bit twice does no harm.
void set_list_bit(std::vector<uint8_t>& lists, int player, int sector)
{
    lists[sector_list_offset(player) + (sector - 1) / 8] |= static_cast<uint8_t>(1 << ((sector - 1) % 8));
}

// Changes ASCII letters only, so the result does not depend on the locale. It serves to compare
// names; the stored names keep their case.
std::string upper_case(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The name draw in build_universe uses the fixed ranges 0 to 15 here and 0 to 11 for the last
// names, so a change in either table's length needs the same change there.
const char* const first_names[] = {"Zyrak", "Mara", "Oskar", "Tilde", "Brann", "Quill", "Vesna", "Dario",
                                   "Ilka", "Renko", "Sable", "Hugo", "Nyx", "Petra", "Colm", "Ysolde"};
const char* const last_names[] = {"Voss", "Calder", "Okafor", "Lindqvist", "Marsh", "Teller", "Quade",
                                  "Harrow", "Nakamura", "Brisk", "Fenwick", "Solano"};
// The six entries go to the first six corporations in business, and each must fit the 25 bytes of
// a marker.
const char* const corp_names[] = {"Crimson Syndicate", "Free Traders Guild", "Orion Holdings",
                                  "Black Nebula Co", "Ferrengi Fanciers", "Deep Space Miners"};

// Which products a port class buys (negative trade sign) and sells, in the
// game's order fuel ore, organics, equipment: classes 1 to 8 are BBS, BSB,
// SBB, SSB, SBS, BSS, SSS, BBB.
const char* const class_trades[] = {"BBS", "BSB", "SBB", "SSB", "SBS", "BSS", "SSS", "BBB"};

// What one sector receives from one owner. Mines use the same type but leave mode and toll at 0.
struct Deployment {
    // An owner code as stored in the sector: a player number, -10-c for corporation c, or 0 for
    // nobody.
    int owner;
    int count;
    int mode;
    int toll;
};

}  // namespace

// The inverse of six_byte_real_value. For 5, frexp gives 0.625 and exponent 3; the mantissa is
// 0.25 * 2^39 = 2^37, so byte 5 becomes 0x20 and byte 0 becomes 131, which decodes as 1.25 * 2^2.
void encode_six_byte_real(double value, uint8_t* bytes)
{
    memset(bytes, 0, 6);
    if (value == 0.0) return;
    int exponent;
    double fraction = std::frexp(std::fabs(value), &exponent);   // |value| = fraction * 2^exponent, fraction in [0.5, 1)
    // Doubling the fraction brings it into [1, 2), and the leading 1 is dropped because the format
    // implies it. The whole numbers passed in this file are small enough to come out exact.
    uint64_t mantissa = static_cast<uint64_t>(std::llround((2.0 * fraction - 1.0) * std::ldexp(1.0, 39)));
    // The bias is 129, but frexp's exponent is one higher than that of a number written as 1.x,
    // hence 128.
    bytes[0] = static_cast<uint8_t>(exponent + 128);
    for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<uint8_t>(mantissa >> (8 * (i - 1)));
    // The top bit of byte 5 belongs to the sign, not to the mantissa.
    bytes[5] = static_cast<uint8_t>((bytes[5] & 0x7F) | (value < 0 ? 0x80 : 0));
}

// Rewrites the name in the player's record alone; universe.player_name is left as it is. A name
// over 51 bytes is cut, since the next byte already belongs to the fighters field.
void set_player_name(Universe& universe, int player, const std::string& name)
{
    put_text(universe.twdata.data() + player_offset(player) + PlayerRecord::name_length_at, name.substr(0, player_name_room));
}

// Later sections rely on lists made by earlier ones: traders need the corporations, deployments
// need both, and ships need the active flags. player_number must be 0 (pick one) or 2 to 151. A
// negative explored_sectors asks for the default layout; otherwise it may be 0 to 1000.
Universe build_universe(const UniverseOptions& options)
{
    Random random{options.seed};
    Universe universe{};
    universe.twdata.resize(twdata_size);
    // One more than the highest number, because record 0 exists in these files too.
    universe.shipfile.resize(ship_offset(max_players + 1));
    universe.aliens.resize(alien_offset(max_aliens + 1));
    universe.twcorp.resize(corp_offset(max_corps + 1));
    universe.avoids.resize(sector_list_offset(max_players + 1));
    universe.travels.resize(sector_list_offset(max_players + 1));
    for (std::vector<uint8_t>* image : {&universe.twdata, &universe.shipfile, &universe.aliens, &universe.twcorp,
                                        &universe.avoids, &universe.travels})
        fill_noise(random, *image);
    // Cut to the room in the record, so that this copy and the stored name agree.
    universe.player_name = options.player_name.substr(0, player_name_room);
    // Day 0 of the game's calendar lies 6574 days after the time_t epoch. The cast comes before
    // the multiplication so that the seconds are not computed in int.
    universe.reference_time = (static_cast<time_t>(options.reference_day) + 6574) * 86400 +
                              static_cast<time_t>(options.reference_minute) * 60;
    UniverseStats& stats = universe.expected_stats;
    std::vector<uint8_t>& twdata = universe.twdata;

    // Game configuration.
    int stardock = random_between(random, 11, 1000);
    // Written even when has_stardock is 0, so the sector number alone does not show that a
    // stardock exists.
    put16(twdata, GameInfo::stardock_sector_at, stardock);
    put16(twdata, GameInfo::photon_wave_seconds_at, options.photon_wave_seconds);
    put16(twdata, GameInfo::has_stardock_at, options.has_stardock ? 1 : 0);
    put16(twdata, GameInfo::fedspace_ships_at, options.fedspace_ships);
    put16(twdata, GameInfo::start_day_at, options.reference_day - options.start_day_offset);
    put16(twdata, GameInfo::initial_turns_at, 250);
    put16(twdata, GameInfo::corp_member_limit_at, random_between(random, 3, 8));
    put16(twdata, GameInfo::local_display_off_at, options.local_display_off ? 1 : 0);
    put16(twdata, GameInfo::initial_fighters_at, 30);
    put16(twdata, GameInfo::initial_credits_at, 300);
    put16(twdata, GameInfo::initial_holds_at, 20);
    put16(twdata, GameInfo::inactive_days_at, 30);
    put16(twdata, GameInfo::planets_per_sector_at, random_between(random, 3, 6));

    // Corporations: a few in business, among them the markers that look
    // vacant but are not; the rest vacant with the game's eight blanks.
    std::vector<int> corp_numbers;
    for (int c = 1; c <= max_corps; ++c) corp_numbers.push_back(c);
    shuffle(random, corp_numbers);
    // The first nine of the shuffled numbers. Their place in this list, not their number, selects
    // the marker below: six names, then three odd cases.
    std::vector<int> corps_in_business(corp_numbers.begin(), corp_numbers.begin() + 9);
    for (int c = 0; c <= max_corps; ++c) {
        uint8_t* marker = universe.twcorp.data() + corp_offset(c) + CorpRecord::marker_length_at;
        auto found = std::find(corps_in_business.begin(), corps_in_business.end(), c);
        if (c == 0) {
            put_text(marker, "Record Zero Corp");   // never counted
        } else if (found == corps_in_business.end()) {
            // Exactly eight blanks mean vacant. The empty marker and the one with nine blanks
            // below therefore count as corporations, which catches a reader that trims the text.
            put_text(marker, "        ");
        } else {
            size_t index = static_cast<size_t>(found - corps_in_business.begin());
            if (index < 6)
                put_text(marker, corp_names[index]);
            else if (index == 6)
                put_text(marker, "");
            else if (index == 7)
                put_text(marker, "         ");
            else
                put_text(marker, "       X");
            ++stats.corporations;
        }
    }

    // Traders: 24 active slots, the demo player among them.
    std::vector<int> slots;
    for (int n = 2; n <= max_players; ++n) slots.push_back(n);
    shuffle(random, slots);
    std::vector<int> active_players(slots.begin(), slots.begin() + 24);
    // binary_search below needs this order.
    std::sort(active_players.begin(), active_players.end());
    // Drawn even when player_number is given, so that the option does not itself shift the draws
    // that follow.
    size_t chosen = static_cast<size_t>(random_between(random, 0, 23));
    if (options.player_number != 0 &&
        !std::binary_search(active_players.begin(), active_players.end(), options.player_number)) {
        // Replaces one trader instead of adding one, which keeps the count at 24; the list must
        // then be sorted again.
        active_players[chosen] = options.player_number;
        std::sort(active_players.begin(), active_players.end());
    }
    universe.player_number =
        static_cast<int16_t>(options.player_number != 0 ? options.player_number : active_players[chosen]);
    // Without a corporation no draw is made here, so the same seed goes on differently with that
    // option.
    universe.player_corp = options.player_without_corp
                               ? 0
                               : static_cast<int16_t>(corps_in_business[random_between(random, 0, 8)]);
    // An empty slot that still carries the demo player's name.
    int stale_slot = slots[24] == universe.player_number ? slots[25] : slots[24];
    // Starting with the demo player's name keeps other traders from getting it in any mix of upper
    // and lower case.
    std::vector<std::string> used_names{upper_case(universe.player_name)};
    // Indexed by player number, and used again when the ships' mines are counted.
    std::vector<bool> active(152, false);
    for (int n = 2; n <= max_players; ++n) {
        size_t base = player_offset(n);
        bool is_active = std::binary_search(active_players.begin(), active_players.end(), n);
        active[n] = is_active;
        int fighters = random_between(random, 0, 3000);
        // Exactly zero is made common on purpose of the boundary: the tally below counts zero as
        // good.
        int alignment = random_chance(random, 10) ? 0 : random_between(random, -1000, 1500);
        int corp = random_chance(random, 50) ? corps_in_business[random_between(random, 0, 8)] : 0;
        std::string name;
        if (n == universe.player_number) {
            name = universe.player_name;
            corp = universe.player_corp;
            // Replaces the values drawn above; the draws are still made, so the stream does not
            // depend on which slot is the demo player's.
            alignment = 250;
        } else if (n == stale_slot) {
            // This slot is never active, so a search by name must check the active field to find
            // the right record.
            name = universe.player_name;
        } else if (is_active || random_chance(random, 20)) {
            // Ends because at most 148 slots draw from 16 * 12 = 192 combinations, so an unused
            // one remains.
            do {
                // One draw after the other: the operands of + may be
                // evaluated in either order, and compilers differ, which
                // gave a seed a different universe with each compiler.
                int last = random_between(random, 0, 11);
                int first = random_between(random, 0, 15);
                name = std::string(first_names[first]) + " " + last_names[last];
            } while (std::find(used_names.begin(), used_names.end(), upper_case(name)) != used_names.end());
            used_names.push_back(upper_case(name));
        }
        put_text(twdata.data() + base + PlayerRecord::name_length_at, name);
        put16(twdata, base + PlayerRecord::fighters_at, fighters);
        put16(twdata, base + PlayerRecord::corp_number_at, corp);
        put16(twdata, base + PlayerRecord::active_at, is_active ? 1 : 0);
        put16(twdata, base + PlayerRecord::alignment_at, alignment);
        // Fighters of empty slots are in the file but not in the total.
        if (is_active) {
            ++stats.traders;
            if (alignment >= 0) ++stats.good_traders;
            stats.fighters += fighters;
        }
    }
    // The demo player is active, so 23 remain, which is why the draws below use 0 to 22.
    std::vector<int> other_players;
    for (int n : active_players)
        if (n != universe.player_number) other_players.push_back(n);
    // Holds eight entries, or nine when the demo player has no corporation; later code must use
    // its size.
    std::vector<int> other_corps;
    for (int c : corps_in_business)
        if (c != universe.player_corp) other_corps.push_back(c);

    // Warps: a random spanning tree keeps every sector reachable, extra
    // links make the map a net; no sector exceeds the six slots.
    std::vector<std::vector<int>> warps(max_sectors + 1);
    auto linked = [&](int a, int b) { return std::find(warps[a].begin(), warps[a].end(), b) != warps[a].end(); };
    // Joining each sector to an earlier one with a free slot connects them all. Such a slot
    // exists, as a tree has fewer than two link ends per sector on average.
    for (int s = 2; s <= max_sectors; ++s) {
        int t;
        do t = random_between(random, 1, s - 1);
        while (warps[t].size() >= 6);
        warps[s].push_back(t);
        warps[t].push_back(s);
    }
    // 1200 attempts, not 1200 links: a pair that is equal, already linked or full is skipped.
    // Links are entered on both sides, so each warp has a way back.
    for (int i = 0; i < 1200; ++i) {
        int a = random_between(random, 1, max_sectors);
        int b = random_between(random, 1, max_sectors);
        if (a == b || linked(a, b) || warps[a].size() >= 6 || warps[b].size() >= 6) continue;
        warps[a].push_back(b);
        warps[b].push_back(a);
    }

    // Ports in distinct sectors; sectors 1 and 1000 always have one.
    const int ports_used = 380;
    std::vector<int> port_sectors;
    for (int s = 2; s < max_sectors; ++s) port_sectors.push_back(s);
    shuffle(random, port_sectors);
    // Leaves room for the two fixed sectors: sector 1 goes in front and becomes port 1, sector
    // 1000 goes last and becomes port 380.
    port_sectors.resize(ports_used - 2);
    port_sectors.insert(port_sectors.begin(), 1);
    port_sectors.push_back(max_sectors);
    std::vector<int> sector_port(max_sectors + 1, 0);
    for (int p = 1; p <= ports_used; ++p) sector_port[port_sectors[p - 1]] = p;
    // Counts ports in use whether or not their active field is set; only the net worth below
    // depends on that field.
    stats.ports_open = ports_used;

    int reference_moment = options.reference_day * 1440 + options.reference_minute;
    for (int p = 1; p <= max_ports; ++p) {
        size_t base = port_offset(p);
        if (p > ports_used) {
            // An unused port: every field from its class to its update minute 0, no worth.
            for (size_t offset = PortRecord::port_class_at; offset <= PortRecord::update_minute_at; offset += 2)
                put16(twdata, base + offset, 0);
            memset(twdata.data() + base + PortRecord::worth_at, 0, 6);
            continue;
        }
        // Ports 1 to 3 get the special classes 0, -1 and 0, and ports 4 to 10 get classes 2 to 8
        // in turn, so each of those occurs in every universe. The rest are drawn.
        int port_class = p == 1 || p == 3 ? 0 : p == 2 ? -1 : p <= 10 ? p - 2 : random_between(random, 1, 8);
        put16(twdata, base + PortRecord::port_class_at, port_class);
        int ago = random_between(random, 0, 12 * 1440);
        int moment = reference_moment - ago;
        // Rounds down, where plain division would round towards zero. Moment -1 gives day -1 and
        // minute 1439, so the minute stays within 0 to 1439 before day 0 as well.
        int day = moment >= 0 ? moment / 1440 : -((-moment + 1439) / 1440);
        put16(twdata, base + PortRecord::update_day_at, day);
        put16(twdata, base + PortRecord::update_minute_at, moment - day * 1440);
        for (int i = 0; i < 3; ++i) {
            int production = random_chance(random, 5) ? 0 : random_between(random, 100, 2500);
            // Some ports hold more than ten times their production, which a reader must cope with.
            // The largest stock, 10 * 2500 + 500 = 25500, still fits 16 bits.
            int stock = random_chance(random, 5) ? 10 * production + random_between(random, 1, 500)
                                                 : random_between(random, 0, 10 * production);
            // Classes 0 and -1 have no row in class_trades, so their directions are drawn.
            bool buys = port_class >= 1 ? class_trades[port_class - 1][i] == 'B' : random_chance(random, 50);
            put16(twdata, base + PortRecord::stock_at(i), stock);
            put16(twdata, base + PortRecord::production_at(i), production);
            put16(twdata, base + PortRecord::trade_sign_at(i), buys ? -1 : 1);
        }
        // Port 3 is inactive in every universe and takes no draw here.
        bool port_active = p != 3 && !random_chance(random, 10);
        put16(twdata, base + PortRecord::active_at, port_active ? 1 : 0);
        int worth = random_between(random, 5000, 2000000);
        encode_six_byte_real(worth, twdata.data() + base + PortRecord::worth_at);
        if (port_active) stats.port_net_worth += worth;
    }

    // Deployments: fighters and mines of the demo player, its corporation,
    // other traders and corporations, and a few without an owner (among
    // them -10, the code of "corporation 0").
    std::vector<Deployment> fighter_plan;
    std::vector<Deployment> mine_plan;
    int player_code = universe.player_number;
    // 0 stands for no corporation and also switches off the corporation's loops below.
    int corp_code = universe.player_corp ? corp_owner_code(universe.player_corp) : 0;
    int explored = options.explored_sectors;
    for (int i = 0; i < (explored < 0 ? 14 : explored); ++i) {
        int mode = i % 3;
        // Only mode 1 carries a toll here, and group 1 has that mode with a toll of 0, so the pair
        // "toll mode, no toll" occurs once there are at least two groups.
        int toll = mode == 1 && i != 1 ? random_between(random, 1, 5000) : 0;
        fighter_plan.push_back({player_code, random_between(random, 1, 20000), mode, toll});
    }
    for (int i = 0; corp_code && i < 7; ++i) {
        int mode = (i + 1) % 3;
        fighter_plan.push_back({corp_code, random_between(random, 1, 9000), mode,
                                mode == 1 ? random_between(random, 1, 3000) : 0});
    }
    // Draws inside braces run from left to right by the language rules, so the order is fixed
    // here, unlike between the operands of +. These groups may carry a toll in any mode.
    for (int i = 0; i < 40; ++i)
        fighter_plan.push_back({other_players[random_between(random, 0, 22)], random_between(random, 1, 8000),
                                random_between(random, 0, 2), random_between(random, 0, 2000)});
    for (int i = 0; i < 15; ++i)
        fighter_plan.push_back({corp_owner_code(static_cast<int16_t>(other_corps[random_between(
                                    random, 0, static_cast<int>(other_corps.size()) - 1)])),
                                random_between(random, 1, 8000), random_between(random, 0, 2), 0});
    for (int i = 0; i < 5; ++i) fighter_plan.push_back({i == 0 ? -10 : 0, random_between(random, 1, 500), 0, 0});
    for (int i = 0; i < (explored < 0 ? 8 : explored); ++i)
        mine_plan.push_back({player_code, random_between(random, 1, 250), 0, 0});
    for (int i = 0; corp_code && i < 4; ++i) mine_plan.push_back({corp_code, random_between(random, 1, 250), 0, 0});
    for (int i = 0; i < 20; ++i)
        mine_plan.push_back({i < 14 ? other_players[random_between(random, 0, 22)]
                                    : corp_owner_code(static_cast<int16_t>(other_corps[i % other_corps.size()])),
                             random_between(random, 1, 250), 0, 0});

    std::vector<int> fighter_sectors;
    for (int s = 1; s <= max_sectors; ++s) fighter_sectors.push_back(s);
    // Each list holds every sector once, so a sector gets at most one group of fighters and one of
    // mines. Separate shuffles make the two placements independent.
    std::vector<int> mine_sectors = fighter_sectors;
    shuffle(random, fighter_sectors);
    shuffle(random, mine_sectors);
    // The demo player's first fighters and first mines share a sector, and
    // sector 1000 holds its mines.
    auto move_to_front = [](std::vector<int>& list, int sector, size_t place) {
        // Swapping keeps the list free of duplicates and gaps; the sector must be in it.
        std::iter_swap(list.begin() + static_cast<long>(place), std::find(list.begin(), list.end(), sector));
    };
    std::vector<int> explored_list;
    if (explored < 0) {
        // If sector 1000 stood first, the second move below would take it from place 0 to place 1
        // and the shared sector would be lost.
        if (fighter_sectors[0] == max_sectors) std::swap(fighter_sectors[0], fighter_sectors[1]);
        move_to_front(mine_sectors, fighter_sectors[0], 0);
        move_to_front(mine_sectors, max_sectors, 1);
    } else {
        // The demo player's fighters and mines stand in the sectors it has
        // explored, the first of the fighters' order; the others' follow
        // where there is room.
        explored_list.assign(fighter_sectors.begin(), fighter_sectors.begin() + explored);
        // Places already filled are not disturbed, because a later sector is found at or behind
        // its own place.
        for (int i = 0; i < explored; ++i) move_to_front(mine_sectors, explored_list[static_cast<size_t>(i)], static_cast<size_t>(i));
        // There are only 1000 sectors to hand out. With 980 explored and a corporation the plan
        // has 980 + 67 = 1047 groups, and the last 47 are dropped; the demo player's stand first
        // and stay.
        fighter_plan.resize(std::min(fighter_plan.size(), static_cast<size_t>(max_sectors)));
        mine_plan.resize(std::min(mine_plan.size(), static_cast<size_t>(max_sectors)));
    }
    // Sectors without a deployment get explicit zeros, which replace the noise in their fields.
    std::vector<Deployment> sector_fighters(max_sectors + 1, Deployment{0, 0, 0, 0});
    std::vector<Deployment> sector_mines(max_sectors + 1, Deployment{0, 0, 0, 0});
    for (size_t i = 0; i < fighter_plan.size(); ++i) sector_fighters[fighter_sectors[i]] = fighter_plan[i];
    for (size_t i = 0; i < mine_plan.size(); ++i) sector_mines[mine_sectors[i]] = mine_plan[i];

    for (int s = 1; s <= max_sectors; ++s) {
        size_t base = sector_offset(s);
        std::vector<int> list = warps[s];
        // Warps are stored in ascending order from slot 0, with 0 in the unused slots behind them.
        std::sort(list.begin(), list.end());
        for (int slot = 0; slot < 6; ++slot)
            put16(twdata, base + SectorRecord::warp_at(slot), slot < static_cast<int>(list.size()) ? list[slot] : 0);
        put16(twdata, base + SectorRecord::port_number_at, sector_port[s]);
        const Deployment& fighters = sector_fighters[s];
        const Deployment& mines = sector_mines[s];
        put16(twdata, base + SectorRecord::fighters_at, fighters.count);
        put16(twdata, base + SectorRecord::mines_owner_at, mines.owner);
        put16(twdata, base + SectorRecord::mines_at, mines.count);
        put16(twdata, base + SectorRecord::fighters_owner_at, fighters.owner);
        put16(twdata, base + SectorRecord::fighter_mode_at, fighters.mode);
        encode_six_byte_real(fighters.toll, twdata.data() + base + SectorRecord::toll_at);
        // Every group counts whoever owns it, ownerless ones too.
        stats.fighters += fighters.count;
        stats.mines += mines.count;
    }

    // Planets: active ones with and without citadels; inactive records
    // (0 and -1) still carry fighters, which the game counts.
    for (int q = 1; q <= max_planets; ++q) {
        size_t base = planet_offset(q);
        int planet_active = 0;
        int fighters = 0;
        int citadel = 0;
        if (!options.no_planets) {
            // Odd numbers are active and even ones are 0 or -1, so a reader that tests for nonzero
            // instead of positive would count too many.
            planet_active = q % 2 == 1 ? 1 : random_chance(random, 20) ? -1 : 0;
            fighters = random_chance(random, 70) ? random_between(random, 0, 5000) : 0;
            citadel = random_between(random, 0, 6);
        }
        put16(twdata, base + PlanetRecord::fighters_at, fighters);
        put16(twdata, base + PlanetRecord::citadel_level_at, citadel);
        put16(twdata, base + PlanetRecord::active_at, planet_active);
        stats.fighters += fighters;
        if (planet_active > 0) {
            ++stats.planets;
            // Level 1 does not count as a citadel, nor does any level on an inactive planet.
            if (citadel > 1) ++stats.citadels;
        }
    }

    // Ships: every record has mines, only those of active traders count.
    for (int n = 0; n <= max_players; ++n) {
        int mines = random_between(random, 0, 250);
        put16(universe.shipfile, ship_offset(n) + ShipRecord::mines_at, mines);
        // Adds to the same total as the sector mines. Records 0 and 1 belong to no player.
        if (n >= 2 && active[n]) stats.mines += mines;
    }

    // Aliens: record 0 looks like a good alien but never counts.
    for (int a = 0; a <= max_aliens; ++a) {
        int alien_active = a == 0 || random_chance(random, 70) ? 1 : 0;
        int alignment = a == 0 ? 100 : random_chance(random, 10) ? 0 : random_between(random, -500, 500);
        put16(universe.aliens, alien_offset(a) + AlienRecord::active_at, alien_active);
        put16(universe.aliens, alien_offset(a) + AlienRecord::alignment_at, alignment);
        // Zero alignment counts as good, as it does for traders.
        if (a != 0 && alien_active && alignment >= 0) ++stats.good_aliens;
    }

    // Avoided and explored sectors of every player; the demo player avoids
    // sector 1000 and has explored sectors 1 and 1000.
    for (int n = 0; n <= max_players; ++n) {
        // 1000 sectors fill 125 bytes; the remaining 7 of each record keep their noise.
        memset(universe.avoids.data() + sector_list_offset(n), 0, 125);
        memset(universe.travels.data() + sector_list_offset(n), 0, 125);
        int avoided = n == universe.player_number ? 11 : random_between(random, 0, 5);
        // The same sector may be drawn twice, so this is the highest number of avoided sectors,
        // not the exact one.
        for (int i = 0; i < avoided; ++i) set_list_bit(universe.avoids, n, random_between(random, 1, max_sectors));
        int explored_percent = n == universe.player_number ? 45 : random_between(random, 0, 30);
        for (int s = 1; s <= max_sectors; ++s)
            if (random_chance(random, explored_percent)) set_list_bit(universe.travels, n, s);
    }
    set_list_bit(universe.avoids, universe.player_number, max_sectors);
    if (explored < 0) {
        set_list_bit(universe.travels, universe.player_number, 1);
        set_list_bit(universe.travels, universe.player_number, max_sectors);
    } else {
        // Discards the random selection made above, so the demo player has explored exactly the
        // listed sectors, or none for 0.
        memset(universe.travels.data() + sector_list_offset(universe.player_number), 0, 125);
        for (int s : explored_list) set_list_bit(universe.travels, universe.player_number, s);
    }
    return universe;
}

// Returns 0, or -1 with errno set and, unless failed_path is null, the path that failed. It stops
// at the first failure and leaves the files written before it in place.
int write_universe(const Universe& universe, const char* directory, std::string* failed_path)
{
    std::string prefix = directory;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (file_make_dir(directory) != 0) {
        if (failed_path) *failed_path = directory;
        return -1;
    }
    struct File {
        const char* name;
        const std::vector<uint8_t>* image;
    };
    // Gives TWSMF.DAT no content: opening it for writing is enough to create it with length zero.
    const std::vector<uint8_t> empty;
    const File files[] = {{"TWDATA.DAT", &universe.twdata},   {"SHIPFILE.DAT", &universe.shipfile},
                          {"ALIENS.DAT", &universe.aliens},   {"TWCORP.DAT", &universe.twcorp},
                          {"AVOIDS.DAT", &universe.avoids},   {"TRAVELS.DAT", &universe.travels},
                          {"TWSMF.DAT", &empty}};
    for (const File& file : files) {
        std::string path = prefix + file.name;
        FILE* out = fopen(path.c_str(), "wb");
        bool written = out && (file.image->empty() ||
                               fwrite(file.image->data(), 1, file.image->size(), out) == file.image->size());
        // Kept now because fclose may change errno.
        int saved = errno;
        // Buffered data may reach the disk only on closing, so a failure here counts as a failed
        // write. An earlier error keeps its own code.
        if (out && fclose(out) != 0 && written) {
            written = false;
            saved = errno;
        }
        if (!written) {
            if (failed_path) *failed_path = path;
            // Set last, as copying the path could change errno; EIO stands in when no cause was
            // reported.
            errno = saved ? saved : EIO;
            return -1;
        }
    }
    return 0;
}
