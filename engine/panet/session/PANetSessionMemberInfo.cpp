/*
 * Fills a member record's fixed data buffer and ties the record to its Lua userdata, which the
 * destructor makes the binding forget.
 */
#include "engine/panet/session/PANetSessionMemberInfo.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

PANetSessionMemberInfo::~PANetSessionMemberInfo()
{
    luaForgetObjectPointer(&g_PANetSessionMemberInfoClassInfo, this);
}

void PANetSessionMemberInfo::setData(const void* data, int32_t length)
{
    // A record of 65 bytes is refused whole, not cut, and gets length 0, as null data does.
    const bool fits = data && length > 0 && length <= kDataBytes;
    m_dataLength = fits ? uint32_t(length) : 0;
    // Clearing the whole buffer first leaves no tail of a longer earlier record behind a shorter
    // one.
    std::memset(m_data, 0, sizeof m_data);
    if (fits)
        std::memcpy(m_data, data, size_t(length));
}

// ---------------------------------------------------------------- Lua class "PANetSessionMemberInfo"

paLuaClassInfo g_PANetSessionMemberInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterPANetSessionMemberInfo, g_PANetSessionMemberInfoRegistration);

// Records come from sessions, and scripts only hand them back (no members).
void luaRegisterPANetSessionMemberInfo(paLuaTableScope& scope)
{
    luaBeginClass<PANetSessionMemberInfo>(scope, "PANetSessionMemberInfo");
}
