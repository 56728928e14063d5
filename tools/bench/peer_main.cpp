// Runs every registered benchmark, then prints for each row the project's time
// divided by each peer's time, measured in this same run, beside the row's aim.
//
// Naming: a benchmark is "<row>/<side>[/<anything else>]" where side is
// "project" or the peer's name ("mimalloc", "glibc", "absl", "tbb"); the part
// after the side (threads, repetitions) must match between the two.
//
// --benchmark_repetitions=N runs N rounds, each running every benchmark once,
// so that a row's project and peer are measured side by side in every round
// rather than one after the other's N runs: load that comes and goes on a
// shared machine then falls on both. A row's ratio is that of the two sides'
// medians; beside it stand the lowest and highest of the rounds' own ratios.
// Single-threaded rows are compared by CPU time, which other work on the
// machine disturbs far less than real time (printed beside it); rows that
// measure real or manual time, or run on several threads, by real time alone.
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Aim {
    std::string row;
    std::string peer;
    double ratio;
};

std::vector<Aim>& aims()
{
    static std::vector<Aim> list;
    return list;
}

// One benchmark's times per iteration, one entry per round.
struct Times {
    std::vector<double> real;
    std::vector<double> cpu;
    bool byCpu = true; // single-threaded, timed by the library's own clock
};

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Times& times = byName[run.run_name.str()];
            times.real.push_back(run.GetAdjustedRealTime());
            times.cpu.push_back(run.GetAdjustedCPUTime());
            times.byCpu = run.threads == 1 && run.run_name.time_type.empty() && run.run_name.threads.empty();
        }
    }

    std::map<std::string, Times> byName;
};

// "<row>/<side>/<rest>" -> {row + "/" + rest, side}
std::pair<std::string, std::string> splitName(const std::string& name)
{
    const size_t first = name.find('/');
    if (first == std::string::npos)
        return {name, ""};
    const size_t second = name.find('/', first + 1);
    const std::string row = name.substr(0, first);
    const std::string side = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string rest = second == std::string::npos ? "" : name.substr(second);
    return {row + rest, side};
}

double aimFor(const std::string& rowKey, const std::string& peer)
{
    const std::string row = rowKey.substr(0, rowKey.find('/'));
    for (const Aim& aim : aims())
        if (aim.row == row && aim.peer == peer)
            return aim.ratio;
    return 0.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Ratio {
    double ratio = 0.0; // of the medians
    double low = 0.0;   // the rounds' own ratios
    double high = 0.0;
};

// Rounds pair up by position: round i of the project beside round i of the peer.
Ratio ratioOf(const std::vector<double>& project, const std::vector<double>& peer)
{
    Ratio r;
    const double peerMedian = median(peer);
    if (peerMedian <= 0.0)
        return r;
    r.ratio = median(project) / peerMedian;
    r.low = 1e300;
    r.high = 0.0;
    for (size_t i = 0; i < project.size() && i < peer.size(); ++i) {
        if (peer[i] <= 0.0)
            continue;
        const double each = project[i] / peer[i];
        r.low = std::min(r.low, each);
        r.high = std::max(r.high, each);
    }
    if (r.low > r.high)
        r.low = r.high = r.ratio;
    return r;
}

std::string ratioText(const Ratio& r, size_t rounds)
{
    char text[48];
    if (rounds > 1)
        snprintf(text, sizeof text, "%5.2f %5.2f-%-5.2f", r.ratio, r.low, r.high);
    else
        snprintf(text, sizeof text, "%5.2f", r.ratio);
    return text;
}

// Takes --benchmark_repetitions out of the arguments (the rounds replace it).
int takeRounds(int* argc, char** argv)
{
    int rounds = 1;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* prefix = "--benchmark_repetitions=";
        if (strncmp(argv[i], prefix, strlen(prefix)) == 0) {
            rounds = std::max(1, atoi(argv[i] + strlen(prefix)));
            continue;
        }
        argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    return rounds;
}

} // namespace

int peerAim(const char* row, const char* peer, double ratio)
{
    aims().push_back({row, peer, ratio});
    return 0;
}

int main(int argc, char** argv)
{
    const int rounds = takeRounds(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector collector;
    for (int round = 0; round < rounds; ++round) {
        if (rounds > 1)
            std::printf("\nround %d of %d\n", round + 1, rounds);
        benchmark::RunSpecifiedBenchmarks(&collector);
        // Nothing ran (--benchmark_list_tests, or a filter that matched nothing).
        if (collector.byName.empty())
            break;
    }
    benchmark::Shutdown();
    if (collector.byName.empty())
        return 0;

    std::map<std::string, std::map<std::string, const Times*>> rows;
    for (const auto& [name, times] : collector.byName) {
        auto [row, side] = splitName(name);
        rows[row][side] = &times;
    }
    const char* rangeHead = rounds > 1 ? " (lowest-highest)" : "";
    std::printf("\n%d round%s; times are medians; ratio project / peer by CPU time for single-threaded rows, "
                "by real time for the rest\n",
                rounds, rounds > 1 ? "s" : "");
    std::printf("%-44s %-9s %12s %12s  %-17s  %-17s %6s\n", "row", "peer", "project", "peer", "cpu ratio", "real ratio",
                "aim");
    if (*rangeHead)
        std::printf("%-44s %-9s %12s %12s  %-17s  %-17s\n", "", "", "", "", "median lo-hi", "median lo-hi");
    for (const auto& [row, sides] : rows) {
        const auto project = sides.find("project");
        if (project == sides.end())
            continue;
        const Times& ours = *project->second;
        for (const auto& [side, theirs] : sides) {
            if (side == "project")
                continue;
            const bool byCpu = ours.byCpu && theirs->byCpu;
            const Ratio real = ratioOf(ours.real, theirs->real);
            const Ratio cpu = ratioOf(ours.cpu, theirs->cpu);
            if (real.ratio <= 0.0)
                continue;
            const double ratio = byCpu ? cpu.ratio : real.ratio;
            const double aim = aimFor(row, side);
            const size_t n = std::min(ours.real.size(), theirs->real.size());
            std::printf("%-44s %-9s %12.1f %12.1f  %-17s  %-17s %6s%s\n", row.c_str(), side.c_str(),
                        median(byCpu ? ours.cpu : ours.real), median(byCpu ? theirs->cpu : theirs->real),
                        byCpu ? ratioText(cpu, n).c_str() : "-", ratioText(real, n).c_str(),
                        aim > 0.0 ? std::to_string(aim).substr(0, 4).c_str() : "-",
                        aim > 0.0 && ratio > aim ? "  over" : "");
        }
    }
    return 0;
}
