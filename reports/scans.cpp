// The game's deployed fighter and mine scans (its G and K commands): every
// sector where the caller or the caller's corporation has fighters or mines.
#include <cstdint>
#include <cstring>

#include "gamedata/load.h"
#include "reports/number_format.h"
#include "reports/report_text.h"
#include "reports/reports.h"

enum class Deployment { foreign, personal, corporate };

// The owner codes of the caller's own deployments, found once per scan.
struct CallerOwners {
    int16_t player;
    bool in_corp;
    int16_t corp;
};

static CallerOwners caller_owners(const GameData& data)
{
    return {data.player_number, data.player_corp != 0, corp_owner_code(data.player_corp)};
}

static Deployment deployment_of(const CallerOwners& owners, int16_t owner)
{
    if (owner == owners.player) return Deployment::personal;
    if (owners.in_corp && owner == owners.corp) return Deployment::corporate;
    return Deployment::foreign;
}

// "  %4d  ", the front of a scan's line, in one store: the sector's field
// of five (1 to 1000: its first character a blank) less that blank.
static size_t put_scan_sector(char* line, int s)
{
    uint64_t front = 0x2020 | (sector_fields.of[s] >> 8) << 16 | uint64_t{0x2020} << 48;
    memcpy(line, &front, sizeof front);
    return sizeof front;
}

// "%10s" of a count of 0 to 99,999 grouped, as format_thousands groups it,
// in two stores: eight blanks, then the last eight characters.
static size_t put_grouped_count(char* line, size_t at, unsigned count)
{
    uint64_t last;
    if (count < 1000) {
        last = 0x202020 | number_field_of_five(count) << 24;
    } else {
        unsigned thousands = count / 1000, rest = count % 1000;
        const char* high = digit_pairs + 2 * thousands;
        const char* low = digit_pairs + 2 * (rest % 100);
        uint64_t first = thousands < 10 ? ' ' : static_cast<uint8_t>(high[0]);
        last = 0x2020 | first << 16 | uint64_t{static_cast<uint8_t>(high[1])} << 24 | uint64_t{','} << 32 |
               uint64_t{'0' + rest / 100} << 40 | uint64_t{static_cast<uint8_t>(low[0])} << 48 |
               uint64_t{static_cast<uint8_t>(low[1])} << 56;
    }
    memset(line + at, ' ', sizeof last);
    memcpy(line + at + 2, &last, sizeof last);
    return at + 10;
}

// A line of the fighter scan, "  %4d  %10s       %s" with the grouped
// count, its owner, its mode and a toll, composed by position; a toll
// above zero is added to toll_total.
static void write_fighter_line(CaptureSink& sink, int s, const SectorRecord& sector, Deployment deployment,
                               double& toll_total)
{
    char* line = capture_piece(sink);
    size_t at = put_scan_sector(line, s);
    int16_t fighters = sector.fighters();
    if (fighters > 0) {
        at = put_grouped_count(line, at, static_cast<unsigned>(fighters));
    } else {
        char text[15];
        format_thousands(fighters, text);
        at = put_report_field(line, at, text, 10);
    }
    constexpr size_t owner_length = sizeof "       Personal    " - 1;
    memcpy(line + at, deployment == Deployment::personal ? "       Personal    " : "         Corp      ", owner_length);
    at += owner_length;
    constexpr size_t mode_length = sizeof "Defensive   " - 1;
    switch (sector.fighter_mode()) {
    case 0:
        memcpy(line + at, "Defensive   ", mode_length);
        at += mode_length;
        break;
    case 2:
        memcpy(line + at, "Offensive   ", mode_length);
        at += mode_length;
        break;
    case 1: {
        memcpy(line + at, "Charge Toll ", mode_length);
        at += mode_length;
        double toll = six_byte_real_value(sector.toll());
        if (toll > 0) {
            toll_total += toll;
            if (toll < exact_whole_limit) {
                uint64_t whole = round_to_whole(toll);
                at = whole < 100000 ? put_grouped_count(line, at, static_cast<unsigned>(whole))
                                    : put_grouped_number(line, at, whole, 10);
            } else {
                char amount[real_text_size];
                format_thousands_real(toll, amount);
                at = put_report_field(line, at, amount, 10);
            }
        }
        break;
    }
    default:
        break;
    }
    end_capture_line(sink, at);
}

void write_fighter_scan(CaptureSink& sink, const GameData& data)
{
    write_report_text(sink, "Command [TL=00:00:57] (?=Help)? G\n\n");
    write_report_text(sink, "                 Deployed  Fighter  Scan\n\n");
    write_report_text(sink, " Sector    Fighters    Personal/Corp    Mode        Tolls\n");
    write_report_text(sink, "===========================================================\n");
    CallerOwners owners = caller_owners(data);
    int32_t fighter_total = 0;
    double toll_total = 0;
    for (int s = 1; s <= max_sectors; ++s) {
        const SectorRecord& sector = data.sectors[s];
        if (sector.fighters() == 0) continue;
        Deployment deployment = deployment_of(owners, sector.fighters_owner());
        if (deployment == Deployment::foreign) continue;
        fighter_total += sector.fighters();
        write_fighter_line(sink, s, sector, deployment, toll_total);
    }
    if (fighter_total == 0) {
        write_report_text(sink, "No fighters deployed\n\n");
        return;
    }
    char fighters[15], tolls[real_text_size];
    format_thousands(fighter_total, fighters);
    format_thousands_real(toll_total, tolls);
    write_report_format(sink, "  %16s Total %34s Total\n\n", fighters, tolls);
}

void write_mine_scan(CaptureSink& sink, const GameData& data)
{
    write_report_text(sink, "Command [TL=00:00:51] (?=Help)? K\n\n");
    write_report_text(sink, "       Deployed  Mine  Scan\n\n");
    write_report_text(sink, " Sector      Mines     Personal/Corp\n");
    write_report_text(sink, "====================================\n");
    CallerOwners owners = caller_owners(data);
    int32_t mine_total = 0;
    for (int s = 1; s <= max_sectors; ++s) {
        const SectorRecord& sector = data.sectors[s];
        if (sector.mines() == 0) continue;
        Deployment deployment = deployment_of(owners, sector.mines_owner());
        if (deployment == Deployment::foreign) continue;
        mine_total += sector.mines();
        // "  %4d  %10d      %s\n", without a format per line.
        char* line = capture_piece(sink);
        size_t at = put_scan_sector(line, s);
        int16_t mines = sector.mines();
        if (mines > 0) {
            // Five blanks and the field of five, in two stores.
            uint64_t five = number_field_of_five(static_cast<unsigned>(mines));
            memset(line + at, ' ', sizeof five);
            memcpy(line + at + 5, &five, sizeof five);
            at += 10;
        } else {
            at = put_report_number(line, at, mines, 10);
        }
        constexpr size_t owner_length = sizeof "       Personal" - 1;
        memcpy(line + at, deployment == Deployment::personal ? "       Personal" : "      Corporate", owner_length);
        end_capture_line(sink, at + owner_length);
    }
    if (mine_total == 0) {
        write_report_text(sink, "No mines deployed\n\n");
        return;
    }
    char mines[15];
    format_thousands(mine_total, mines);
    write_report_format(sink, "  %16s Total\n\n", mines);
}
