#include "output/download.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kit/kit.h"
#include "kit/sys/files.h"
#include "output/capture_sink.h"
#include "output/menu_line.h"

int16_t estimate_transfer_minutes(int32_t size, uint32_t baud)
{
    if (baud == 0) return 0;
    // Ten bits a byte on an asynchronous line (start, eight data, stop).
    int64_t minutes = static_cast<int64_t>(size) * 10 / (static_cast<int64_t>(baud) * 60);
    // A file too large for the count must still be refused by the time-left
    // check, so the estimate saturates rather than wrapping to a negative.
    return minutes > INT16_MAX ? INT16_MAX : static_cast<int16_t>(minutes);
}

void show_protocol_menu(const ScreenRedraw& redraw)
{
    set_redraw_hooks(redraw.mark_pending);
    do {
        *redraw.pending = false;
        door_set_colour(7);
        door_printf("\r\n\nAvailable download protocols:\r\n");
        print_menu_line("  (X)modem\r\n");
        print_menu_line("  (Y)modem\r\n");
        print_menu_line("  (Z)modem\r\n");
        print_menu_line("  (A)bort download\r\n");
        door_printf("\nUse which protocol? ");
    } while (*redraw.pending);
    set_redraw_hooks(redraw.draw);
}

// The environment variable that names the file the driver may write the
// reasons for a failure into (veldro-dsz does).
constexpr const char* driver_errors_variable = "VELDRO_DSZ_ERRORS";

// A failed transfer in the log, for the sysop: the driver and how it ended,
// then each line of the reasons it gave, below it.
static void log_driver_failure(const char* driver, char protocol, int result, int error, const char* reasons)
{
    char outcome[64];
    int ending_signal = door_spawn_signal(result);
    if (result < 0)
        snprintf(outcome, sizeof outcome, "could not be started: %s", strerror(error));
    else if (ending_signal != 0)
        snprintf(outcome, sizeof outcome, "was ended by signal %d (%s)", ending_signal, strsignal(ending_signal));
    else
        snprintf(outcome, sizeof outcome, "ended with exit status %d", result);
    char text[driver_command_size + sizeof outcome + 32];
    snprintf(text, sizeof text, "%cmodem download failed: %s %s", protocol, driver, outcome);
    door_log_write(text);
    for (const char* line = reasons; *line;) {
        size_t length = strcspn(line, "\r\n");
        if (length > 0) door_log_detail(line, length < 160 ? length : 160);
        line += length;
        line += strspn(line, "\r\n");
    }
}

void make_driver_command(const char* driver, char protocol, int port, DriverCommand* command)
{
    snprintf(command->port_number, sizeof command->port_number, "%d", port);
    command->send_word[0] = 's';
    command->send_word[1] = protocol == 'Y' ? 'b' : static_cast<char>(tolower(protocol));
    command->send_word[2] = 0;
    snprintf(command->file, sizeof command->file, "/proc/self/fd/%d/%s", door_handed_fd, download_file_name);
    char** argv = command->argv;
    int count = 0;
    // The driver, like exec, changes no word of its command line.
    argv[count++] = const_cast<char*>(driver);
    argv[count++] = const_cast<char*>("port");
    argv[count++] = command->port_number;
    argv[count++] = const_cast<char*>("handshake");
    argv[count++] = const_cast<char*>("both");
    argv[count++] = const_cast<char*>("pB4096");
    argv[count++] = command->send_word;
    if (protocol == 'Y') argv[count++] = const_cast<char*>("-k");
    argv[count++] = command->file;
    argv[count] = nullptr;
}

// Runs the driver the way DOS doors run DSZ, with the capture's directory
// handed to it. A failure goes to the log.
static int run_protocol_driver(const CaptureSink& sink, char protocol)
{
    const char* driver = sink.settings.driver_command;
    DriverCommand command;
    make_driver_command(driver, protocol, com_port + 1, &command);
    char reasons[1024];
    int result = door_spawn_reporting(driver, command.argv, driver_errors_variable, reasons, sizeof reasons,
                                      sink.download_directory.directory);
    if (result != 0) log_driver_failure(driver, protocol, result, errno, reasons);
    return result;
}

void download_capture_file(CaptureSink& sink, int32_t size)
{
    door_printf("File VELDRO.TXT (%ld bytes) ready.\r\n", static_cast<long>(size));
    int16_t minutes = estimate_transfer_minutes(size, baud_rate);
    door_printf("Estimated transfer time %d minutes.\r\n", minutes);
    show_protocol_menu(sink.settings.protocol_menu_redraw);

    // The protocol question is the one wait of a capture run with the
    // inactivity time-out on.
    inactivity_seconds = sink.settings.inactivity_limit;
    char protocol = door_get_answer("AXYZ");
    inactivity_seconds = 0;
    set_redraw_hooks(nullptr);
    door_set_colour(14);
    door_printf("%c\r\n", protocol);
    door_set_colour(7);

    if (protocol != 'A') {
        if (minutes > time_left) {
            door_printf("\nFile transfer time of %d minutes exceeds time left of %d minutes.\r\n", minutes,
                        time_left);
        } else {
            door_printf("Begin %cmodem transfer now.\r\n", protocol);
            // The sysop keeps the status line in view while the driver runs.
            spawn_full_screen = false;
            int result = run_protocol_driver(sink, protocol);
            if (result == 0) {
                door_printf("\r\nFile transfer successful.\r\n");
            } else {
                door_printf("\r\nFile transfer unsuccessful.\r\n");
            }
            spawn_full_screen = true;
        }
    }
    remove_download_file(sink);
}

void remove_download_file(CaptureSink& sink) { file_remove_private(&sink.download_directory, download_file_name); }
