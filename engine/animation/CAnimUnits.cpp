/*
 * Keeps a fixed table of name hash and kind pairs, where a unit's index is its place in the order
 * of adding, and binds lookup by name to Lua. The names themselves are not stored, only their
 * hashes.
 */
#include "engine/animation/CAnimUnits.h"

#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

int32_t CAnimUnits::find(uint32_t nameHash, int32_t kind) const
{
    // The first match wins, so a pair that was added twice answers its lower index.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_units[i].nameHash == nameHash && m_units[i].kind == kind)
            return i;
    return -1;
}

int32_t CAnimUnits::find(const char* name, int32_t kind) const { return find(fnv1aHashLower(name), kind); }

int32_t CAnimUnits::add(const char* name, int32_t kind)
{
    // A refused add changes nothing, and indices already handed out stay valid because units are
    // never removed.
    if (m_count >= kCapacity)
        return -1;
    m_units[m_count] = {fnv1aHashLower(name), kind};
    return m_count++;
}

// ---------------------------------------------------------------- Lua classes "CAnimUnits", "CAnimUnitRef"

paLuaClassInfo g_CAnimUnitsClassInfo;
paLuaClassInfo g_CAnimUnitRefClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimUnits, g_CAnimUnitsRegistration);

namespace {

// A reference made by a script refers to no unit until it is given one.
void constructRef(lua_State*, const paLuaClassInfo*, void* storage, int) { ::new (storage) CAnimUnitRef(); }

// A wrapper with one signature, since &CAnimUnits::find alone is ambiguous between its two
// overloads.
int32_t findUnit(const CAnimUnits& units, const char* name, int32_t kind) { return units.find(name, kind); }

} // namespace

void luaRegisterCAnimUnits(paLuaTableScope& scope)
{
    luaBeginClass<CAnimUnits>(scope, "CAnimUnits").ownedConstructor<>().method("find", &findUnit);
    luaBeginValueClass<CAnimUnitRef>(scope, "CAnimUnitRef", 0, constructRef)
        .field("animUnitIndex", &CAnimUnitRef::animUnitIndex);
}
