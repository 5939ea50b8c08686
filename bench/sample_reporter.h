// The console table of Google Benchmark, keeping beside it every
// repetition's time of each benchmark in the order run, so that a figure is
// the median of all its repetitions rather than of one round's.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

class SampleReporter : public benchmark::ConsoleReporter {
public:
    SampleReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) samples[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> samples;  // in the benchmark's time unit
};
