#pragma once
// A kit's sponsor list: up to 255 texture names under one folder, the order
// menus list them in, and the texture path of each.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

class paCricketCharacterSponsorMap
{
public:
    static constexpr int32_t kCapacity = 255;
    static constexpr uint8_t kNoSponsor = 255;
    // The bounded path `expand` composes, terminator included.
    static constexpr size_t kPathSize = 260;

    int32_t count = 0;
    paString names[kCapacity];
    paGrowArray<uint8_t> uiOrder{-1};
    paString basePath;

    int32_t getCount() const { return count; }
    // "" for an index outside the names.
    const char* getName(int32_t i) const { return i >= 0 && i < count ? names[i].c_str() : ""; }
    int32_t getUiIndexFromDataIndex(int32_t i) const;
    const char* getBasePath() const { return basePath.c_str(); }
    // "<basePath>/<name><suffix>.texture" (no suffix when null) cut to fit
    // `out`; "" for an index outside the names.
    void expand(int32_t i, const char* suffix, char (&out)[kPathSize]) const;
    // Pushes what expand composes (suffix may be null); one value.
    void pushExpanded(lua_State* L, int32_t i, const char* suffix) const;

    // A random sponsor; 0 without drawing when there are none.
    template <class R> int32_t randomIndex(R& random) const { return count > 0 ? random.nextIntBelow(count) : 0; }

    // Reads the sponsor table at `index` (absolute); false when the map is
    // left without a folder. A malformed table is a Lua error, raised before
    // anything is changed.
    bool append(lua_State* L, int index);
};

PA_LUA_CLASS(paCricketCharacterSponsorMap, g_paCricketCharacterSponsorMapClassInfo);
extern int32_t g_paCricketCharacterSponsorMapRegistration;
// "paCricketCharacterSponsorMap" without a constructor: the catalogue holds
// them. count, getName, the UI lookups, getBasePath and expand.
void luaRegisterCricketCharacterSponsorMap(paLuaTableScope& scope);
