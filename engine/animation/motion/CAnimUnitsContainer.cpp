/*
 * Ties the two motion blob formats to the blob managers and to Lua. A manager makes an empty
 * container through create; when bytes arrive, check decides whether they are a valid blob, and
 * the getters then reinterpret the container's data without checking again. Both containers work
 * the same way and differ only in the format they accept.
 */
#include "engine/animation/motion/CAnimUnitsContainer.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

CAnimUnitsContainer::CAnimUnitsContainer(const paString& name)
    : paAnimationBlob(name, "animation units", &g_CAnimUnitsContainerClassInfo)
{
}

CIBlob* CAnimUnitsContainer::create(const paString& name)
{
    // The object is built in memory from paAlloc, so it is given up through destroy(), as the
    // registration below does, and not with a plain delete.
    return new (paAlloc(sizeof(CAnimUnitsContainer))) CAnimUnitsContainer(name);
}

bool CAnimUnitsContainer::check(const void* bytes, uint32_t size, char* error, int32_t capacity) const
{
    // Runs the whole-blob check, names included. The view is dropped, as getUnits makes it anew
    // from the stored bytes.
    return CAnimUnits::fromBlob(bytes, size, error, capacity) != nullptr;
}

CMotionSetContainer::CMotionSetContainer(const paString& name)
    : paAnimationBlob(name, "motion set", &g_CMotionSetContainerClassInfo)
{
}

CIBlob* CMotionSetContainer::create(const paString& name)
{
    return new (paAlloc(sizeof(CMotionSetContainer))) CMotionSetContainer(name);
}

// Only the yes or no is kept here too; the reason for a refusal goes into error.
bool CMotionSetContainer::check(const void* bytes, uint32_t size, char* error, int32_t capacity) const
{
    return CMotionSet::fromBlob(bytes, size, error, capacity) != nullptr;
}

// ---------------------------------------------------------------- Lua classes "CAnimUnitsContainer", "CMotionSetContainer"

paLuaClassInfo g_CAnimUnitsContainerClassInfo;
paLuaClassInfo g_CMotionSetContainerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimUnitsContainer, g_CAnimUnitsContainerRegistration);

namespace {

// The blob is the container's bytes: its view keeps the container's userdata alive.
paLuaOptional<paLuaView<CAnimUnits>> unitsContainerData(const CAnimUnitsContainer& c)
{
    // The second value tells whether there is a view at all, so an unloaded container does not
    // yield a view of null.
    return {{const_cast<CAnimUnits*>(c.getUnits())}, c.getUnits() != nullptr};
}

paLuaOptional<paLuaView<CMotionSet>> motionSetContainerData(const CMotionSetContainer& c)
{
    return {{const_cast<CMotionSet*>(c.getMotionSet())}, c.getMotionSet() != nullptr};
}

} // namespace

void luaRegisterCAnimUnitsContainer(paLuaTableScope& scope)
{
    // The registrations this one relies on are run first, among them those of the CAnimUnits and
    // CMotionSet types that the data properties return.
    luaRunClassRegistration(scope, g_CBlobManagerRegistration);
    luaRunClassRegistration(scope, g_CAnimUnitsRegistration);
    luaRunClassRegistration(scope, g_CMotionSetRegistration);
    // Registering a class here takes a live object, so one nameless container of each kind is made
    // for it. They are never loaded.
    CIBlob* units = CAnimUnitsContainer::create(paString());
    CIBlob* motions = CMotionSetContainer::create(paString());
    luaBeginClass<CAnimUnitsContainer, CIBlob>(scope, "CAnimUnitsContainer")
        .registerVtable(*static_cast<CAnimUnitsContainer*>(units))
        .property("data", &unitsContainerData);
    luaBeginClass<CMotionSetContainer, CIBlob>(scope, "CMotionSetContainer")
        .registerVtable(*static_cast<CMotionSetContainer*>(motions))
        .property("data", &motionSetContainerData);
    // Destroyed only now, after both registrations have used them.
    units->destroy();
    motions->destroy();
}
