// door_init: how a call begins, from the drop file to the session and its console.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/console/console.h"
#include "kit/kit.h"
#include "kit/session/dropfile.h"
#include "kit/session/log.h"
#include "kit/session/session.h"
#include "kit/sys/children.h"
#include "kit/sys/signals.h"

// A drop file, a line or signals the kit cannot work with: the BBS gets
// errorlevel 0 and the sysop the reason.
[[noreturn]] static void refuse_start(const char* message)
{
    fprintf(stderr, "%s\n", message);
    door_log_failed_start(message);
    exit(0);
}

// How long door_init waits for the BBS to take the connection of -connect.
constexpr int connect_wait_ms = 5000;

static void copy_text(char* to, size_t size, const char* from) { snprintf(to, size, "%s", from); }

static void take_drop_file(const DropInfo* info)
{
    copy_text(caller_name, sizeof caller_name, info->caller_name);
    copy_text(caller_other_name, sizeof caller_other_name, info->other_name);
    copy_text(system_name, sizeof system_name, info->system_name);
    baud_rate = info->baud_rate;
    com_port = info->com_port;
    caller_ansi = info->caller_ansi;
    screen_lines = info->screen_lines > 0 ? info->screen_lines : 24;
    page_pausing = info->page_pausing;
    screen_clearing = info->screen_clearing;
    if (!keep_node_number && info->node_number > 0) node_number = info->node_number;
    if (info->seconds_left < 0)
        time_left = unlimited_minutes;
    else
        time_left = static_cast<int16_t>((info->seconds_left + 59) / 60);
}

// The caller's line as the drop file names it: an inherited descriptor, or
// standard input and output.
static void choose_line(const DropInfo* info, bool have_drop_file, Line* line)
{
    int handle = have_drop_file && info->kind == DropKind::door32_sys ? info->comm_handle : -1;
    // Local, the sysop's terminal is the line. With stdio_line the BBS
    // (WWIV's STDIO doors) goes on reading the socket DOOR32.SYS names and
    // hands the caller's keys over on standard input: taking the socket too
    // would split them.
    if (baud_rate == 0 || stdio_line) handle = -1;
    if (line_choose(handle, line) == 0) {
        if (info->socket_decoded) line->caller_telnet = false;
        return;
    }
    if (info->comm_type == CommType::telnet) {
        char message[400];
        snprintf(message, sizeof message, "%s line 2: socket handle %d is not an open descriptor (%s)",
                 info->file_name, handle, strerror(errno));
        refuse_start(message);
    }
    // A serial or local type with a stale handle (a DOS-era number): the BBS
    // gave the door standard input and output.
    line_choose(-1, line);
}

void door_init()
{
    // From the first terminal mode set on, the line stops for the signals
    // that end the door by the session's rule.
    line_signal_ends_door = kit_signal_ends_door;
    DropInfo info = {};
    bool have_drop_file = !(skip_flags & skip_drop_file);
    if (have_drop_file) {
        char error[600];
        int result = drop_file_path[0] ? read_named_drop_file(drop_file_path, &info, error, sizeof error)
                                       : read_drop_file(node_number, &info, error, sizeof error);
        if (result != 0) refuse_start(error);
        take_drop_file(&info);
    } else {
        baud_rate = 0;
        caller_ansi = false;  // nothing says the terminal takes ANSI
    }
    if (log_path[0] == 0) copy_text(log_path, sizeof log_path, "DOOR.LOG");
    inactivity_seconds = 200;
    sysop_chat_colour = 12;
    chat_start_hook = nullptr;
    after_chat_hook = nullptr;
    after_shell_hook = nullptr;

    SessionSetup setup = {};
    setup.seconds_left = have_drop_file && !(skip_flags & skip_time_limit) ? info.seconds_left : -1;
    if (connect_port != 0 && baud_rate != 0) {
        // The BBS waits for this connection on its own machine: one that it
        // does not take within moments it never will. Nor past the caller's time.
        int limit_ms = connect_wait_ms;
        if (setup.seconds_left >= 0 && setup.seconds_left < connect_wait_ms / 1000)
            limit_ms = setup.seconds_left * 1000;
        if (line_connect(connect_port, &setup.line, limit_ms) != 0) {
            char message[200];
            snprintf(message, sizeof message, "Unable to connect to the BBS at 127.0.0.1 port %u: %s",
                     static_cast<unsigned>(connect_port), strerror(errno));
            refuse_start(message);
        }
    } else {
        choose_line(&info, have_drop_file, &setup.line);
        if (setup.line.caller_telnet && spawn_set_environment(line_kind_variable, "telnet") != 0) {
            char message[200];
            snprintf(message, sizeof message, "Unable to set %s for the protocol driver: %s", line_kind_variable,
                     strerror(errno));
            refuse_start(message);
        }
    }
    setup.console = baud_rate == 0 ? ConsoleKind::line : ConsoleKind::none;
    if (signals_install() != 0) {
        char message[200];
        snprintf(message, sizeof message, "Unable to install the signal handlers: %s", strerror(errno));
        refuse_start(message);
    }
    line_make_raw(&setup.line);
    int shared_output_error = line_open_output(&setup.line) == 0 ? 0 : errno;
    kit_session_start(&setup);
    if (shared_output_error != 0) {
        // The only way left to keep a caller who stops reading from holding the door.
        signals_guard_line(setup.line.output_fd);
        char message[300];
        snprintf(message, sizeof message,
                 "The caller's line could not be opened for the door's own output (%s): it is non-blocking for "
                 "the BBS as well while the door runs",
                 strerror(shared_output_error));
        kit_sysop_line(message);
    }
    console_start(have_drop_file ? info.screen_lines : 0);
}
