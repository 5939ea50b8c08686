// The game's status screen (its V command): the game's settings and the
// universe-wide totals taken at load time.
#include <cstdint>
#include <ctime>

#include "gamedata/load.h"
#include "kit/kit.h"
#include "reports/number_format.h"
#include "reports/report_text.h"
#include "reports/reports.h"

// count × 100 / total in the game's 16-bit arithmetic, truncated toward zero.
// A universe without planets would divide by zero: its share shows as 0%.
static int percent_of(int16_t count, int16_t total)
{
    if (total == 0) return 0;
    // The product is narrowed to 16 bits before the division, so it wraps once count passes 327:
    // 400 of 400 gives 40000, which becomes -25536, and the share comes out as -63. Small counts
    // divide as expected: 2 of 3 gives 200 / 3, or 66.
    return static_cast<int16_t>(static_cast<int16_t>(count * 100) / total);
}

// The game shows its own calendar: twelve years on from the machine's, with
// the weekday moved on by four and not worked out again from the new date.
static void write_stats_heading(CaptureSink& sink, time_t load_time)
{
    struct tm moment = {};
    // The time is broken down into a local struct, whose fields can then be shifted without
    // touching load_time.
    localtime_r(&load_time, &moment);
    moment.tm_year += 12;
    moment.tm_wday += 4;
    // tm_wday runs from 0 for Sunday to 6, so after adding 4 it is at most 10 and one subtraction
    // brings it back in range: Thursday, 4, becomes 8 and then 1, Monday.
    if (moment.tm_wday >= 7) moment.tm_wday -= 7;
    char heading[report_room + 1];
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so the heading is emptied before it is printed as a string.
    if (strftime(heading, sizeof heading, "-=-=-=-  Current Stats for %I:%M:%S %p %a %b %d, %Y -=-=-=-\n\n", &moment) == 0)
        heading[0] = 0;
    write_report_format(sink, "%s", heading);
}

// Writes the configuration first, then the dated heading, then the totals from data.stats. Each
// call writes a piece of its own, so a line's text must fit in report_room or its end, newline
// included, is cut.
void write_status_report(CaptureSink& sink, const GameData& data)
{
    const GameInfo& game = data.game_info;
    const UniverseStats& stats = data.stats;
    write_report_text(sink, "Command [TL=00:01:00] (?=Help)? V\n");
    write_report_text(sink, "         Trade Wars 2002 Game Configuration and Status\n\n");
    write_report_format(sink, " Initial Turns per day %d, fighters %d, credits %d, holds %d.\n", game.initial_turns(),
                        game.initial_fighters(), game.initial_credits(), game.initial_holds());
    write_report_format(sink, " Inactive players will be deleted after %d days.\n", game.inactive_days());
    write_report_text(sink, " Maximum players 150, sectors 1000, ports 400, planets 150.\n");
    write_report_format(sink, " The Maximum number of Planets per sector: %d, Traders on a Corp: %d,\n",
                        game.planets_per_sector(), game.corp_member_limit());
    // Zero selects a different sentence here and for the photon wave below, instead of being
    // printed as a count.
    if (game.fedspace_ships() == 0) {
        write_report_text(sink, "         No Ships may remain in FedSpace Overnight.\n\n");
    } else {
        write_report_format(sink, "                Ships per FedSpace Sector: %d.\n\n", game.fedspace_ships());
    }
    // Without a StarDock the line is left out altogether, so stardock_sector is not read.
    if (game.has_stardock() != 0) {
        write_report_format(sink, "         The StarDock is located in sector %d.\n", game.stardock_sector());
    }
    if (game.photon_wave_seconds() == 0) {
        write_report_text(sink, "         Photon Missiles are disabled.\n");
    } else {
        write_report_format(sink, "         Photon Missile Wave duration is %d seconds.\n", game.photon_wave_seconds());
    }
    // An empty system_name falls back to a fixed word, so the line never ends in a blank.
    write_report_format(sink, "         Ver# 1.03d running under %s\n", system_name[0] ? system_name : "SOMETHING");
    write_report_format(sink, "         The local display is %s",
                        game.local_display_off() != 0 ? "OFF AT ALL TIMES.\n" : "ON at all times.\n");
    write_report_text(sink, "         This is a registered copy of TW2002.\n");
    // The difference is narrowed to 16 bits once, and this same value serves both the line below
    // and the alien count further down.
    int16_t days_running = static_cast<int16_t>(data.game_day - game.start_day());
    write_report_format(sink, "         This game has been running for %d days.\n\n", days_running);
    write_stats_heading(sink, data.load_time);

    char number[real_text_size];
    format_thousands_real(stats.port_net_worth, number);
    write_report_format(sink, " %d ports are open for business and have a net worth of %s.\n", stats.ports_open, number);
    // The doubled percent sign prints one; percent_of itself deals with a universe that has no
    // planets.
    write_report_format(sink, " %d planets exist in the universe, %d%% have Citadels.\n", stats.planets,
                        percent_of(stats.citadels, stats.planets));
    // The alien count is taken from the age of the game, one a day up to 50: day 12 gives 12 and
    // day 80 gives 50.
    int16_t aliens_active = days_running > 50 ? 50 : days_running;
    // On day 0 the whole line is dropped, the trader figures with it.
    if (aliens_active != 0) {
        write_report_format(sink, " %d Traders (%d%% Good) and %d Aliens (%d%% Good) are active in the game.\n",
                            stats.traders, percent_of(stats.good_traders, stats.traders), aliens_active,
                            percent_of(stats.good_aliens, aliens_active));
    }
    // Each number has its own buffer because both texts are read by the same print.
    char fighters[15], mines[15];
    format_thousands(stats.fighters, fighters);
    format_thousands(stats.mines, mines);
    write_report_format(sink, " %s Fighters and %s Mines are in use throughout the Universe.\n", fighters, mines);
    write_report_format(sink, " %d Corporations are in business.\n\n", stats.corporations);
}
