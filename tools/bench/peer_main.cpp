// Runs every registered benchmark, then prints for each row the project's time
// divided by each peer's time, measured in this same run, beside the row's aim.
//
// Naming: a benchmark is "<row>/<side>[/<anything else>]" where side is
// "project" or the peer's name ("mimalloc", "glibc", "absl", "tbb"); the part
// after the side (threads, repetitions) must match between the two. With
// --benchmark_repetitions=N the median is compared.
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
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

// Keeps the real time per iteration of each run (the median when repeated).
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.str();
            // A median replaces the single runs it summarises.
            if (median || !medians.count(name))
                times[name] = run.GetAdjustedRealTime();
            if (median)
                medians.insert(name);
        }
    }

    std::map<std::string, double> times;
    std::set<std::string> medians;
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

} // namespace

int peerAim(const char* row, const char* peer, double ratio)
{
    aims().push_back({row, peer, ratio});
    return 0;
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // Nothing ran (--benchmark_list_tests, or a filter that matched nothing).
    if (collector.times.empty())
        return 0;

    std::map<std::string, std::map<std::string, double>> rows;
    for (const auto& [name, time] : collector.times) {
        auto [row, side] = splitName(name);
        rows[row][side] = time;
    }
    std::printf("\n%-44s %-9s %12s %12s %8s %6s\n", "row", "peer", "project", "peer", "ratio", "aim");
    for (const auto& [row, sides] : rows) {
        const auto project = sides.find("project");
        if (project == sides.end())
            continue;
        for (const auto& [side, time] : sides) {
            if (side == "project" || time <= 0.0)
                continue;
            const double ratio = project->second / time;
            const double aim = aimFor(row, side);
            std::printf("%-44s %-9s %12.1f %12.1f %8.2f %6s%s\n", row.c_str(), side.c_str(), project->second, time, ratio,
                        aim > 0.0 ? std::to_string(aim).substr(0, 4).c_str() : "-",
                        aim > 0.0 && ratio > aim ? "  over" : "");
        }
    }
    return 0;
}
