#include "game/metagame/tours/CTourTemplateManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "game/metagame/records/paDefaultDataFile.h"
#include "game/metagame/tours/detail/paTourScriptNumbers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kTableBytes = CTourTemplateManager::kCapacity * int32_t(sizeof(CTourTemplate));
static_assert(std::is_trivially_copyable_v<CTourTemplate>, "templates compress and restore as bytes");

} // namespace

CTourTemplateManager::CTourTemplateManager(bool withTable)
    : m_compressed(static_cast<uint8_t*>(paAllocZeroed(kCompressedBytes, 1)))
{
    if (withTable)
        makeTable();
}

CTourTemplateManager::~CTourTemplateManager()
{
    freeTable();
    paFree(m_compressed);
}

void CTourTemplateManager::makeTable()
{
    // Slots past the count stay zero, so the compressed image of an empty
    // slot is as small as it can be.
    m_table = static_cast<CTourTemplate*>(paAllocAligned(kTableBytes, 16));
    memset(static_cast<void*>(m_table), 0, size_t(kTableBytes));
    m_count = 0;
}

void CTourTemplateManager::freeTable()
{
    if (!m_table)
        return;
    // Scripts may hold templates of the table: they become dead, not dangling.
    luaForgetObjectPointersIn(m_table, size_t(kTableBytes));
    paFree(m_table);
    m_table = nullptr;
    m_count = 0;
}

CTourTemplate* CTourTemplateManager::addNew()
{
    if (!m_table || m_count >= kCapacity)
        return nullptr;
    return ::new (&m_table[m_count++]) CTourTemplate;
}

bool CTourTemplateManager::remove(int32_t i)
{
    if (!m_table || i < 0 || i >= m_count)
        return false;
    for (int32_t k = i; k + 1 < m_count; ++k)
        m_table[k] = m_table[k + 1];
    --m_count;
    memset(static_cast<void*>(&m_table[m_count]), 0, sizeof(CTourTemplate));
    return true;
}

void CTourTemplateManager::clear()
{
    if (!m_table) {
        // A reduced table is emptied by forgetting its image.
        m_compressedSize = 0;
        m_savedCount = 0;
        return;
    }
    for (int32_t i = 0; i < m_count; ++i)
        m_table[i].clearEvents();
    memset(static_cast<void*>(m_table), 0, size_t(kTableBytes));
    m_count = 0;
}

bool CTourTemplateManager::getIsClubPartOfAnyTours(int32_t clubId) const
{
    for (int32_t i = 0; i < getCount(); ++i)
        if (m_table[i].getIsClubPartOfTour(clubId))
            return true;
    return false;
}

void CTourTemplateManager::getClubIdsPartOfAnyToursWith(int32_t clubId, bool (&set)[256]) const
{
    for (int32_t i = 0; i < getCount(); ++i)
        if (m_table[i].getIsClubPartOfTour(clubId))
            m_table[i].addClubIdsToSet(set);
}

// ---------------------------------------------------------------- footprint

bool CTourTemplateManager::reduceMemoryFootprint()
{
    if (!m_table)
        return false;
    uLongf packed = uLongf(kCompressedBytes);
    const int result = compress2(m_compressed, &packed, reinterpret_cast<const Bytef*>(m_table), uLong(kTableBytes),
                                 Z_DEFAULT_COMPRESSION);
    if (result != Z_OK) {
        // Freeing the table now would lose the templates.
        paLogLine("tour templates: the compressed table does not fit %d bytes (%d); the table is kept",
                  kCompressedBytes, result);
        return false;
    }
    m_compressedSize = int32_t(packed);
    m_savedCount = m_count;
    freeTable();
    return true;
}

bool CTourTemplateManager::increaseMemoryFootprint(bool restore)
{
    if (m_table)
        return true;
    makeTable();
    if (!restore || m_compressedSize == 0)
        return true;
    uLongf produced = uLongf(kTableBytes);
    const int result =
        uncompress(reinterpret_cast<Bytef*>(m_table), &produced, m_compressed, uLong(m_compressedSize));
    if (result == Z_OK && produced == uLongf(kTableBytes) && m_savedCount >= 0 && m_savedCount <= kCapacity) {
        m_count = m_savedCount;
        return true;
    }
    paLogLine("tour templates: the compressed table did not restore (%d, %lu bytes); the table is empty", result,
              static_cast<unsigned long>(produced));
    memset(static_cast<void*>(m_table), 0, size_t(kTableBytes));
    m_count = 0;
    return false;
}

// ---------------------------------------------------------------- keyed record

namespace {

void addTemplate(paKeyedBlob* blob) { CTourTemplate::addKeyedLayout(blob); }

} // namespace

void CTourTemplateManager::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("templatesCount", 2);
    blob->addField("templates", uint32_t(nestedArraySize(addTemplate, kCapacity)));
}

void CTourTemplateManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    // A profile saved while a match holds the memory still carries the
    // templates: they are written from a restored copy of the image.
    const CTourTemplate* table = m_table;
    int32_t count = m_count;
    CTourTemplate* restored = nullptr;
    if (!table && m_compressedSize > 0) {
        restored = static_cast<CTourTemplate*>(paAllocAligned(kTableBytes, 16));
        uLongf produced = uLongf(kTableBytes);
        if (uncompress(reinterpret_cast<Bytef*>(restored), &produced, m_compressed, uLong(m_compressedSize)) ==
                Z_OK &&
            produced == uLongf(kTableBytes)) {
            table = restored;
            count = m_savedCount;
        } else {
            paLogLine("tour templates: the compressed table did not restore for the profile; none are written");
        }
    }
    if (!table)
        count = 0;
    writeSchemaFieldBe16(blob, buffer, base, "templatesCount", uint16_t(count));
    writeArray(blob, buffer, base, "templates", count, addTemplate,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { table[i].writeKeyed(inner, buffer, at); });
    paFree(restored);
}

bool CTourTemplateManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    if (!m_table) {
        paLogLine("tour templates: a record cannot be read while the table is reduced");
        return false;
    }
    uint16_t stored = 0;
    bool sound = readKeyedFieldInt16(&blob, buffer, base, "templatesCount", &stored, 0) != paKeyedBlob::kError;
    if (!blob.findField("templates"))
        return sound;
    clear();
    const int32_t n = std::min<int32_t>(stored, kCapacity);
    const paArrayRead read = readArray(blob, buffer, base, "templates", n, [&](const paKeyedBlob& inner, int32_t at,
                                                                                int32_t) {
        CTourTemplate* added = addNew();
        return added->readKeyed(inner, buffer, at);
    });
    return sound && read != paArrayRead::Corrupt;
}

bool CTourTemplateManager::readLegacyList(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    if (!m_table)
        return false;
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, position);
    if (header == paKeyedBlob::kError || int64_t(header) + 1 > int64_t(size) ||
        int64_t(position) + header + 1 > int64_t(buffer->size))
        return false;
    const int32_t count = buffer->data[position + header];
    const int64_t stride = stored.getDataSize();
    const int64_t first = int64_t(position) + header + 1;
    if (int64_t(header) + 1 + stride * count > int64_t(size) || first + stride * count > int64_t(buffer->size))
        return false;
    bool sound = true;
    for (int32_t i = 0; i < count; ++i) {
        CTourTemplate read;
        sound &= read.readKeyed(stored, buffer, int32_t(first + stride * i));
        if (CTourTemplate* added = addNew())
            *added = read;
    }
    return sound;
}

void CTourTemplateManager::loadDefaults(paFileSystem* files)
{
    clear();
    paLoadDefaultRecord(files, kDefaultsFile, this);
}

bool CTourTemplateManager::saveDefaults(paFileSystem* files) const
{
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

// ---------------------------------------------------------------- Lua

paLuaClassInfo g_CTourTemplateManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTourTemplateManager, g_CTourTemplateManagerRegistration);

namespace {

CTourTemplateManager& withTable(lua_State* L, CTourTemplateManager& m)
{
    if (!m.hasTable())
        luaL_error(L, "CTourTemplateManager: the templates are compressed until the footprint is increased");
    return m;
}

void luaLoadDefaults(CTourTemplateManager& m, lua_State* L, CEngineServices* engine)
{
    luaManagerLoadDefaults(withTable(L, m), L, engine);
}
bool luaSaveDefaults(CTourTemplateManager& m, lua_State* L, CEngineServices* engine)
{
    return luaManagerSaveDefaults(withTable(L, m), L, engine);
}
// A script's 1-based index as a 0-based one, -1 outside 1 to count.
int32_t templateIndex(paLuaInteger i, int32_t count)
{
    return i.value < 1 || i.value > count ? -1 : int32_t(i.value - 1);
}

paLuaView<CTourTemplate> luaGet(CTourTemplateManager& m, lua_State* L, paLuaInteger i)
{
    CTourTemplate* t = withTable(L, m).get(templateIndex(i, m.getCount()));
    if (!t)
        luaL_error(L, "CTourTemplateManager.get: %d is not 1 to %d", tourShownNumber(i), int(m.getCount()));
    return {t};
}
paLuaOptional<paLuaView<CTourTemplate>> luaAddNew(CTourTemplateManager& m, lua_State* L)
{
    CTourTemplate* t = withTable(L, m).addNew();
    return {{t}, t != nullptr};
}
void luaDelete(CTourTemplateManager& m, lua_State* L, paLuaInteger i)
{
    if (!withTable(L, m).remove(templateIndex(i, m.getCount())))
        luaL_error(L, "CTourTemplateManager.delete: %d is not 1 to %d", tourShownNumber(i), int(m.getCount()));
}
bool luaPartOfAny(CTourTemplateManager& m, lua_State* L, paLuaInteger clubId)
{
    return withTable(L, m).getIsClubPartOfAnyTours(int32_t(std::clamp<lua_Integer>(clubId.value, -1, 256)));
}
// A new table used as a set of club ids.
paLuaTable luaClubIdsWith(CTourTemplateManager& m, lua_State* L, paLuaInteger clubId)
{
    bool set[256] = {};
    withTable(L, m).getClubIdsPartOfAnyToursWith(int32_t(std::clamp<lua_Integer>(clubId.value, -1, 256)), set);
    paLuaTable table;
    paLuaTable::create(table, L, 0, 8);
    for (int32_t id = 0; id < 256; ++id)
        if (set[id]) {
            lua_pushboolean(L, 1);
            lua_rawseti(L, table.index(), id);
        }
    return table;
}

} // namespace

void luaRegisterCTourTemplateManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTourTemplateRegistration);
    luaBeginClass<CTourTemplateManager>(scope, "CTourTemplateManager")
        .ownedConstructor<>()
        .method("loadDefaults", &luaLoadDefaults)
        .method("saveDefaults", &luaSaveDefaults)
        .method("get", &luaGet)
        .method("addNew", &luaAddNew)
        .method("delete", &luaDelete)
        .method("getIsClubPartOfAnyTours", &luaPartOfAny)
        .method("getClubIdsPartOfAnyToursWith", &luaClubIdsWith)
        .property("count", &CTourTemplateManager::getCount)
        .property("canCreateCount", &CTourTemplateManager::getCanCreateCount);
}
