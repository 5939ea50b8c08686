// In-process figure: a whole capture run in C mode (the load pass over the
// game's files, the read notice, all six reports written to a file) beside
// the machine's floor for the same work: the same game files read with plain
// reads and the same number of bytes written to a file with one write.
//
// usage: capture_bench UNIVERSE_DIR [FIGURE_NAME] [benchmark options]
// UNIVERSE_DIR holds the game files (make_universe --seed 2002 --player
// "Demo Player", with --explored K for a player who has seen K sectors).
// Prints Google Benchmark's table, then the figure (named FIGURE_NAME,
// capture_run by default), its floor and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/door_state.h"
#include "gamedata/load.h"
#include "gamedata/records.h"
#include "kit/kit.h"
#include "kit/session/session.h"
#include "output/capture_sink.h"
#include "reports/capture_run.h"

#include "median.h"
#include "sample_reporter.h"

namespace {

std::string universe_dir;     // ends in '/'
std::string capture_path;     // where both runs write their file
int keys_in = -1;             // the scripted caller's keys: the read end is the line
int keys_out = -1;
GameData game_data;           // what each run loads

// A session on a scripted line: keys from a pipe, output to /dev/null, no
// time limit, no inactivity time-out, as a local operator's C run has.
void start_session()
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        perror("pipe");
        exit(1);
    }
    keys_in = pipe_fds[0];
    keys_out = pipe_fds[1];
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    SessionSetup setup = {};
    setup.line.input_fd = keys_in;
    setup.line.output_fd = sink;
    setup.console = ConsoleKind::none;
    setup.seconds_left = -1;
    skip_flags = skip_drop_file | skip_carrier_check | skip_time_limit;
    inactivity_seconds = 0;
    kit_session_start(&setup);
}

void type_keys(const std::string& keys)
{
    if (write(keys_out, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        perror("write keys");
        exit(1);
    }
}

// One whole C run into a new capture file.
void capture_once()
{
    unlink(capture_path.c_str());
    // The operator names the file; a new name asks no more.
    type_keys(capture_path + "\r");
    LoadStatus status;
    if (load_game_data(data_dir, caller_name, "", time(nullptr), game_data, status) != load_complete) {
        fprintf(stderr, "capture_bench: %s\n", status.message);
        exit(1);
    }
    run_capture(capture_sink, 'C', capture_settings(), game_data, ReportSelection{1, 1, 1, 1, 1, 1});
    kit_flush();
}

// The size of the capture file, -1 when there is none.
long capture_size()
{
    struct stat info;
    return stat(capture_path.c_str(), &info) == 0 ? info.st_size : -1;
}

void capture_run(benchmark::State& state)
{
    for (auto _ : state) capture_once();
    state.counters["bytes"] = static_cast<double>(capture_size());
}

// The bytes the door reads: whole files, and the caller's record of the
// avoid and travel lists.
struct GameRead {
    const char* name;
    bool caller_record_only;
};
const GameRead game_reads[] = {
    {"TWDATA.DAT", false}, {"SHIPFILE.DAT", false}, {"ALIENS.DAT", false},
    {"TWCORP.DAT", false}, {"AVOIDS.DAT", true},    {"TRAVELS.DAT", true},
};

long capture_bytes;  // the size of the capture file, measured before the floor runs

void read_plain(const std::string& path, off_t offset, size_t size, std::vector<char>& buffer)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(path.c_str());
        exit(1);
    }
    if (size == 0) {
        struct stat info;
        fstat(fd, &info);
        size = static_cast<size_t>(info.st_size);
    }
    if (buffer.size() < size) buffer.resize(size);
    if (pread(fd, buffer.data(), size, offset) != static_cast<ssize_t>(size)) {
        perror(path.c_str());
        exit(1);
    }
    close(fd);
}

void capture_floor(benchmark::State& state)
{
    std::vector<char> buffer;
    std::vector<char> text(static_cast<size_t>(capture_bytes), 'x');
    for (auto _ : state) {
        unlink(capture_path.c_str());
        for (const GameRead& read : game_reads) {
            off_t offset = read.caller_record_only ? static_cast<off_t>(sector_list_offset(game_data.player_number)) : 0;
            read_plain(universe_dir + read.name, offset, read.caller_record_only ? sector_list_size : 0, buffer);
            benchmark::DoNotOptimize(buffer.data());
        }
        int fd = open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            perror(capture_path.c_str());
            exit(1);
        }
        close(fd);
    }
    state.counters["bytes"] = static_cast<double>(capture_bytes);
}

constexpr int rounds = 3;
constexpr int repetitions = 5;

// The median of one round's repetitions.
double round_median(const std::vector<double>& samples, int round)
{
    auto first = samples.begin() + round * repetitions;
    return median(std::vector<double>(first, first + repetitions));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: capture_bench UNIVERSE_DIR [FIGURE_NAME] [benchmark options]\n");
        return 2;
    }
    universe_dir = argv[1];
    const char* figure_name = "capture_run";
    if (argc > 2 && argv[2][0] != '-') {
        // Google Benchmark below sees the program and the directory only.
        figure_name = argv[2];
        argv[2] = argv[1];
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (universe_dir.back() != '/') universe_dir += '/';
    capture_path = universe_dir + "CAPTURE.TXT";
    snprintf(data_dir, sizeof data_dir, "%s", universe_dir.c_str());
    snprintf(caller_name, sizeof caller_name, "Demo Player");
    start_session();

    // One run first: the floor writes as many bytes as the capture holds,
    // and the read notice is written once per call, as in the door.
    capture_once();
    capture_bytes = capture_size();
    if (capture_bytes <= 0) {
        fprintf(stderr, "capture_bench: the capture run wrote no file %s\n", capture_path.c_str());
        return 1;
    }

    // Side by side, alternating, so that both see the same machine.
    for (int round = 0; round < rounds; ++round) {
        benchmark::RegisterBenchmark("capture_run", capture_run)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions);
        benchmark::RegisterBenchmark("capture_floor", capture_floor)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions);
    }
    benchmark::Initialize(&argc, argv);
    SampleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    unlink(capture_path.c_str());

    // The figure is the median of every repetition of every round; the
    // spread is that of the rounds' own ratios.
    const std::vector<double>& runs = reporter.samples["capture_run"];
    const std::vector<double>& floors = reporter.samples["capture_floor"];
    if (runs.size() != rounds * repetitions || floors.size() != runs.size()) return 1;
    double run = median(runs), floor = median(floors);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) ratios.push_back(round_median(runs, round) / round_median(floors, round));
    printf("\nFIGURE %s %.1f us | floor %.1f us | ratio %.2f | target <= 1.50 | %ld bytes; median of %d "
           "rounds of %d, the rounds' ratios %.2f to %.2f\n",
           figure_name, run, floor, run / floor, capture_bytes, rounds, repetitions,
           *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
