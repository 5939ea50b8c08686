// The byte layouts of the Trade Wars 2002 data files that the door reads.
//
// Every file is a run of fixed-size records with no header; a record's place
// in its file is its identity. Integers are little-endian signed 16-bit unless
// noted and may start at odd offsets. Records are kept as their byte images
// and read through the accessors below, never by overlaying a struct.
//
//   TWDATA.DAT   126-byte units, the first 1701 read:
//     units 0-1     GameInfo (252 bytes)
//     units 2-151   PlayerRecord, player n at 126*n
//     units 152-1151 SectorRecord, sector s at 126*(151+s)
//     units 1152-1551 PortRecord, port p at 126*(1151+p)
//     units 1552-1700 PlanetRecord, planet q at 126*(1551+q)
//   SHIPFILE.DAT 115-byte ShipRecord, ship of player n at 115*n, 0-151 read
//   ALIENS.DAT   76-byte AlienRecord, 0-50 read (0 holds no alien)
//   TWCORP.DAT   110-byte CorpRecord, 0-50 read (0 holds no corporation)
//   AVOIDS.DAT   132-byte AvoidList, player n at 132*n
//   TRAVELS.DAT  132-byte TravelList, player n at 132*n
//
//   GameInfo:     90 stardock_sector, 108 photon_wave_seconds, 110 has_stardock,
//                 112 fedspace_ships, 210 start_day, 214 initial_turns,
//                 218 corp_member_limit, 220 local_display_off,
//                 222 initial_fighters, 224 initial_credits, 226 initial_holds,
//                 228 inactive_days, 236 planets_per_sector
//   PlayerRecord: 42 name_length (byte), 43-93 name, 94 fighters,
//                 106 corp_number, 110 active, 116 alignment
//   SectorRecord: 84-95 warps[6], 96 port_number, 104 fighters, 106 mines_owner,
//                 108 mines, 110 fighters_owner, 118 fighter_mode, 120-125 toll (real)
//   PortRecord:   84 port_class, 86 update_day, 88-93 stock[3], 94-99 production[3],
//                 100-105 trade_sign[3], 110 active, 114 update_minute,
//                 120-125 worth (real)
//   PlanetRecord: 108 fighters, 110 citadel_level, 112 active
//   ShipRecord:   93 mines
//   AlienRecord:  52 active, 68 alignment
//   CorpRecord:   84 marker length (byte), 85-109 marker characters
//   AvoidList, TravelList: bytes 0-124, one bit per sector (sector s is bit
//                 (s-1)%8 of byte (s-1)/8, least significant first)
//
// Owner codes: a positive value is a player number, -10-c corporation c, 0 none.
// SixByteReal is Turbo Pascal's Real48: byte 0 exponent biased by 129 (0 means
// 0.0), bytes 1-5 a 39-bit mantissa least significant first, bit 7 of byte 5
// the sign.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int game_unit_size = 126;
constexpr int game_info_size = 252;
constexpr int ship_record_size = 115;
constexpr int alien_record_size = 76;
constexpr int corp_record_size = 110;
constexpr int sector_list_size = 132;
constexpr int player_name_room = 51;   // PlayerRecord bytes 43 to 93

constexpr int max_players = 151;   // player numbers 2 to 151
constexpr int max_sectors = 1000;
constexpr int max_ports = 400;
constexpr int max_planets = 149;
constexpr int max_aliens = 50;
constexpr int max_corps = 50;

inline int16_t read_le16(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

inline void write_le16(uint8_t* bytes, int16_t value)
{
    bytes[0] = static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF);
    bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

// Decodes a Real48 to a double.
double six_byte_real_value(const uint8_t* bytes);

// Whether sector (1 to 1000) is set in a 132-byte AvoidList or TravelList;
// false for any other number, which names no sector.
inline bool sector_bit(const uint8_t* list, int sector)
{
    if (sector < 1 || sector > max_sectors) return false;
    return (list[(sector - 1) / 8] & (1 << ((sector - 1) % 8))) != 0;
}

// The owner code of corporation c's deployments: -10 - c.
int16_t corp_owner_code(int16_t corp);

// Where each record lies in its file, from the table above.
constexpr size_t game_units_read = 1701;   // TWDATA.DAT units 0 to 1700
constexpr size_t twdata_size = game_units_read * game_unit_size;
constexpr size_t player_offset(int player) { return static_cast<size_t>(game_unit_size) * player; }
constexpr size_t sector_offset(int sector) { return static_cast<size_t>(game_unit_size) * (151 + sector); }
constexpr size_t port_offset(int port) { return static_cast<size_t>(game_unit_size) * (1151 + port); }
constexpr size_t planet_offset(int planet) { return static_cast<size_t>(game_unit_size) * (1551 + planet); }
constexpr size_t ship_offset(int player) { return static_cast<size_t>(ship_record_size) * player; }
constexpr size_t alien_offset(int alien) { return static_cast<size_t>(alien_record_size) * alien; }
constexpr size_t corp_offset(int corp) { return static_cast<size_t>(corp_record_size) * corp; }
constexpr size_t sector_list_offset(int player) { return static_cast<size_t>(sector_list_size) * player; }
static_assert(player_offset(2) == game_info_size && planet_offset(max_planets + 1) == twdata_size);

// Each record names the offsets of its fields (the *_at constants, the
// table's numbers) for the accessors and for the universe builder that
// writes them.

struct GameInfo {
    static constexpr size_t stardock_sector_at = 90;
    static constexpr size_t photon_wave_seconds_at = 108;
    static constexpr size_t has_stardock_at = 110;
    static constexpr size_t fedspace_ships_at = 112;
    static constexpr size_t start_day_at = 210;
    static constexpr size_t initial_turns_at = 214;
    static constexpr size_t corp_member_limit_at = 218;
    static constexpr size_t local_display_off_at = 220;
    static constexpr size_t initial_fighters_at = 222;
    static constexpr size_t initial_credits_at = 224;
    static constexpr size_t initial_holds_at = 226;
    static constexpr size_t inactive_days_at = 228;
    static constexpr size_t planets_per_sector_at = 236;
    uint8_t bytes[game_info_size];
    int16_t stardock_sector() const { return read_le16(bytes + stardock_sector_at); }
    int16_t photon_wave_seconds() const { return read_le16(bytes + photon_wave_seconds_at); }
    int16_t has_stardock() const { return read_le16(bytes + has_stardock_at); }
    int16_t fedspace_ships() const { return read_le16(bytes + fedspace_ships_at); }
    int16_t start_day() const { return read_le16(bytes + start_day_at); }
    int16_t initial_turns() const { return read_le16(bytes + initial_turns_at); }
    int16_t corp_member_limit() const { return read_le16(bytes + corp_member_limit_at); }
    int16_t local_display_off() const { return read_le16(bytes + local_display_off_at); }
    int16_t initial_fighters() const { return read_le16(bytes + initial_fighters_at); }
    int16_t initial_credits() const { return read_le16(bytes + initial_credits_at); }
    int16_t initial_holds() const { return read_le16(bytes + initial_holds_at); }
    int16_t inactive_days() const { return read_le16(bytes + inactive_days_at); }
    int16_t planets_per_sector() const { return read_le16(bytes + planets_per_sector_at); }
};

struct PlayerRecord {
    static constexpr size_t name_length_at = 42;   // a byte
    static constexpr size_t name_at = 43;          // player_name_room bytes
    static constexpr size_t fighters_at = 94;
    static constexpr size_t corp_number_at = 106;
    static constexpr size_t active_at = 110;
    static constexpr size_t alignment_at = 116;
    uint8_t bytes[game_unit_size];
    uint8_t name_length() const { return bytes[name_length_at]; }
    const uint8_t* name() const { return bytes + name_at; }
    int16_t fighters() const { return read_le16(bytes + fighters_at); }
    int16_t corp_number() const { return read_le16(bytes + corp_number_at); }
    int16_t active() const { return read_le16(bytes + active_at); }
    int16_t alignment() const { return read_le16(bytes + alignment_at); }
};

struct SectorRecord {
    static constexpr size_t warps_at = 84;         // 6 slots of 2 bytes
    static constexpr size_t port_number_at = 96;
    static constexpr size_t fighters_at = 104;
    static constexpr size_t mines_owner_at = 106;
    static constexpr size_t mines_at = 108;
    static constexpr size_t fighters_owner_at = 110;
    static constexpr size_t fighter_mode_at = 118;
    static constexpr size_t toll_at = 120;         // a six-byte real
    static constexpr size_t warp_at(int slot) { return warps_at + 2 * static_cast<size_t>(slot); }
    uint8_t bytes[game_unit_size];
    int16_t warp(int slot) const { return read_le16(bytes + warp_at(slot)); }  // slot 0 to 5
    int16_t port_number() const { return read_le16(bytes + port_number_at); }
    int16_t fighters() const { return read_le16(bytes + fighters_at); }
    int16_t mines_owner() const { return read_le16(bytes + mines_owner_at); }
    int16_t mines() const { return read_le16(bytes + mines_at); }
    int16_t fighters_owner() const { return read_le16(bytes + fighters_owner_at); }
    int16_t fighter_mode() const { return read_le16(bytes + fighter_mode_at); }
    const uint8_t* toll() const { return bytes + toll_at; }
};

struct PortRecord {
    static constexpr size_t port_class_at = 84;
    static constexpr size_t update_day_at = 86;
    static constexpr size_t stocks_at = 88;        // 3 products of 2 bytes
    static constexpr size_t productions_at = 94;   // 3 products of 2 bytes
    static constexpr size_t trade_signs_at = 100;  // 3 products of 2 bytes
    static constexpr size_t active_at = 110;
    static constexpr size_t update_minute_at = 114;
    static constexpr size_t worth_at = 120;        // a six-byte real
    static constexpr size_t stock_at(int product) { return stocks_at + 2 * static_cast<size_t>(product); }
    static constexpr size_t production_at(int product) { return productions_at + 2 * static_cast<size_t>(product); }
    static constexpr size_t trade_sign_at(int product) { return trade_signs_at + 2 * static_cast<size_t>(product); }
    uint8_t bytes[game_unit_size];
    int16_t port_class() const { return read_le16(bytes + port_class_at); }
    int16_t update_day() const { return read_le16(bytes + update_day_at); }
    int16_t stock(int product) const { return read_le16(bytes + stock_at(product)); }  // product 0 to 2
    void set_stock(int product, int16_t value) { write_le16(bytes + stock_at(product), value); }
    int16_t production(int product) const { return read_le16(bytes + production_at(product)); }
    int16_t trade_sign(int product) const { return read_le16(bytes + trade_sign_at(product)); }
    int16_t active() const { return read_le16(bytes + active_at); }
    int16_t update_minute() const { return read_le16(bytes + update_minute_at); }
    const uint8_t* worth() const { return bytes + worth_at; }
};

struct PlanetRecord {
    static constexpr size_t fighters_at = 108;
    static constexpr size_t citadel_level_at = 110;
    static constexpr size_t active_at = 112;
    uint8_t bytes[game_unit_size];
    int16_t fighters() const { return read_le16(bytes + fighters_at); }
    int16_t citadel_level() const { return read_le16(bytes + citadel_level_at); }
    int16_t active() const { return read_le16(bytes + active_at); }
};

struct ShipRecord {
    static constexpr size_t mines_at = 93;
    uint8_t bytes[ship_record_size];
    int16_t mines() const { return read_le16(bytes + mines_at); }
};

struct AlienRecord {
    static constexpr size_t active_at = 52;
    static constexpr size_t alignment_at = 68;
    uint8_t bytes[alien_record_size];
    int16_t active() const { return read_le16(bytes + active_at); }
    int16_t alignment() const { return read_le16(bytes + alignment_at); }
};

struct CorpRecord {
    static constexpr size_t marker_length_at = 84;   // a byte
    static constexpr size_t marker_at = 85;          // 25 bytes of room
    uint8_t bytes[corp_record_size];
    uint8_t marker_length() const { return bytes[marker_length_at]; }
    const uint8_t* marker() const { return bytes + marker_at; }
};

struct AvoidList {
    uint8_t bytes[sector_list_size];
};

struct TravelList {
    uint8_t bytes[sector_list_size];
};
