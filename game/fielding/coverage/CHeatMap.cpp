#include "game/fielding/coverage/CHeatMap.h"

#include <cmath>
#include <cstring>

int32_t CHeatMap::fetchSize(int32_t width, int32_t height, int32_t levels)
{
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide || levels < 0 || levels > kMaxLevels)
        return -1;
    int64_t cells = int64_t(width) * height;
    for (int32_t k = 1; k <= levels; ++k)
        cells += 2 * int64_t(width >> k) * (height >> k);
    return int32_t((cells + 47) & ~int64_t(15));
}

CHeatMap* CHeatMap::constructInPlace(void* memory, int32_t width, int32_t height, int32_t levels)
{
    const int32_t size = fetchSize(width, height, levels);
    auto* map = static_cast<CHeatMap*>(memory);
    memset(memory, 0, kHeaderSize);
    map->width = width;
    map->height = height;
    map->levels = levels;
    memset(map->cells(), 127, size_t(size - kHeaderSize));
    return map;
}

bool CHeatMap::isValid(const void* data, int32_t size)
{
    if (!data || size < kHeaderSize)
        return false;
    CHeatMap header;
    memcpy(static_cast<void*>(&header), data, kHeaderSize);
    return fetchSize(header.width, header.height, header.levels) == size;
}

void CHeatMap::fade(CHeatMap* map)
{
    uint8_t* c = map->cells();
    const int64_t n = int64_t(map->width) * map->height;
    for (int64_t i = 0; i < n; ++i)
        c[i] = uint8_t((253u * c[i]) >> 8);
}

namespace {

constexpr float kHeatMapBlurTaps[5] = {0.061f, 0.242f, 0.383f, 0.242f, 0.061f};

// trunc of the taps' sum over five values, summed in tap order.
uint8_t heatMapBlurSum(const float v[5])
{
    float sum = 0.0f;
    for (int32_t k = 0; k < 5; ++k)
        sum += kHeatMapBlurTaps[k] * v[k];
    return uint8_t(sum);
}

int32_t heatMapClamp(int32_t i, int32_t last) { return i < 0 ? 0 : i > last ? last : i; }

} // namespace

void CHeatMap::blur(CHeatMap* map, CHeatMap* scratch)
{
    const int32_t w = map->width, h = map->height;
    const uint8_t* in = map->cells();
    uint8_t* rows = scratch->cells();
    for (int32_t n = 0; n < h; ++n)
        for (int32_t m = 0; m < w; ++m) {
            float v[5];
            for (int32_t k = 0; k < 5; ++k)
                v[k] = float(in[heatMapClamp(m + k - 2, w - 1) + int64_t(n) * w]);
            rows[m + int64_t(n) * w] = heatMapBlurSum(v);
        }
    uint8_t* out = map->cells();
    for (int32_t n = 4; n < h - 4; ++n)
        for (int32_t m = 0; m < w; ++m) {
            float v[5];
            for (int32_t k = 0; k < 5; ++k)
                v[k] = float(rows[m + int64_t(heatMapClamp(n + k - 2, h - 1)) * w]);
            out[m + int64_t(n) * w] = heatMapBlurSum(v);
        }
}

void CHeatMap::setHeatAtWorld(CHeatMap* map, const vec2& point, float value)
{
    // NaN fails both comparisons and lands on 0, never on a conversion.
    const auto index = [](float f, int32_t size) {
        return f >= float(size - 1) ? size - 1 : f > 0.0f ? int32_t(f) : 0;
    };
    const int32_t column = index(point.x * 0.25f + float(map->width / 2), map->width);
    const int32_t row = index(point.y * 0.25f + float(map->height / 2), map->height);
    float v = value * 0.5f + 0.5f;
    v = v >= 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;
    map->cell(column, row) = uint8_t(v * 255.0f);
}

int64_t CHeatMap::minimumLevelOffset(int32_t k) const
{
    int64_t offset = int64_t(width) * height;
    for (int32_t i = 1; i < k; ++i)
        offset += int64_t(width >> i) * (height >> i);
    return offset;
}

int64_t CHeatMap::chainSize() const { return minimumLevelOffset(levels + 1) - int64_t(width) * height; }

void CHeatMap::generateMinMaxMap(CHeatMap* map)
{
    uint8_t* c = map->cells();
    const int64_t chain = map->chainSize();
    for (int32_t i = 0; i < map->levels; ++i) {
        const int32_t wi = map->width >> i, hi = map->height >> i;
        const int64_t below = i == 0 ? 0 : map->minimumLevelOffset(i);
        const int64_t belowMax = i == 0 ? 0 : below + chain;
        const int64_t above = map->minimumLevelOffset(i + 1);
        for (int32_t l = 0; l < hi / 2; ++l)
            for (int32_t j = 0; j < wi / 2; ++j) {
                const int64_t q[4] = {2 * j + int64_t(2 * l) * wi, 2 * j + 1 + int64_t(2 * l) * wi,
                                      2 * j + int64_t(2 * l + 1) * wi, 2 * j + 1 + int64_t(2 * l + 1) * wi};
                uint8_t lo = 255, hiValue = 0;
                for (int64_t o : q) {
                    lo = c[below + o] < lo ? c[below + o] : lo;
                    hiValue = c[belowMax + o] > hiValue ? c[belowMax + o] : hiValue;
                }
                c[above + j + int64_t(l) * (wi / 2)] = lo;
                c[above + chain + j + int64_t(l) * (wi / 2)] = hiValue;
            }
    }
}

namespace {

// The next crossing of the grid lines k * 4 along one axis, as a segment
// parameter: lines are visited in the order the segment meets them.
struct AxisWalk {
    float start, delta, next;
    int64_t line;
    int32_t step;

    AxisWalk(float s, float d) : start(s), delta(d), next(2.0f), line(0), step(0)
    {
        if (d > 0.0f) {
            line = int64_t(std::floor(s / CHeatMap::kCellSize)) + 1;
            step = 1;
        } else if (d < 0.0f) {
            line = int64_t(std::ceil(s / CHeatMap::kCellSize)) - 1;
            step = -1;
        }
        update();
    }
    void update() { next = step ? (float(line) * CHeatMap::kCellSize - start) / delta : 2.0f; }
    void advance()
    {
        line += step;
        update();
    }
};

} // namespace

float CHeatMap::valueAt(int64_t column, int64_t row) const
{
    if (column < 0 || column >= width || row < 0 || row >= height)
        return 0.0f;
    return float(cells()[column + row * int64_t(width)]);
}

float CHeatMap::edgeValue(int64_t column, int64_t row, bool onColumnEdge, bool onRowEdge) const
{
    if (onColumnEdge && onRowEdge)
        return (valueAt(column - 1, row - 1) + valueAt(column, row - 1) + valueAt(column - 1, row) +
                valueAt(column, row)) *
               0.25f;
    if (onColumnEdge)
        return (valueAt(column - 1, row) + valueAt(column, row)) * 0.5f;
    if (onRowEdge)
        return (valueAt(column, row - 1) + valueAt(column, row)) * 0.5f;
    return valueAt(column, row);
}

float CHeatMap::segmentIntegral(const vec2& from, const vec2& to) const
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
    const int32_t half = width / 2;
    // A segment running along a grid line touches the cells on both sides
    // alike: it takes their mean, so that a field mirrored about a line
    // gives the mirrored integral.
    const bool onColumnEdge = dx == 0.0f && std::floor(from.x / kCellSize) == from.x / kCellSize;
    const bool onRowEdge = dz == 0.0f && std::floor(from.y / kCellSize) == from.y / kCellSize;
    AxisWalk across(from.x, dx), along(from.y, dz);
    float sum = 0.0f;
    float t0 = 0.0f;
    while (t0 < 1.0f) {
        float t1 = across.next < along.next ? across.next : along.next;
        if (t1 > 1.0f)
            t1 = 1.0f;
        if (t1 > t0) {
            const float t = (t0 + t1) * 0.5f;
            const int64_t column = int64_t(std::floor((from.x + dx * t) / kCellSize)) + half;
            const int64_t row = int64_t(std::floor((from.y + dz * t) / kCellSize)) + half;
            sum += (t1 - t0) * length * edgeValue(column, row, onColumnEdge, onRowEdge);
        }
        if (across.next <= t1)
            across.advance();
        if (along.next <= t1)
            along.advance();
        t0 = t1;
    }
    return sum;
}
