#include "game/fielding/coverage/CHeatMap.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/luabind/paLuaBind.h"
#include "game/physics/ball/paBallServices.h"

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

// The heat met inside the square of cell (m, n) of level k: the children's
// sum above the base level, the base cell times the length inside at it.
// Only the cells the segment reaches are descended into. A square that
// lies clear of the segment's bounding box, or wholly on one side of its
// line, by more than any rounding of a crossing, is passed over; that
// changes no sum, since it would add 0 (a square holding an end has
// corners on both sides of the line). Any other square meets the segment,
// so above the base level it is split without clipping it: only the base
// cells need the crossings.
struct LineHeatWalk {
    static constexpr float kClear = 0.01f;

    const CHeatMap& map;
    vec2 from, to;
    vec2 low, high; // the segment's bounding box, widened by kClear
    vec2 normal;    // across the segment, its length
    float clear;    // kClear in units of the normal
    int32_t half;   // half the width: both axes

    LineHeatWalk(const CHeatMap& m, const vec2& a, const vec2& b)
        : map(m), from(a), to(b), low((a.x < b.x ? a.x : b.x) - kClear, (a.y < b.y ? a.y : b.y) - kClear),
          high((a.x < b.x ? b.x : a.x) + kClear, (a.y < b.y ? b.y : a.y) + kClear), normal(a.y - b.y, b.x - a.x),
          clear(kClear * distance2(a, b)), half(m.width / 2)
    {
    }
    // The square's corners all lie beyond the line on one side.
    bool oneSide(const CRectangle& square) const
    {
        const float s0 = dot2(square.min - from, normal), s1 = dot2(vec2(square.max.x, square.min.y) - from, normal);
        const float s2 = dot2(square.max - from, normal), s3 = dot2(vec2(square.min.x, square.max.y) - from, normal);
        return (s0 > clear && s1 > clear && s2 > clear && s3 > clear) ||
               (s0 < -clear && s1 < -clear && s2 < -clear && s3 < -clear);
    }

    float cellHeat(int32_t k, int32_t m, int32_t n) const
    {
        const float side = CHeatMap::kCellSize * float(1 << k);
        const int32_t hw = half >> k;
        const vec2 corner(float(m - hw) * side, float(n - hw) * side);
        const CRectangle square(corner, vec2(corner.x + side, corner.y + side));
        if (square.min.x > high.x || square.max.x < low.x || square.min.y > high.y || square.max.y < low.y ||
            oneSide(square))
            return 0.0f;
        if (k > 0)
            return cellHeat(k - 1, 2 * m, 2 * n) + cellHeat(k - 1, 2 * m + 1, 2 * n) +
                   cellHeat(k - 1, 2 * m, 2 * n + 1) + cellHeat(k - 1, 2 * m + 1, 2 * n + 1);
        vec2 points[2];
        int32_t count = lineSegmentVsRectangle(from, to, square, points);
        if (count == 0) {
            if (square.containsPoint(from))
                points[count++] = from;
            if (square.containsPoint(to))
                points[count++] = to;
        }
        if (count == 0)
            return 0.0f;
        const float h = float(map.cells()[m + int64_t(n) * map.width]);
        if (count == 2)
            return h * distance2(points[0], points[1]);
        const float toFrom = distance2(points[0], from), toTo = distance2(points[0], to);
        return h * (toFrom < toTo ? toFrom : toTo);
    }
    // The first and last index along one axis of the top level's cells
    // whose squares may meet [lo, hi].
    static void range(float lo, float hi, float side, int32_t hw, int32_t count, int32_t* first, int32_t* last)
    {
        const auto index = [&](float v) {
            const float f = std::floor(v / side) + float(hw);
            return f < 0.0f ? 0 : f > float(count - 1) ? count - 1 : int32_t(f);
        };
        *first = index(lo);
        *last = index(hi);
    }
};

} // namespace

float CHeatMap::lineHeat(const CHeatMap& map, const vec2& from, const vec2& to)
{
    // Nothing crosses a square from a point that is not finite.
    if (!(std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y)))
        return 0.0f;
    const LineHeatWalk walk(map, from, to);
    const int32_t top = map.levels;
    const int32_t columns = map.width >> top, rows = map.height >> top;
    const float side = kCellSize * float(1 << top);
    const int32_t hw = walk.half >> top;
    int32_t m0, m1, n0, n1;
    LineHeatWalk::range(walk.low.x, walk.high.x, side, hw, columns, &m0, &m1);
    LineHeatWalk::range(walk.low.y, walk.high.y, side, hw, rows, &n0, &n1);
    float sum = 0.0f;
    for (int32_t n = n0; n <= n1; ++n)
        for (int32_t m = m0; m <= m1; ++m)
            sum += walk.cellHeat(top, m, n);
    return sum;
}

vec2 CHeatMap::searchBestDirection(const CHeatMap& map, const vec2& origin, const vec2& lowDirection,
                                   const vec2& highDirection, float nearDistance, float farDistance)
{
    const float cross = lowDirection.x * highDirection.y - lowDirection.y * highDirection.x;
    const float step = paAtan2(cross, dot2(lowDirection, highDirection)) * kRadiansToDegrees / float(kDirections);
    float best = 3.4028235e38f;
    int32_t bestAt = 0;
    for (int32_t k = 0; k < kDirections; ++k) {
        const vec2 d = rotateByAngle2(lowDirection, float(k) * step);
        const float heat = lineHeat(map, origin + d * nearDistance, origin + d * farDistance);
        if (heat < best) {
            best = heat;
            bestAt = k;
        }
    }
    return rotateByAngle2(lowDirection, float(bestAt) * step);
}

namespace {

// trunc of a float into [lo, hi]; NaN gives lo. Script numbers reach these.
int64_t heatMapTrunc(float f, int64_t lo, int64_t hi)
{
    if (!(f > float(lo)))
        return lo;
    return f >= float(hi) ? hi : int64_t(f);
}

} // namespace

uint8_t heatMapByte(float value)
{
    const float v = value >= 1.0f ? 1.0f : value > 0.0f ? value : 0.0f;
    return uint8_t(v * 255.0f);
}

float CHeatMap::heatAt(const vec2& point) const
{
    if (point.x != point.x || point.y != point.y)
        return 0.0f;
    const auto clampTo = [](float f, int32_t size) {
        const float last = float(size - 1);
        return f >= last ? last : f > 0.0f ? f : 0.0f;
    };
    const float fx = clampTo(float(width) * 0.5f + point.x, width);
    const float fy = clampTo(float(height) * 0.5f + point.y, height);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    // At the last column or row the fraction is 0: the cell beyond is not read.
    const int32_t ix1 = ix + 1 < width ? ix + 1 : ix;
    const int32_t iy1 = iy + 1 < height ? iy + 1 : iy;
    const uint8_t* c = cells();
    const float a = c[ix + int64_t(iy) * width], b = c[ix1 + int64_t(iy) * width];
    const float d = c[ix + int64_t(iy1) * width], e = c[ix1 + int64_t(iy1) * width];
    const float tx = fx - float(ix), ty = fy - float(iy);
    const uint8_t top = uint8_t(int32_t((b - a) * tx + a));
    const uint8_t bottom = uint8_t(int32_t((e - d) * tx + d));
    const uint8_t h = uint8_t(int32_t((float(bottom) - float(top)) * ty + float(top)));
    return float(h) * 0.003921569f;
}

void CHeatMap::setHeatAt(int32_t x, int32_t y, float value)
{
    const auto index = [](int64_t at, int32_t size) { return at > size - 1 ? size - 1 : at < 0 ? 0 : int32_t(at); };
    cell(index(int64_t(x) + width / 2, width), index(int64_t(y) + height / 2, height)) = heatMapByte(value);
}

void CHeatMap::blot(const vec2& centre, float strength, float radius)
{
    if (centre.x != centre.x || centre.y != centre.y || radius != radius)
        return;
    const int32_t hw = width / 2, hh = height / 2;
    constexpr int64_t kFar = int64_t(1) << 32;
    const int64_t cx = heatMapTrunc(centre.x + 0.5f, -kFar, kFar);
    const int64_t cy = heatMapTrunc(centre.y + 0.5f, -kFar, kFar);
    const int64_t r = heatMapTrunc(radius + 0.5f, -kFar, kFar);
    const auto clampTo = [](int64_t v, int32_t half) { return v < -half ? -half : v > half ? half : v; };
    const int64_t x0 = clampTo(cx - r, hw), x1 = clampTo(cx + r, hw);
    const int64_t y0 = clampTo(cy - r, hh), y1 = clampTo(cy + r, hh);
    if (x0 == x1 || y0 == y1)
        return;
    // Whole blocks of 16 cells from the one holding the first column to the
    // one holding the last; a block past the row's end is cut there.
    const int64_t firstColumn = (x0 + hw) & ~int64_t(15);
    int64_t endColumn = ((x1 + hw - 1) | 15) + 1;
    endColumn = endColumn < width ? endColumn : width;
    for (int64_t row = y0 + hh; row < y1 + hh; ++row)
        for (int64_t column = firstColumn; column < endColumn; ++column) {
            const float d = distance2(vec2(float(column - hw), float(row - hh)), centre);
            float v = 0.0f;
            if (d < radius) {
                const float u = 1.0f - d / radius;
                v = strength * u * u * u;
                v = v >= 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;
            }
            const uint32_t w = uint32_t(v * 256.0f);
            uint8_t& c = cells()[column + row * width];
            const uint32_t p1 = (w * 255u) & 0xFFFFu;
            const uint32_t p2 = (((255u - w) & 0xFFFFu) * c) & 0xFFFFu;
            const uint32_t sum = (p1 >> 8) + (p2 >> 8);
            c = uint8_t(sum < 255u ? sum : 255u);
        }
}

void CHeatMap::fill(uint8_t value)
{
    memset(cells(), value, size_t(fetchSize(width, height, levels) - kHeaderSize));
}

void CHeatMap::flip()
{
    // Cell (m, n) takes (w - 1 - m, h - 1 - n): the base level read backwards.
    uint8_t* c = cells();
    for (int64_t i = 0, j = int64_t(width) * height - 1; i < j; ++i, --j) {
        const uint8_t t = c[i];
        c[i] = c[j];
        c[j] = t;
    }
}

void CHeatMap::debugChequerMap(bool alsoLevels)
{
    // Rises by 1/32 a cell from 1/32 to 1/2 over 16 cells, falls back to 0.
    const auto wave = [](int32_t n) {
        const int32_t j = n % 32;
        return float(j < 16 ? j + 1 : 31 - j) / 32.0f;
    };
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i)
            cell(i, j) = heatMapByte(wave(i) + wave(j));
    if (!alsoLevels)
        return;
    const int64_t chain = chainSize();
    for (int32_t k = 1; k <= levels; ++k) {
        const int32_t wk = width >> k, hk = height >> k;
        const int64_t at = minimumLevelOffset(k);
        for (int32_t b = 0; b < hk; ++b)
            for (int32_t a = 0; a < wk; ++a) {
                const uint8_t v = heatMapByte((a % 2 ? 0.0f : 0.5f) + (b % 2 ? 0.0f : 0.5f));
                cells()[at + a + int64_t(b) * wk] = v;
                cells()[at + chain + a + int64_t(b) * wk] = v;
            }
    }
}

void CHeatMap::setFromFileBytes(const uint8_t* bytes)
{
    const int64_t n = int64_t(width) * height;
    for (int64_t i = 0; i < n; ++i)
        cells()[i] = uint8_t(255u - bytes[i]);
}

bool CHeatMap::readFile(paFileSystem& files, const char* name)
{
    paFile* file = files.open(name, 0, paFileSystem::kModeRead);
    if (!file)
        return false;
    const uint32_t n = uint32_t(width) * uint32_t(height);
    auto* bytes = static_cast<uint8_t*>(paAlloc(int32_t(n)));
    // A short read leaves the map as it was.
    const bool whole = bytes && files.read(file, bytes, n) == n;
    files.close(file);
    if (whole)
        setFromFileBytes(bytes);
    paFree(bytes);
    return whole;
}

bool CHeatMap::saveFile(paFileSystem& files, const char* name) const
{
    paFile* file = files.open(name, 1, paFileSystem::kModeWrite);
    if (!file)
        file = files.open(name, 1, paFileSystem::kModeWrite);
    if (!file)
        return false;
    const uint32_t n = uint32_t(width) * uint32_t(height);
    auto* bytes = static_cast<uint8_t*>(paAlloc(int32_t(n)));
    bool whole = false;
    if (bytes) {
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(255u - cells()[i]);
        whole = files.write(file, bytes, n) == n;
    }
    paFree(bytes);
    files.close(file);
    return whole;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CHeatMapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHeatMap, g_CHeatMapRegistration);

namespace {

// CHeatMap(width, height, levels): the sizes decide the instance's size.
int32_t heatMapLuaSize(lua_State* L, int32_t* dims)
{
    lua_Number given[3];
    for (int32_t i = 0; i < 3; ++i) {
        given[i] = luaL_checknumber(L, 2 + i);
        // Range first: converting a huge number to an integer is undefined.
        const lua_Number n = given[i];
        dims[i] = n >= -1.0 && n <= double(CHeatMap::kMaxSide) && n == std::floor(n) ? int32_t(n) : -1;
    }
    const int32_t size = CHeatMap::fetchSize(dims[0], dims[1], dims[2]);
    if (size < 0)
        luaErrorf(L, "CHeatMap: sides of 1 to %d cells and 0 to %d levels (got %g, %g, %g)", CHeatMap::kMaxSide,
                  CHeatMap::kMaxLevels, double(given[0]), double(given[1]), double(given[2]));
    return size;
}
int heatMapInstanceSize(lua_State* L, const paLuaClassInfo*, int)
{
    int32_t dims[3];
    return heatMapLuaSize(L, dims);
}
void heatMapConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    int32_t dims[3];
    heatMapLuaSize(L, dims);
    CHeatMap::constructInPlace(storage, dims[0], dims[1], dims[2]);
    luaMarkInstanceOwned(L, instance);
}
void heatMapRelease(const paLuaClassInfo*, void*) {}

} // namespace

CHeatMap& heatMapChecked(lua_State* L, const CHeatMap& map)
{
    const int32_t size = CHeatMap::fetchSize(map.width, map.height, map.levels);
    if (size < 0 || size > luaInstanceRoom(L, 1))
        luaL_error(L, "CHeatMap: its header (%d x %d, %d levels) does not fit its %d bytes", map.width, map.height,
                   map.levels, int(luaInstanceRoom(L, 1)));
    return const_cast<CHeatMap&>(map);
}

namespace {

int32_t heatMapFetchSize(const CHeatMap& self, lua_State* L)
{
    const CHeatMap& map = heatMapChecked(L, self);
    return CHeatMap::fetchSize(map.width, map.height, map.levels);
}
float heatMapGetHeatAt(const CHeatMap& self, lua_State* L, const vec2& point)
{
    return heatMapChecked(L, self).heatAt(point);
}
void heatMapSetHeatAt(CHeatMap& self, lua_State* L, paLuaInteger x, paLuaInteger y, float value)
{
    // Far coordinates clamp to the edge as near ones do.
    const auto near = [](lua_Integer v) { return int32_t(v < -(1 << 30) ? -(1 << 30) : v > (1 << 30) ? 1 << 30 : v); };
    heatMapChecked(L, self).setHeatAt(near(x.value), near(y.value), value);
}
void heatMapBlot(CHeatMap& self, lua_State* L, const vec2& centre, float strength, float radius)
{
    heatMapChecked(L, self).blot(centre, strength, radius);
}
void heatMapZero(CHeatMap& self, lua_State* L) { heatMapChecked(L, self).fill(0); }
void heatMapReset(CHeatMap& self, lua_State* L, paLuaInteger value)
{
    heatMapChecked(L, self).fill(uint8_t(value.value & 255));
}
void heatMapMinMax(CHeatMap& self, lua_State* L) { CHeatMap::generateMinMaxMap(&heatMapChecked(L, self)); }
void heatMapFlip(CHeatMap& self, lua_State* L) { heatMapChecked(L, self).flip(); }
void heatMapChequer(CHeatMap& self, lua_State* L, bool alsoLevels) { heatMapChecked(L, self).debugChequerMap(alsoLevels); }
// Tools' hooks that draw nothing here; their arguments are accepted unread.
void heatMapNoEffect(const CHeatMap&) {}

// The engine's "file", through the service the state's owner installed:
// CGameEngine sits above the fielding.
paFileSystem& heatMapFiles(lua_State* L, const char* what)
{
    const paBallServices services = luaBallServices(L);
    if (!services.files)
        luaL_error(L, "CHeatMap:%s: no engine files (CGameEngine) service", what);
    paFileSystem* files = services.files->files(L, 2);
    if (!files)
        luaL_error(L, "CHeatMap:%s: the engine has no file system \"file\"", what);
    return *files;
}
void heatMapRead(CHeatMap& self, lua_State* L, paLuaAny, const char* name)
{
    CHeatMap& map = heatMapChecked(L, self);
    paFileSystem& files = heatMapFiles(L, "initialiseFromFilename");
    if (!map.readFile(files, name))
        luaL_error(L, "CHeatMap:initialiseFromFilename: \"%s\" does not open or holds fewer than %d bytes", name,
                   map.width * map.height);
}
bool heatMapSave(const CHeatMap& self, lua_State* L, paLuaAny, const char* name)
{
    const CHeatMap& map = heatMapChecked(L, self);
    return map.saveFile(heatMapFiles(L, "save"), name);
}

} // namespace

void luaRegisterCHeatMap(paLuaTableScope& scope)
{
    auto c = luaBeginClass<CHeatMap>(scope, "CHeatMap");
    c.ownedConstructor(heatMapConstruct, 3, heatMapInstanceSize, heatMapRelease)
        .method("getFetchSize", &heatMapFetchSize)
        .method("getheatat", &heatMapGetHeatAt)
        .method("setheatat", &heatMapSetHeatAt)
        .method("blotEntityInfluenceImmediate", &heatMapBlot)
        .method("zeroMap", &heatMapZero)
        .method("resetMap", &heatMapReset)
        .method("generateMinMaxMap", &heatMapMinMax)
        .method("flip", &heatMapFlip)
        .method("debugChequerMap", &heatMapChequer)
        .method({"debugPrint", "debugDrawGrid", "colourHotSpot", "debugSearchBestShotDirection"}, &heatMapNoEffect)
        .method("initialiseFromFilename", &heatMapRead)
        .method("save", &heatMapSave);
    // Its bytes alone: side pairs of maps and job buffers copy them.
    paLuaClassOf<CHeatMap>::info()->plainRecord = true;
}
