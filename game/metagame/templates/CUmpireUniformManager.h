#pragma once
// The umpire uniforms a profile owns.
// Its least form: the state as one opaque block (paOpaqueProfileRecord).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paOpaqueProfileRecord.h"

#include <cstdint>

class CUmpireUniformManager : public paOpaqueProfileRecord {
public:
    static constexpr int32_t kRecordSize = 2048;
    CUmpireUniformManager() : paOpaqueProfileRecord(kRecordSize) {}
};

PA_LUA_CLASS(CUmpireUniformManager, g_CUmpireUniformManagerClassInfo);
extern int32_t g_CUmpireUniformManagerRegistration;
// "CUmpireUniformManager": size and clear, until its records are bound.
void luaRegisterCUmpireUniformManager(paLuaTableScope& scope);
