#pragma once
// The objects of the blob managers "AnimUnitManager" and "MotionSetManager":
// a units or a motion-set blob, checked when it arrives, whose `data` is the
// blob as CAnimUnits or CMotionSet (nil until loaded).
#include "engine/animation/blob/paAnimationBlob.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"

class CAnimUnitsContainer final : public paAnimationBlob {
public:
    // The factory "AnimUnitManager" is given.
    static CIBlob* create(const paString& name);
    const CAnimUnits* getUnits() const { return reinterpret_cast<const CAnimUnits*>(getData()); }

private:
    explicit CAnimUnitsContainer(const paString& name);
    bool check(const void* bytes, uint32_t size, char* error, int32_t capacity) const override;
};

class CMotionSetContainer final : public paAnimationBlob {
public:
    // The factory "MotionSetManager" is given.
    static CIBlob* create(const paString& name);
    const CMotionSet* getMotionSet() const { return reinterpret_cast<const CMotionSet*>(getData()); }

private:
    explicit CMotionSetContainer(const paString& name);
    bool check(const void* bytes, uint32_t size, char* error, int32_t capacity) const override;
};

PA_LUA_CLASS(CAnimUnitsContainer, g_CAnimUnitsContainerClassInfo);
PA_LUA_CLASS(CMotionSetContainer, g_CMotionSetContainerClassInfo);
extern int32_t g_CAnimUnitsContainerRegistration;
// "CAnimUnitsContainer", "CMotionSetContainer".
void luaRegisterCAnimUnitsContainer(paLuaTableScope& scope);
