#include "engine/luabind/strings/CStringTableU16.h"

#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

paLuaClassInfo g_CStringTableU16ClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStringTableU16, g_CStringTableU16Registration);

namespace {
template <class T>
T readAt(const uint8_t* bytes, int64_t offset)
{
    T value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}
}

const CStringTableU16* CStringTableU16::fromBlock(const void* block, int32_t size)
{
    if (!block || size < 4)
        return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    const int32_t count = readAt<int32_t>(bytes, 0);
    const int64_t stringsStart = 4 + int64_t(count) * 6;
    if (count < 0 || stringsStart > size)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t offset = readAt<uint16_t>(bytes, 4 + int64_t(count) * 4 + int64_t(i) * 2);
        if (offset < stringsStart || offset >= size || !memchr(bytes + offset, 0, size_t(size - offset)))
            return nullptr;
    }
    return reinterpret_cast<const CStringTableU16*>(block);
}

int32_t CStringTableU16::getCount() const { return readAt<int32_t>(bytes(), 0); }

uint32_t CStringTableU16::hashAt(int32_t index) const { return readAt<uint32_t>(bytes(), 4 + int64_t(index) * 4); }

const char* CStringTableU16::stringAt(int32_t index) const
{
    const uint16_t offset = readAt<uint16_t>(bytes(), 4 + int64_t(getCount()) * 4 + int64_t(index) * 2);
    return reinterpret_cast<const char*>(bytes() + offset);
}

const char* CStringTableU16::get(int32_t index) const
{
    return (index >= 0 && index < getCount()) ? stringAt(index) : nullptr;
}

int32_t CStringTableU16::find(const char* name) const
{
    const uint32_t hash = fnv1aHash(name);
    const int32_t count = getCount();
    for (int32_t i = 0; i < count; ++i)
        if (hashAt(i) == hash && strcmp(stringAt(i), name) == 0)
            return i;
    return -1;
}

void luaRegisterCStringTableU16(paLuaTableScope& scope)
{
    luaBeginClass<CStringTableU16>(scope, "CStringTableU16")
        .method("get", &CStringTableU16::get)
        .method("find", &CStringTableU16::find)
        .method("getCount", &CStringTableU16::getCount);
}
