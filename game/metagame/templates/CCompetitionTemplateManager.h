#pragma once
// The competition templates a profile owns; older profiles kept them as a plain field.
// Its least form: the state as one opaque block (paOpaqueProfileRecord).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paOpaqueProfileRecord.h"

#include <cstdint>

class CCompetitionTemplateManager : public paOpaqueProfileRecord {
public:
    static constexpr int32_t kRecordSize = 8192;
    CCompetitionTemplateManager() : paOpaqueProfileRecord(kRecordSize) {}
};

PA_LUA_CLASS(CCompetitionTemplateManager, g_CCompetitionTemplateManagerClassInfo);
extern int32_t g_CCompetitionTemplateManagerRegistration;
// "CCompetitionTemplateManager": size and clear, until its records are bound.
void luaRegisterCCompetitionTemplateManager(paLuaTableScope& scope);
