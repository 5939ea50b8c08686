// The game's deployed fighter and mine scans (its G and K commands): every
// sector where the caller or the caller's corporation has fighters or mines.
#include <cstdint>

#include "gamedata/load.h"
#include "reports/number_format.h"
#include "reports/report_text.h"
#include "reports/reports.h"

enum class Deployment { foreign, personal, corporate };

// Sorts an owner code into the caller's own, the caller's corporation's or anyone else's. The
// personal test comes first, so a code that matched both would count as personal. A player_corp of
// 0 skips the corporate test, leaving only personal deployments to be listed.
static Deployment deployment_of(const GameData& data, int16_t owner)
{
    if (owner == data.player_number) return Deployment::personal;
    if (data.player_corp != 0 && owner == corp_owner_code(data.player_corp)) return Deployment::corporate;
    return Deployment::foreign;
}

// Writes the headings, then one piece per listed sector, adding up fighters and tolls on the way,
// and ends with a totals line or a notice that nothing is deployed.
void write_fighter_scan(CaptureSink& sink, const GameData& data)
{
    write_report_text(sink, "Command [TL=00:00:57] (?=Help)? G\n\n");
    write_report_text(sink, "                 Deployed  Fighter  Scan\n\n");
    write_report_text(sink, " Sector    Fighters    Personal/Corp    Mode        Tolls\n");
    write_report_text(sink, "===========================================================\n");
    int32_t fighter_total = 0;
    double toll_total = 0;
    // Sector numbers index the array directly and start at 1; entry 0 is not read.
    for (int s = 1; s <= max_sectors; ++s) {
        const SectorRecord& sector = data.sectors[s];
        // An empty sector is passed over before its owner is looked at.
        if (sector.fighters() == 0) continue;
        Deployment deployment = deployment_of(data, sector.fighters_owner());
        if (deployment == Deployment::foreign) continue;
        fighter_total += sector.fighters();
        char fighters[15];
        format_thousands(sector.fighters(), fighters);
        // "  %4d  %10s       %s", without a format per line.
        ReportPiece piece = start_report_piece(sink);
        append_report_string(piece, "  ");
        append_report_number(piece, s, 4);
        append_report_string(piece, "  ");
        append_report_field(piece, fighters, 10);
        append_report_string(piece, "       ");
        // Both labels are 12 characters, as are the mode labels below, so the toll column starts
        // at the same place whichever are chosen.
        append_report_string(piece, deployment == Deployment::personal ? "Personal    " : "  Corp      ");
        switch (sector.fighter_mode()) {
        case 0:
            append_report_string(piece, "Defensive   ");
            break;
        case 2:
            append_report_string(piece, "Offensive   ");
            break;
        case 1: {
            append_report_string(piece, "Charge Toll ");
            double toll = six_byte_real_value(sector.toll());
            // A toll of zero or less leaves the amount blank and stays out of the total; the
            // sector is still listed and its fighters still count.
            if (toll > 0) {
                toll_total += toll;
                char amount[real_text_size];
                format_thousands_real(toll, amount);
                append_report_field(piece, amount, 10);
            }
            break;
        }
        // An unknown mode adds no label, but the line is still ended and written.
        default:
            break;
        }
        append_report_string(piece, "\n");
        // The line was composed at the sink's next position, so it has to be ended here before the
        // next sector starts a piece.
        write_report_piece(sink, piece);
    }
    // The running total doubles as the sign that something was listed; at zero the notice replaces
    // the totals line.
    if (fighter_total == 0) {
        write_report_text(sink, "No fighters deployed\n\n");
        return;
    }
    char fighters[15], tolls[real_text_size];
    format_thousands(fighter_total, fighters);
    format_thousands_real(toll_total, tolls);
    // The widths put the totals under their columns: 2 + 16 ends at 18, as 2 + 4 + 2 + 10 does in
    // a row, and 18 + 7 + 34 ends at 59, as 18 + 7 + 12 + 12 + 10 does.
    write_report_format(sink, "  %16s Total %34s Total\n\n", fighters, tolls);
}

// Follows the same course as the fighter scan, with neither mode nor toll. The rows show plain
// digits and only the total is grouped by thousands.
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
        ReportPiece piece = start_report_piece(sink);
        append_report_string(piece, "  ");
        append_report_number(piece, s, 4);
        append_report_string(piece, "  ");
        append_report_number(piece, sector.mines(), 10);
        append_report_string(piece, "      ");
        // The blank before Personal makes both labels nine characters, so they end in the same
        // column.
        append_report_string(piece, deployment == Deployment::personal ? " Personal\n" : "Corporate\n");
        write_report_piece(sink, piece);
    }
    if (mine_total == 0) {
        write_report_text(sink, "No mines deployed\n\n");
        return;
    }
    char mines[15];
    format_thousands(mine_total, mines);
    // Width 16 after two blanks ends the total at column 18, where the rows' mine counts end.
    write_report_format(sink, "  %16s Total\n\n", mines);
}
