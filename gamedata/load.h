// The one load pass over the game's files: finds the caller's player, keeps
// the sector and port tables, the game configuration and the caller's avoid
// and travel lists, brings the ports' stock up to the time of loading and
// folds everything else into the universe-wide totals.
//
// The load is a function of its inputs: it reads the files and fills a
// GameData and a LoadStatus; it shows, logs and ends nothing. Start-up
// reports a failed load and decides the errorlevel.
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

// The loaded universe, fixed for the rest of the run once loaded. A
// port_number outside 0 to 400 or a warp outside 0 to 1000 is stored as 0,
// so that every number in the tables indexes them safely. About 180 kB: a
// program keeps one in static storage or on the heap, not on a small stack.
struct GameData {
    SectorRecord sectors[max_sectors + 1];   // indexed by sector; entry 0 all zero
    PortRecord ports[max_ports + 1];         // indexed by port; entry 0 all zero
    GameInfo game_info;
    AvoidList avoids;
    TravelList travels;
    int16_t player_number;                   // 2 to 151
    int16_t player_corp;                     // 0 = none
    time_t load_time;
    int16_t game_day;                        // load_time / 86400 - 6574
    int16_t minute_of_day;                   // (load_time % 86400) / 60
    UniverseStats stats;
};

enum LoadResult {
    load_complete,
    load_no_player,    // no active record holds the caller's name
    load_failed,       // a game file is missing, short or holds the caller twice
};

// How a load ended, with the texts that tell the caller and the log why.
struct LoadStatus {
    LoadResult result;
    char file[96];      // the game file the failure concerns, as opened; empty when none
    char message[128];  // the first line: shown to the caller (with a full stop) and logged
    char reason[128];   // the second line, for the log only (the system's error text, or
                        // the two matching numbers); empty when there is none
    bool searched_other_name;   // the caller's name matched no player, so the other was searched for
    bool found_other_name;      // and the other name is the player's
};

// Reads data_dir's game files (data_dir empty or ending in '/') for the
// player named caller_name, with the ports' stock regenerated to now. A BBS
// may name the caller twice (a real name and an alias): when caller_name
// matches no player and other_name is not empty, the player named
// other_name is the caller's. Fills data and returns load_complete;
// otherwise status says why the load stopped, and data is not to be used.
LoadResult load_game_data(const char* data_dir, const char* caller_name, const char* other_name, time_t now,
                          GameData& data, LoadStatus& status);

// The player records that hold a caller's name: the first and the second
// active one (0 when there is none), among count records of game_unit_size
// bytes for players 2, 3, ... in turn.
struct PlayerSearch {
    int16_t first;
    int16_t second;
};
PlayerSearch find_player(const uint8_t* records, int count, const char* name);

// Sets load_time, game_day and minute_of_day from a load time.
void set_load_time(GameData& data, time_t now);

// Grows the port's stock by the time since its last update.
void regenerate_port_stock(PortRecord& port, int16_t day, int16_t minute);

// Whether a stored player name (name_length bytes) is the caller's name,
// folding only a-z to A-Z.
bool player_name_matches(const PlayerRecord& player, const char* name);
