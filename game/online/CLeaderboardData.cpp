/*
 * Stores one user's leaderboard values in a byte block whose layout comes from a definition that
 * is watched, not owned. init must come first, as without a definition the name lookups fail.
 * Access by name ends in setProperty and getProperty, which convert to and from 64 bits, while
 * writeValue and readValue move raw bytes. Each path checks the property's extent against the
 * block before touching it.
 */
#include "game/online/CLeaderboardData.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

void CLeaderboardData::init(const paLeaderboardDefinition* definition)
{
    deinit();
    // A null definition leaves the object empty, since the old block is already gone.
    if (!definition)
        return;
    m_definition.reset(definition);
    m_bytes.assign(size_t(definition->dataSize()), 0);
}

void CLeaderboardData::deinit()
{
    m_definition.reset(nullptr);
    m_bytes.clear();
    // clear alone would keep the capacity; this asks the vector to give the memory back.
    m_bytes.shrink_to_fit();
}

void CLeaderboardData::copyFrom(const CLeaderboardData& other)
{
    // Only the pointer to the definition is shared, while the bytes are duplicated. If the other's
    // definition has ended, the bytes still come across but cannot be reached by name.
    m_definition.reset(other.definition());
    m_bytes = other.m_bytes;
}

namespace {
// The property of this definition with the other property's name.
const paLeaderboardProperty* ownProperty(const paLeaderboardDefinition* d, const paLeaderboardProperty* p)
{
    return d && p ? d->findProperty(p->name) : nullptr;
}
} // namespace

bool CLeaderboardData::writeValue(const paLeaderboardProperty* property, const void* bytes, int32_t length)
{
    const paLeaderboardProperty* own = ownProperty(definition(), property);
    // The lookup goes by name but the result must be the very same object, so a property of
    // another board is refused even when the names match.
    if (!own || own != property || length <= 0 || !bytes)
        return false;
    // Eight bytes for a 4-byte property are cut to 4. Two bytes overwrite only the first two and
    // leave the rest of the old value.
    const int32_t n = length < own->width() ? length : own->width();
    if (size_t(own->offset) + size_t(n) > m_bytes.size())
        return false;
    memcpy(m_bytes.data() + own->offset, bytes, size_t(n));
    return true;
}

bool CLeaderboardData::readValue(const paLeaderboardProperty* property, void* out, int32_t length) const
{
    const paLeaderboardProperty* own = ownProperty(definition(), property);
    if (!own || own != property || length <= 0 || !out)
        return false;
    // Copies at most the property's width, so with a larger buffer the bytes of out past that
    // width keep their former content.
    const int32_t n = length < own->width() ? length : own->width();
    if (size_t(own->offset) + size_t(n) > m_bytes.size())
        return false;
    memcpy(out, m_bytes.data() + own->offset, size_t(n));
    return true;
}

void CLeaderboardData::copyValuesFrom(const uint8_t* rowData)
{
    const paLeaderboardDefinition* d = definition();
    if (!d || !rowData)
        return;
    for (int32_t i = 0; i < d->propertyCount(); ++i) {
        const paLeaderboardProperty* p = d->propertyAt(i);
        // Copies value by value, so gaps between properties keep their content. The check covers
        // this block only; rowData must be large enough by the caller's promise.
        if (size_t(p->offset) + size_t(p->width()) <= m_bytes.size())
            memcpy(m_bytes.data() + p->offset, rowData + p->offset, size_t(p->width()));
    }
}

void CLeaderboardData::setProperty(const paLeaderboardProperty& p, int64_t value)
{
    const int32_t width = p.width();
    // A property that does not fit is ignored without notice. Nothing here checks that it belongs
    // to this definition; that is up to the caller.
    if (size_t(p.offset) + size_t(width) > m_bytes.size())
        return;
    leaderboardStoreValue(m_bytes.data() + p.offset, p.type, value);
}

int64_t CLeaderboardData::getProperty(const paLeaderboardProperty& p) const
{
    const int32_t width = p.width();
    // This 0 looks the same as a stored zero; callers who must tell them apart use get.
    if (size_t(p.offset) + size_t(width) > m_bytes.size())
        return 0;
    const uint8_t* at = m_bytes.data() + p.offset;
    // The width alone picks the conversion: a byte 0xFF reads as 255, but 0xFFFF in two bytes
    // reads as -1. memcpy is used because an offset need not be aligned for the type.
    switch (width) {
    case 1:
        return int64_t(at[0]);
    case 2: {
        int16_t v;
        memcpy(&v, at, 2);
        return v;
    }
    case 4: {
        int32_t v;
        memcpy(&v, at, 4);
        return v;
    }
    // Every width other than 1, 2 and 4 lands here and is read as eight bytes, so this relies on
    // the remaining types being 8 wide.
    default: {
        int64_t v;
        memcpy(&v, at, 8);
        return v;
    }
    }
}

void CLeaderboardData::set(const paString& name, int64_t value)
{
    const paLeaderboardDefinition* d = definition();
    if (const paLeaderboardProperty* p = d ? d->findProperty(name) : nullptr)
        setProperty(*p, value);
}

bool CLeaderboardData::get(const paString& name, int64_t* value) const
{
    const paLeaderboardDefinition* d = definition();
    const paLeaderboardProperty* p = d ? d->findProperty(name) : nullptr;
    // On failure *value is left untouched.
    if (!p)
        return false;
    *value = getProperty(*p);
    return true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLeaderboardDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboardData, g_CLeaderboardDataRegistration);

namespace {

void dataInit(CLeaderboardData& data, paLeaderboardDefinition* definition) { data.init(definition); }
void dataCopyFrom(CLeaderboardData& data, const CLeaderboardData& other) { data.copyFrom(other); }
void dataSet(CLeaderboardData& data, const paString& name, int64_t value) { data.set(name, value); }
paLuaOptional<int64_t> dataGet(const CLeaderboardData& data, const paString& name)
{
    int64_t value = 0;
    // Scripts get nil for an unknown name, which keeps it apart from a value of 0.
    if (!data.get(name, &value))
        return {};
    return {value, true};
}
int32_t dataByteSize(const CLeaderboardData& data) { return data.size(); }
paLeaderboardDefinition* dataLeaderboard(const CLeaderboardData& data)
{
    // The data holds its definition as const while the Lua binding hands out a plain pointer. Null
    // when the data is empty or the definition has ended.
    return const_cast<paLeaderboardDefinition*>(data.definition());
}

} // namespace

void luaRegisterCLeaderboardData(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_paLeaderboardDefinitionRegistration);
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaBeginClass<CLeaderboardData>(scope, "CLeaderboardData")
        .ownedConstructor<>()
        .method("init", &dataInit)
        .method("deinit", &CLeaderboardData::deinit)
        .method("copyFrom", &dataCopyFrom)
        .method("set", &dataSet)
        .method("get", &dataGet)
        .property("bytesize", &dataByteSize)
        .property("leaderboard", &dataLeaderboard);
}
