#include "gamedata/load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/sys/files.h"

namespace {

// The tables and the caller's lists are read straight into the GameData;
// the records that are only counted (players, planets, ships, aliens,
// corporations) pass through scratch room on the load's stack.
constexpr size_t players_size = player_offset(max_players + 1) - player_offset(2);
constexpr size_t sectors_size = sector_offset(max_sectors + 1) - sector_offset(1);
constexpr size_t ports_size = port_offset(max_ports + 1) - port_offset(1);
constexpr size_t planets_size = planet_offset(max_planets + 1) - planet_offset(1);
constexpr size_t passing_size = planets_size;
static_assert(passing_size >= ship_offset(max_players + 1) && passing_size >= alien_offset(max_aliens + 1) &&
              passing_size >= corp_offset(max_corps + 1));

struct Load {
    const char* data_dir;
    const char* caller_name;
    const char* other_name;
    GameData& data;
    LoadStatus& status;
    int16_t player_active[max_players + 1];   // PlayerRecord.active by player number
};

int fail(Load& load, LoadResult result, const char* message, const char* reason = "")
{
    load.status.result = result;
    snprintf(load.status.message, sizeof load.status.message, "%s", message);
    snprintf(load.status.reason, sizeof load.status.reason, "%s", reason);
    return -1;
}

int fail_record(Load& load, const char* format, int number)
{
    char message[sizeof load.status.message];
    snprintf(message, sizeof message, format, number);
    return fail(load, load_failed, message);
}

// Reads data_dir + name (name in the game's upper case; the file itself may
// be stored in any case) from offset into parts: the bytes read, or -1 with
// the open failure in the status. A short file is no system error: errno is
// 0 after the plain end of a file, so that the log tells it from a failed
// read.
long read_game_file(Load& load, const char* name, long offset, const FilePart* parts, int count)
{
    snprintf(load.status.file, sizeof load.status.file, "%s%s", load.data_dir, name);
    long got = file_read_any_case(load.status.file, offset, parts, count);
    if (got < 0) {
        int error = errno;
        char message[sizeof load.status.message];
        snprintf(message, sizeof message, "** ERROR ** Unable to open file %s", load.status.file);
        fail(load, load_failed, message, strerror(error));
    }
    return got;
}

// How many whole records of size bytes a part of bytes read holds.
int records_in(long bytes, size_t size) { return bytes > 0 ? static_cast<int>(bytes / static_cast<long>(size)) : 0; }

// A run of fixed-size records, numbered first to last, that the load only
// counts, each with count; short_format names the first one missing.
struct RecordRun {
    size_t size;
    int first, last;
    const char* short_format;
    void (*count)(Load& load, const uint8_t* record, int number);
};

// Counts the run's records, of which the first present were read into
// records; a missing one is the run's short-read failure.
int count_records(Load& load, const RecordRun& run, const uint8_t* records, int present)
{
    for (int number = run.first; number <= run.last; ++number) {
        if (number - run.first >= present) return fail_record(load, run.short_format, number);
        run.count(load, records + static_cast<size_t>(number - run.first) * run.size, number);
    }
    return 0;
}

// Reads a file of such records from its start and counts them.
int read_record_file(Load& load, const char* name, const RecordRun& run, uint8_t* passing)
{
    FilePart part = {passing, static_cast<size_t>(run.last - run.first + 1) * run.size};
    long got = read_game_file(load, name, 0, &part, 1);
    if (got < 0) return -1;
    return count_records(load, run, passing, records_in(got, run.size));
}

void count_planet(Load& load, const uint8_t* record, int)
{
    PlanetRecord planet;
    memcpy(planet.bytes, record, sizeof planet.bytes);
    UniverseStats& stats = load.data.stats;
    if (planet.active() > 0) {
        ++stats.planets;
        if (planet.citadel_level() > 1) ++stats.citadels;
    }
    stats.fighters += planet.fighters();
}

void count_ship(Load& load, const uint8_t* record, int player)
{
    ShipRecord ship;
    memcpy(ship.bytes, record, sizeof ship.bytes);
    if (load.player_active[player] != 0) load.data.stats.mines += ship.mines();
}

void count_alien(Load& load, const uint8_t* record, int number)
{
    AlienRecord alien;
    memcpy(alien.bytes, record, sizeof alien.bytes);
    if (number != 0 && alien.active() != 0 && alien.alignment() >= 0) ++load.data.stats.good_aliens;
}

void count_corporation(Load& load, const uint8_t* record, int number)
{
    CorpRecord corp;
    memcpy(corp.bytes, record, sizeof corp.bytes);
    bool vacant = corp.marker_length() == 8 && memcmp(corp.marker(), "        ", 8) == 0;
    if (number != 0 && !vacant) ++load.data.stats.corporations;
}

const RecordRun planet_run = {game_unit_size, 1, max_planets, "** ERROR ** Ran out of data reading planet #%d",
                              count_planet};
const RecordRun ship_run = {ship_record_size, 0, max_players,
                            "** ERROR ** Ran out of data reading ship for player #%d", count_ship};
const RecordRun alien_run = {alien_record_size, 0, max_aliens, "** ERROR ** Ran out of data reading alien #%d",
                             count_alien};
const RecordRun corporation_run = {corp_record_size, 0, max_corps, "** ERROR ** Ran out of data reading corp #%d",
                                   count_corporation};

void count_player(Load& load, const uint8_t* record, int number)
{
    PlayerRecord player;
    memcpy(player.bytes, record, sizeof player.bytes);
    load.player_active[number] = player.active();
    if (player.active() == 0) return;
    UniverseStats& stats = load.data.stats;
    ++stats.traders;
    if (player.alignment() >= 0) ++stats.good_traders;
    stats.fighters += player.fighters();
}

const RecordRun player_run = {game_unit_size, 2, max_players, "** ERROR ** Ran out of data reading player #%d",
                              count_player};

int fail_two_matches(Load& load, const PlayerSearch& search)
{
    char numbers[sizeof load.status.reason];
    snprintf(numbers, sizeof numbers, "Matches numbers %d and %d", search.first, search.second);
    return fail(load, load_failed, "** ERROR ** Found multiple matches for user name", numbers);
}

// The players 2 to 151, of which the first present were read: the totals,
// and the caller's record. Two records of the caller's name stop the load
// where the second is met, before a record missing after it; the other name
// is searched for once every record is read.
int take_players(Load& load, const uint8_t* records, int present)
{
    PlayerSearch search = find_player(records, present, load.caller_name);
    if (search.second != 0) return fail_two_matches(load, search);
    if (count_records(load, player_run, records, present) != 0) return -1;
    if (search.first == 0 && load.other_name && load.other_name[0]) {
        load.status.searched_other_name = true;
        search = find_player(records, present, load.other_name);
        if (search.second != 0) return fail_two_matches(load, search);
        load.status.found_other_name = search.first != 0;
    }
    if (search.first == 0) return fail(load, load_no_player, "No match for user name");
    PlayerRecord player;
    memcpy(player.bytes, records + player_offset(search.first) - player_offset(2), sizeof player.bytes);
    load.data.player_number = search.first;
    load.data.player_corp = player.corp_number();
    return 0;
}

// A port or warp number beyond the tables would send the reports outside
// them; such a value is kept as 0, no port or no warp.
void clear_numbers_outside_tables(SectorRecord& sector)
{
    int16_t port = sector.port_number();
    if (port < 0 || port > max_ports) write_le16(sector.bytes + SectorRecord::port_number_at, 0);
    for (int slot = 0; slot < 6; ++slot) {
        int16_t warp = sector.warp(slot);
        if (warp < 0 || warp > max_sectors) write_le16(sector.bytes + SectorRecord::warp_at(slot), 0);
    }
}

void count_sectors_and_ports(GameData& data)
{
    for (int s = 1; s <= max_sectors; ++s) {
        clear_numbers_outside_tables(data.sectors[s]);
        data.stats.fighters += data.sectors[s].fighters();
        data.stats.mines += data.sectors[s].mines();
        if (data.sectors[s].port_number() != 0) ++data.stats.ports_open;
    }
    for (int p = 1; p <= max_ports; ++p) {
        regenerate_port_stock(data.ports[p], data.game_day, data.minute_of_day);
        if (data.ports[p].active() != 0) data.stats.port_net_worth += six_byte_real_value(data.ports[p].worth());
    }
}

// TWDATA.DAT, read whole with one request: the game's settings, the
// players, the sector and port tables and the planets, in that order.
int read_universe(Load& load, uint8_t* players, uint8_t* planets)
{
    GameData& data = load.data;
    FilePart parts[] = {{data.game_info.bytes, game_info_size},
                        {players, players_size},
                        {data.sectors + 1, sectors_size},
                        {data.ports + 1, ports_size},
                        {planets, planets_size}};
    long got = read_game_file(load, "TWDATA.DAT", 0, parts, 5);
    if (got < 0) return -1;
    if (got < static_cast<long>(game_info_size))
        return fail(load, load_failed, "** ERROR ** Ran out of data reading game info", strerror(errno));
    long after_players = static_cast<long>(sector_offset(1));
    long after_sectors = static_cast<long>(port_offset(1));
    long after_ports = static_cast<long>(planet_offset(1));
    int players_present = got < after_players ? records_in(got - static_cast<long>(game_info_size), game_unit_size)
                                              : max_players - 1;
    if (take_players(load, players, players_present) != 0) return -1;
    if (got < after_sectors) return fail(load, load_failed, "** ERROR ** Ran out of data reading sector info");
    if (got < after_ports) return fail(load, load_failed, "** ERROR ** Ran out of data reading port info");
    count_sectors_and_ports(data);
    return count_records(load, planet_run, planets, records_in(got - after_ports, game_unit_size));
}

// Reads the caller's record of AVOIDS.DAT or TRAVELS.DAT.
int read_caller_list(Load& load, const char* name, uint8_t* list, const char* short_format)
{
    FilePart part = {list, sector_list_size};
    long offset = static_cast<long>(sector_list_offset(load.data.player_number));
    long got = read_game_file(load, name, offset, &part, 1);
    if (got < 0) return -1;
    if (got != sector_list_size) return fail_record(load, short_format, load.data.player_number);
    return 0;
}

}  // namespace

// The game counts days with a signed division, which truncates toward zero;
// before 1970 that puts the day one later than the calendar's and the minute
// below 0. No board's clock stands there, so the game's arithmetic is kept
// as it is, with its 16-bit results.
void set_load_time(GameData& data, time_t now)
{
    data.load_time = now;
    data.game_day = static_cast<int16_t>(now / 86400 - 6574);
    data.minute_of_day = static_cast<int16_t>(now % 86400 / 60);
}

void regenerate_port_stock(PortRecord& port, int16_t day, int16_t minute)
{
    // The game computes in 16-bit integers; its overflows are part of the
    // stock a player sees, so they are reproduced rather than corrected.
    static const double bias[3] = {0.966, 0.416, 0.347};
    int16_t days = static_cast<int16_t>(day - port.update_day());
    int16_t minutes = static_cast<int16_t>(minute - port.update_minute());
    int32_t elapsed = static_cast<int32_t>(days) * 1440 + minutes;
    if (elapsed <= 0) return;
    if (elapsed > 14400) elapsed = 14400;
    for (int i = 0; i < 3; ++i) {
        int16_t production = port.production(i);
        int16_t stock = port.stock(i);
        int16_t capacity = static_cast<int16_t>(10 * production);
        int32_t room = static_cast<int16_t>(capacity - stock);
        int32_t add = static_cast<int32_t>(production * elapsed / 2880.0 + bias[i]);
        if (add > room) add = room;
        port.set_stock(i, static_cast<int16_t>(stock + add));
    }
}

bool player_name_matches(const PlayerRecord& player, const char* name)
{
    // A length beyond the name's 51 bytes can hold no real user name; it is
    // no match rather than a comparison with the fields that follow.
    size_t length = player.name_length();
    if (length > player_name_room || strlen(name) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char stored = player.name()[i];
        unsigned char wanted = static_cast<unsigned char>(name[i]);
        if (stored >= 'a' && stored <= 'z') stored = static_cast<unsigned char>(stored - 'a' + 'A');
        if (wanted >= 'a' && wanted <= 'z') wanted = static_cast<unsigned char>(wanted - 'a' + 'A');
        if (stored != wanted) return false;
    }
    return true;
}

PlayerSearch find_player(const uint8_t* records, int count, const char* name)
{
    PlayerSearch search = {0, 0};
    for (int i = 0; i < count && search.second == 0; ++i) {
        PlayerRecord player;
        memcpy(player.bytes, records + static_cast<size_t>(i) * game_unit_size, sizeof player.bytes);
        if (player.active() == 0 || !player_name_matches(player, name)) continue;
        int16_t number = static_cast<int16_t>(i + 2);
        if (search.first == 0)
            search.first = number;
        else
            search.second = number;
    }
    return search;
}

LoadResult load_game_data(const char* data_dir, const char* caller_name, const char* other_name, time_t now,
                          GameData& data, LoadStatus& status)
{
    // The reads fill the rest of the tables; entry 0 of each stays empty.
    memset(data.sectors, 0, sizeof data.sectors[0]);
    memset(data.ports, 0, sizeof data.ports[0]);
    data.player_number = 0;
    data.player_corp = 0;
    data.stats = UniverseStats{};
    status = LoadStatus{};
    set_load_time(data, now);
    Load load = {data_dir, caller_name, other_name, data, status, {}};
    uint8_t players[players_size];
    uint8_t passing[passing_size];
    if (read_universe(load, players, passing) != 0 || read_record_file(load, "SHIPFILE.DAT", ship_run, passing) != 0 ||
        read_record_file(load, "ALIENS.DAT", alien_run, passing) != 0 ||
        read_record_file(load, "TWCORP.DAT", corporation_run, passing) != 0 ||
        read_caller_list(load, "AVOIDS.DAT", data.avoids.bytes,
                         "** ERROR ** Ran out of data reading avoids for player #%d") != 0 ||
        read_caller_list(load, "TRAVELS.DAT", data.travels.bytes,
                         "** ERROR ** Ran out of data reading travels for player #%d") != 0)
        return status.result;
    status.file[0] = 0;
    return load_complete;
}
