// The game's deployed fighter and mine scans (its G and K commands): every
// sector where the caller or the caller's corporation has fighters or mines.
#include <cstdint>
#include <cstring>

#include "gamedata/load.h"
#include "reports/number_format.h"
#include "reports/report_text.h"
#include "reports/reports.h"

enum class Deployment { foreign, personal, corporate };

static Deployment deployment_of(const GameData& data, int16_t owner)
{
    if (owner == data.player_number) return Deployment::personal;
    if (data.player_corp != 0 && owner == corp_owner_code(data.player_corp)) return Deployment::corporate;
    return Deployment::foreign;
}

// "  %4d  ", the front of a scan's line: the sector's number in its field.
static size_t put_scan_sector(char* line, int s)
{
    memcpy(line, "  ", 2);
    size_t at = put_sector_number(line, 2, s, 4);
    memcpy(line + at, "  ", 2);
    return at + 2;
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
        at = put_grouped_number(line, at, static_cast<uint64_t>(fighters), 10);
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
                at = put_grouped_number(line, at, round_to_whole(toll), 10);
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
    int32_t fighter_total = 0;
    double toll_total = 0;
    for (int s = 1; s <= max_sectors; ++s) {
        const SectorRecord& sector = data.sectors[s];
        if (sector.fighters() == 0) continue;
        Deployment deployment = deployment_of(data, sector.fighters_owner());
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
    int32_t mine_total = 0;
    for (int s = 1; s <= max_sectors; ++s) {
        const SectorRecord& sector = data.sectors[s];
        if (sector.mines() == 0) continue;
        Deployment deployment = deployment_of(data, sector.mines_owner());
        if (deployment == Deployment::foreign) continue;
        mine_total += sector.mines();
        // "  %4d  %10d      %s\n", without a format per line.
        char* line = capture_piece(sink);
        size_t at = put_scan_sector(line, s);
        int16_t mines = sector.mines();
        if (mines > 0) {
            memcpy(line + at, "  ", 2);
            unsigned magnitude = static_cast<unsigned>(mines);
            at = put_number_field(line, at + 2, number_field_of_five(magnitude), digits_of_five(magnitude), 8);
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
