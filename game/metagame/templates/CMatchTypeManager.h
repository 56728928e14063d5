#pragma once
// The match types a profile owns; older profiles kept them as a plain field.
// Its least form: the state as one opaque block (paOpaqueProfileRecord).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paOpaqueProfileRecord.h"

#include <cstdint>

class CMatchTypeManager : public paOpaqueProfileRecord {
public:
    static constexpr int32_t kRecordSize = 8192;
    CMatchTypeManager() : paOpaqueProfileRecord(kRecordSize) {}
};

PA_LUA_CLASS(CMatchTypeManager, g_CMatchTypeManagerClassInfo);
extern int32_t g_CMatchTypeManagerRegistration;
// "CMatchTypeManager": size and clear, until its records are bound.
void luaRegisterCMatchTypeManager(paLuaTableScope& scope);
