// Writes a demo Trade Wars 2002 universe into a directory, for trying the
// door and for the whole-program tests. The same options always give the
// same bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamedata/universe_builder.h"

namespace {

// The name it was run by: installed beside the door it is
// veldro-make-universe, in the build make_universe.
const char* program_name = "make_universe";

// The usage after "usage: " and the program's name.
const char usage_text[] =
    " [--seed N] [--player NAME] [--day GAMEDAY] [OPTION...] DIR\n"
    "Writes TWDATA.DAT, SHIPFILE.DAT, ALIENS.DAT, TWCORP.DAT, AVOIDS.DAT, TRAVELS.DAT\n"
    "and an empty TWSMF.DAT into DIR (created when missing). The same options give\n"
    "the same bytes.\n"
    "  --seed N             generator seed, 0 or more (default 1)\n"
    "  --player NAME        the demo player's user name, 1 to 35 characters\n"
    "                       (default \"Demo Player\")\n"
    "  --day GAMEDAY        game day (days since 1988-01-01) of the reference moment;\n"
    "                       every port's stock was last updated 0 to 12 days before\n"
    "                       it (default 13880, 2026-01-01)\n"
    "  --minute M           minute of the day of the reference moment, 0 to 1439\n"
    "                       (default 720)\n"
    "  --start-offset DAYS  the game began DAYS before the reference day; negative:\n"
    "                       it begins after it (default 90)\n"
    "  --player-number N    put the demo player in slot N, 2 to 151 (default: drawn)\n"
    "  --explored K         the demo player has explored K of the 1000 sectors, and\n"
    "                       has fighters and mines in each of them and in no other\n"
    "                       (default: drawn)\n"
    "  --no-corp            the demo player belongs to no corporation\n"
    "  --no-stardock        the game has no StarDock\n"
    "  --fedspace N         ships per FedSpace sector, 0 = none may stay overnight\n"
    "                       (default 5)\n"
    "  --photons N          photon missile wave in seconds, 0 = photons disabled\n"
    "                       (default 20)\n"
    "  --local-display-off  the game's local display is off at all times\n"
    "  --no-planets         every planet record empty\n"
    "  --help               this text\n";

// The caller picks the stream: standard output when --help asked for the text, standard error when
// it follows a complaint. usage_text goes through fputs, so a percent sign added to it would print
// as it stands.
void print_usage(FILE* stream)
{
    fprintf(stream, "usage: %s", program_name);
    fputs(usage_text, stream);
}

// Parses a whole decimal number within [low, high]; 0 or -1.
int parse_number(const char* text, long long low, long long high, long long* value)
{
    char* end;
    // strtoll sets errno when the number overflows but does not clear it on success, so a value
    // left by an earlier call would make a good number look bad.
    errno = 0;
    long long parsed = strtoll(text, &end, 10);
    // An empty text leaves end at text, and "12x" leaves it at the x; both are refused, as is 1440
    // for --minute, whose high is 1439. *value is written only after these checks, so a caller
    // must not read it on -1.
    if (errno != 0 || end == text || *end != 0 || parsed < low || parsed > high) return -1;
    *value = parsed;
    return 0;
}

// Both bounds are inclusive. They are long long so that the one type holds the large upper bound
// of --seed as well as the 16-bit ranges.
struct NumberOption {
    const char* name;
    long long low;
    long long high;
};

// The options that take a number, with the values they accept. --day leaves
// room within 16 bits for the ports' twelve days of history and the game's
// start before it.
const NumberOption number_options[] = {
    {"--seed", 0, 0x7FFFFFFFFFFFFFFFLL}, {"--day", -32000, 32000},   {"--minute", 0, 1439},
    {"--start-offset", -32000, 32000},   {"--player-number", 2, max_players},
    {"--fedspace", 0, 32767},            {"--photons", 0, 32767},
    {"--explored", 0, max_sectors},
};

// Also tells main whether an argument takes a number at all: nullptr means it is a flag, --player,
// --help, the directory or unknown. The match is exact, so "--seed=5" is not found.
const NumberOption* find_number_option(const char* name)
{
    for (const NumberOption& option : number_options)
        if (strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// The value must have passed parse_number with the bounds of the same option: the narrowing casts
// rely on them and check nothing. An option added to number_options needs a line here too, or its
// value is accepted and then dropped.
void set_number(UniverseOptions& options, const char* name, long long value)
{
    if (strcmp(name, "--seed") == 0) options.seed = static_cast<uint64_t>(value);
    if (strcmp(name, "--day") == 0) options.reference_day = static_cast<int16_t>(value);
    if (strcmp(name, "--minute") == 0) options.reference_minute = static_cast<int16_t>(value);
    if (strcmp(name, "--start-offset") == 0) options.start_day_offset = static_cast<int16_t>(value);
    if (strcmp(name, "--player-number") == 0) options.player_number = static_cast<int16_t>(value);
    if (strcmp(name, "--fedspace") == 0) options.fedspace_ships = static_cast<int16_t>(value);
    if (strcmp(name, "--photons") == 0) options.photon_wave_seconds = static_cast<int16_t>(value);
    if (strcmp(name, "--explored") == 0) options.explored_sectors = static_cast<int>(value);
}

// Sets a flag option; false when name is none.
bool set_flag(UniverseOptions& options, const char* name)
{
    if (strcmp(name, "--no-corp") == 0) options.player_without_corp = true;
    else if (strcmp(name, "--no-stardock") == 0) options.has_stardock = false;
    else if (strcmp(name, "--local-display-off") == 0) options.local_display_off = true;
    else if (strcmp(name, "--no-planets") == 0) options.no_planets = true;
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A program can be started with no argv[0] or an empty one; the default name then stays.
    // Otherwise only the part after the last slash is kept, so "bin/make_universe" gives
    // "make_universe".
    if (argc > 0 && argv[0][0]) {
        const char* slash = strrchr(argv[0], '/');
        program_name = slash ? slash + 1 : argv[0];
    }
    // Options write into this as they are read, so one given twice keeps its last value and one
    // not given keeps the builder's default.
    UniverseOptions options;
    const char* directory = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const NumberOption* number = find_number_option(argument);
        bool takes_value = number || strcmp(argument, "--player") == 0;
        // Checked before any branch reads argv[++i], which is therefore always a real argument.
        // The value is taken whatever it looks like, so "--start-offset -5" means minus five and
        // not an unknown option.
        if (takes_value && i + 1 >= argc) {
            fprintf(stderr, "%s: %s needs a value\n", program_name, argument);
            print_usage(stderr);
            return 2;
        }
        if (strcmp(argument, "--help") == 0) {
            print_usage(stdout);
            return 0;
        } else if (number) {
            long long value;
            // The ++i steps onto the value, so the loop's own ++i goes on to the next option, and
            // argv[i] in the message below is the rejected text.
            if (parse_number(argv[++i], number->low, number->high, &value) != 0) {
                fprintf(stderr, "%s: %s wants a whole number from %lld to %lld, not \"%s\"\n", program_name, argument,
                        number->low, number->high, argv[i]);
                return 2;
            }
            set_number(options, argument, value);
        } else if (strcmp(argument, "--player") == 0) {
            // A BBS passes at most 35 characters of the caller's name.
            size_t length = strlen(argv[++i]);
            // strlen counts bytes, so a name with multibyte characters reaches the limit before 35
            // characters.
            if (length == 0 || length > 35) {
                fprintf(stderr, "%s: --player wants a name of 1 to 35 characters\n", program_name);
                return 2;
            }
            options.player_name = argv[i];
        } else if (argument[0] == '-' && argument[1] != 0) {
            // A lone "-" does not get here: it counts as a directory name.
            if (!set_flag(options, argument)) {
                fprintf(stderr, "%s: unknown option %s\n", program_name, argument);
                print_usage(stderr);
                return 2;
            }
        } else if (directory) {
            fprintf(stderr, "%s: only one directory, not \"%s\" as well\n", program_name, argument);
            print_usage(stderr);
            return 2;
        } else {
            directory = argument;
        }
    }
    // Nothing has been written up to here, so a mistake on the command line leaves the disk
    // untouched.
    if (!directory) {
        print_usage(stderr);
        return 2;
    }
    // Each number is within its own range, but their difference may not fit 16 bits: day -32000
    // with offset 32000 gives -64000, which is refused. The defaults give 13880 - 90 = 13790. The
    // sum is done in int so that it cannot wrap before the check.
    int start_day = options.reference_day - options.start_day_offset;
    if (start_day < INT16_MIN || start_day > INT16_MAX) {
        fprintf(stderr, "%s: the game's first day, %d, is outside -32768 to 32767\n", program_name, start_day);
        return 2;
    }
    Universe universe = build_universe(options);
    std::string failed_path;
    // The universe is complete in memory before the first file is written. A failure here exits
    // with 1, while a bad command line exits with 2, so a script can tell them apart.
    if (write_universe(universe, directory, &failed_path) != 0) {
        fprintf(stderr, "%s: cannot write %s: %s\n", program_name, failed_path.c_str(), strerror(errno));
        return 1;
    }
    // The player's number and corporation are reported because they are drawn unless options fix
    // them. The sizes are those of the images in memory; TWSMF.DAT has none and is always empty,
    // hence the literal 0.
    printf("%s: player \"%s\" is number %d (corporation %d); TWDATA.DAT %zu, SHIPFILE.DAT %zu, ALIENS.DAT %zu, "
           "TWCORP.DAT %zu, AVOIDS.DAT %zu, TRAVELS.DAT %zu, TWSMF.DAT 0 bytes\n",
           directory, universe.player_name.c_str(), universe.player_number, universe.player_corp,
           universe.twdata.size(), universe.shipfile.size(), universe.aliens.size(), universe.twcorp.size(),
           universe.avoids.size(), universe.travels.size());
    return 0;
}
