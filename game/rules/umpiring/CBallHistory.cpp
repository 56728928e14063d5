#include "game/rules/umpiring/CBallHistory.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>
#include <iterator>

namespace {

// ORDER: a ball's save schema. Every field is saved raw (one the stored
// schema lacks reads as 0); scripts see each as a number or a flag, read
// and written.
constexpr paSchemaField kRecordFields[] = {
    PA_SAVED_FIELD(CBallRecord, batterAssetId, Raw),  PA_SAVED_FIELD(CBallRecord, bowlerAssetId, Raw),
    PA_SAVED_FIELD(CBallRecord, runsExtras, Raw),     PA_SAVED_FIELD(CBallRecord, runsOffBat, Raw),
    PA_SAVED_FIELD(CBallRecord, dismissal, Raw),      PA_SAVED_FIELD(CBallRecord, shotDisposalId, Raw),
    PA_SAVED_FIELD(CBallRecord, bowlDisposalId, Raw), PA_SAVED_FIELD(CBallRecord, ballType, Raw),
    PA_SAVED_FIELD(CBallRecord, collisionBeforeBounce, RawFlag),
};
constexpr int32_t kRecordDataSize = paSchemaDataSize(kRecordFields);

// The number of balls held (big-endian) and the balls, room for them all.
constexpr paSchemaField kHistoryFields[] = {
    paCountField("ballHistoryCount"),
    paArrayField("ballHistory", kRecordFields, CBallHistory::kCapacity),
};

// Fields absent from the stored schema stay 0. False when a field lies
// outside the stored data.
bool readRecord(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base, CBallRecord* r)
{
    memset(r, 0, sizeof(*r));
    return readSchemaFields(schema, buffer, base, r, kRecordFields);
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
    return schemaSaveSize(kHistoryFields);
}

int32_t CBallHistory::save(CDataBuffer* buffer, int32_t offset) const
{
    return saveSchemaRecord(buffer, offset, this, kHistoryFields, [&](const paKeyedBlob& schema, int32_t base) {
        writeSchemaFieldBe16(schema, buffer, base, "ballHistoryCount", uint16_t(m_count));
        writeArray(schema, buffer, base, "ballHistory", kCapacity, kRecordFields,
                   [&](const paKeyedBlob& record, int32_t at, int32_t i) {
                       if (i < m_count)
                           writeSchemaFields(record, buffer, at, &m_records[i], kRecordFields);
                       else // the unused record room stays zero
                           memset(buffer->data + at, 0, size_t(kRecordDataSize));
                   });
    });
}

bool CBallHistory::load(const CDataBuffer* buffer, int32_t offset)
{
    return loadSchemaRecord(buffer, offset, this, kHistoryFields, [&](const paKeyedBlob& schema, int32_t base) {
        uint16_t stored = 0;
        if (!readSchemaCount(schema, buffer, base, "ballHistoryCount", &stored))
            return false;
        const int32_t count = stored < kCapacity ? stored : kCapacity;
        // A stored array replaces what the history held; reading stops at
        // the first ball outside the data.
        bool outside = false;
        const paArrayRead found =
            readArray(schema, buffer, base, "ballHistory", count, [&](const paKeyedBlob& record, int32_t at, int32_t i) {
                if (i == 0)
                    reset();
                CBallRecord r;
                outside = outside || !readRecord(record, buffer, at, &r);
                if (!outside)
                    m_records[m_count++] = r;
                return !outside;
            });
        if (found == paArrayRead::Read && count == 0)
            reset();
        // More than the history holds: the first 1,024 are kept, and the save
        // is reported as damaged.
        return found != paArrayRead::Corrupt && stored <= kCapacity;
    });
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CBallRecordClassInfo;
paLuaClassInfo g_CBallHistoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallHistory, g_CBallHistoryRegistration);

namespace {

// A record reaches scripts as a view that keeps its history (self) alive and
// ends with it: the history's owner finalised by hand takes the records too.
paLuaView<CBallRecord> recordForBall(CBallHistory& history, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > history.getCount())
        luaL_error(L, "getRecordForBall: ball %d is outside 1 to %d", int(index.value), int(history.getCount()));
    return {&history.getRecord(int32_t(index.value - 1))};
}

paLuaView<CBallRecord> registerBallForScripts(CBallHistory& history, int32_t bowlerAssetId, int32_t batterAssetId,
                                              int32_t bowlDisposalId, int32_t shotDisposalId, int32_t runsOffBat,
                                              int32_t runsExtras, int32_t dismissal, int32_t ballType,
                                              bool collisionBeforeBounce)
{
    return {&history.registerBall(bowlerAssetId, batterAssetId, bowlDisposalId, shotDisposalId, runsOffBat,
                                  runsExtras, dismissal, ballType, collisionBeforeBounce)};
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
        newPointerUserdata(L, r, &g_CBallRecordClassInfo, 0);
        luaKeepOwnerAlive(L, 1);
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

} // namespace

void luaRegisterCBallHistory(paLuaTableScope& scope)
{
    luaBeginClass<CBallRecord>(scope, "CBallRecord")
        .schemaFields(kRecordFields)
        .property("scoreValue", &CBallRecord::getScoreValue);
    luaBeginClass<CBallHistory>(scope, "CBallHistory")
        .property("count", &CBallHistory::getCount)
        .method("registerBall", &registerBallForScripts)
        .method("getRecordForBall", &recordForBall)
        .method("reset", &CBallHistory::reset)
        .method("getPreviousBalls", &previousBalls)
        .method("getRecordsForBatter", &recordsForBatter)
        .method("getRecordsForBowler", &recordsForBowler);
}
