// Writes a demo Trade Wars 2002 universe into a directory, for trying the
// door and for the whole-program tests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamedata/universe_builder.h"

namespace {

void print_usage()
{
    fprintf(stderr, "usage: make_universe [--seed N] [--player NAME] [--day GAMEDAY] DIR\n");
}

// Parses a whole decimal number within [low, high]; 0 or -1.
int parse_number(const char* text, long long low, long long high, long long* value)
{
    char* end;
    errno = 0;
    long long parsed = strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || parsed < low || parsed > high) return -1;
    *value = parsed;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    UniverseOptions options;
    const char* directory = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool takes_value = strcmp(argument, "--seed") == 0 || strcmp(argument, "--player") == 0 ||
                           strcmp(argument, "--day") == 0;
        if (takes_value && i + 1 >= argc) {
            fprintf(stderr, "make_universe: %s needs a value\n", argument);
            print_usage();
            return 2;
        }
        long long value;
        if (strcmp(argument, "--seed") == 0) {
            if (parse_number(argv[++i], 0, 0x7FFFFFFFFFFFFFFFLL, &value) != 0) {
                fprintf(stderr, "make_universe: --seed wants a whole number of 0 or more, not \"%s\"\n", argv[i]);
                return 2;
            }
            options.seed = static_cast<uint64_t>(value);
        } else if (strcmp(argument, "--player") == 0) {
            size_t length = strlen(argv[++i]);
            if (length == 0 || length > 35) {
                fprintf(stderr, "make_universe: --player wants a name of 1 to 35 characters\n");
                return 2;
            }
            options.player_name = argv[i];
        } else if (strcmp(argument, "--day") == 0) {
            // The latest day leaves room for the ports' twelve days of history
            // and the game's start before it within 16 bits.
            if (parse_number(argv[++i], -32000, 32000, &value) != 0) {
                fprintf(stderr, "make_universe: --day wants a game day from -32000 to 32000, not \"%s\"\n", argv[i]);
                return 2;
            }
            options.reference_day = static_cast<int16_t>(value);
        } else if (argument[0] == '-' && argument[1] != 0) {
            fprintf(stderr, "make_universe: unknown option %s\n", argument);
            print_usage();
            return 2;
        } else if (directory) {
            fprintf(stderr, "make_universe: only one directory, not \"%s\" as well\n", argument);
            print_usage();
            return 2;
        } else {
            directory = argument;
        }
    }
    if (!directory) {
        print_usage();
        return 2;
    }
    Universe universe = build_universe(options);
    std::string failed_path;
    if (write_universe(universe, directory, &failed_path) != 0) {
        fprintf(stderr, "make_universe: cannot write %s: %s\n", failed_path.c_str(), strerror(errno));
        return 1;
    }
    printf("%s: player \"%s\" is number %d (corporation %d); TWDATA.DAT %zu, SHIPFILE.DAT %zu, ALIENS.DAT %zu, "
           "TWCORP.DAT %zu, AVOIDS.DAT %zu, TRAVELS.DAT %zu, TWSMF.DAT 0 bytes\n",
           directory, universe.player_name.c_str(), universe.player_number, universe.player_corp,
           universe.twdata.size(), universe.shipfile.size(), universe.aliens.size(), universe.twcorp.size(),
           universe.avoids.size(), universe.travels.size());
    return 0;
}
