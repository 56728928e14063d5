#pragma once
// The club lists a profile owns.
// Its least form: the state as one opaque block (paOpaqueProfileRecord).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paOpaqueProfileRecord.h"

#include <cstdint>

class CClubListManager : public paOpaqueProfileRecord {
public:
    static constexpr int32_t kRecordSize = 4096;
    CClubListManager() : paOpaqueProfileRecord(kRecordSize) {}
};

PA_LUA_CLASS(CClubListManager, g_CClubListManagerClassInfo);
extern int32_t g_CClubListManagerRegistration;
// "CClubListManager": size and clear, until its records are bound.
void luaRegisterCClubListManager(paLuaTableScope& scope);
