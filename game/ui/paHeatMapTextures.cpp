#include "game/ui/paHeatMapTextures.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "game/fielding/coverage/CHeatMap.h"

#include <cstring>

PA_LUA_REGISTRATION(luaRegisterHeatMapTextures, g_HeatMapTexturesRegistration);

namespace {

// A8R8G8B8 words.
uint32_t heatMapTexel(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

float heatMapTexelGrey(uint32_t texel)
{
    return float(((texel >> 16) & 255u) + ((texel >> 8) & 255u) + (texel & 255u)) / 765.0f;
}

// Runs draw(texels, pitch) on the locked level 0 and unlocks it: true, also
// for a texture that is not loaded (nothing is drawn); false when a loaded
// one cannot be locked.
template <class Draw>
bool heatMapWithTexels(CTexture2& texture, Draw draw)
{
    if (!texture.isLoaded())
        return true;
    auto* texels = static_cast<uint32_t*>(texture.lockLevel0());
    if (!texels)
        return false;
    draw(texels, texture.getLockPitch());
    texture.unlockLevel0();
    return true;
}

uint32_t* heatMapTexelRow(uint32_t* texels, int32_t pitch, int32_t y)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(texels) + int64_t(y) * pitch);
}

} // namespace

bool drawHeatMapIntoTexture(const CHeatMap& map, CTexture2& texture, int32_t level, bool fromMinimum, float scale,
                            bool clear, bool add)
{
    const int32_t width = map.width, height = map.height;
    const int32_t texWidth = texture.getWidth(), texHeight = texture.getHeight();
    const uint8_t* source = map.cells();
    if (level > 0)
        source += map.minimumLevelOffset(level) + (fromMinimum ? 0 : map.chainSize());
    const int32_t levelWidth = width >> level, levelHeight = height >> level;
    const float target = add ? 1.0f : 0.0f;
    // Drawn cut to the texture: a smaller one shows the map's low corner.
    const int32_t columns = width < texWidth ? width : texWidth;
    const int32_t rows = height < texHeight ? height : texHeight;
    return heatMapWithTexels(texture, [&](uint32_t* texels, int32_t pitch) {
        if (clear)
            memset(texels, 0, size_t(pitch) * size_t(texHeight));
        for (int32_t n = 0; n < rows; ++n) {
            // An odd last row or column of a level has no cell: the level's last serves.
            const int32_t sourceRow = (n >> level) < levelHeight ? n >> level : levelHeight - 1;
            uint32_t* line = heatMapTexelRow(texels, pitch, texHeight - 1 - n);
            for (int32_t m = 0; m < columns; ++m) {
                const int32_t sourceColumn = (m >> level) < levelWidth ? m >> level : levelWidth - 1;
                float q = float(source[sourceColumn + int64_t(sourceRow) * levelWidth]) / 255.0f * scale;
                if (!clear) {
                    const float g = heatMapTexelGrey(line[m]);
                    q = g + (target - g) * q;
                }
                const uint32_t v = heatMapByte(q);
                line[m] = heatMapTexel(255u, v, v, v);
            }
        }
    });
}

bool colourHeatMapTexture(CTexture2& texture)
{
    return heatMapWithTexels(texture, [&](uint32_t* texels, int32_t pitch) {
        for (int32_t y = 0; y < texture.getHeight(); ++y) {
            uint32_t* line = heatMapTexelRow(texels, pitch, y);
            for (int32_t x = 0; x < texture.getWidth(); ++x) {
                const float u = 1.0f - heatMapTexelGrey(line[x]);
                uint32_t r, g, b, a;
                if (u < 0.49f) {
                    const float s = u * 2.0408163f;
                    r = g = uint32_t(228.0f * s);
                    b = 255u;
                    a = uint32_t(64.0f - 64.0f * s);
                } else if (u < 0.51f) {
                    r = g = b = 255u;
                    a = 0u;
                } else if (u < 0.91f) {
                    const float s = (u - 0.51f) * 2.5f;
                    r = 255u;
                    g = b = uint32_t(228.0f - 228.0f * s);
                    a = uint32_t(60.0f * s);
                } else {
                    const float s = (u - 0.51f) * 2.0408163f;
                    r = 255u;
                    g = uint32_t(255.0f * s);
                    b = 0u;
                    a = uint32_t(60.0f + 4.0f * s);
                }
                line[x] = heatMapTexel(a, r, g, b);
            }
        }
    });
}

namespace {

void heatMapDraw(lua_State* L, const CHeatMap& map, CTexture2& texture, int32_t level, bool fromMinimum, float scale,
                 bool clear, bool add)
{
    if (!drawHeatMapIntoTexture(map, texture, level, fromMinimum, scale, clear, add))
        luaL_error(L, "CHeatMap: the texture \"%s\" cannot be locked", texture.getName());
}
void heatMapAddIntoTexture(const CHeatMap& self, lua_State* L, CTexture2& texture, paLuaInteger level,
                           bool fromMinimum, float scale, bool clear)
{
    const CHeatMap& map = heatMapChecked(L, self);
    if (level.value < 0 || level.value > map.levels)
        luaL_error(L, "CHeatMap:addIntoTexture: level %f is not one of 0 to %d", double(level.value), map.levels);
    heatMapDraw(L, map, texture, int32_t(level.value), fromMinimum, scale, clear, true);
}
void heatMapSubtractFromTexture(const CHeatMap& self, lua_State* L, CTexture2& texture, float scale, bool clear)
{
    heatMapDraw(L, heatMapChecked(L, self), texture, 0, false, scale, clear, false);
}
// heatmap_colourTexture(texture)
void heatMapColourTexture(lua_State* L, CTexture2& texture)
{
    if (!colourHeatMapTexture(texture))
        luaL_error(L, "heatmap_colourTexture: the texture \"%s\" cannot be locked", texture.getName());
}

} // namespace

void luaRegisterHeatMapTextures(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CHeatMapRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaAddFunction(scope, "heatmap_colourTexture", &heatMapColourTexture);
    luaContinueClass<CHeatMap>(scope)
        .method("addIntoTexture", &heatMapAddIntoTexture)
        .method("subtractFromTexture", &heatMapSubtractFromTexture);
}
