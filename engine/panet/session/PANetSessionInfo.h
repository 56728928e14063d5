#pragma once
// The description of a session as a finder reports it and a joiner uses it:
// the host's published data, the session id and the host's id. Each
// transport has its own form (ORDER: the destructor, getSessionId, getData,
// getDataSize, getHostId).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

#include <cstddef>
#include <cstdint>

class PANetSessionInfo {
public:
    PANetSessionInfo() = default;
    PANetSessionInfo(const PANetSessionInfo&) = delete;
    PANetSessionInfo& operator=(const PANetSessionInfo&) = delete;
    // Ends the script's userdata of the record.
    virtual ~PANetSessionInfo();
    virtual uint64_t getSessionId() const = 0;
    virtual const uint8_t* getData() const = 0;
    virtual int32_t getDataSize() const = 0;
    virtual UserId getHostId() const = 0;
    // A new record of the same session, owned by the caller (a join that
    // must not take the script's own record); null for a form that cannot be
    // copied or when memory ran out.
    virtual PANetSessionInfo* copy() const { return nullptr; }

    static void* operator new(size_t size);
    static void operator delete(void* block);
};

PA_LUA_CLASS(PANetSessionInfo, g_PANetSessionInfoClassInfo);
extern int32_t g_PANetSessionInfoRegistration;
// "PANetSessionInfo": getSessionId, dispose, property hostId.
void luaRegisterPANetSessionInfo(paLuaTableScope& scope);
