#pragma once
// CCharacterSkeleton:load(asset manager, game scene, rig name): asks for the
// blob "rigs/<name>.rig"; the joints go into the game scene's database on
// the first isLoaded after it has arrived. A scene without a database, or a
// skeleton that has joints, a rig or was disposed, is a Lua error.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

extern int32_t g_SkeletonSceneLoadRegistration;
void luaRegisterSkeletonSceneLoad(paLuaTableScope& scope);
