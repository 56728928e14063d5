#include "game/rules/format/CMatchTypeManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paDefaultDataFile.h"

namespace {

// The match types of the list save their fields under their own names.
void matchTypeManagerAddEntry(paKeyedBlob* blob) { CMatchType::declareSaveFields(blob, ""); }

} // namespace

int32_t CMatchTypeManager::add(const CMatchType& type)
{
    const int32_t n = getCount();
    if (n >= kCapacity)
        return -1;
    m_types[n] = type;
    m_count = n + 1;
    return n;
}

void CMatchTypeManager::remove(int32_t index)
{
    const int32_t n = getCount();
    if (index < 0 || index >= n)
        return;
    for (int32_t i = index; i + 1 < n; ++i)
        m_types[i] = m_types[i + 1];
    m_count = n - 1;
}

int32_t CMatchTypeManager::indexOf(const char* name) const
{
    CMatchType probe;
    probe.setName(name);
    for (int32_t i = 0; i < getCount(); ++i)
        if (m_types[i].nameEquals(probe))
            return i;
    return -1;
}

void CMatchTypeManager::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("matchTypesCount", 2);
    blob->addField("matchTypes", uint32_t(nestedArraySize(matchTypeManagerAddEntry, kCapacity)));
}

void CMatchTypeManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const int32_t n = getCount();
    writeSchemaFieldBe16(blob, buffer, base, "matchTypesCount", uint16_t(n));
    writeArray(blob, buffer, base, "matchTypes", n, matchTypeManagerAddEntry,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { m_types[i].writeSaveData(inner, buffer, at, ""); });
}

bool CMatchTypeManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint16_t stored = 0;
    bool sound = readSchemaCount(blob, buffer, base, "matchTypesCount", &stored);
    if (!blob.findField("matchTypes"))
        return sound;
    const int32_t n = stored < kCapacity ? stored : kCapacity;
    paStoredArray array;
    if (readStoredArray(blob, buffer, base, "matchTypes", n, &array) != paArrayRead::Read)
        return false;
    m_count = 0;
    for (int32_t i = 0; i < n; ++i) {
        CMatchType type;
        // An unusable entry is left out rather than added as a default.
        if (type.readSaveData(array.inner, buffer, array.first + array.stride * i, ""))
            add(type);
        else
            sound = false;
    }
    return sound;
}

bool CMatchTypeManager::readOlderKeyed(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    const int64_t end = int64_t(position) + size;
    if (position < 0 || end > int64_t(buffer->size))
        return false;
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, position);
    if (header == paKeyedBlob::kError || int64_t(position) + header + 1 > end)
        return false;
    const uint8_t count = buffer->data[position + header];
    const int64_t stride = stored.getDataSize();
    const int64_t first = int64_t(position) + header + 1;
    if (first + stride * count > end)
        return false;
    bool sound = true;
    for (int32_t i = 0; i < count && getCount() < kCapacity; ++i) {
        CMatchType type;
        if (type.readSaveData(stored, buffer, int32_t(first + stride * i), ""))
            add(type);
        else
            sound = false;
    }
    return sound;
}

bool CMatchTypeManager::saveDefaults(paFileSystem* files)
{
    for (int32_t i = 0; i < getCount(); ++i) {
        m_types[i].nameValidForOnline = 1;
        m_types[i].isConsideredToBeUserCreatedContent = 0;
    }
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

bool CMatchTypeManager::loadDefaults(paFileSystem* files)
{
    m_count = 0;
    return paLoadDefaultRecord(files, kDefaultsFile, this);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchTypeManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchTypeManager, g_CMatchTypeManagerRegistration);

namespace {

int32_t matchTypeManagerPosition(CMatchTypeManager& manager, lua_State* L, const char* method, paLuaInteger position)
{
    if (position.value < 1 || position.value > manager.getCount())
        luaL_error(L, "CMatchTypeManager.%s: position %d is not 1 to %d", method, int(position.value),
                   manager.getCount());
    return int32_t(position.value - 1);
}

paLuaOptional<paLuaView<CMatchType>> matchTypeManagerByName(CMatchTypeManager& manager, const char* name)
{
    const int32_t index = manager.indexOf(name);
    return {{index >= 0 ? manager.get(index) : nullptr}, index >= 0};
}

paLuaOptional<int32_t> matchTypeManagerIndexOf(const CMatchTypeManager& manager, const char* name)
{
    const int32_t index = manager.indexOf(name);
    return {index + 1, index >= 0};
}

paLuaView<CMatchType> matchTypeManagerGet(CMatchTypeManager& manager, lua_State* L, paLuaInteger position)
{
    return {manager.get(matchTypeManagerPosition(manager, L, "get", position))};
}

int32_t matchTypeManagerAdd(CMatchTypeManager& manager, lua_State* L, const CMatchType& type)
{
    const int32_t index = manager.add(type);
    if (index < 0)
        luaL_error(L, "CMatchTypeManager.add: the list already holds %d match types", CMatchTypeManager::kCapacity);
    return index + 1;
}

void matchTypeManagerDelete(CMatchTypeManager& manager, lua_State* L, paLuaInteger position)
{
    manager.remove(matchTypeManagerPosition(manager, L, "delete", position));
}

} // namespace

void luaRegisterCMatchTypeManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaBeginClass<CMatchTypeManager>(scope, "CMatchTypeManager")
        .ownedConstructor<>()
        .method("loadDefaults", luaManagerLoadDefaults<CMatchTypeManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CMatchTypeManager>)
        .method("getByName", &matchTypeManagerByName)
        .method("getIndexOf", &matchTypeManagerIndexOf)
        .method("get", &matchTypeManagerGet)
        .method("add", &matchTypeManagerAdd)
        .method("delete", &matchTypeManagerDelete)
        .property("count", &CMatchTypeManager::getCount)
        .property("canCreateCount", &CMatchTypeManager::canCreateCount);
}
