// In-process figure: what keeping the caller's screen costs a screen capture
// (kit/screen/screen_model.h). The capture's lines, as the capture sink sends them
// (CR LF ends, one piece a line), go to the screen model gathered 8 kB at a
// time, as the attach point does while nobody is attached, and one piece at
// a time, as while a console is attached; the floor is copying the same
// pieces into the line's output buffer, which every byte sent costs anyway.
//
// usage: screen_model_bench CAPTURE_FILE [benchmark options]
// CAPTURE_FILE is a capture as text (tests/fixtures/captures/all_reports.txt).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/console/console_attach.h"
#include "kit/screen/screen_model.h"

#include "median.h"
#include "sample_reporter.h"

namespace {

std::string capture;                  // with CR LF line ends
std::vector<std::string_view> pieces;  // one a line, as the sink sends them

void read_capture(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        perror(path);
        exit(1);
    }
    for (int c; (c = getc(file)) != EOF;) {
        if (c == '\n') capture += '\r';
        capture += static_cast<char>(c);
    }
    fclose(file);
    for (size_t start = 0; start < capture.size();) {
        size_t end = capture.find('\n', start);
        end = end == std::string::npos ? capture.size() : end + 1;
        pieces.emplace_back(capture.data() + start, end - start);
        start = end;
    }
}

void model_gathered(benchmark::State& state)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    std::string gathered;
    gathered.reserve(attach_gather_size + 16384);
    for (auto _ : state) {
        for (std::string_view piece : pieces) {
            gathered.append(piece);
            if (gathered.size() < attach_gather_size) continue;
            screen_model_feed(&model, gathered.data(), gathered.size());
            gathered.clear();
        }
        screen_model_feed(&model, gathered.data(), gathered.size());
        gathered.clear();
        benchmark::DoNotOptimize(model.row);
    }
}

void model_each_piece(benchmark::State& state)
{
    ScreenModel model;
    screen_model_reset(&model, 25);
    for (auto _ : state) {
        for (std::string_view piece : pieces) screen_model_feed(&model, piece.data(), piece.size());
        benchmark::DoNotOptimize(model.row);
    }
}

void copy_floor(benchmark::State& state)
{
    static unsigned char output[16384];
    for (auto _ : state) {
        size_t length = 0;
        for (std::string_view piece : pieces) {
            if (length + piece.size() > sizeof output) length = 0;
            memcpy(output + length, piece.data(), piece.size());
            length += piece.size();
        }
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: screen_model_bench CAPTURE_FILE [benchmark options]\n");
        return 2;
    }
    read_capture(argv[1]);
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("model_gathered", model_gathered)->Unit(benchmark::kMicrosecond)->Repetitions(5);
        benchmark::RegisterBenchmark("model_each_piece", model_each_piece)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5);
        benchmark::RegisterBenchmark("copy_floor", copy_floor)->Unit(benchmark::kMicrosecond)->Repetitions(5);
    }
    benchmark::Initialize(&argc, argv);
    SampleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each figure is the median of every repetition of its three rounds.
    for (const char* name : {"model_gathered", "model_each_piece", "copy_floor"})
        if (reporter.samples[name].empty()) return 1;
    double gathered = median(reporter.samples["model_gathered"]);
    double each = median(reporter.samples["model_each_piece"]);
    double floor = median(reporter.samples["copy_floor"]);
    printf("\nFIGURE screen_model %.1f us | floor %.1f us | ratio %.2f | target report | %zu bytes in %zu pieces, "
           "gathered while nobody is attached; %.1f us a piece at a time, as while a console is attached\n",
           gathered, floor, gathered / floor, capture.size(), pieces.size(), each);
    return 0;
}
