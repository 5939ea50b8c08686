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
    return static_cast<int16_t>(static_cast<int16_t>(count * 100) / total);
}

// The game shows its own calendar: twelve years on from the machine's, with
// the weekday moved on by four and not worked out again from the new date.
static void compose_stats_heading(time_t load_time)
{
    struct tm moment = {};
    localtime_r(&load_time, &moment);
    moment.tm_year += 12;
    moment.tm_wday += 4;
    if (moment.tm_wday >= 7) moment.tm_wday -= 7;
    char heading[sizeof line_buffer];
    if (strftime(heading, sizeof heading, "-=-=-=-  Current Stats for %I:%M:%S %p %a %b %d, %Y -=-=-=-\n\n", &moment) == 0)
        heading[0] = 0;
    compose_report_text("%s", heading);
}

void write_status_report(const GameData& data)
{
    const GameInfo& game = data.game_info;
    const UniverseStats& stats = data.stats;
    write_report_text("Command [TL=00:01:00] (?=Help)? V\n");
    write_report_text("         Trade Wars 2002 Game Configuration and Status\n\n");
    compose_report_text(" Initial Turns per day %d, fighters %d, credits %d, holds %d.\n", game.initial_turns(),
                        game.initial_fighters(), game.initial_credits(), game.initial_holds());
    write_report_piece();
    compose_report_text(" Inactive players will be deleted after %d days.\n", game.inactive_days());
    write_report_piece();
    write_report_text(" Maximum players 150, sectors 1000, ports 400, planets 150.\n");
    compose_report_text(" The Maximum number of Planets per sector: %d, Traders on a Corp: %d,\n",
                        game.planets_per_sector(), game.corp_member_limit());
    write_report_piece();
    if (game.fedspace_ships() == 0) {
        write_report_text("         No Ships may remain in FedSpace Overnight.\n\n");
    } else {
        compose_report_text("                Ships per FedSpace Sector: %d.\n\n", game.fedspace_ships());
        write_report_piece();
    }
    if (game.has_stardock() != 0) {
        compose_report_text("         The StarDock is located in sector %d.\n", game.stardock_sector());
        write_report_piece();
    }
    if (game.photon_wave_seconds() == 0) {
        write_report_text("         Photon Missiles are disabled.\n");
    } else {
        compose_report_text("         Photon Missile Wave duration is %d seconds.\n", game.photon_wave_seconds());
        write_report_piece();
    }
    compose_report_text("         Ver# 1.03d running under %s\n", system_name[0] ? system_name : "SOMETHING");
    write_report_piece();
    compose_report_text("         The local display is %s",
                        game.local_display_off() != 0 ? "OFF AT ALL TIMES.\n" : "ON at all times.\n");
    write_report_piece();
    write_report_text("         This is a registered copy of TW2002.\n");
    int16_t days_running = static_cast<int16_t>(data.game_day - game.start_day());
    compose_report_text("         This game has been running for %d days.\n\n", days_running);
    write_report_piece();
    compose_stats_heading(data.load_time);
    write_report_piece();

    char number[real_text_size];
    format_thousands_real(stats.port_net_worth, number);
    compose_report_text(" %d ports are open for business and have a net worth of %s.\n", stats.ports_open, number);
    write_report_piece();
    compose_report_text(" %d planets exist in the universe, %d%% have Citadels.\n", stats.planets,
                        percent_of(stats.citadels, stats.planets));
    write_report_piece();
    int16_t aliens_active = days_running > 50 ? 50 : days_running;
    if (aliens_active != 0) {
        compose_report_text(" %d Traders (%d%% Good) and %d Aliens (%d%% Good) are active in the game.\n",
                            stats.traders, percent_of(stats.good_traders, stats.traders), aliens_active,
                            percent_of(stats.good_aliens, aliens_active));
        write_report_piece();
    }
    char fighters[15], mines[15];
    format_thousands(stats.fighters, fighters);
    format_thousands(stats.mines, mines);
    compose_report_text(" %s Fighters and %s Mines are in use throughout the Universe.\n", fighters, mines);
    write_report_piece();
    compose_report_text(" %d Corporations are in business.\n\n", stats.corporations);
    write_report_piece();
}
