// Placeholder definitions until the game-data module lands; its owner deletes this file.
#include "gamedata/load.h"
// Both pointers start out null and nothing here sets them, because load_game_data has an empty
// body; code run against these definitions has to do so without indexing sectors or ports.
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
void load_game_data() {}
void set_load_time(time_t) {}
void regenerate_port_stock(PortRecord&, int16_t, int16_t) {}
bool player_name_matches(const PlayerRecord&, const char*) { return false; }
double six_byte_real_value(const uint8_t*) { return 0; }
bool sector_bit(const uint8_t*, int) { return false; }
int16_t corp_owner_code(int16_t) { return 0; }
