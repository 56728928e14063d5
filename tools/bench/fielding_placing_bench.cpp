// The stroke rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Placing
// The fielder ball prediction of one strike (a 256-sample drive, eleven
// fielders, two of them near its path) on this thread; aim at most 1 ms per
// strike (scripts spread strikes over steps); one influence update; the
// shot angles of 32 strikes; and the line heat of one segment beside the
// base-level walk the bowler heat map used before it.
#include "game/fielding/coverage/CHeatMap.h"
#include "tests/game/fielding/prediction_world.h"
#include "tests/game/fielding/shot_angle_world.h"

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

void BM_PlacingPredictionPerStrike(benchmark::State& state)
{
    fieldingtest::PredictionWorld w;
    w.ring = fieldingtest::makeDriveRing(256, 256);
    const fieldingtest::Drive d = fieldingtest::makeDrive();
    const vec3 near = fieldingtest::drivePosition(d, 1.6);
    w.place(3, vec2(near.x + 6.0f, near.z - 4.0f));
    w.place(5, vec2(20.0f, 8.0f));
    for (auto _ : state) {
        w.strike().fielderPredictionComplete = 0;
        w.run();
        benchmark::DoNotOptimize(w.strike().timeUntilReturn);
    }
}
BENCHMARK(BM_PlacingPredictionPerStrike)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// One influence update of a 128 x 128 map with 3 levels for eleven
// fielders; aim at most 0.3 ms.
void BM_PlacingInfluenceUpdate(benchmark::State& state)
{
    fieldingtest::InfluenceWorld w(11, 128, 3);
    for (auto _ : state) {
        w.run();
        benchmark::DoNotOptimize(w.out);
    }
}
BENCHMARK(BM_PlacingInfluenceUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// An influence map of 128 x 128 cells with 3 levels after a few updates of
// eleven fielders.
void placingStampedMaps(fieldingtest::ShotAngleWorld* w)
{
    for (int32_t s = 0; s < 4; ++s) {
        w->flightStep(s);
        w->clock.time = Time::fromSeconds(0.3 + 0.3 * s);
        w->run();
        memcpy(w->previous, w->out, size_t(w->previous->recordSize()));
    }
}

// The shot angles of 32 open strikes from near the bat, each a quarter
// turn judged from 4 to 60 units out; aim at most 0.5 ms.
void BM_PlacingShotAngles32(benchmark::State& state)
{
    fieldingtest::ShotAngleWorld w(128, 3);
    placingStampedMaps(&w);
    for (int32_t k = 0; k < 32; ++k) {
        const float a = 0.2f * float(k);
        w.strike(vec2(float(k % 3) - 1.0f, 10.0f), vec2(std::sin(a), std::cos(a)), vec2(std::cos(a), -std::sin(a)))
            .maxRange = 60.0f;
    }
    for (auto _ : state) {
        w.runStrikes(g_influenceMapShotAngleJobType);
        benchmark::DoNotOptimize(w.strikes);
    }
}
BENCHMARK(BM_PlacingShotAngles32)->Unit(benchmark::kMicrosecond);

// The walk lineHeat replaced, kept here as the bench's peer: the integral of
// the base level along the segment, a segment on a grid line taking the
// mean of the cells beside it.
constexpr float kBaselineCell = 4.0f;

// The next crossing of the grid lines k * 4 along one axis, as a segment
// parameter: lines are visited in the order the segment meets them.
struct BaselineAxisWalk {
    float start, delta, next;
    int64_t line;
    int32_t step;

    BaselineAxisWalk(float s, float d) : start(s), delta(d), next(2.0f), line(0), step(0)
    {
        if (d > 0.0f) {
            line = int64_t(std::floor(s / kBaselineCell)) + 1;
            step = 1;
        } else if (d < 0.0f) {
            line = int64_t(std::ceil(s / kBaselineCell)) - 1;
            step = -1;
        }
        update();
    }
    void update() { next = step ? (float(line) * kBaselineCell - start) / delta : 2.0f; }
    void advance()
    {
        line += step;
        update();
    }
};

float baselineValueAt(const CHeatMap& map, int64_t column, int64_t row)
{
    if (column < 0 || column >= map.width || row < 0 || row >= map.height)
        return 0.0f;
    return float(map.cells()[column + row * int64_t(map.width)]);
}

float baselineEdgeValue(const CHeatMap& map, int64_t column, int64_t row, bool onColumnEdge, bool onRowEdge)
{
    if (onColumnEdge && onRowEdge)
        return (baselineValueAt(map, column - 1, row - 1) + baselineValueAt(map, column, row - 1) + baselineValueAt(map, column - 1, row) +
                baselineValueAt(map, column, row)) *
               0.25f;
    if (onColumnEdge)
        return (baselineValueAt(map, column - 1, row) + baselineValueAt(map, column, row)) * 0.5f;
    if (onRowEdge)
        return (baselineValueAt(map, column, row - 1) + baselineValueAt(map, column, row)) * 0.5f;
    return baselineValueAt(map, column, row);
}

float baselineSegmentIntegral(const CHeatMap& map, const vec2& from, const vec2& to)
{
    const float dx = to.x - from.x;
    const float dz = to.y - from.y;
    // Far beyond any field: also keeps the walk's line numbers small.
    constexpr float kFar = 1.0e6f;
    if (!(std::fabs(from.x) < kFar && std::fabs(from.y) < kFar && std::fabs(to.x) < kFar && std::fabs(to.y) < kFar))
        return 0.0f;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length == 0.0f)
        return 0.0f;
    const int32_t half = map.width / 2;
    // A segment running along a grid line touches the cells on both sides
    // alike: it takes their mean, so that a field mirrored about a line
    // gives the mirrored integral.
    const bool onColumnEdge = dx == 0.0f && std::floor(from.x / kBaselineCell) == from.x / kBaselineCell;
    const bool onRowEdge = dz == 0.0f && std::floor(from.y / kBaselineCell) == from.y / kBaselineCell;
    BaselineAxisWalk across(from.x, dx), along(from.y, dz);
    float sum = 0.0f;
    float t0 = 0.0f;
    while (t0 < 1.0f) {
        float t1 = across.next < along.next ? across.next : along.next;
        if (t1 > 1.0f)
            t1 = 1.0f;
        if (t1 > t0) {
            const float t = (t0 + t1) * 0.5f;
            const int64_t column = int64_t(std::floor((from.x + dx * t) / kBaselineCell)) + half;
            const int64_t row = int64_t(std::floor((from.y + dz * t) / kBaselineCell)) + half;
            sum += (t1 - t0) * length * baselineEdgeValue(map, column, row, onColumnEdge, onRowEdge);
        }
        if (across.next <= t1)
            across.advance();
        if (along.next <= t1)
            along.advance();
        t0 = t1;
    }
    return sum;
}

// Segments as the shot sectors walk them: from 4 to 80 units out from
// near the bat, at 64 angles.
std::vector<std::pair<vec2, vec2>> placingSegments()
{
    std::vector<std::pair<vec2, vec2>> out;
    for (int32_t k = 0; k < 64; ++k) {
        const float a = 0.098f * float(k);
        const vec2 d(std::sin(a), std::cos(a)), origin(0.5f, 10.0f);
        out.push_back({origin + d * 4.0f, origin + d * 80.0f});
    }
    return out;
}

template <class Walk>
void placingLineRow(benchmark::State& state, Walk walk)
{
    fieldingtest::ShotAngleWorld w(128, 3);
    placingStampedMaps(&w);
    const CHeatMap& map = w.map(w.previous, 1);
    const std::vector<std::pair<vec2, vec2>> segments = placingSegments();
    size_t i = 0;
    for (auto _ : state) {
        const auto& s = segments[i++ % segments.size()];
        benchmark::DoNotOptimize(walk(map, s.first, s.second));
    }
}

// One segment of 76 units over a 128 x 128 map with 3 levels.
void BM_PlacingLineHeat(benchmark::State& state) { placingLineRow(state, &CHeatMap::lineHeat); }
BENCHMARK(BM_PlacingLineHeat);
// The peer: the base-level walk (segmentIntegral) lineHeat replaced.
void BM_PlacingSegmentIntegralPeer(benchmark::State& state) { placingLineRow(state, &baselineSegmentIntegral); }
BENCHMARK(BM_PlacingSegmentIntegralPeer);

} // namespace
