// The game's status screen (its V command): the game's settings and the
// universe-wide totals taken at load time.
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "gamedata/load.h"
#include "kit/kit.h"
#include "reports/number_format.h"
#include "reports/report_text.h"
#include "reports/reports.h"

// count × 100 / total in the game's 16-bit arithmetic, truncated toward zero.
// A universe without planets would divide by zero: its share shows as 0%.
static int percent_of(int16_t count, int16_t total)
{
    // This check has to come before the division, because planets, traders and aliens are all
    // passed as totals and any of them may be zero.
    if (total == 0) return 0;
    // The product is cut to 16 bits before the division, so 7 of 30 gives 700 / 30 = 23, while a
    // count of 328 gives 32800, which wraps to -32736. Widening the type would change the figures
    // for counts above 327.
    return static_cast<int16_t>(static_cast<int16_t>(count * 100) / total);
}

// The game shows its own calendar: twelve years on from the machine's, with
// the weekday moved on by four and not worked out again from the new date.
static void write_stats_heading(CaptureSink& sink, time_t load_time)
{
    struct tm moment = {};
    localtime_r(&load_time, &moment);
    // Only the fields are changed and mktime is not called, so nothing recalculates the weekday.
    // tm_year counts from 1900: 126 becomes 138 and prints as 2038.
    moment.tm_year += 12;
    moment.tm_wday += 4;
    // Weekdays run from 0 (Sunday) to 6, so the sum is at most 10 and one subtraction is enough:
    // Wednesday, 3, becomes 7 and then 0, Sunday.
    if (moment.tm_wday >= 7) moment.tm_wday -= 7;
    char heading[report_room + 1];
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so the heading is then emptied before it is used as a string.
    if (strftime(heading, sizeof heading, "-=-=-=-  Current Stats for %I:%M:%S %p %a %b %d, %Y -=-=-=-\n\n", &moment) == 0)
        heading[0] = 0;
    write_report_format(sink, "%s", heading);
}

// A part of a report line: its text, or without text a number as "%d"
// prints it. The lines are composed part by part, without a format.
struct LinePart {
    const char* text;
    // The default lets a text part be written with its string alone, as in {".\n"}.
    int number = 0;
};

static LinePart number_part(int number) { return {nullptr, number}; }

// The parts hold pointers, not copies, so buffers passed here must stay unchanged until the call
// returns.
static void write_line(CaptureSink& sink, std::initializer_list<LinePart> parts)
{
    // All parts are gathered in one piece that is written once, after the last of them.
    ReportPiece piece = start_report_piece(sink);
    for (const LinePart& part : parts) {
        // The pointer decides, not the content: an empty string still counts as text and adds no
        // number.
        if (part.text) append_report_string(piece, part.text);
        else append_report_number(piece, part.number, 0);
    }
    write_report_piece(sink, piece);
}

// The tests compare a whole capture byte for byte, so the wording, the spacing and the order of
// these lines must stay as they are.
void write_status_report(CaptureSink& sink, const GameData& data)
{
    const GameInfo& game = data.game_info;
    const UniverseStats& stats = data.stats;
    write_report_text(sink, "Command [TL=00:01:00] (?=Help)? V\n");
    write_report_text(sink, "         Trade Wars 2002 Game Configuration and Status\n\n");
    write_line(sink, {{" Initial Turns per day "},
                      number_part(game.initial_turns()),
                      {", fighters "},
                      number_part(game.initial_fighters()),
                      {", credits "},
                      number_part(game.initial_credits()),
                      {", holds "},
                      number_part(game.initial_holds()),
                      {".\n"}});
    write_line(sink, {{" Inactive players will be deleted after "}, number_part(game.inactive_days()), {" days.\n"}});
    // These limits are fixed text and do not follow the loaded data.
    write_report_text(sink, " Maximum players 150, sectors 1000, ports 400, planets 150.\n");
    write_line(sink, {{" The Maximum number of Planets per sector: "},
                      number_part(game.planets_per_sector()),
                      {", Traders on a Corp: "},
                      number_part(game.corp_member_limit()),
                      {",\n"}});
    // Both branches end with the blank line that closes this block.
    if (game.fedspace_ships() == 0) {
        write_report_text(sink, "         No Ships may remain in FedSpace Overnight.\n\n");
    } else {
        write_line(sink,
                   {{"                Ships per FedSpace Sector: "}, number_part(game.fedspace_ships()), {".\n\n"}});
    }
    // Without a StarDock the line is left out altogether.
    if (game.has_stardock() != 0) {
        write_line(sink,
                   {{"         The StarDock is located in sector "}, number_part(game.stardock_sector()), {".\n"}});
    }
    if (game.photon_wave_seconds() == 0) {
        write_report_text(sink, "         Photon Missiles are disabled.\n");
    } else {
        write_line(
            sink,
            {{"         Photon Missile Wave duration is "}, number_part(game.photon_wave_seconds()), {" seconds.\n"}});
    }
    // An empty system name is replaced by a fixed word, so the line never ends after "under".
    write_line(sink, {{"         Ver# 1.03d running under "}, {(system_name[0] ? system_name : "SOMETHING")}, {"\n"}});
    write_line(sink, {{"         The local display is "},
                      {(game.local_display_off() != 0 ? "OFF AT ALL TIMES.\n" : "ON at all times.\n")}});
    write_report_text(sink, "         This is a registered copy of TW2002.\n");
    // The difference is narrowed to 16 bits and used twice: as the days shown here and as the
    // basis for the alien count below.
    int16_t days_running = static_cast<int16_t>(data.game_day - game.start_day());
    write_line(sink, {{"         This game has been running for "}, number_part(days_running), {" days.\n\n"}});
    write_stats_heading(sink, data.load_time);

    char number[real_text_size];
    format_thousands_real(stats.port_net_worth, number);
    write_line(sink, {{" "},
                      number_part(stats.ports_open),
                      {" ports are open for business and have a net worth of "},
                      {number},
                      {".\n"}});
    write_line(sink, {{" "},
                      number_part(stats.planets),
                      {" planets exist in the universe, "},
                      number_part(percent_of(stats.citadels, stats.planets)),
                      {"% have Citadels.\n"}});
    // One alien counts as active for each day the game has run, up to 50: day 12 gives 12, day 80
    // gives 50.
    int16_t aliens_active = days_running > 50 ? 50 : days_running;
    // On the first day the count is 0 and the whole line is dropped, the traders' figures
    // included.
    if (aliens_active != 0) {
        write_line(sink, {{" "},
                          number_part(stats.traders),
                          {" Traders ("},
                          number_part(percent_of(stats.good_traders, stats.traders)),
                          {"% Good) and "},
                          number_part(aliens_active),
                          {" Aliens ("},
                          number_part(percent_of(stats.good_aliens, aliens_active)),
                          {"% Good) are active in the game.\n"}});
    }
    // The longest 32-bit value with separators, -2,147,483,648, takes 14 characters and the
    // closing zero. Each number needs its own buffer because one line shows both.
    char fighters[15], mines[15];
    format_thousands(stats.fighters, fighters);
    format_thousands(stats.mines, mines);
    write_line(sink,
               {{" "}, {fighters}, {" Fighters and "}, {mines}, {" Mines are in use throughout the Universe.\n"}});
    write_line(sink, {{" "}, number_part(stats.corporations), {" Corporations are in business.\n\n"}});
}
