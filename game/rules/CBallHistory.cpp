#include "game/rules/CBallHistory.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/paSaveSchema.h"

#include <cstring>
#include <iterator>

namespace {

// ORDER: the record's save schema, in declaration order.
constexpr paSchemaField kRecordSchema[] = {
    {"batterAssetId", 2}, {"bowlerAssetId", 2},  {"runsExtras", 1},
    {"runsOffBat", 1},    {"dismissal", 1},      {"shotDisposalId", 4},
    {"bowlDisposalId", 4}, {"ballType", 1},      {"collisionBeforeBounce", 1},
};
constexpr int32_t kRecordDataSize = 17;

void makeRecordSchema(paKeyedBlob& blob)
{
    addSchemaFields(blob, kRecordSchema);
}

int32_t recordHeaderSize()
{
    return paKeyedBlob::kHeaderFixedSize + paKeyedBlob::kEntrySize * int32_t(std::size(kRecordSchema));
}

int32_t arrayFieldSize()
{
    return recordHeaderSize() + kRecordDataSize * CBallHistory::kCapacity;
}

void makeHistorySchema(paKeyedBlob& blob)
{
    blob.addField("ballHistoryCount", 2);
    blob.addField("ballHistory", uint32_t(arrayFieldSize()));
}

void writeRecord(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base, const CBallRecord& r)
{
    schema.writeField(buffer, base, "batterAssetId", &r.batterAssetId, 2);
    schema.writeField(buffer, base, "bowlerAssetId", &r.bowlerAssetId, 2);
    schema.writeField(buffer, base, "runsExtras", &r.runsExtras, 1);
    schema.writeField(buffer, base, "runsOffBat", &r.runsOffBat, 1);
    schema.writeField(buffer, base, "dismissal", &r.dismissal, 1);
    schema.writeField(buffer, base, "shotDisposalId", &r.shotDisposalId, 4);
    schema.writeField(buffer, base, "bowlDisposalId", &r.bowlDisposalId, 4);
    schema.writeField(buffer, base, "ballType", &r.ballType, 1);
    schema.writeField(buffer, base, "collisionBeforeBounce", &r.collisionBeforeBounce, 1);
}

// Fields absent from the stored schema stay 0. False when a field lies
// outside the stored data.
bool readRecord(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base, CBallRecord* r)
{
    memset(r, 0, sizeof(*r));
    uint8_t collision = 0;
    const int32_t results[] = {
        schema.readField(buffer, base, "batterAssetId", &r->batterAssetId, 2),
        schema.readField(buffer, base, "bowlerAssetId", &r->bowlerAssetId, 2),
        schema.readField(buffer, base, "runsExtras", &r->runsExtras, 1),
        schema.readField(buffer, base, "runsOffBat", &r->runsOffBat, 1),
        schema.readField(buffer, base, "dismissal", &r->dismissal, 1),
        schema.readField(buffer, base, "shotDisposalId", &r->shotDisposalId, 4),
        schema.readField(buffer, base, "bowlDisposalId", &r->bowlDisposalId, 4),
        schema.readField(buffer, base, "ballType", &r->ballType, 1),
        schema.readField(buffer, base, "collisionBeforeBounce", &collision, 1),
    };
    // A bool field holds only 0 or 1, whatever byte was stored.
    r->collisionBeforeBounce = collision != 0;
    for (int32_t result : results)
        if (result == paKeyedBlob::kError)
            return false;
    return true;
}

} // namespace

CBallHistory::CBallHistory()
{
    memset(m_records, 0, sizeof(m_records));
}

CBallRecord& CBallHistory::registerBall(int32_t bowlerAssetId, int32_t batterAssetId, int32_t bowlDisposalId,
                                        int32_t shotDisposalId, int32_t runsOffBat, int32_t runsExtras,
                                        int32_t dismissal, int32_t ballType, bool collisionBeforeBounce)
{
    if (m_count == kCapacity) {
        memmove(&m_records[0], &m_records[1], sizeof(CBallRecord) * (kCapacity - 1));
        m_count = kCapacity - 1;
    }
    CBallRecord& r = m_records[m_count++];
    memset(&r, 0, sizeof(r));
    r.batterAssetId = uint16_t(batterAssetId);
    r.bowlerAssetId = uint16_t(bowlerAssetId);
    r.bowlDisposalId = bowlDisposalId;
    r.shotDisposalId = shotDisposalId;
    r.runsOffBat = uint8_t(runsOffBat);
    r.runsExtras = uint8_t(runsExtras);
    r.dismissal = uint8_t(dismissal);
    r.ballType = uint8_t(ballType);
    r.collisionBeforeBounce = collisionBeforeBounce;
    return r;
}

int32_t CBallHistory::getSaveSize()
{
    paKeyedBlob schema;
    makeHistorySchema(schema);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

int32_t CBallHistory::save(CDataBuffer* buffer, int32_t offset) const
{
    paKeyedBlob schema;
    makeHistorySchema(schema);
    const int32_t base = offset + schema.writeHeader(buffer, offset);
    writeSchemaFieldBe16(schema, buffer, base, "ballHistoryCount", uint16_t(m_count));

    paKeyedBlob record;
    makeRecordSchema(record);
    const int32_t arrayAt = base + int32_t(schema.findField("ballHistory")->offset);
    const int32_t first = arrayAt + record.writeHeader(buffer, arrayAt);
    // The unused record room stays zero.
    memset(buffer->data + first, 0, size_t(kRecordDataSize) * kCapacity);
    for (int32_t i = 0; i < m_count; ++i)
        writeRecord(record, buffer, first + kRecordDataSize * i, m_records[i]);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

bool CBallHistory::load(const CDataBuffer* buffer, int32_t offset)
{
    paKeyedBlob schema;
    const int32_t headerSize = schema.readHeader(buffer, offset);
    if (headerSize == paKeyedBlob::kError)
        return false;
    const int32_t base = offset + headerSize;
    uint16_t stored = 0;
    if (readKeyedFieldInt16(&schema, buffer, base, "ballHistoryCount", &stored, 0) == paKeyedBlob::kError)
        return false;
    const int32_t count = stored < kCapacity ? stored : kCapacity;
    paStoredArray array;
    const paArrayRead found = readStoredArray(schema, buffer, base, "ballHistory", count, &array);
    if (found == paArrayRead::Absent)
        return stored <= kCapacity;
    if (found == paArrayRead::Corrupt)
        return false;
    reset();
    for (int32_t i = 0; i < count; ++i) {
        CBallRecord r;
        if (!readRecord(array.inner, buffer, array.first + array.stride * i, &r))
            return false;
        m_records[m_count++] = r;
    }
    // More than the history holds: the first 1,024 are kept, and the save is
    // reported as damaged.
    return stored <= kCapacity;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CBallRecordClassInfo;
paLuaClassInfo g_CBallHistoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallHistory, g_CBallHistoryRegistration);

namespace {

template <class T, T CBallRecord::*Field>
int32_t getRecordField(const CBallRecord& r)
{
    return int32_t(r.*Field);
}
template <class T, T CBallRecord::*Field>
void setRecordField(CBallRecord& r, int32_t v)
{
    r.*Field = T(v);
}

CBallRecord* recordForBall(CBallHistory& history, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > history.getCount())
        luaL_error(L, "getRecordForBall: ball %d is outside 1 to %d", int(index.value), int(history.getCount()));
    return &history.getRecord(int32_t(index.value - 1));
}

// The newest records first, those `matches` accepts, at most `limit`.
template <class Matches>
paLuaTable newestRecords(CBallHistory& history, lua_State* L, int64_t limit, Matches matches)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, 0);
    int n = 0;
    for (int32_t i = history.getCount() - 1; i >= 0 && n < limit; --i) {
        CBallRecord* r = &history.getRecord(i);
        if (!matches(*r))
            continue;
        luaPushValue<CBallRecord*>(L, r);
        lua_rawseti(L, table.index(), ++n);
    }
    return table;
}

paLuaTable previousBalls(CBallHistory& history, lua_State* L, paLuaInteger n)
{
    return newestRecords(history, L, n.value, [](const CBallRecord&) { return true; });
}

paLuaTable recordsForBatter(CBallHistory& history, lua_State* L, int32_t id, paLuaOptional<paLuaInteger> most)
{
    const int64_t limit = most.present ? most.value.value : INT64_MAX;
    return newestRecords(history, L, limit, [id](const CBallRecord& r) { return r.batterAssetId == uint16_t(id); });
}

paLuaTable recordsForBowler(CBallHistory& history, lua_State* L, int32_t id, paLuaOptional<paLuaInteger> most)
{
    const int64_t limit = most.present ? most.value.value : INT64_MAX;
    return newestRecords(history, L, limit, [id](const CBallRecord& r) { return r.bowlerAssetId == uint16_t(id); });
}

bool getCollision(const CBallRecord& r)
{
    return r.collisionBeforeBounce;
}
void setCollision(CBallRecord& r, bool v)
{
    r.collisionBeforeBounce = v;
}

} // namespace

void luaRegisterCBallHistory(paLuaTableScope& scope)
{
    luaBeginClass<CBallRecord>(scope, "CBallRecord")
        .property("batterAssetId", &getRecordField<uint16_t, &CBallRecord::batterAssetId>,
                  &setRecordField<uint16_t, &CBallRecord::batterAssetId>)
        .property("bowlerAssetId", &getRecordField<uint16_t, &CBallRecord::bowlerAssetId>,
                  &setRecordField<uint16_t, &CBallRecord::bowlerAssetId>)
        .property("runsExtras", &getRecordField<uint8_t, &CBallRecord::runsExtras>,
                  &setRecordField<uint8_t, &CBallRecord::runsExtras>)
        .property("runsOffBat", &getRecordField<uint8_t, &CBallRecord::runsOffBat>,
                  &setRecordField<uint8_t, &CBallRecord::runsOffBat>)
        .property("dismissal", &getRecordField<uint8_t, &CBallRecord::dismissal>,
                  &setRecordField<uint8_t, &CBallRecord::dismissal>)
        .property("ballType", &getRecordField<uint8_t, &CBallRecord::ballType>,
                  &setRecordField<uint8_t, &CBallRecord::ballType>)
        .property("bowlDisposalId", &getRecordField<int32_t, &CBallRecord::bowlDisposalId>,
                  &setRecordField<int32_t, &CBallRecord::bowlDisposalId>)
        .property("shotDisposalId", &getRecordField<int32_t, &CBallRecord::shotDisposalId>,
                  &setRecordField<int32_t, &CBallRecord::shotDisposalId>)
        .property("collisionBeforeBounce", &getCollision, &setCollision)
        .property("scoreValue", &CBallRecord::getScoreValue);
    luaBeginClass<CBallHistory>(scope, "CBallHistory")
        .property("count", &CBallHistory::getCount)
        .method("registerBall", &CBallHistory::registerBall)
        .method("getRecordForBall", &recordForBall)
        .method("reset", &CBallHistory::reset)
        .method("getPreviousBalls", &previousBalls)
        .method("getRecordsForBatter", &recordsForBatter)
        .method("getRecordsForBowler", &recordsForBowler);
}
