/*
 * Stores and looks up the ground point of each field position in a fixed inline hash map, and
 * exposes this to Lua. The C++ methods take the position as given, while the Lua wrappers check
 * its range first through PositionArg.
 */
#include "game/fielding/input/CFieldingPositionsEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/characters/records/CLookAtTarget.h"

paLuaClassInfo g_CFieldingPositionsEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldingPositionsEntity, g_CFieldingPositionsEntityRegistration);

// The point is written whether the key was new or already there, so the last call wins. The
// position must not be 66, the key that marks an empty slot.
void CFieldingPositionsEntity::addPosition(int32_t position, vec2 point)
{
    bool found = false;
    const int32_t index = positions.insert(position, &found);
    positions.slotAt(index).point = point;
}

// The result points into the map itself, and is null for a position never added.
const vec2* CFieldingPositionsEntity::getPosition(int32_t position) const
{
    const Slot* slot = positions.find(position);
    return slot ? &slot->point : nullptr;
}

namespace {

using Positions = CFieldingPositionsEntity;
using PositionArg = paLuaRange<0, CFieldingPositionsEntity::kPositionCount - 1, "a field position 0..65 expected">;

void addPosition(Positions& p, PositionArg position, vec2 point)
{
    p.addPosition(int32_t(position.value), point);
}

// Copies the point out, so a script never holds a pointer into the map.
paLuaOptional<vec2> getPosition(const Positions& p, PositionArg position)
{
    paLuaOptional<vec2> out;
    const vec2* point = p.getPosition(int32_t(position.value));
    out.present = point != nullptr;
    if (point)
        out.value = *point;
    return out;
}

} // namespace

void luaRegisterCFieldingPositionsEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginClass<Positions>(scope, "CFieldingPositionsEntity")
        .ownedConstructor<>()
        .method("reset", &Positions::reset)
        .method("addPosition", &addPosition)
        .method("getPosition", &getPosition)
        .assignment("copy")
        .fetchSize();
    luaRunClassRegistration(scope, g_CLookAtTargetRegistration);
}
