/*
 * Checks the door's set-up and prints one ok or FAIL line per finding, covering the configuration,
 * game files, files to be written, download programs and help file. Every finding goes through
 * report, which also counts the failures that run_self_check returns. Start-up must have filled
 * door_config, config_problems and the paths first. Two configurations are compared: configured
 * holds the values as given, while door_config and data_dir hold those in use. A failed check does
 * not stop the groups after it.
 */
#include "door/self_check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door_state.h"
#include "door/startup.h"
#include "gamedata/records.h"
#include "kit/kit.h"
#include "kit/sys/children.h"
#include "kit/sys/files.h"
#include "output/download.h"

namespace {

// Raised only by report and reset by run_self_check, so a check that prints without report would
// not count.
int failures;

// The attribute has the compiler check the arguments from the third on against the format, the
// second parameter.
void report(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text beyond 1023 characters is cut off, not overrun. The verdict is padded to six columns so
// that the findings line up.
void report(bool ok, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    door_printf("%-6s%s\n", ok ? "ok" : "FAIL", text);
    if (!ok) ++failures;
}

// A missing file is reported as ok because the defaults then apply; only a line that could not be
// used as written, or an empty driver command, fails.
void check_configuration(const char* config_path, const DoorConfig& configured)
{
    bool found = file_exists_any_case(config_path);
    if (found)
        report(true, "VELDRO.CFG: %s", config_path);
    else
        report(true, "VELDRO.CFG: none at %s, the defaults are used", config_path);
    // Added to the values below so that a default is not taken for something read from the file.
    const char* defaulted = found ? "" : " (default)";
    // A line not used as written fails with what was read and what is
    // used instead.
    if (config_problems[0][0])
        report(false, "%s", config_problems[0]);
    else if (configured.inactivity_limit > 0)
        report(true, "VELDRO.CFG line 1, inactivity time-out: %d seconds%s", configured.inactivity_limit, defaulted);
    else
        report(true, "VELDRO.CFG line 1, inactivity time-out: %d (off)%s", configured.inactivity_limit, defaulted);
    // An empty driver fails even without a recorded problem: the verdict is the test for a first
    // character, and the text changes with it.
    if (config_problems[1][0])
        report(false, "%s", config_problems[1]);
    else
        report(configured.driver_command[0] != 0, "VELDRO.CFG line 2, protocol driver: %s%s",
               configured.driver_command[0] ? configured.driver_command : "empty, no download can run", defaulted);
    if (config_problems[2][0])
        report(false, "%s", config_problems[2]);
    else
        report(true, "VELDRO.CFG line 3, game directory: %s%s",
               configured.data_dir[0] ? configured.data_dir
                                      : "empty (the current directory when it holds TWDATA.DAT, else the door's)",
               defaulted);
}

// One part of a game file: so many records of size bytes each.
struct Part {
    const char* what;  // plural, or the one record's name when count is 1
    int count;
    int size;
};

// Opens data_dir + name as the load does and tells whether it holds every
// part, in order, that the load reads.
void check_game_file(const char* name, const Part* parts, int part_count)
{
    // The 16 extra bytes hold the longest name passed in, SHIPFILE.DAT, with its 12 characters.
    char path[sizeof door_config.data_dir + 16];
    snprintf(path, sizeof path, "%s%s", data_dir, name);
    FILE* file = file_open_any_case(path, "rb");
    if (!file) {
        report(false, "%s: cannot read %s: %s", name, path, strerror(errno));
        return;
    }
    long size = file_size(file);
    fclose(file);
    if (size < 0) {
        report(false, "%s: cannot measure %s", name, path);
        return;
    }
    // The sum of all parts is the least size that passes; a longer file is accepted too. The cast
    // makes the multiplication run in long.
    long needed = 0;
    for (int i = 0; i < part_count; ++i) needed += static_cast<long>(parts[i].count) * parts[i].size;
    char counts[400] = "";
    long offset = 0;
    // Works out how much of each part is there. Take parts of 1 record of 10 bytes and 3 of 20 in
    // a file of 45 bytes, where 70 are needed: the first has room 45, so 4 would fit, capped to 1;
    // the second starts at 10 with room 35, so 1 of 3 is present.
    for (int i = 0; i < part_count; ++i) {
        long room = size - offset;
        // Room is negative once the file ends before this part, which then counts as 0. The
        // division drops a record that is only partly there.
        long present = room > 0 ? room / parts[i].size : 0;
        // The room also covers the parts that follow, so without the cap their bytes would count
        // as records of this one.
        if (present > parts[i].count) present = parts[i].count;
        size_t used = strlen(counts);
        // A part of one record is told by its name alone, with "no " before it when it is absent.
        if (parts[i].count == 1)
            snprintf(counts + used, sizeof counts - used, "%s%s%s", i ? ", " : "", present ? "" : "no ", parts[i].what);
        else if (size >= needed)
            snprintf(counts + used, sizeof counts - used, "%s%d %s", i ? ", " : "", parts[i].count, parts[i].what);
        else
            snprintf(counts + used, sizeof counts - used, "%s%ld of %d %s", i ? ", " : "", present, parts[i].count,
                     parts[i].what);
        offset += static_cast<long>(parts[i].count) * parts[i].size;
    }
    if (size >= needed)
        report(true, "%s: %ld bytes: %s", name, size, counts);
    else
        report(false, "%s: too short, %ld bytes of the %ld the load reads: %s", name, size, needed, counts);
}

// Where start-up took the game directory from.
const char* game_directory_source(const DoorConfig& configured, bool named_by_option)
{
    // The order matters: an empty data_dir is settled first, and the option comes before the
    // configuration line, so a directory named both ways is credited to -tw.
    if (data_dir[0] == 0) return " (the current directory, which holds TWDATA.DAT)";
    if (named_by_option) return " (-tw)";
    // data_dir may have gained a closing slash, so both forms match. "/bbs/tw" matches "/bbs/tw/"
    // since only "/" is left over, but not "/bbs/tw2/", where "2/" is left.
    size_t length = strlen(configured.data_dir);
    if (length > 0 && strncmp(configured.data_dir, data_dir, length) == 0 &&
        (data_dir[length] == 0 || strcmp(data_dir + length, "/") == 0))
        return " (VELDRO.CFG line 3)";
    return " (the door's own directory: none given, and no TWDATA.DAT in the current directory)";
}

void check_game_files(const DoorConfig& configured, bool named_by_option)
{
    // For the messages only; the check itself gets data_dir as it is, empty included.
    const char* directory = data_dir[0] ? data_dir : ".";
    int result = file_check_directory(data_dir, false);
    if (result == 0)
        report(true, "game directory: %s%s", directory, game_directory_source(configured, named_by_option));
    else
        report(false, "game directory: %s: %s", directory, strerror(errno));
    // TWDATA.DAT holds one record of game settings in two units; the
    // players are numbered from 2, so the load reads 150 of them.
    const Part universe[] = {{"game settings", 1, game_info_size},
                             {"players", max_players - 1, game_unit_size},
                             {"sectors", max_sectors, game_unit_size},
                             {"ports", max_ports, game_unit_size},
                             {"planets", max_planets, game_unit_size}};
    // The last argument must equal the number of entries in the array, and their order must be
    // that of the file, since each part's offset is the sum of those before it.
    check_game_file("TWDATA.DAT", universe, 5);
    const Part ships[] = {{"ships", max_players + 1, ship_record_size}};
    check_game_file("SHIPFILE.DAT", ships, 1);
    const Part aliens[] = {{"aliens", max_aliens + 1, alien_record_size}};
    check_game_file("ALIENS.DAT", aliens, 1);
    const Part corporations[] = {{"corporations", max_corps + 1, corp_record_size}};
    check_game_file("TWCORP.DAT", corporations, 1);
    // The caller's list is read at the place of the player's number, up
    // to 151.
    const Part avoid_lists[] = {{"avoid lists", max_players + 1, sector_list_size}};
    // With 151 as the highest number and places counted from 0, 152 lists are needed.
    check_game_file("AVOIDS.DAT", avoid_lists, 1);
    const Part travel_lists[] = {{"travel lists", max_players + 1, sector_list_size}};
    check_game_file("TRAVELS.DAT", travel_lists, 1);
}

void check_written_files()
{
    const char* directory = data_dir[0] ? data_dir : "./";
    // ENOENT alone does not prove that the log can be created. A name that is taken although its
    // target is missing is a dangling link, and only a free name leads to the test of the
    // directory. The errno in the last branch is therefore the directory's, not the log's.
    if (file_check_writable(log_path) == 0) {
        report(true, "log %s: writable", log_path);
    } else if (errno != ENOENT) {
        report(false, "log %s: not writable: %s", log_path, strerror(errno));
    } else if (file_name_taken(log_path)) {
        report(false, "log %s: a symbolic link to nothing; the door creates no file through it", log_path);
    } else if (file_check_directory(data_dir, true) == 0) {
        report(true, "log %s: none yet, the first call creates it", log_path);
    } else {
        report(false, "log %s: cannot be created in %s: %s", log_path, directory, strerror(errno));
    }

    // Must hold the longer of the two names added to data_dir, the download pattern with its 22
    // characters.
    char path[sizeof door_config.data_dir + 32];
    snprintf(path, sizeof path, "%sTWSMF.DAT", data_dir);
    // Unlike the log, a missing message file is a failure, because the door does not create it.
    if (file_check_writable(path) == 0)
        report(true, "message file %s: writable", path);
    else if (errno == ENOENT)
        report(false, "message file %s: missing (the door never creates it): no read notice is left", path);
    else
        report(false, "message file %s: not writable: %s", path, strerror(errno));

    // Each download is made in a directory of its own in the game directory.
    snprintf(path, sizeof path, "%sVELDRO-DL-*/VELDRO.TXT", data_dir);
    // The path with its asterisk is only shown; what is tested is whether the game directory can
    // be written.
    if (file_check_directory(data_dir, true) == 0)
        report(true, "download file %s: its directory can be made", path);
    else
        report(false, "download file %s: cannot be created in %s: %s", path, directory, strerror(errno));
}

// What the driver's lookup tried when it found nothing.
const char driver_lookup[] = "not found as named (with .com or .exe) or on PATH, or not executable";

// Finds program as a download does and runs it with argv: whether it
// exits with the status expected.
void check_program(const char* what, const char* program, char* const argv[], int expected_status)
{
    // Receives the path the lookup settled on, which is what gets run and reported; argv still
    // carries the name the caller put there.
    char found[4096];
    if (door_find_program(program, found, sizeof found) != 0) {
        // An absolute path involves no search of PATH, so the longer explanation would mislead.
        report(false, "%s %s: %s", what, program, program[0] == '/' ? "not found, or not executable" : driver_lookup);
        return;
    }
    // The expected status is tested first, as it need not be 0. A negative status means the
    // program could not be started, with the reason in errno; a signal is told apart before the
    // value is reported as an exit status.
    int status = door_run_quietly(found, argv);
    if (status == expected_status)
        report(true, "%s %s: runs", what, found);
    else if (status < 0)
        report(false, "%s %s: cannot run: %s", what, found, strerror(errno));
    else if (door_spawn_signal(status) != 0)
        report(false, "%s %s: ended by signal %d", what, found, door_spawn_signal(status));
    else
        report(false, "%s %s: exit status %d where %d was expected", what, found, status, expected_status);
}

// Compares the part after the last slash, exactly: "/opt/veldro-dsz" matches, "veldro-dsz.exe"
// does not.
bool names_veldro_dsz(const char* command)
{
    const char* slash = strrchr(command, '/');
    return strcmp(slash ? slash + 1 : command, "veldro-dsz") == 0;
}

// The driver's longest command line (Ymodem on the highest port it takes)
// must fit a command tail, and the file it names must be reachable through
// the download's directory as the driver will reach it.
void check_driver_command()
{
    // The same builder that fills the command measured here is given the worst case, so a shorter
    // protocol letter or port cannot exceed what passes.
    DriverCommand command;
    make_driver_command(door_config.driver_command, 'Y', 255, &command);
    char line[sizeof door_config.driver_command + 80] = "";
    // Joins the words with spaces for display only, up to the null pointer that ends argv; the
    // length tested below is taken from argv itself.
    for (char* const* word = command.argv; *word; ++word)
        snprintf(line + strlen(line), sizeof line - strlen(line), "%s%s", word == command.argv ? "" : " ", *word);
    size_t tail = spawn_tail_length(command.argv);
    if (tail > spawn_longest_tail) {
        report(false, "download command line: %s: %zu characters after the driver's name, more than %zu", line,
               tail, spawn_longest_tail);
        return;
    }
    // Any directory shows it; the game directory's own faults are told above.
    if (file_check_handed_directory("/") != 0) {
        report(false, "download command line: %s: the driver cannot reach its file: %s", line, strerror(errno));
        return;
    }
    report(true, "download command line: %s (%zu of %zu characters)", line, tail, spawn_longest_tail);
}

void check_download_programs()
{
    const char* driver = door_config.driver_command;
    // Counting the empty driver again here would report one fault twice.
    if (driver[0] == 0) return;  // told with line 2
    check_driver_command();
    // Another driver is only looked up: the exit status expected below holds for veldro-dsz alone.
    if (!names_veldro_dsz(driver)) {
        char found[4096];
        if (door_find_program(driver, found, sizeof found) == 0)
            report(true, "protocol driver %s: found (not veldro-dsz, so not run, and lrzsz not looked for)", found);
        else
            report(false, "protocol driver %s: %s", driver, driver_lookup);
        return;
    }
    // Without arguments veldro-dsz shows its usage and ends with status 2.
    char* driver_argv[] = {const_cast<char*>(driver), nullptr};
    check_program("protocol driver", driver, driver_argv, 2);
    // Where veldro-dsz runs lrzsz from (docs/download.md).
    const char* lrzsz_dir = getenv("VELDRO_LRZSZ_DIR");
    // A variable that is set but empty counts as unset; otherwise the paths would become "/sx" and
    // so on.
    if (!lrzsz_dir || !*lrzsz_dir) lrzsz_dir = "/usr/bin";
    static const char* const senders[] = {"sx", "sb", "sz"};
    for (const char* sender : senders) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", lrzsz_dir, sender);
        // The program gets its short name as argv[0] although it is run from the full path; the
        // null pointer ends the list.
        char* sender_argv[] = {const_cast<char*>(sender), const_cast<char*>("--version"), nullptr};
        check_program("lrzsz", path, sender_argv, 0);
    }
}

void check_help_file()
{
    FILE* file = file_open_any_case(help_path, "rb");
    if (!file) {
        report(false, "help file %s: cannot read: %s", help_path, strerror(errno));
        return;
    }
    fclose(file);
    report(true, "help file %s: readable", help_path);
}

}  // namespace

// Returns the number of failed checks, 0 when all passed. config_path and configured describe the
// file, named_by_option whether the directory came from the option; the latter affects only the
// source named in the report.
int run_self_check(const char* config_path, const DoorConfig& configured, bool named_by_option)
{
    // Makes the result that of this call alone, should the check run more than once.
    failures = 0;
    door_printf("%s %.2f self-check\n", program_title, program_version);
    check_configuration(config_path, configured);
    check_game_files(configured, named_by_option);
    check_written_files();
    check_download_programs();
    check_help_file();
    if (failures == 0)
        door_printf("All checks passed.\n");
    else
        door_printf("%d check%s failed.\n", failures, failures == 1 ? "" : "s");
    return failures;
}
