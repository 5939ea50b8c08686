// A visit to the ship's computer: the avoided sectors and the interrogation
// mode's warp and port reports, one line for each of the 1000 sectors.
#include <cstdint>
#include <cstring>

#include "gamedata/load.h"
#include "output/capture_sink.h"
#include "reports/report_text.h"
#include "reports/reports.h"

static void write_avoided_sectors(CaptureSink& sink, const AvoidList& avoids)
{
    write_report_text(sink, "Computer command (?=Help) ? X\n");
    write_report_text(sink, "<List Avoided Sectors>\n\n");
    bool any = false;
    for (int s = 1; s <= max_sectors; ++s) {
        // Most of the list is empty: a byte of none skips its eight sectors.
        if ((s - 1) % 8 == 0 && avoids.bytes[(s - 1) / 8] == 0) {
            s += 7;
            continue;
        }
        if (!sector_bit(avoids.bytes, s)) continue;
        // No line end: the numbers stand side by side on one line.
        end_capture_piece(sink, put_report_number(capture_piece(sink), 0, s, 8));
        any = true;
    }
    write_report_text(sink, any ? "\n\n" : "\nNo Sectors are currently being avoided.\n\n");
}

// A known sector's warps in fields of five, an empty slot skipped (the
// load keeps every warp within 0 to 1000). Each slot's field is stored,
// and counted only when the slot holds a warp: the number of warps varies
// from sector to sector, and a branch on each slot would be mispredicted at
// almost every line. The last store leaves its NUL five characters on at
// most.
static size_t put_warps(char* line, size_t at, const SectorRecord& sector)
{
    for (int slot = 0; slot < 6; ++slot) {
        int16_t warp = sector.warp(slot);
        memcpy(line + at, &sector_fields.of[warp], sizeof(uint64_t));
        at += warp != 0 ? 5 : 0;
    }
    line[at] = 0;
    return at;
}

static void write_warp_report(CaptureSink& sink, const GameData& data)
{
    for (int s = 1; s <= max_sectors; ++s) {
        const SectorRecord& sector = data.sectors[s];
        char* line = capture_piece(sink);
        size_t at = put_sector_number(line, 0, s, 4);
        if (sector_bit(data.travels.bytes, s) && sector.warp(0) != 0) {
            at = put_warps(line, at, sector);
        } else {
            at = put_sector_number(line, at, 0, 5);
        }
        end_capture_line(sink, at);
    }
}

// The caller sees a port's trading only where the caller knows the sector
// and no one else's fighters stand guard over it.
static bool port_shown(const GameData& data, int s)
{
    const SectorRecord& sector = data.sectors[s];
    int16_t p = sector.port_number();
    if (p == 0 || !sector_bit(data.travels.bytes, s) || data.ports[p].port_class() <= 0) return false;
    int16_t owner = sector.fighters_owner();
    return sector.fighters() == 0 || owner == 0 || owner == data.player_number ||
           (data.player_corp != 0 && owner == corp_owner_code(data.player_corp));
}

// One product of a port's line: its sign, stock and fill, as
// "%2s%5d %3d%%".
static size_t put_product(char* line, size_t at, const PortRecord& port, int product)
{
    int16_t stock = port.stock(product);
    int16_t production = port.production(product);
    // A product that is not produced has no capacity: shown as 0%.
    int16_t fill = static_cast<int16_t>(production == 0 ? 0 : stock * 10 / production);
    const char* sign = port.trade_sign(product) < 0 ? " -" : "  ";
    if (stock < 0 || fill < 0 || fill > 999 || at + 2 * sizeof(uint64_t) > report_room) {
        at = put_report_string(line, at, sign);
        at = put_report_number(line, at, stock, 5);
        at = put_report_string(line, at, " ");
        at = put_report_number(line, at, fill, 3);
        return put_report_string(line, at, "%");
    }
    // Twelve characters in two words: the sign, the stock and a blank; the
    // fill, its "%" and the NULs. The fill's field is the sector table's.
    static_assert(max_sectors >= 999, "every fill below 1000 has a field in the table");
    unsigned amount = static_cast<unsigned>(stock);
    uint16_t sign_characters;
    memcpy(&sign_characters, sign, sizeof sign_characters);
    uint64_t front = sign_characters | number_field_of_five(amount) << 16 | uint64_t{' '} << 56;
    uint64_t back = sector_fields.of[fill] >> 16 | uint64_t{'%'} << 24;
    memcpy(line + at, &front, sizeof front);
    memcpy(line + at + sizeof front, &back, sizeof back);
    return at + 12;
}

static void write_port_report(CaptureSink& sink, const GameData& data)
{
    for (int s = 1; s <= max_sectors; ++s) {
        char* line = capture_piece(sink);
        size_t at = put_sector_number(line, 0, s, 4);
        if (port_shown(data, s)) {
            const PortRecord& port = data.ports[data.sectors[s].port_number()];
            for (int product = 0; product < 3; ++product) at = put_product(line, at, port, product);
        } else {
            memcpy(line + at, " 0", sizeof " 0");
            at += 2;
        }
        end_capture_line(sink, at);
    }
}

void write_computer_section(CaptureSink& sink, const GameData& data, const ReportSelection& selection)
{
    bool interrogation = selection.warp_report || selection.port_report;
    write_report_text(sink, "Command [TL=00:00:47] (?=Help)? C\n");
    write_report_text(sink, "<Computer>\n\n");
    write_report_text(sink, "<Computer activated>\n\n");
    if (selection.avoided_sectors) write_avoided_sectors(sink, data.avoids);
    if (interrogation) write_report_text(sink, "Computer command (?=Help) ? : \n");
    if (selection.warp_report) write_warp_report(sink, data);
    if (selection.warp_report && selection.port_report) write_report_text(sink, "\n: \n");
    if (selection.port_report) write_port_report(sink, data);
    if (interrogation) write_report_text(sink, "\n: ENDINTERROG\n\n\n\n");
    write_report_text(sink, "Computer command (?=Help) ? Q\n\n");
    write_report_text(sink, "<Computer deactivated>\n\n");
    write_report_text(sink, "Command [TL=00:00:07] (?=Help)? ");
}
