#pragma once
// The id by which scripts and the session's users name one call of the
// session connector (a hosted or joined session); -1 names none. Ids are
// never reused within a run, so an id that outlives its call finds nothing.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct SessionHandleId {
    static constexpr int32_t kInvalid = -1;

    int32_t id = kInvalid;

    bool isValid() const { return id != kInvalid; }
};

PA_LUA_VALUE_CLASS(SessionHandleId, g_SessionHandleIdClassInfo);
extern int32_t g_SessionHandleIdRegistration;
// "SessionHandleId": isValid.
void luaRegisterSessionHandleId(paLuaTableScope& scope);
