/*
 * Stores a person's ground position, facing and scale and writes them into the root joint's world
 * matrix. Each setter except setSkeleton stores its value and ends in place(), which looks the
 * skeleton up by serial every time and does nothing until it is loaded with at least one joint.
 * Values set before that are kept and take effect with the next setter that places, or a direct
 * place().
 */
#include "game/charrender/actors/CActorTransform.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/CCharacterSkeleton.h"

#include <cstring>

void CActorTransform::setSkeleton(const CCharacterSkeleton* placed)
{
    skeleton = placed ? placed->serial() : 0;
}

void CActorTransform::setTransform(const vec2& position, const vec2& direction)
{
    pos = position;
    dir = direction;
    place();
}

void CActorTransform::setScale(float value)
{
    scale = value;
    place();
}

void CActorTransform::impulse(const vec2& delta)
{
    pos = pos + delta;
    place();
}

void CActorTransform::place() const
{
    CCharacterSkeleton* placed = CCharacterSkeleton::findBySerial(skeleton);
    if (!placed || !placed->isLoaded() || placed->jointCount() == 0)
        return;
    const float x = dir.x;
    const float z = dir.y;
    // The model's forward (z) axis along dir; a unit dir turns it about y.
    const float rows[3][3] = {{z, 0.0f, -x}, {0.0f, x * x + z * z, 0.0f}, {x, 0.0f, z}};
    float m[16];
    // Starts from the current matrix so that elements 3, 7, 11 and 15 survive. For dir (1, 0) and
    // scale 2 the z row becomes (2, 0, 0): the model faces along world x at twice its size.
    memcpy(m, placed->worldMatrix(0), sizeof m);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c)
            m[r * 4 + c] = rows[r][c] * scale;
    }
    m[12] = pos.x;
    m[13] = 0.0f;
    m[14] = pos.y;
    placed->setWorldMatrix(0, m);
}

// ---------------------------------------------------------------- Lua class "CActorTransform"

paLuaClassInfo g_CActorTransformClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorTransform, g_CActorTransformRegistration);

void luaRegisterCActorTransform(paLuaTableScope& scope)
{
    using T = CActorTransform;
    luaRunClassRegistration(scope, g_CCharacterSkeletonRegistration);
    luaBeginValueClass<T>(scope, "CActorTransform").defaultConstructed()
        .readOnlyField("pos", &T::pos)
        .readOnlyField("dir", &T::dir)
        .method("setSkeleton", &T::setSkeleton)
        .method("getPosition", &T::getPosition)
        .method("setTransform", &T::setTransform)
        .method("setScale", &T::setScale)
        .method("impulse", &T::impulse);
}
