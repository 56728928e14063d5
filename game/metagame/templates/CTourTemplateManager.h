#pragma once
// The tour templates a profile owns; older profiles kept them as a plain field.
// Its least form: the state as one opaque block (paOpaqueProfileRecord).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/records/paFootprintCalls.h"
#include "game/metagame/records/paOpaqueProfileRecord.h"

#include <cstdint>

class CTourTemplateManager : public paOpaqueProfileRecord, public paFootprintCalls {
public:
    static constexpr int32_t kRecordSize = 8192;
    CTourTemplateManager() : paOpaqueProfileRecord(kRecordSize) {}
};

PA_LUA_CLASS(CTourTemplateManager, g_CTourTemplateManagerClassInfo);
extern int32_t g_CTourTemplateManagerRegistration;
// "CTourTemplateManager": size and clear, until its records are bound.
void luaRegisterCTourTemplateManager(paLuaTableScope& scope);
