/*
 * Builds the packed layout of one leaderboard and lets scripts read it. addProperty appends
 * records whose offsets run on from one another, the find and index functions hand out pointers
 * into that vector, and leaderboardStoreValue writes a number at the width its type code gives.
 * Because scripts can hold those same pointers, whatever moves or frees the records must first
 * make the Lua side forget them. The definition is therefore filled first and read afterwards.
 */
#include "game/online/leaderboards/paLeaderboardDefinition.h"

#include <cstring>

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

int32_t paLeaderboardProperty::widthOf(int32_t type)
{
    // Indexed by type code, so the order must follow the Type enum: kInt16 (1) gives 2, while
    // kInt64 and kScore both give 8.
    static constexpr int32_t kWidths[kTypeCount] = {1, 2, 4, 8, 8};
    if (type < 0 || type >= kTypeCount)
        paFatal("leaderboard property type %d is not one of 0-4", type);
    return kWidths[type];
}

paLeaderboardDefinition::paLeaderboardDefinition(const char* name, int32_t platformId, int32_t propertyCapacity)
    : m_name(paString::fromCString(name)), m_platformId(platformId)
{
    // A negative capacity cast to size_t would ask for a huge block, so only positive ones
    // reserve. Adding up to this many properties never moves the records.
    if (propertyCapacity > 0)
        m_properties.reserve(size_t(propertyCapacity));
}

paLeaderboardDefinition::~paLeaderboardDefinition()
{
    // The vector is freed only after this body ends, so the address range passed here is still the
    // one scripts' pointers fall in.
    if (!m_properties.empty())
        luaForgetObjectPointersIn(m_properties.data(), m_properties.size() * sizeof(paLeaderboardProperty));
    luaForgetObjectPointer(&g_paLeaderboardDefinitionClassInfo, this);
}

void paLeaderboardDefinition::addProperty(const char* name, int32_t type, int32_t detailIndex,
                                          uint32_t platformPropertyId)
{
    // Looked up before anything changes, so a bad type code stops the program with the layout
    // untouched.
    const int32_t width = paLeaderboardProperty::widthOf(type);
    // Growing moves the records: views scripts hold of them end first.
    if (m_properties.size() == m_properties.capacity() && !m_properties.empty())
        luaForgetObjectPointersIn(m_properties.data(), m_properties.size() * sizeof(paLeaderboardProperty));
    paLeaderboardProperty p;
    p.name = paString::fromCString(name);
    p.detailIndex = detailIndex;
    p.platformId = platformPropertyId;
    p.type = type;
    // Adding kScore, kInt32 and kInt8 in turn gives offsets 0, 8 and 12 and a byte size of 13.
    p.offset = m_byteSize;
    m_properties.push_back(p);
    m_byteSize += width;
}

const paLeaderboardProperty* paLeaderboardDefinition::propertyAt(int32_t index) const
{
    return index >= 0 && index < propertyCount() ? &m_properties[size_t(index)] : nullptr;
}

const paLeaderboardProperty* paLeaderboardDefinition::findProperty(const paString& name) const
{
    // A linear search in the order of adding; of two equal names the first is found.
    for (const paLeaderboardProperty& p : m_properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

const paLeaderboardProperty* paLeaderboardDefinition::findProperty(const char* name) const
{
    return name ? findProperty(paString::fromCString(name)) : nullptr;
}

bool paLeaderboardDefinition::owns(const paLeaderboardProperty* property) const
{
    // Compares addresses, not contents: a copy, or a property of the same name from another
    // definition, is not owned.
    return property && findProperty(property->name) == property;
}

int32_t paLeaderboardDefinition::dataSize() const
{
    int32_t largest = 0;
    for (const paLeaderboardProperty& p : m_properties)
        largest = p.offset > largest ? p.offset : largest;
    // Eight is the widest type, so a store at any property's offset fits. Offsets 0, 8 and 12 give
    // 20 bytes although byteSize is 13; a definition without properties gives 8.
    return largest + 8;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_paLeaderboardPropertyClassInfo;
paLuaClassInfo g_paLeaderboardDefinitionClassInfo;
PA_LUA_REGISTRATION(luaRegisterPaLeaderboardDefinition, g_paLeaderboardDefinitionRegistration);

namespace {

paString propertyName(const paLeaderboardProperty& p) { return p.name; }
paString definitionName(const paLeaderboardDefinition& d) { return d.name(); }
int32_t definitionPropertyCount(const paLeaderboardDefinition& d) { return d.propertyCount(); }

paLeaderboardProperty* propertyByIndex(paLeaderboardDefinition& d, lua_State* L, paLuaInteger index)
{
    // Scripts count from 1. The range is checked before the index is narrowed to 32 bits, and
    // luaL_error does not return.
    if (index.value < 1 || index.value > d.propertyCount())
        luaL_error(L, "paLeaderboardDefinition.getPropertyByIndex: index %d is outside 1 to %d", int(index.value),
                   int(d.propertyCount()));
    return const_cast<paLeaderboardProperty*>(d.propertyAt(int32_t(index.value) - 1));
}

paLeaderboardProperty* propertyByName(paLeaderboardDefinition& d, const char* name)
{
    return const_cast<paLeaderboardProperty*>(d.findProperty(name));
}

} // namespace

void luaRegisterPaLeaderboardDefinition(paLuaTableScope& scope)
{
    luaBeginClass<paLeaderboardProperty>(scope, "paLeaderboardProperty").property("name", &propertyName);
    luaBeginClass<paLeaderboardDefinition>(scope, "paLeaderboardDefinition")
        .property("name", &definitionName)
        .property("propertyCount", &definitionPropertyCount)
        .method("getPropertyByIndex", &propertyByIndex)
        .method("getPropertyByName", &propertyByName);
}

// The caller must provide widthOf(type) writable bytes. Conversion goes through unsigned types, so
// high bits are dropped: 300 stored as kInt8 becomes 44. memcpy is used because packed offsets
// need not be aligned; a kInt16 after a kInt8 can sit at offset 1.
void leaderboardStoreValue(uint8_t* at, int32_t type, int64_t value)
{
    switch (paLeaderboardProperty::widthOf(type)) {
    case 1: {
        const uint8_t v = uint8_t(uint64_t(value));
        memcpy(at, &v, 1);
        break;
    }
    case 2: {
        const uint16_t v = uint16_t(uint64_t(value));
        memcpy(at, &v, 2);
        break;
    }
    case 4: {
        const uint32_t v = uint32_t(uint64_t(value));
        memcpy(at, &v, 4);
        break;
    }
    default:
        memcpy(at, &value, 8);
        break;
    }
}
