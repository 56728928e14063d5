#pragma once
// A saved search of the sharing service. Its fields belong to the sharing
// service; until they are built the record is kept and saved as one opaque
// block, so searches saved now stay readable once the fields are named.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CSharingSearchCriteria {
public:
    static constexpr int32_t kSize = 108;

    CSharingSearchCriteria();

    static void addKeyedLayout(paKeyedBlob* schema);
    void writeKeyed(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const;
    // False when the stored bytes lie outside the blob or the buffer.
    bool readKeyed(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base);

    uint8_t bytes[kSize];
};
static_assert(sizeof(CSharingSearchCriteria) == CSharingSearchCriteria::kSize);

PA_LUA_CLASS(CSharingSearchCriteria, g_CSharingSearchCriteriaClassInfo);
extern int32_t g_CSharingSearchCriteriaRegistration;
// "CSharingSearchCriteria": constructible, no members yet.
void luaRegisterCSharingSearchCriteria(paLuaTableScope& scope);
