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
