// Builds a complete, consistent Trade Wars 2002 universe in the game's own
// file formats from a seed, for the tests and for the demo data directory.
//
// build_universe() lays out every record in memory; the images can be poked
// (with the offsets and write_le16 of records.h) before write_universe()
// stores them. The same options give the same bytes on every machine: the
// builder draws from its own generator, never from rand().
//
// What a universe holds:
// - GameInfo with the options' settings and plausible starting values; the
//   game began start_day_offset days before reference_day.
// - 1000 sectors, every one reachable from sector 1, each with 1 to 6 two-way
//   warps packed from the first slot in ascending order.
// - 380 ports in distinct sectors (sectors 1 and 1000 among them), ports 381
//   to 400 unused; classes 1 to 8 with a few of class 0 and -1; some inactive
//   with a worth that must not count; a few products of production 0 and
//   stocks above capacity; every update 0 to 12 days before the reference
//   moment, never after it.
// - Traders with good and evil alignments and empty slots, one of them the
//   demo player; an earlier empty slot carries the demo player's name too.
// - Corporations 1 to 50: some in business (one with an empty marker, one of
//   nine blanks, one of seven blanks and a letter), the rest vacant with a
//   marker of eight blanks.
// - Planets with and without citadels and inactive records that still hold
//   fighters; aliens good, evil and inactive; ships with mines for active and
//   empty player slots; avoided and explored sectors for every player.
// - Fighters (all three modes, tolls above zero and of zero) and mines of the
//   demo player, of its corporation, of other players and corporations, and
//   unowned.
// Reserved bytes hold generator noise, so a reader at a wrong offset shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "gamedata/load.h"

struct UniverseOptions {
    uint64_t seed = 1;
    std::string player_name = "Demo Player";
    int16_t reference_day = 13880;      // game day of 2026-01-01; stock updates lie before it
    int16_t reference_minute = 720;
    bool has_stardock = true;
    int16_t fedspace_ships = 5;
    int16_t photon_wave_seconds = 20;
    bool local_display_off = false;
    int16_t start_day_offset = 90;      // GameInfo.start_day = reference_day - this
    bool no_planets = false;            // every planet record inactive, no planet fighters
    bool player_without_corp = false;   // the demo player belongs to no corporation
    int16_t player_number = 0;          // the demo player's slot, 2 to 151; 0 = drawn from the seed
    // -1: the demo player's explored sectors and deployments are drawn.
    // 0 to max_sectors: the demo player has explored exactly this many
    // sectors and has fighters and mines in each of them, and in no other
    // (a player who has seen more of the universe has a longer capture).
    int explored_sectors = -1;
};

struct Universe {
    std::vector<uint8_t> twdata;     // TWDATA.DAT, 1701 units of 126 bytes
    std::vector<uint8_t> shipfile;   // SHIPFILE.DAT, 152 ships
    std::vector<uint8_t> aliens;     // ALIENS.DAT, records 0 to 50
    std::vector<uint8_t> twcorp;     // TWCORP.DAT, records 0 to 50
    std::vector<uint8_t> avoids;     // AVOIDS.DAT, 152 lists
    std::vector<uint8_t> travels;    // TRAVELS.DAT, 152 lists
    std::string player_name;
    int16_t player_number;           // 2 to 151
    int16_t player_corp;             // 0 when player_without_corp
    time_t reference_time;           // the reference day and minute as seconds since 1970 (UTC)
    UniverseStats expected_stats;    // what loading these images yields (at any load time)
};

Universe build_universe(const UniverseOptions& options);

// Writes TWDATA.DAT, SHIPFILE.DAT, ALIENS.DAT, TWCORP.DAT, AVOIDS.DAT,
// TRAVELS.DAT and an empty TWSMF.DAT into directory (created when missing,
// its parent must exist), replacing files of those names. 0, or -1 with
// errno set and the failing path in failed_path when that is not null.
int write_universe(const Universe& universe, const char* directory, std::string* failed_path = nullptr);

// Stores name (at most player_name_room characters) as player n's user name.
void set_player_name(Universe& universe, int player, const std::string& name);

// Encodes value as a six-byte real (exact for whole numbers below 2^40).
void encode_six_byte_real(double value, uint8_t* bytes);
