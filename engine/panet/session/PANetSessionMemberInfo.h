#pragma once
// One member of a session, or one join request: the member's application
// data (in this game a CSessionMember record) and its platform id. A
// transport's own form derives from it and overrides the operations (ORDER:
// the destructor, getData, getDataLength, getUserId).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>

class PANetSessionMemberInfo {
public:
    static constexpr int32_t kDataBytes = 64;

    PANetSessionMemberInfo() = default;
    PANetSessionMemberInfo(const PANetSessionMemberInfo&) = delete;
    PANetSessionMemberInfo& operator=(const PANetSessionMemberInfo&) = delete;
    // Ends the script's userdata of the record. A record handed back to a
    // pool without its destructor forgets it itself (luaForgetObjectPointer).
    virtual ~PANetSessionMemberInfo();
    // The 64 data bytes (zero-padded).
    virtual const uint8_t* getData() const { return m_data; }
    virtual int32_t getDataLength() const { return int32_t(m_dataLength); }
    // The id made from the platform id.
    virtual UserId getUserId() const { return UserId::fromPlatformId(m_platformId); }

    // Copies at most kDataBytes (a longer record keeps none: length 0) and
    // zero-fills the rest.
    void setData(const void* data, int32_t length);
    void setPlatformId(uint64_t platformId) { m_platformId = platformId; }
    uint64_t platformId() const { return m_platformId; }

private:
    uint32_t m_dataLength = 0;
    uint8_t m_data[kDataBytes] = {};
    uint64_t m_platformId = 0;
};

// A join request awaiting the host's decision: the requester's info and the
// link of the session's pending list, oldest first.
class PANetSessionPendingMember : public PANetSessionMemberInfo {
public:
    PANetSessionPendingMember* nextPending = nullptr; // lifetime: the session's own list of its own records
};

PA_LUA_CLASS(PANetSessionMemberInfo, g_PANetSessionMemberInfoClassInfo);
extern int32_t g_PANetSessionMemberInfoRegistration;
// "PANetSessionMemberInfo", without members: scripts pass the records they
// get from a session back to it.
void luaRegisterPANetSessionMemberInfo(paLuaTableScope& scope);
