#pragma once
// A colour channel's palette: the entries menus show, the rendering colour
// each maps to between `zero` and `one`, and the random colour choices of
// character randomisation (optionally per ethnicity or within a range).
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct lua_State;

struct CSwatchEntry {
    uint8_t r, g, b;
};

class CCricketCharacterColourSwatch
{
public:
    // Bit 7 of an ethnicity mask is always set: 255 is every ethnicity.
    static constexpr uint8_t kEveryEthnicity = 255;
    static constexpr int32_t kEthnicityCount = 7;
    static const char* const kEthnicityNames[kEthnicityCount];
    // Far above any palette the data holds; a bound on what a table may add.
    static constexpr int32_t kMaxColours = 65536;

    CCricketCharacterColourSwatch* secondary = nullptr; // lifetime: set by the catalogue that holds both
    vec4 zero{0.1f, 0.1f, 0.1f, 0.0f};
    vec4 one{0.8f, 0.8f, 0.8f, 1.0f};
    vec4 range{0.7f, 0.7f, 0.7f, 1.0f};
    paGrowArray<CSwatchEntry> palette{-1};
    paGrowArray<uint8_t> ethnicityMasks{-1};
    int32_t restrictRandomOffset = 0;
    int32_t restrictRandom = 0;

    int32_t colourCount() const { return palette.getCount(); }
    bool hasEthnicitySpecificRandom() const { return ethnicityMasks.getCount() > 0; }
    // The raw entry for menus; magenta past the palette.
    vec4 getDisplayableBaseColour(int32_t i) const;
    vec4 getDisplayableSecondaryColour(int32_t i) const;
    // The rendering colour of entry i, wrapping; `zero` for an empty palette.
    vec4 getColour(int32_t i) const;

    // Reads the swatch table at `index` (absolute) and appends it. A malformed
    // table is a Lua error, raised before anything is changed.
    void append(lua_State* L, int index);
    // The checks of append alone: the Lua error, else the colours it adds.
    int32_t check(lua_State* L, int index) const;

    // The random choices each draw at most one number; an empty palette
    // gives 0 without drawing.
    template <class R> int32_t randomIndex(R& random) const
    {
        return palette.getCount() > 0 ? random.nextIntBelow(palette.getCount()) : 0;
    }
    template <class R> int32_t randomRestrictedIndex(R& random) const
    {
        if (restrictRandom > 0)
            return restrictRandomOffset + random.nextIntBelow(restrictRandom);
        return randomIndex(random);
    }
    template <class R> int32_t randomEthnicityIndex(R& random, int32_t ethnicity) const
    {
        const int32_t matching = countForEthnicity(ethnicity);
        if (matching == 0)
            return randomRestrictedIndex(random);
        return nthForEthnicity(ethnicity, random.nextIntBelow(matching));
    }
    // The rule configuration randomisation applies per colour channel.
    template <class R> int32_t randomColourIndex(R& random, int32_t ethnicity, bool restricted) const
    {
        if (hasEthnicitySpecificRandom() && ethnicity < 255)
            return randomEthnicityIndex(random, ethnicity);
        return restricted ? randomRestrictedIndex(random) : randomIndex(random);
    }

private:
    int32_t countForEthnicity(int32_t ethnicity) const;
    int32_t nthForEthnicity(int32_t ethnicity, int32_t n) const;
};

PA_LUA_CLASS(CCricketCharacterColourSwatch, g_CCricketCharacterColourSwatchClassInfo);
extern int32_t g_CCricketCharacterColourSwatchRegistration;
// "CCricketCharacterColourSwatch"(): colourCount, hasEthnicitySpecificRandom,
// the displayable colours, getEthnicityRandom and append.
void luaRegisterCCricketCharacterColourSwatch(paLuaTableScope& scope);
