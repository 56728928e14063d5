#pragma once
// The scripts' request for a user's profile information. This platform asks
// nothing: the task has succeeded from the start, with no profile index and
// an empty name.
#include "engine/core/tasks/CTask.h"

#include <cstdint>

struct CSystemEventManager;

class CUserInfoRetriever final : public CTask {
public:
    // Every argument is ignored.
    CUserInfoRetriever(CSystemEventManager* events, int32_t controllerIndex, bool first, bool second,
                       const char* name);

    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return CPANetErrorInfo(); }
    bool cancel() override { return false; }

    int32_t getProfileIndex() const { return -1; }
};

PA_LUA_CLASS(CUserInfoRetriever, g_CUserInfoRetrieverClassInfo);
extern int32_t g_CUserInfoRetrieverRegistration;
// "CUserInfoRetriever"(event manager, controller index, flag, flag, name), a
// CTask: getProfileIndex, getUserName.
void luaRegisterCUserInfoRetriever(paLuaTableScope& scope);
