/*
 * Draws the main menu, takes a letter confirmed with Enter and acts on it, over and over. Each
 * drawing rebuilds menu_keys, which the wait for a letter then uses as its list of accepted keys,
 * so a choice that is not on the screen cannot be picked. menu_selection carries the pending
 * letter between the wait, the redraw hooks and the dispatch. The hooks change with the phase: a
 * mark while a screen draws, the screen's own function while it waits, none during a capture.
 */
#include "door/menu.h"

#include <cstdio>
#include <cstring>

#include "door/door_state.h"
#include "door/help.h"
#include "door/startup.h"
#include "kit/kit.h"
#include "output/menu_line.h"
#include "reports/capture_run.h"

struct ReportToggle {
    char letter;
    const char* label;
    int16_t ReportSelection::*member;
};

// The order here is the order on the screen. A letter works only if it is also in toggle_keys and
// has a case in run_menu_loop; one left out of the cases would fall to default and start a
// capture.
static const ReportToggle report_toggles[] = {
    {'V', "  (V)iew Game Status: ", &ReportSelection::game_status},
    {'F', "  (F)ighter scan    : ", &ReportSelection::fighter_scan},
    {'M', "  (M)ine scan       : ", &ReportSelection::mine_scan},
    {'A', "  (A)voided sectors : ", &ReportSelection::avoided_sectors},
    {'W', "  CIM (W)arp report : ", &ReportSelection::warp_report},
    {'P', "  CIM (P)ort report : ", &ReportSelection::port_report},
};

ReportSelection report_selection = {1, 1, 1, 1, 1, 1};

// The letters the menu on the screen accepts, rebuilt with every drawing:
// the toggles, the output letters offered (to a caller on the line or to the
// local operator), help and quit.
static constexpr char toggle_keys[] = "VFMAWP";
static constexpr char caller_output_keys[] = "DS";
static constexpr char operator_output_keys[] = "C";
static constexpr char other_keys[] = "HQ";
// Sized for the longest list: 6 toggles, the longer output list (2), 2 others and the final NUL
// make 11 bytes, as "VFMAWPDSHQ" needs. The unbounded strcpy and strcat in show_main_menu rely on
// this.
static char menu_keys[sizeof toggle_keys - 1 +
                      (sizeof caller_output_keys > sizeof operator_output_keys ? sizeof caller_output_keys
                                                                                : sizeof operator_output_keys) -
                      1 + sizeof other_keys];

void show_main_menu()
{
    set_redraw_hooks(set_redraw_pending);
    do {
        // Cleared before anything is drawn, so a mark set at any point of this pass is still there
        // for the loop's test and causes another pass.
        redraw_pending = false;
        door_printf("\r\n\n");
        door_clear_screen();
        door_set_colour(10);
        door_printf("%18s VELDRO v%.2f\r\n", "", program_version);
        door_set_colour(7);
        door_printf("\nReports to include in capture:\r\n");
        int reports_on = 0;
        for (const ReportToggle& toggle : report_toggles) {
            bool on = report_selection.*toggle.member != 0;
            char line[40];
            snprintf(line, sizeof line, "%s%s", toggle.label, on ? "Yes\r\n" : "No\r\n");
            print_menu_line(line);
            if (on) ++reports_on;
        }
        // Copying, not appending, drops the letters of the previous drawing; the strcat calls
        // below build on it.
        strcpy(menu_keys, toggle_keys);
        // The output letters are offered only when the capture would hold
        // something; a file on the BBS's disk only to the local operator.
        if (reports_on > 0) {
            door_printf("\nOutput choices:\r\n");
            // A zero baud_rate means the local operator, who gets C; a caller on the line gets D
            // and S.
            if (baud_rate != 0) {
                print_menu_line("  (D)ownload a file\r\n");
                print_menu_line("  (S)creen output\r\n");
                strcat(menu_keys, caller_output_keys);
            } else {
                print_menu_line("  (C)reate a file\r\n");
                strcat(menu_keys, operator_output_keys);
            }
        }
        door_printf("\nOther selections:\r\n");
        print_menu_line("  (H)elp\r\n");
        print_menu_line("  (Q)uit back to BBS\r\n");
        strcat(menu_keys, other_keys);
        door_printf("\r\nYour selection? ");
        door_set_colour(14);
        if (menu_selection != 0) door_printf("%c", menu_selection);
    } while (redraw_pending);
    // From here the program waits for a key and no loop tests the mark, so the hook must draw the
    // menu itself.
    set_redraw_hooks(show_main_menu);
}

void prompt_return_to_menu()
{
    door_set_colour(14);
    door_printf("\r\nPress [Enter] to return to menu ");
    door_set_colour(7);
    set_redraw_hooks(prompt_return_to_menu);
}

void show_chat_hint() { door_console_write("\r\nPress <Esc> to exit chat mode.", 15); }

// Waits for a menu letter and its confirmation with Enter; Backspace takes
// the letter back.
static void take_confirmed_letter()
{
    // The letter is stored before the wait for Enter, so a menu redrawn during that wait echoes
    // it. Backspace clears it first and then wipes it from the screen, and the loop asks afresh.
    for (;;) {
        menu_selection = door_get_answer(menu_keys);
        door_printf("%c", menu_selection);
        if (door_get_answer("\b\r") == '\r') return;
        menu_selection = 0;
        door_printf("\b \b");
    }
}

static void toggle_report(char letter)
{
    for (const ReportToggle& toggle : report_toggles) {
        if (toggle.letter != letter) continue;
        // A reference into report_selection, so the assignment changes the selection itself; any
        // nonzero value counts as on and becomes 0.
        int16_t& flag = report_selection.*toggle.member;
        flag = flag != 0 ? 0 : 1;
    }
}

void run_menu_loop(const GameData& data)
{
    for (;;) {
        // Without this the new menu would echo the letter just acted on as if it were pending.
        menu_selection = 0;
        show_main_menu();
        take_confirmed_letter();
        switch (menu_selection) {
        case 'V':
        case 'F':
        case 'M':
        case 'A':
        case 'W':
        case 'P':
            toggle_report(menu_selection);
            break;
        case 'H':
            // A result of 0 means the caller stopped the text with N and goes straight to the
            // menu; after 1 the last lines or the error stay up until Enter.
            if (view_help_file() == 1) {
                prompt_return_to_menu();
                door_get_answer("\r");
            }
            break;
        case 'Q':
            door_set_colour(7);
            door_printf("\r\n\n");
            door_log_write("User exiting door");
            door_exit(50, false);
        default:
            door_set_colour(7);
            door_printf("\r\n\n");
            // Nothing the run draws can be drawn again, and the caller may
            // take longer than the time-out over a transfer or a path.
            set_redraw_hooks(nullptr);
            inactivity_seconds = 0;
            run_capture(capture_sink, menu_selection, capture_settings(), data, report_selection);
            // Keys typed during the run are dropped, so an early Enter does not answer the prompt
            // below.
            door_clear_keys();
            prompt_return_to_menu();
            // The time-out comes back before the wait for Enter, so an absent caller is timed
            // again.
            inactivity_seconds = door_config.inactivity_limit;
            door_get_answer("\r");
            break;
        }
    }
}
