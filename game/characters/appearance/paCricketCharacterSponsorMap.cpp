/*
 * Holds a kit's sponsor names and their menu order, fills them from Lua tables and hands scripts
 * names, positions and texture paths. append does the filling: it settles the folder, checks the
 * list entry by entry, grows the map and then stores the names. Two numberings meet here: a data
 * index selects a name, and uiOrder maps a menu position to a data index. Several tables can fill
 * one map, each starting at its own baseIndex.
 */
#include "game/characters/appearance/paCricketCharacterSponsorMap.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/paAppearanceTableRead.h"

#include <cstdio>

namespace
{
constexpr const char* kSponsorWhat = "sponsor list";
} // namespace

// Searches for the first position holding i. With uiOrder {2, 0, 1}, data index 1 gives position
// 2; an index that is not listed gives 0, the same answer as the first position.
int32_t paCricketCharacterSponsorMap::getUiIndexFromDataIndex(int32_t i) const
{
    for (int32_t p = 0; p < uiOrder.getCount(); ++p)
        if (uiOrder[p] == i)
            return p;
    return 0;
}

// Folder "kits", name "red" and suffix "_n" give "kits/red_n.texture".
void paCricketCharacterSponsorMap::expand(int32_t i, const char* suffix, char (&out)[kPathSize]) const
{
    out[0] = '\0';
    if (i < 0 || i >= count)
        return;
    if (suffix)
        std::snprintf(out, kPathSize, "%s/%s%s.texture", basePath.c_str(), names[i].c_str(), suffix);
    else
        std::snprintf(out, kPathSize, "%s/%s.texture", basePath.c_str(), names[i].c_str());
}

void paCricketCharacterSponsorMap::pushExpanded(lua_State* L, int32_t i, const char* suffix) const
{
    char path[kPathSize];
    expand(i, suffix, path);
    // Lua makes its own copy of the string, so the local buffer may go out of scope.
    lua_pushstring(L, path);
}

// In item_setup an entry's place in the array is its menu position and its guid is its data index.
// With baseIndex 10, a first entry of guid 12 sets uiOrder[10] to 12 and stores its name in
// names[12]. In the plain items form the place gives the data index directly and the menu order is
// not written.
bool paCricketCharacterSponsorMap::append(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const char* text = nullptr;
    size_t length = 0;
    // The first table with a basePath settles the folder; once it is set, later tables' basePath
    // is not read.
    if (basePath.length() == 0 && paAppearanceRead::text(L, index, "basePath", kSponsorWhat, text, length))
        basePath = paString::fromChars(text, int32_t(length));
    if (basePath.length() == 0)
        return false;
    // A missing baseIndex leaves the 0 in place, so the list starts at the first sponsor.
    lua_Integer baseIndex = 0;
    paAppearanceRead::integer(L, index, "baseIndex", 0, kCapacity - 1, kSponsorWhat, baseIndex);
    // item_setup wins when a table has both lists. With neither, the table is accepted and adds no
    // names.
    const bool withSetup = paAppearanceRead::pushTable(L, index, "item_setup", kSponsorWhat);
    if (!withSetup && !paAppearanceRead::pushTable(L, index, "items", kSponsorWhat))
        return true;
    // Entries are pushed above the list, so it needs an absolute index; -1 would soon mean
    // something else.
    const int list = lua_gettop(L);
    const int32_t n = paAppearanceRead::arrayLength(L, list, kCapacity, withSetup ? "item_setup" : "items");
    // A baseIndex of 250 with 5 entries ends exactly at 255 and passes; 6 entries would need 256
    // and raise the error.
    if (baseIndex + n > kCapacity)
        luaL_error(L, "%s: sponsors %d to %d are past the %d a list holds", kSponsorWhat, int(baseIndex + 1),
                   int(baseIndex + n), int(kCapacity));
    // Every entry is checked before the map changes.
    for (int32_t j = 1; j <= n; ++j) {
        lua_rawgeti(L, list, j);
        if (withSetup) {
            if (!lua_istable(L, -1))
                luaL_error(L, "%s: item_setup entry %d must be a table, not a %s", kSponsorWhat, int(j),
                           luaL_typename(L, -1));
            lua_Integer guid = 0;
            if (!paAppearanceRead::integer(L, lua_gettop(L), "guid", 0, kCapacity - 1, kSponsorWhat, guid))
                luaL_error(L, "%s: item_setup entry %d has no \"guid\"", kSponsorWhat, int(j));
            if (!paAppearanceRead::text(L, lua_gettop(L), "name", kSponsorWhat, text, length))
                luaL_error(L, "%s: item_setup entry %d has no \"name\"", kSponsorWhat, int(j));
        } else if (lua_type(L, -1) != LUA_TSTRING) {
            // Numbers are refused too, so the lua_tolstring in the storing loop never has to
            // convert an entry.
            luaL_error(L, "%s: items entry %d must be a string, not a %s", kSponsorWhat, int(j), luaL_typename(L, -1));
        }
        lua_pop(L, 1);
    }
    // The count only grows: with 8 sponsors held, a table at baseIndex 4 with 2 entries needs 6
    // and leaves it at 8.
    const int32_t needed = int32_t(baseIndex) + n;
    if (count < needed) {
        if (!uiOrder.setCapacity(needed))
            luaL_error(L, "%s: out of memory for %d sponsors", kSponsorWhat, int(needed));
        // New positions start as kNoSponsor, 255, which cannot be mistaken for a guid because
        // those stop at 254.
        while (uiOrder.getCount() < needed)
            *uiOrder.pushBack() = kNoSponsor;
        count = needed;
    }
    lua_Integer guid = 0;
    if (withSetup) {
        for (int32_t j = 0; j < n; ++j) {
            lua_rawgeti(L, list, j + 1);
            paAppearanceRead::integer(L, lua_gettop(L), "guid", 0, kCapacity - 1, kSponsorWhat, guid);
            uiOrder[int32_t(baseIndex) + j] = uint8_t(guid);
            lua_pop(L, 1);
        }
        // Names go by guid, not by place, so if two entries share a guid the later name replaces
        // the earlier one.
        for (int32_t j = 0; j < n; ++j) {
            lua_rawgeti(L, list, j + 1);
            paAppearanceRead::integer(L, lua_gettop(L), "guid", 0, kCapacity - 1, kSponsorWhat, guid);
            paAppearanceRead::text(L, lua_gettop(L), "name", kSponsorWhat, text, length);
            names[guid] = paString::fromChars(text, int32_t(length));
            lua_pop(L, 1);
        }
    } else {
        for (int32_t j = 0; j < n; ++j) {
            lua_rawgeti(L, list, j + 1);
            text = lua_tolstring(L, -1, &length);
            names[int32_t(baseIndex) + j] = paString::fromChars(text, int32_t(length));
            lua_pop(L, 1);
        }
    }
    // Removes the list that pushTable left on the stack.
    lua_pop(L, 1);
    return true;
}

paLuaClassInfo g_paCricketCharacterSponsorMapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCricketCharacterSponsorMap, g_paCricketCharacterSponsorMapRegistration);

namespace
{

using SponsorMap = paCricketCharacterSponsorMap;

// Indices cross 1-based, and `expand` builds its path in a local buffer.
const char* sponsorName(const SponsorMap& map, paLuaIndex i) { return map.getName(i.value); }
paLuaIndex sponsorUiIndex(const SponsorMap& map, paLuaIndex i) { return {map.getUiIndexFromDataIndex(i.value)}; }
paLuaIndex sponsorDataIndex(const SponsorMap& map, lua_State* L, paLuaIndex p)
{
    // uiOrder is indexed directly below, so the range is checked here; getName and expand handle a
    // bad index themselves. The message adds 1 to show the position as the script gave it.
    if (p.value < 0 || p.value >= map.uiOrder.getCount())
        luaL_error(L, "UI position %d is outside 1 to %d", int(p.value + 1), int(map.uiOrder.getCount()));
    return {map.uiOrder[p.value]};
}
paLuaPushed sponsorExpand(const SponsorMap& map, lua_State* L, paLuaIndex i, paLuaOptional<const char*> suffix)
{
    map.pushExpanded(L, i.value, suffix.present ? suffix.value : nullptr);
    return {1};
}

} // namespace

void luaRegisterCricketCharacterSponsorMap(paLuaTableScope& scope)
{
    luaBeginClass<SponsorMap>(scope, "paCricketCharacterSponsorMap")
        .property("count", &SponsorMap::getCount)
        .method("getName", &sponsorName)
        .method("getUiIndexFromDataIndex", &sponsorUiIndex)
        .method("getDataIndexFromUiIndex", &sponsorDataIndex)
        .method("getBasePath", &SponsorMap::getBasePath)
        .method("expand", &sponsorExpand);
}
