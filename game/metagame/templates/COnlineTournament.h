#pragma once
// The member's online tournament: its 4,144-byte record, saved in the profile.
// Its least form: the state as one opaque block (paOpaqueProfileRecord).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paOpaqueProfileRecord.h"

#include <cstdint>

class COnlineTournament : public paOpaqueProfileRecord {
public:
    static constexpr int32_t kRecordSize = 4144;
    COnlineTournament() : paOpaqueProfileRecord(kRecordSize) {}
};

PA_LUA_CLASS(COnlineTournament, g_COnlineTournamentClassInfo);
extern int32_t g_COnlineTournamentRegistration;
// "COnlineTournament": size and clear, until its records are bound.
void luaRegisterCOnlineTournament(paLuaTableScope& scope);
