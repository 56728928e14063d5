#pragma once
// A body whose joints have world matrices: what marks placed on a joint
// (the hot-spot view's body spots) ask for to follow it. Scripts hand one
// over as any bound class that derives from it (a player's collision body).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class IJointMatrixSource {
public:
    virtual ~IJointMatrixSource() = default;
    // The joint's current world matrix into out; false, out untouched, when
    // the joint has none.
    virtual bool getJointMatrix(int32_t joint, float out[16]) const = 0;
};

PA_LUA_CLASS(IJointMatrixSource, g_IJointMatrixSourceClassInfo);
extern int32_t g_IJointMatrixSourceRegistration;
void luaRegisterIJointMatrixSource(paLuaTableScope& scope);
