/*
 * Records the state of flowchart condition instances into a frame payload and copies it back into
 * their pool on playback. Both sides keep a copy of the id list given at begin and walk it in the
 * same order, so a table index belongs to an instance purely by its position. Recording builds a
 * table of distinct records and stores one index per instance. Playback validates a frame
 * completely before writing to the pool.
 */
#include "game/replay/debugdata/CDebugDataReplaySystem.h"

#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/replay/paReplayBind.h"
#include "game/sim/actions/CFlowchart.h"

#include <cstring>

namespace {

namespace dd = paDebugDataReplay;

// Both directions copy kRecordBytes straight over a pool element, so a change in the size of
// CFlowchartMask has to stop the build.
static_assert(sizeof(CFlowchartMask) == dd::kRecordBytes, "the debug record is a whole pool element");

} // namespace

// ---------------------------------------------------------------- recording

int32_t CDebugDataReplaySystem::beginRecording(const CIdList* idList, uint8_t)
{
    // Copies the list, so the caller's object need not outlive this call; null gives a default
    // list.
    m_ids = idList ? *idList : CIdList();
    return 0;
}

void CDebugDataReplaySystem::endRecording(int32_t) { m_ids = CIdList(); }

void CDebugDataReplaySystem::record(CReplayRecordWriter& writer, int32_t)
{
    lua_State* L = currentLuaState;
    const int32_t count = m_ids.usedCount();
    uint8_t values[dd::kMaxValues][dd::kRecordBytes];
    int32_t valueCount = 0;
    uint8_t indices[kIdCount];
    for (int32_t i = 0; i < count; ++i) {
        // Set before the lookup so that both continue paths below leave the instance marked as
        // having no value.
        indices[i] = dd::kNoValue;
        const CFlowchartMask* mask = replayPoolRecord<CFlowchartMask>(L, flowchartConditionInstancePool, m_ids.ids[i]);
        if (!mask)
            continue; // an instance missing from the pool records nothing
        uint8_t bytes[dd::kRecordBytes];
        std::memcpy(bytes, mask, sizeof bytes);
        int32_t index = 0;
        // A linear search for an identical record. States A, B, A give indices 0, 1, 0 and a table
        // of two, a payload of 1 + 6 + 1 + 32 = 40 bytes.
        while (index < valueCount && std::memcmp(values[index], bytes, sizeof bytes) != 0)
            ++index;
        if (index == valueCount) {
            // Tested after the search, so an instance matching a stored record still gets its
            // index when the table is full. Indices end at 127 and cannot collide with kNoValue.
            if (valueCount == dd::kMaxValues)
                continue; // the table is full: this one keeps no value
            std::memcpy(values[valueCount++], bytes, sizeof bytes);
        }
        indices[i] = uint8_t(index);
    }
    writer.writeU8(uint8_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t pair[2] = {indices[i], 0};
        writer.write(pair, 2);
    }
    writer.writeU8(uint8_t(valueCount));
    for (int32_t v = 0; v < valueCount; ++v)
        writer.write(values[v], dd::kRecordBytes);
}

// ---------------------------------------------------------------- playback

int32_t CDebugDataReplaySystemPlaybackInstance::beginPlayback(const CIdList* idList)
{
    m_ids = idList ? *idList : CIdList();
    return 0;
}

void CDebugDataReplaySystemPlaybackInstance::endPlayback(int32_t) { m_ids = CIdList(); }

bool CDebugDataReplaySystemPlaybackInstance::apply(lua_State* L, CReplayRecordReader& reader)
{
    const int32_t count = m_ids.usedCount();
    const int32_t recorded = reader.readU8();
    // Pairs are matched to ids by position, so a different count would assign states to the wrong
    // instances.
    if (reader.failed || recorded != count)
        return false;
    uint8_t indices[kIdCount][2];
    for (int32_t i = 0; i < count; ++i)
        if (!reader.read(indices[i], 2))
            return false;
    const int32_t valueCount = reader.readU8();
    // A larger count would overrun the values array below.
    if (reader.failed || valueCount > dd::kMaxValues)
        return false;
    uint8_t values[dd::kMaxValues][dd::kRecordBytes];
    for (int32_t v = 0; v < valueCount; ++v)
        if (!reader.read(values[v], dd::kRecordBytes))
            return false;
    // A separate pass, so that a bad index in the last pair is found before the first instance is
    // changed.
    for (int32_t i = 0; i < count; ++i)
        if (indices[i][0] != dd::kNoValue && indices[i][0] >= valueCount)
            return false;
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i][0] == dd::kNoValue)
            continue;
        // An id without a pool record is passed over and does not make the frame malformed.
        CFlowchartMask* mask = replayPoolRecord<CFlowchartMask>(L, flowchartConditionInstancePool, m_ids.ids[i]);
        if (mask)
            std::memcpy(static_cast<void*>(mask), values[indices[i][0]], dd::kRecordBytes);
    }
    return true;
}

void CDebugDataReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0, const uint8_t*,
                                                           CReplayRecordReader& reader1, const uint8_t*, float,
                                                           int32_t)
{
    lua_State* L = currentLuaState;
    // Each frame is checked whole before any of it is written.
    const bool earlier = apply(L, reader0);
    const bool later = apply(L, reader1);
    if ((!earlier || !later) && !m_skipLogged) {
        paLogLine("CDebugDataReplaySystemPlaybackInstance \"%s\": a malformed record is skipped",
                  systemName().c_str());
        // Not reset by beginPlayback, so the line appears once per object and not once per
        // playback.
        m_skipLogged = true;
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CDebugDataReplaySystemClassInfo;
paLuaClassInfo g_CDebugDataReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDebugDataReplaySystem, g_CDebugDataReplaySystemRegistration);

namespace {

using DebugSystem = CDebugDataReplaySystem;
using DebugPlayback = CDebugDataReplaySystemPlaybackInstance;

// (ring buffer, name, id manager): the id manager is checked first and held.
void constructDebugPlayback(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount)
{
    // Checked before the object is built and marked as owned; the assignment has to wait until
    // afterwards, because idManager does not exist until the constructor has run.
    luaCheckClassArgument(L, &g_CIdManagerClassInfo, 4);
    luaConstructReplay<DebugPlayback>(L, info, storage, argumentCount);
    static_cast<DebugPlayback*>(storage)->idManager.assign(L, 4);
}

} // namespace

void luaRegisterCDebugDataReplaySystem(paLuaTableScope& scope)
{
    // The base classes and the pool and flowchart classes used below are registered ahead of the
    // two classes here.
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    {
        auto system = luaBeginClass<DebugSystem, CReplaySystem>(scope, "CDebugDataReplaySystem");
        system.ownedConstructor(luaConstructReplay<DebugSystem>, 2);
        // Assignment accepts nil or a live pool whose element class is CFlowchartMask, the type
        // record and apply request from replayPoolRecord.
        luaAddHeldPoolProperty<DebugSystem, CFlowchartMask, &DebugSystem::flowchartConditionInstancePool>(
            system, "flowchartConditionInstancePool");
    }
    auto playback = luaBeginClass<DebugPlayback, CReplaySystemPlaybackInstance>(scope, "CDebugDataReplaySystemPlaybackInstance");
    // Three arguments here against two for the system, the third being the id manager.
    playback.ownedConstructor(constructDebugPlayback, 3);
    luaAddHeldPoolProperty<DebugPlayback, CFlowchartMask, &DebugPlayback::flowchartConditionInstancePool>(
        playback, "flowchartConditionInstancePool");
}
