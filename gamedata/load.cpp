#include "gamedata/load.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "common/program.h"
#include "kit/files.h"
#include "kit/kit.h"

SectorRecord* sectors;
PortRecord* ports;
GameInfo game_info;
AvoidList avoids;
TravelList travels;
int16_t player_number;
int16_t player_corp;
time_t load_time;
int16_t game_day;
int16_t minute_of_day;
UniverseStats universe_stats;

namespace {

// The path of the game file being read, for the open-failure message.
char game_file_path[sizeof door_config.data_dir + 16];

// Each game file is read whole, with one or two reads: the sector and port
// tables straight into the tables, and the records that are only counted
// (players, planets, ships, aliens, corporations: one kind at a time) into
// passing_records.
uint8_t passing_records[(max_players - 1) * game_unit_size];
static_assert(sizeof passing_records >= max_planets * game_unit_size);
static_assert(sizeof passing_records >= (max_players + 1) * ship_record_size);
static_assert(sizeof passing_records >= (max_aliens + 1) * alien_record_size);
static_assert(sizeof passing_records >= (max_corps + 1) * corp_record_size);

// Shows and logs the message already composed in line_buffer. A second
// line, when there is one, goes to the log only and is composed afterwards.
void report_fatal_line()
{
    door_log_write(line_buffer);
    door_printf("%s.\r\n", line_buffer);
}

[[noreturn]] void end_load(int errorlevel)
{
    door_exit(errorlevel, false);
}

[[noreturn]] void fail(int errorlevel)
{
    report_fatal_line();
    end_load(errorlevel);
}

[[noreturn]] void fail_with_error_text(int error)
{
    report_fatal_line();
    snprintf(line_buffer, sizeof line_buffer, "            %s", strerror(error));
    door_log_write(line_buffer);
    end_load(20);
}

// Opens data_dir + name (name in the game's upper case; the file itself may
// be stored in any case). Ends the door when it cannot be opened.
int open_game_file(const char* name)
{
    snprintf(game_file_path, sizeof game_file_path, "%s%s", data_dir, name);
    int fd = file_open_read_any_case(game_file_path);
    if (fd < 0) {
        int error = errno;
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Unable to open file %s", game_file_path);
        fail_with_error_text(error);
    }
    return fd;
}

long read_game_bytes(int fd, long offset, void* bytes, size_t size)
{
    struct iovec part = {bytes, size};
    return file_read_parts(fd, offset, &part, 1);
}

// How many whole records of size bytes the read brought, at most count.
int records_read(long bytes, size_t size, int count)
{
    long whole = bytes > 0 ? bytes / static_cast<long>(size) : 0;
    return whole < count ? static_cast<int>(whole) : count;
}

// Ends the door with the short-read message for record number.
[[noreturn]] void fail_record(const char* format, int number)
{
    snprintf(line_buffer, sizeof line_buffer, format, number);
    fail(20);
}

// Player n matches the name searched for: the caller's player, unless an
// earlier one matched too.
void take_match(int n, const PlayerRecord& player)
{
    if (player_number != 0) {
        int earlier = player_number;
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Found multiple matches for user name");
        report_fatal_line();
        snprintf(line_buffer, sizeof line_buffer, "            Matches numbers %d and %d", earlier, n);
        door_log_write(line_buffer);
        end_load(20);
    }
    player_number = static_cast<int16_t>(n);
    player_corp = player.corp_number();
}

// A BBS may put the caller's real name where the door reads the name and
// the game name beside it (ENiGMA½'s DOOR.SYS, lines 10 and 36): when the
// first name matches no player, the drop file's other name is searched for
// in the records already read, and named on the screen and in the log.
void match_other_name(const char* other_name)
{
    door_printf("Searching for user \"%s\" in Trade Wars data file ...\r\n", other_name);
    for (int n = 2; n <= max_players; ++n) {
        PlayerRecord player;
        memcpy(player.bytes, passing_records + (n - 2) * game_unit_size, sizeof player.bytes);
        if (player.active() != 0 && player_name_matches(player, other_name)) take_match(n, player);
    }
    if (player_number == 0) return;
    snprintf(line_buffer, sizeof line_buffer, "No match for \"%s\", found player \"%s\"", caller_name,
             other_name);
    door_log_write(line_buffer);
}

// The players 2 to 151, of which the first present were read.
void count_players(int present, int16_t* player_active)
{
    for (int n = 2; n <= max_players; ++n) {
        if (n - 2 >= present) fail_record("** ERROR ** Ran out of data reading player #%d", n);
        PlayerRecord player;
        memcpy(player.bytes, passing_records + (n - 2) * game_unit_size, sizeof player.bytes);
        player_active[n] = player.active();
        if (player.active() == 0) continue;
        ++universe_stats.traders;
        if (player.alignment() >= 0) ++universe_stats.good_traders;
        universe_stats.fighters += player.fighters();
        if (player_name_matches(player, caller_name)) take_match(n, player);
    }
    if (player_number == 0 && caller_other_name[0] != 0) match_other_name(caller_other_name);
    if (player_number == 0) {
        snprintf(line_buffer, sizeof line_buffer, "No match for user name");
        fail(10);
    }
}

// A port or warp number beyond the tables would send the reports outside
// them; such a value is kept as 0, no port or no warp.
void clear_numbers_outside_tables(SectorRecord& sector)
{
    int16_t port = sector.port_number();
    if (port < 0 || port > max_ports) write_le16(sector.bytes + 96, 0);
    for (int slot = 0; slot < 6; ++slot) {
        int16_t warp = sector.warp(slot);
        if (warp < 0 || warp > max_sectors) write_le16(sector.bytes + 84 + 2 * slot, 0);
    }
}

void count_sectors_and_ports()
{
    for (int s = 1; s <= max_sectors; ++s) {
        clear_numbers_outside_tables(sectors[s]);
        universe_stats.fighters += sectors[s].fighters();
        universe_stats.mines += sectors[s].mines();
        if (sectors[s].port_number() != 0) ++universe_stats.ports_open;
    }
    for (int p = 1; p <= max_ports; ++p) {
        regenerate_port_stock(ports[p], game_day, minute_of_day);
        if (ports[p].active() != 0) universe_stats.port_net_worth += six_byte_real_value(ports[p].worth());
    }
}

void read_planets(int fd, long offset)
{
    int present = records_read(read_game_bytes(fd, offset, passing_records, max_planets * game_unit_size),
                               game_unit_size, max_planets);
    for (int q = 1; q <= max_planets; ++q) {
        if (q - 1 >= present) fail_record("** ERROR ** Ran out of data reading planet #%d", q);
        PlanetRecord planet;
        memcpy(planet.bytes, passing_records + (q - 1) * game_unit_size, sizeof planet.bytes);
        if (planet.active() > 0) {
            ++universe_stats.planets;
            if (planet.citadel_level() > 1) ++universe_stats.citadels;
        }
        universe_stats.fighters += planet.fighters();
    }
}

// TWDATA.DAT: the game's settings, the players, the sector and port tables
// and the planets, in that order.
void read_universe(int16_t* player_active)
{
    int fd = open_game_file("TWDATA.DAT");
    constexpr size_t players_size = (max_players - 1) * game_unit_size;
    constexpr size_t sectors_size = max_sectors * sizeof(SectorRecord);
    constexpr size_t ports_size = max_ports * sizeof(PortRecord);
    struct iovec parts[] = {
        {game_info.bytes, sizeof game_info.bytes}, {passing_records, players_size}, {sectors + 1, sectors_size},
        {ports + 1, ports_size}};
    // A short file is no system error; errno is cleared so that the log's
    // second line tells a read failure from a plain end of file.
    errno = 0;
    long got = file_read_parts(fd, 0, parts, 4);
    if (got < static_cast<long>(sizeof game_info.bytes)) {
        int error = errno;
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Ran out of data reading game info");
        fail_with_error_text(error);
    }
    long after_players = static_cast<long>(sizeof game_info.bytes + players_size);
    count_players(records_read(got - static_cast<long>(sizeof game_info.bytes), game_unit_size, max_players - 1),
                  player_active);
    if (got < after_players + static_cast<long>(sectors_size)) {
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Ran out of data reading sector info");
        fail(20);
    }
    if (got < after_players + static_cast<long>(sectors_size + ports_size)) {
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Ran out of data reading port info");
        fail(20);
    }
    count_sectors_and_ports();
    read_planets(fd, after_players + static_cast<long>(sectors_size + ports_size));
    close(fd);
}

void read_ships(const int16_t* player_active)
{
    int fd = open_game_file("SHIPFILE.DAT");
    int present = records_read(read_game_bytes(fd, 0, passing_records, (max_players + 1) * ship_record_size),
                               ship_record_size, max_players + 1);
    for (int n = 0; n <= max_players; ++n) {
        if (n >= present) fail_record("** ERROR ** Ran out of data reading ship for player #%d", n);
        ShipRecord ship;
        memcpy(ship.bytes, passing_records + n * ship_record_size, sizeof ship.bytes);
        if (player_active[n] != 0) universe_stats.mines += ship.mines();
    }
    close(fd);
}

void read_aliens()
{
    int fd = open_game_file("ALIENS.DAT");
    int present = records_read(read_game_bytes(fd, 0, passing_records, (max_aliens + 1) * alien_record_size),
                               alien_record_size, max_aliens + 1);
    for (int a = 0; a <= max_aliens; ++a) {
        if (a >= present) fail_record("** ERROR ** Ran out of data reading alien #%d", a);
        AlienRecord alien;
        memcpy(alien.bytes, passing_records + a * alien_record_size, sizeof alien.bytes);
        if (a != 0 && alien.active() != 0 && alien.alignment() >= 0) ++universe_stats.good_aliens;
    }
    close(fd);
}

bool marker_is_vacant(const CorpRecord& corp)
{
    return corp.marker_length() == 8 && memcmp(corp.marker(), "        ", 8) == 0;
}

void read_corporations()
{
    int fd = open_game_file("TWCORP.DAT");
    int present = records_read(read_game_bytes(fd, 0, passing_records, (max_corps + 1) * corp_record_size),
                               corp_record_size, max_corps + 1);
    for (int c = 0; c <= max_corps; ++c) {
        if (c >= present) fail_record("** ERROR ** Ran out of data reading corp #%d", c);
        CorpRecord corp;
        memcpy(corp.bytes, passing_records + c * corp_record_size, sizeof corp.bytes);
        if (c != 0 && !marker_is_vacant(corp)) ++universe_stats.corporations;
    }
    close(fd);
}

// Reads the caller's record of AVOIDS.DAT or TRAVELS.DAT.
void read_caller_list(const char* name, uint8_t* list, const char* format)
{
    int fd = open_game_file(name);
    long offset = static_cast<long>(sector_list_size) * player_number;
    if (read_game_bytes(fd, offset, list, sector_list_size) != sector_list_size) fail_record(format, player_number);
    close(fd);
}

}  // namespace

// The game counts days with a signed division, which truncates toward zero;
// before 1970 that puts the day one later than the calendar's and the minute
// below 0. No board's clock stands there, so the game's arithmetic is kept
// as it is, with its 16-bit results.
void set_load_time(time_t now)
{
    load_time = now;
    game_day = static_cast<int16_t>(now / 86400 - 6574);
    minute_of_day = static_cast<int16_t>(now % 86400 / 60);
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

void load_game_data()
{
    // The tables live until the program ends; a second load (tests) reuses them.
    if (!sectors) sectors = static_cast<SectorRecord*>(calloc(max_sectors + 1, sizeof(SectorRecord)));
    if (!ports) ports = static_cast<PortRecord*>(calloc(max_ports + 1, sizeof(PortRecord)));
    if (!sectors || !ports) {
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Unable to allocate memory");
        fail(20);
    }
    universe_stats = UniverseStats{};
    player_number = 0;
    player_corp = 0;
    set_load_time(time(nullptr));
    door_printf("Searching for user \"%s\" in Trade Wars data file ...\r\n", caller_name);

    int16_t player_active[max_players + 1] = {};
    read_universe(player_active);
    read_ships(player_active);
    read_aliens();
    read_corporations();
    read_caller_list("AVOIDS.DAT", avoids.bytes, "** ERROR ** Ran out of data reading avoids for player #%d");
    read_caller_list("TRAVELS.DAT", travels.bytes, "** ERROR ** Ran out of data reading travels for player #%d");
}
