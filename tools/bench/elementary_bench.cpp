// The engine's elementary functions (engine/core/math/paElementary.h) beside
// the C library's float forms, in one run: each row evaluates 4096 arguments
// of the range the simulation uses, and the summary prints project ÷ libm per
// row against the aim of at most 1.5, from each side's fastest repetition.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_BENCHMARKS=ON
//   build/bench/tools/bench/elementary_bench --benchmark_repetitions=10
#include "engine/core/math/paElementary.h"
#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kArguments = 4096;
constexpr double kAim = 1.5;

// Arguments in [lo, hi] in a shuffled order, so branches on the argument's
// range or quadrant are not learnt from a sorted sweep.
std::vector<float> arguments(float lo, float hi)
{
    std::vector<float> v(kArguments);
    uint32_t state = 12345u;
    for (float& x : v) {
        state = state * 1664525u + 1013904223u;
        x = lo + (hi - lo) * float(state >> 8) * (1.0f / 16777216.0f);
    }
    return v;
}

template <class F>
void run(benchmark::State& state, const std::vector<float>& in, F f)
{
    for (auto _ : state) {
        float sum = 0.0f;
        for (const float x : in)
            sum += f(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kArguments);
}

const std::vector<float>& angles()
{
    static const std::vector<float> v = arguments(-10.0f, 10.0f);
    return v;
}
const std::vector<float>& units()
{
    static const std::vector<float> v = arguments(-1.0f, 1.0f);
    return v;
}
const std::vector<float>& exponents()
{
    static const std::vector<float> v = arguments(-20.0f, 20.0f);
    return v;
}
const std::vector<float>& positives()
{
    static const std::vector<float> v = arguments(0.001f, 100.0f);
    return v;
}
const std::vector<float>& steps()
{
    static const std::vector<float> v = arguments(0.0f, 2.0f);
    return v;
}

float sineAndCosine(float x)
{
    float s;
    float c;
    paSinCos(x, &s, &c);
    return s + c;
}

// The rows: the project's function and the C library's, over one argument set.
#define ELEMENTARY_ROW(row, args, project, libm)                                                                 \
    void row##_project(benchmark::State& state) { run(state, args(), [](float x) { return project; }); }       \
    void row##_libm(benchmark::State& state) { run(state, args(), [](float x) { return libm; }); }             \
    BENCHMARK(row##_project)->Name(#row "/project");                                                          \
    BENCHMARK(row##_libm)->Name(#row "/libm");

ELEMENTARY_ROW(sin, angles, paSin(x), std::sin(x))
ELEMENTARY_ROW(cos, angles, paCos(x), std::cos(x))
ELEMENTARY_ROW(sincos, angles, sineAndCosine(x), std::sin(x) + std::cos(x))
ELEMENTARY_ROW(tan, angles, paTan(x), std::tan(x))
ELEMENTARY_ROW(asin, units, paAsin(x), std::asin(x))
ELEMENTARY_ROW(acos, units, paAcos(x), std::acos(x))
ELEMENTARY_ROW(atan, angles, paAtan(x), std::atan(x))
ELEMENTARY_ROW(atan2, angles, paAtan2(x, 0.7f), std::atan2(x, 0.7f))
ELEMENTARY_ROW(exp, exponents, paExp(x), std::exp(x))
ELEMENTARY_ROW(log, positives, paLog(x), std::log(x))
// The damping's form: a base below 1 to the power 30 dt.
ELEMENTARY_ROW(pow, steps, paPow(0.97f, x), std::pow(0.97f, x))
ELEMENTARY_ROW(pow_base, positives, paPow(x, 1.7f), std::pow(x, 1.7f))
ELEMENTARY_ROW(exp_double, exponents, float(paExp(double(x))), float(std::exp(double(x))))
ELEMENTARY_ROW(log_double, positives, float(paLog(double(x))), float(std::log(double(x))))

#undef ELEMENTARY_ROW

void printRatios(const RatioReporter& runs)
{
    const char* rows[] = {"sin", "cos", "sincos", "tan", "asin", "acos", "atan", "atan2",
                          "exp", "log", "pow", "pow_base", "exp_double", "log_double"};
    printf("\nproject ÷ libm, aim at most %.1f:\n", kAim);
    for (const char* row : rows) {
        const std::string project = std::string(row) + "/project";
        const std::string libm = std::string(row) + "/libm";
        if (!runs.has(project.c_str()) || !runs.has(libm.c_str()))
            continue;
        const double p = runs.cpuTime(project.c_str()) / kArguments;
        const double l = runs.cpuTime(libm.c_str()) / kArguments;
        const double ratio = p / l;
        printf("  %-11s %6.2f ns  libm %6.2f ns  %5.2f%s\n", row, p, l, ratio, ratio <= kAim ? "" : "  over the aim");
    }
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, printRatios); }
