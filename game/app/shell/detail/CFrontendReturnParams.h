#pragma once
// What a front-end menu must know when play returns to it, kept by the
// front-end scripts: a plain value, constructed with CFrontendReturnParams().
// Indices are 0-based here (-1 for none) and 1-based in Lua.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPartyMember;
struct paStringRecord;

struct CFrontendReturnParams {
    CPartyMember* partyMember = nullptr; // not owned, not kept alive
    // The save file's name: a permanent interned string (so that copies of
    // the value need no reference counting), or none.
    paStringRecord* saveFilename = nullptr;
    bool saveFilenamePresent = false;
    bool saveGiveOverwriteWarning = false;
    bool forcedMatchLoss = false;
    int32_t competitionIndex = -1;
    int32_t roundIndex = -1;
    int32_t matchIndex = -1;
    int32_t activeItemIndex = -1;
    uint8_t daysFromStartOfTour = 255;
};
PA_LUA_VALUE_CLASS(CFrontendReturnParams, g_CFrontendReturnParamsClassInfo);

void luaRegisterCFrontendReturnParams(paLuaTableScope& scope);
extern int32_t g_CFrontendReturnParamsRegistration;
