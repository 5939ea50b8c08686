#include "gamedata/load.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The stream's buffer for the game file being read (one is open at a time).
// Given none, stdio reads a 4 kB block at a time, 25 reads for the load; at
// 32 kB it takes 12 (TWDATA.DAT five, its sector and port tables read
// straight into the tables; the others one, or two after a seek).
char game_file_buffer[32768];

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
FILE* open_game_file(const char* name)
{
    snprintf(game_file_path, sizeof game_file_path, "%s%s", data_dir, name);
    FILE* file = file_open_any_case(game_file_path, "rb");
    if (!file) {
        int error = errno;
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Unable to open file %s", game_file_path);
        fail_with_error_text(error);
    }
    setvbuf(file, game_file_buffer, _IOFBF, sizeof game_file_buffer);
    return file;
}

// Reads one record of size bytes, or ends the door with the short-read
// message composed from format and number.
void read_record(FILE* file, void* record, size_t size, const char* format, int number)
{
    if (fread(record, size, 1, file) == 1) return;
    snprintf(line_buffer, sizeof line_buffer, format, number);
    fail(20);
}

void read_players(FILE* file, int16_t* player_active)
{
    PlayerRecord player;
    for (int n = 2; n <= max_players; ++n) {
        read_record(file, player.bytes, sizeof player.bytes, "** ERROR ** Ran out of data reading player #%d", n);
        player_active[n] = player.active();
        if (player.active() == 0) continue;
        ++universe_stats.traders;
        if (player.alignment() >= 0) ++universe_stats.good_traders;
        universe_stats.fighters += player.fighters();
        if (!player_name_matches(player, caller_name)) continue;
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

void read_sectors_and_ports(FILE* file)
{
    if (fread(sectors + 1, sizeof(SectorRecord), max_sectors, file) != max_sectors) {
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Ran out of data reading sector info");
        fail(20);
    }
    if (fread(ports + 1, sizeof(PortRecord), max_ports, file) != max_ports) {
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Ran out of data reading port info");
        fail(20);
    }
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

void read_planets(FILE* file)
{
    PlanetRecord planet;
    for (int q = 1; q <= max_planets; ++q) {
        read_record(file, planet.bytes, sizeof planet.bytes, "** ERROR ** Ran out of data reading planet #%d", q);
        if (planet.active() > 0) {
            ++universe_stats.planets;
            if (planet.citadel_level() > 1) ++universe_stats.citadels;
        }
        universe_stats.fighters += planet.fighters();
    }
}

void read_ships(const int16_t* player_active)
{
    FILE* file = open_game_file("SHIPFILE.DAT");
    ShipRecord ship;
    for (int n = 0; n <= max_players; ++n) {
        read_record(file, ship.bytes, sizeof ship.bytes, "** ERROR ** Ran out of data reading ship for player #%d", n);
        if (player_active[n] != 0) universe_stats.mines += ship.mines();
    }
    fclose(file);
}

void read_aliens()
{
    FILE* file = open_game_file("ALIENS.DAT");
    AlienRecord alien;
    for (int a = 0; a <= max_aliens; ++a) {
        read_record(file, alien.bytes, sizeof alien.bytes, "** ERROR ** Ran out of data reading alien #%d", a);
        if (a != 0 && alien.active() != 0 && alien.alignment() >= 0) ++universe_stats.good_aliens;
    }
    fclose(file);
}

bool marker_is_vacant(const CorpRecord& corp)
{
    return corp.marker_length() == 8 && memcmp(corp.marker(), "        ", 8) == 0;
}

void read_corporations()
{
    FILE* file = open_game_file("TWCORP.DAT");
    CorpRecord corp;
    for (int c = 0; c <= max_corps; ++c) {
        read_record(file, corp.bytes, sizeof corp.bytes, "** ERROR ** Ran out of data reading corp #%d", c);
        if (c != 0 && !marker_is_vacant(corp)) ++universe_stats.corporations;
    }
    fclose(file);
}

// Reads the caller's record of AVOIDS.DAT or TRAVELS.DAT. A seek past the
// end succeeds; the read after it is what finds a short file.
void read_caller_list(const char* name, uint8_t* list, const char* format)
{
    FILE* file = open_game_file(name);
    if (fseek(file, static_cast<long>(sector_list_size) * player_number, SEEK_SET) != 0 ||
        fread(list, sector_list_size, 1, file) != 1) {
        snprintf(line_buffer, sizeof line_buffer, format, player_number);
        fail(20);
    }
    fclose(file);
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
    memset(static_cast<void*>(sectors), 0, (max_sectors + 1) * sizeof(SectorRecord));
    memset(static_cast<void*>(ports), 0, (max_ports + 1) * sizeof(PortRecord));
    universe_stats = UniverseStats{};
    player_number = 0;
    player_corp = 0;
    set_load_time(time(nullptr));
    door_printf("Searching for user \"%s\" in Trade Wars data file ...\r\n", caller_name);

    FILE* file = open_game_file("TWDATA.DAT");
    // A short file is no system error; errno is cleared so that the log's
    // second line tells a read failure from a plain end of file.
    errno = 0;
    if (fread(game_info.bytes, sizeof game_info.bytes, 1, file) != 1) {
        int error = errno;
        snprintf(line_buffer, sizeof line_buffer, "** ERROR ** Ran out of data reading game info");
        fail_with_error_text(error);
    }
    int16_t player_active[max_players + 1] = {};
    read_players(file, player_active);
    read_sectors_and_ports(file);
    read_planets(file);
    fclose(file);

    read_ships(player_active);
    read_aliens();
    read_corporations();
    read_caller_list("AVOIDS.DAT", avoids.bytes, "** ERROR ** Ran out of data reading avoids for player #%d");
    read_caller_list("TRAVELS.DAT", travels.bytes, "** ERROR ** Ran out of data reading travels for player #%d");
}
