#pragma once
// The console table, then a summary that sets the project's runs beside its
// peer's: the benchmark programs that compare the two print their ratios
// through it.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the summary once every run is in; the reporter answers for them.
    using Summary = void (*)(const RatioReporter& runs);

    explicit RatioReporter(Summary summary) : m_summary(summary) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // Of repeated runs (--benchmark_repetitions) the fastest stands:
            // the one least disturbed by other work on the machine.
            const auto seen = m_runs.find(run.benchmark_name());
            if (seen != m_runs.end() && seen->second.cpuTime <= run.GetAdjustedCPUTime())
                continue;
            Figures& figures = m_runs[run.benchmark_name()];
            figures.cpuTime = run.GetAdjustedCPUTime();
            figures.realTime = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                figures.counters[name] = counter.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        m_summary(*this);
    }

    // Whether the named benchmark finished without an error.
    bool has(const char* name) const { return m_runs.count(name) != 0; }
    // Its CPU time per iteration, in the table's unit.
    double cpuTime(const char* name) const { return m_runs.at(name).cpuTime; }
    // Its wall time per iteration, of the run kept for its CPU time.
    double realTime(const char* name) const { return m_runs.at(name).realTime; }
    // One of its counters; 0 when it set none of that name.
    double counter(const char* name, const char* key) const
    {
        const std::map<std::string, double>& counters = m_runs.at(name).counters;
        const auto found = counters.find(key);
        return found == counters.end() ? 0.0 : found->second;
    }

private:
    struct Figures {
        double cpuTime = 0;
        double realTime = 0;
        std::map<std::string, double> counters;
    };
    Summary m_summary;
    std::map<std::string, Figures> m_runs;
};

// The program's main: the benchmarks the command line selects, then the summary.
inline int runBenchmarksWithSummary(int argc, char** argv, RatioReporter::Summary summary)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(summary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
