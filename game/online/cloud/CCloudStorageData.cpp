/*
 * Keeps one online record as a byte buffer, a header followed by big-endian fields, and moves
 * values between it, a stored record and the party member statistics. The kFields table drives
 * each of these passes: a field's name finds the value on the other side, its offset and size
 * place it here. initWrite or initRead has to create the buffer first; until then the transfer
 * methods leave everything untouched, while their Lua wrappers raise an error. The rest is the Lua
 * registration and a read job that is finished from the start.
 */
#include "game/online/cloud/CCloudStorageData.h"

#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/players/CPartyMemberStats.h"

#include <algorithm>
#include <cstring>
#include <utility>

// ORDER: declaration order fixes each field's data offset.
const CCloudStorageData::Field CCloudStorageData::kFields[kFieldCount] = {
    {"exp", 0, 8},
    {"onlinePoints", 8, 8},
    {"onlineT20Points", 16, 8},
    {"onlineListAPoints", 24, 8},
    {"onlineFirstClassPoints", 32, 8},
    {"onlineCustomPoints", 40, 8},
    {"onlineWins", 48, 4},
    {"onlineDraws", 52, 4},
    {"onlineWickets", 56, 4},
    {"onlineRuns", 60, 4},
    {"onlineT20Wins", 64, 4},
    {"onlineT20Draws", 68, 4},
    {"onlineT20Wickets", 72, 4},
    {"onlineT20Runs", 76, 4},
    {"onlineListAWins", 80, 4},
    {"onlineListADraws", 84, 4},
    {"onlineListAWickets", 88, 4},
    {"onlineListARuns", 92, 4},
    {"onlineFirstClassWins", 96, 4},
    {"onlineFirstClassDraws", 100, 4},
    {"onlineFirstClassWickets", 104, 4},
    {"onlineFirstClassRuns", 108, 4},
    {"onlineCustomWins", 112, 4},
    {"onlineCustomDraws", 116, 4},
    {"onlineCustomWickets", 120, 4},
    {"onlineCustomRuns", 124, 4},
};

namespace {

// Fills from the last byte backwards, so the lowest byte of value lands at the highest address:
// 258 with size 4 gives 00 00 01 02. Bits that do not fit in size bytes are dropped.
void storeBe(uint8_t* out, uint64_t value, int32_t size)
{
    for (int32_t i = size - 1; i >= 0; --i) {
        out[i] = uint8_t(value);
        value >>= 8;
    }
}

// The reverse of storeBe: 00 00 01 02 gives 258. A 4-byte field comes back zero-extended, so
// comparisons of the result are unsigned.
uint64_t loadBe(const uint8_t* in, int32_t size)
{
    uint64_t value = 0;
    for (int32_t i = 0; i < size; ++i)
        value = (value << 8) | in[i];
    return value;
}

// The party member's value of a field in its own (native) byte order; false
// when it has no field of that name and width.
bool memberValue(const CPartyMemberStats& stats, const CCloudStorageData::Field& field, uint64_t* value)
{
    // The widths have to agree because the read below copies into a local of exactly that width.
    // On false, *value keeps what the caller put there, and callers rely on that.
    if (CPartyMemberStats::fieldSize(field.name) != field.size)
        return false;
    if (field.size == 8) {
        uint64_t v = 0;
        if (!stats.readFieldByName(field.name, &v, 8))
            return false;
        *value = v;
    } else {
        // A 4-byte value needs a 32-bit local: copied into the first four bytes of a 64-bit one,
        // it would land in the wrong half on a big-endian machine.
        uint32_t v = 0;
        if (!stats.readFieldByName(field.name, &v, 4))
            return false;
        *value = v;
    }
    return true;
}

} // namespace

CCloudStorageData::CCloudStorageData() : m_schema(kFieldCount)
{
    // The schema receives the fields in table order, which keeps its layout in step with the
    // offsets written out in kFields.
    for (const Field& f : kFields)
        m_schema.addField(f.name, uint32_t(f.size));
    // Remembered while the schema describes all the fields. initRead later loads another header
    // into the schema, and the positions of this record's data must not move with it.
    m_headerSize = m_schema.headerSize();
}

CCloudStorageData::~CCloudStorageData() = default;

void CCloudStorageData::resizeStorage(int32_t n)
{
    // The contents are swapped member by member, so m_storage keeps its address while its old
    // block passes to fresh, which goes out of scope at the end of this function.
    CDataBuffer fresh(n);
    std::swap(m_storage.data, fresh.data);
    std::swap(m_storage.size, fresh.size);
    std::swap(m_storage.capacity, fresh.capacity);
    // A null m_buffer is how the other methods recognise that there is no record.
    m_buffer = n > 0 ? &m_storage : nullptr;
}

void CCloudStorageData::initWrite()
{
    // The schema's data size may have been replaced by a header read: the
    // record always has room for every field.
    resizeStorage(m_headerSize + kDataSize);
    // Has to come before the size is stored below, because it writes the same header bytes: the
    // four bytes from position 2 end up as 00 00 00 80, which is 128.
    m_schema.writeHeader(m_buffer, 0);
    // The header states the full data size whatever was read before.
    storeBe(m_buffer->data + 2, uint32_t(kDataSize), 4);
}

void CCloudStorageData::initRead(int32_t size)
{
    // A request of 100 or of -5 still gives 446 bytes, and one of 1000 gives 1000. The lower bound
    // matters because fields are read and written up to byte 445 without a further check.
    resizeStorage(std::max(std::clamp(size, 0, kMaxReadSize), m_headerSize + kDataSize));
    m_schema.readHeader(m_buffer, 0);
}

void CCloudStorageData::deinit()
{
    resizeStorage(0);
}

bool CCloudStorageData::processSavedData(const CDataBuffer* source, int32_t offset)
{
    if (!m_buffer || !source)
        return false;
    // The stored record is read through a schema of its own, so its fields are found by name
    // wherever its writer placed them.
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(source, offset);
    // Leaving here, before the first store, keeps the present record whole when the header cannot
    // be read.
    if (header == paKeyedBlob::kError) {
        paLogLine("cloud record: the stored header at %d does not fit its %d bytes; not read", int(offset),
                  int(source->size));
        return false;
    }
    // The stored data begins right after its header: with offset 10 and a 318-byte header, base is
    // 328.
    const int32_t base = offset + header;
    for (const Field& f : kFields) {
        uint64_t value = 0;
        if (f.size == 8) {
            uint64_t v = 0;
            // On an error value stays 0 and is stored all the same, so a field missing from the
            // source clears the one held here instead of keeping it.
            if (stored.readFieldInt64(source, base, f.name, &v, 0) != paKeyedBlob::kError)
                value = v;
        } else {
            uint32_t v = 0;
            if (stored.readFieldInt32(source, base, f.name, &v, 0) != paKeyedBlob::kError)
                value = v;
        }
        storeBe(m_buffer->data + m_headerSize + f.offset, value, f.size);
    }
    return true;
}

void CCloudStorageData::setFromPartyMemberStats(const CPartyMemberStats& stats)
{
    if (!m_buffer)
        return;
    for (const Field& f : kFields) {
        uint64_t value = 0;
        // A field without a match is skipped, not zeroed: after initWrite it stays 0, after
        // processSavedData it keeps the stored value.
        if (memberValue(stats, f, &value))
            storeBe(m_buffer->data + m_headerSize + f.offset, value, f.size);
    }
}

void CCloudStorageData::mergeWithPartyMemberStats(CPartyMemberStats& stats) const
{
    if (!m_buffer)
        return;
    for (const Field& f : kFields) {
        uint64_t mine = 0;
        // The result is ignored on purpose: when the statistics have no such field, mine stays 0
        // and the record's value is the one offered to writeFieldByName.
        memberValue(stats, f, &mine);
        const uint64_t record = loadBe(m_buffer->data + m_headerSize + f.offset, f.size);
        // The larger value is taken, not the sum: 12 against 30 gives 30. Merging the same record
        // a second time therefore changes nothing.
        const uint64_t larger = std::max(mine, record);
        if (f.size == 8) {
            stats.writeFieldByName(f.name, &larger, 8);
        } else {
            // Both candidates came from 4-byte values, so narrowing loses nothing; the write needs
            // the address of a variable of the field's own width.
            const uint32_t narrow = uint32_t(larger);
            stats.writeFieldByName(f.name, &narrow, 4);
        }
    }
}

uint64_t CCloudStorageData::value(const char* name) const
{
    for (const Field& f : kFields)
        if (m_buffer && name && strcmp(f.name, name) == 0)
            return loadBe(m_buffer->data + m_headerSize + f.offset, f.size);
    return 0;
}

CCloudStorageReadUserDataJob::CCloudStorageReadUserDataJob(CDataBuffer* buffer)
{
    // A used size of 0 is what tells CloudStorageTitleData that no text arrived, so it skips the
    // parsing.
    if (buffer)
        buffer->setSize(0);
}

// ---------------------------------------------------------------- Lua classes "ECloudDataPage", "CCloudStorageData"

paLuaClassInfo g_ECloudDataPageClassInfo;
paLuaClassInfo g_CCloudStorageDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCloudStorageData, g_CCloudStorageDataRegistration);

namespace {

void cloudInitRead(CCloudStorageData& data, lua_State* L, paLuaInteger size)
{
    // Checked while still 64 bits wide, since a size of 4294967301 would become 5 in the cast
    // below. Scripts get an error for values that initRead itself would clamp.
    if (size.value < 0 || size.value > CCloudStorageData::kMaxReadSize)
        luaErrorf(L, "initRead: size %lld is outside 0-%d", (long long)size.value,
                  int(CCloudStorageData::kMaxReadSize));
    data.initRead(int32_t(size.value));
}

// nil while there is no record.
paLuaOptional<paLuaView<CDataBuffer>> cloudSaveData(CCloudStorageData& data)
{
    CDataBuffer* buffer = data.getSaveData();
    return {paLuaView<CDataBuffer>{buffer}, buffer != nullptr};
}

void cloudProcessSavedData(CCloudStorageData& data, lua_State* L, const CDataBuffer& buffer, paLuaInteger offset)
{
    if (!data.getSaveData())
        luaL_error(L, "processSavedData: call initWrite or initRead first");
    // An offset equal to the buffer's size passes here and is left to the header check in
    // processSavedData.
    if (offset.value < 0 || offset.value > buffer.size)
        luaErrorf(L, "processSavedData: offset %lld is outside the buffer's 0-%d", (long long)offset.value,
                  int(buffer.size));
    data.processSavedData(&buffer, int32_t(offset.value));
}

void cloudSetFrom(CCloudStorageData& data, lua_State* L, const CPartyMemberStats& stats)
{
    // Without a buffer the C++ method returns silently; raising an error here makes a forgotten
    // initWrite visible to the script.
    if (!data.getSaveData())
        luaL_error(L, "setFromPartyMemberStats: call initWrite or initRead first");
    data.setFromPartyMemberStats(stats);
}

void cloudMerge(CCloudStorageData& data, lua_State* L, CPartyMemberStats& stats)
{
    if (!data.getSaveData())
        luaL_error(L, "mergeWithPartyMemberStats: call initWrite or initRead first");
    data.mergeWithPartyMemberStats(stats);
}

} // namespace

void luaRegisterCCloudStorageData(paLuaTableScope& scope)
{
    static const char* const kPages[] = {"PAGE_ONLINESTATS", "PAGE_USERSTATS"};
    // The names are numbered upwards from PAGE_ONLINESTATS, so kPages has to keep the enum's
    // order: the second name gets 2.
    luaAddEnum(scope.state(), &g_ECloudDataPageClassInfo, "ECloudDataPage", kPages, 2, PAGE_ONLINESTATS);
    luaRunClassRegistration(scope, g_CDataBufferRegistration);
    luaRunClassRegistration(scope, g_CPartyMemberStatsRegistration);
    luaBeginClass<CCloudStorageData>(scope, "CCloudStorageData")
        .ownedConstructor<>()
        .method("initWrite", &CCloudStorageData::initWrite)
        .method("initRead", &cloudInitRead)
        .method("deinit", &CCloudStorageData::deinit)
        .method("getSaveData", &cloudSaveData)
        .method("processSavedData", &cloudProcessSavedData)
        .method("setFromPartyMemberStats", &cloudSetFrom)
        .method("mergeWithPartyMemberStats", &cloudMerge);
}

// ---------------------------------------------------------------- Lua classes "CCloudStorageService", "CCloudStorageReadUserDataJob"

paLuaClassInfo g_CCloudStorageServiceClassInfo;
paLuaClassInfo g_CCloudStorageReadUserDataJobClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCloudStorageService, g_CCloudStorageServiceRegistration);

namespace {

// Steam keeps no user data for this game: only the buffer is used (the
// service, too, is taken as any value).
paLuaOwned<CCloudStorageReadUserDataJob> cloudReadKick(paLuaAny, int32_t, paLuaAny, paLuaAny, int32_t,
                                                       CDataBuffer* buffer)
{
    // The job's getStatus reports success from the start, so a script can use the emptied buffer
    // without waiting for a later frame.
    return paLuaOwned<CCloudStorageReadUserDataJob>{CCloudStorageReadUserDataJob(buffer)};
}

} // namespace

// The application owns the service: scripts construct none.
void luaRegisterCCloudStorageService(paLuaTableScope& scope)
{
    // CTask is registered first because the job class below names it as its base.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CDataBufferRegistration);
    luaBeginClass<CCloudStorageService>(scope, "CCloudStorageService")
        .method("pause", &CCloudStorageService::pause)
        .method("unpause", &CCloudStorageService::unpause);
    luaBeginClass<CCloudStorageReadUserDataJob, CTask>(scope, "CCloudStorageReadUserDataJob")
        .ownedCopies()
        .function("kick", &cloudReadKick)
        .registerVtable(CCloudStorageReadUserDataJob());
}
