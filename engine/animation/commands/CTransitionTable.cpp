/*
 * Stores how to pass from one named animation to another and works out the blend time and type for
 * such a change. Two names become one 64-bit key of their permanent ids, with the from name in the
 * high half; adding and finding must build it the same way. resolveTransition tries the exact
 * pair, then pairs with "default", so a table needs specific entries only where the general ones
 * do not fit.
 */
#include "engine/animation/commands/CTransitionTable.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// Hashes the texts of the names, not their ids. The sum is the same for A to B and B to A, so only
// the keys tell those two pairs apart.
uint32_t CTransitionTable::PairKey::hash(const void* key)
{
    uint64_t names;
    std::memcpy(&names, key, sizeof names);
    return paPermanentNames::stringOf(uint32_t(names >> 32)).hash() +
           paPermanentNames::stringOf(uint32_t(names)).hash();
}

bool CTransitionTable::addTransition(const char* from, const char* to, int32_t frameCount, CTransitionType type)
{
    if (!from || !to || !from[0] || !to[0])
        return false;
    const uint64_t names = (uint64_t(paPermanentNames::idOf(from)) << 32) | paPermanentNames::idOf(to);
    bool found;
    // The value of found is not used: the slot is written either way, so the last call for a pair
    // wins.
    m_entries.slotAt(m_entries.insertIntKey(names, &found)).transition = {frameCount, type};
    return true;
}

// On failure out is left untouched, which resolveTransition needs to keep its fallback.
bool CTransitionTable::getTransition(const char* from, const char* to, CTransition* out) const
{
    if (!from || !to || !from[0] || !to[0])
        return false;
    // Names never added have no id: no entry holds them.
    const uint32_t fromId = paPermanentNames::findId(from, int32_t(std::strlen(from)));
    const uint32_t toId = paPermanentNames::findId(to, int32_t(std::strlen(to)));
    if (!fromId || !toId)
        return false;
    const Slot* slot = m_entries.find((uint64_t(fromId) << 32) | toId);
    if (!slot)
        return false;
    *out = slot->transition;
    return true;
}

paTransitionBlend resolveTransition(const CTransitionTable* table, const char* from, const char* to,
                                    int32_t timeParameter, float frameTime)
{
    const char* fromName = from ? from : "default";
    CTransition transition{-6, kTransition_Blend};
    if (table) {
        // From the most specific pair to the most general. A null to fails the first two lookups,
        // so only pairs ending in "default" can match it.
        const char* pairs[4][2] = {{fromName, to}, {"default", to}, {fromName, "default"}, {"default", "default"}};
        for (const auto& pair : pairs)
            if (table->getTransition(pair[0], pair[1], &transition))
                break;
    }
    // 127 keeps the frame count found above; another value replaces the count but not the type.
    // With no match and 127, a frame time of 0.05 gives -6 * 0.05 = -0.3 seconds.
    if (timeParameter != 127)
        transition.frameCount = timeParameter;
    return {float(transition.frameCount) * frameTime, transition.transitionType};
}

// ---------------------------------------------------------------- Lua classes "CTransitionType", "CTransition", "CTransitionTable"

paLuaClassInfo g_CTransitionTypeClassInfo;
paLuaClassInfo g_CTransitionClassInfo;
paLuaClassInfo g_CTransitionTableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTransitionTable, g_CTransitionTableRegistration);

namespace {

// An empty name is the script's error: such a pair could never be found.
// The names are interned here first, so that one whose id another text
// holds is the script's error too.
void tableAdd(CTransitionTable& table, lua_State* L, const char* from, const char* to, int32_t frames,
              CTransitionType type)
{
    if (from && from[0] && to && to[0]) {
        paPermanentNames::luaIdOf(L, from);
        paPermanentNames::luaIdOf(L, to);
    }
    if (!table.addTransition(from, to, frames, type))
        luaL_error(L, "addTransition: the from and to names must not be empty");
}

paLuaOptional<CTransition> tableGet(const CTransitionTable& table, const char* from, const char* to)
{
    paLuaOptional<CTransition> transition;
    // Looks up the exact pair only, without the "default" fallbacks of resolveTransition.
    transition.present = table.getTransition(from, to, &transition.value);
    return transition;
}

int32_t transitionFrames(const CTransition& t) { return t.frameCount; }
CTransitionType transitionType(const CTransition& t) { return t.transitionType; }

} // namespace

void luaRegisterCTransitionTable(paLuaTableScope& scope)
{
    paLuaEnumBuilder types;
    luaBeginEnum(scope.state(), types, &g_CTransitionTypeClassInfo, "CTransitionType");
    types.addValue(kTransition_None, "None")
        .addValue(kTransition_Blend, "Blend")
        .addValue(kTransition_Synch, "Synch")
        .addValue(kTransition_Invalid, "Invalid")
        .setCount(kTransitionTypeCount);
    types.close();
    luaBeginValueClass<CTransition>(scope, "CTransition", 0, nullptr, false)
        .property("frameCount", &transitionFrames)
        .property("transitionType", &transitionType);
    luaBeginClass<CTransitionTable>(scope, "CTransitionTable")
        .ownedConstructor<>()
        .method("addTransition", &tableAdd)
        .method("getTransition", &tableGet)
        .method("clear", &CTransitionTable::clear);
}
