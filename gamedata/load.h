// The one load pass over the game's files: finds the caller's player, keeps
// the sector and port tables, the game configuration and the caller's avoid
// and travel lists for the whole run, brings the ports' stock up to the time
// of loading and folds everything else into the universe-wide totals.
#pragma once

#include <cstdint>
#include <ctime>

#include "gamedata/records.h"

struct UniverseStats {
    int32_t fighters;
    int32_t mines;
    int16_t ports_open;
    double port_net_worth;
    int16_t traders;
    int16_t good_traders;
    int16_t good_aliens;
    int16_t planets;
    int16_t citadels;
    int16_t corporations;
};

// Results of load_game_data, fixed for the rest of the run.
// A port_number outside 0 to 400 or a warp outside 0 to 1000 is stored as 0
// when loaded, so that every number in the tables indexes them safely.
extern SectorRecord* sectors;      // 1001 entries indexed by sector; entry 0 all zero
extern PortRecord* ports;          // 401 entries indexed by port; entry 0 all zero
extern GameInfo game_info;
extern AvoidList avoids;
extern TravelList travels;
extern int16_t player_number;      // 2 to 151
extern int16_t player_corp;        // 0 = none
extern time_t load_time;
extern int16_t game_day;           // load_time / 86400 - 6574
extern int16_t minute_of_day;      // (load_time % 86400) / 60
extern UniverseStats universe_stats;

// Reads data_dir's game files for caller_name. Returns only after a complete
// load; every failure is logged, shown and ends the door (errorlevel 20, or
// 10 when no player matches).
void load_game_data();

// Sets load_time, game_day and minute_of_day from a load time.
void set_load_time(time_t now);

// Grows the port's stock by the time since its last update.
void regenerate_port_stock(PortRecord& port, int16_t day, int16_t minute);

// Whether a stored player name (name_length bytes) is the caller's name,
// folding only a-z to A-Z.
bool player_name_matches(const PlayerRecord& player, const char* name);
