#include "game/replay/CLookAtTargetReplaySystem.h"

#include "engine/animation/blob/paReplayQuantise.h"
#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/characters/records/CLookAtTarget.h"
#include "game/replay/paReplayBind.h"

namespace {

namespace la = paLookAtReplay;

constexpr int32_t kMaxPoints = 128; // at most one a listed player

// One decoded record: per listed player a point (or none) and the flag.
struct Decoded {
    vec3 pos[kIdCount];
    bool present[kIdCount];
    bool fullHeadTurn[kIdCount];
};

// False, leaving `out` partly filled, for a record that does not fit the
// layout or the playback's count of players.
bool decode(CReplayRecordReader& reader, int32_t players, Decoded* out)
{
    const int32_t count = reader.readU8();
    if (reader.failed || count != (players & 0xFF) || players > kIdCount)
        return false;
    uint8_t entries[kIdCount][2];
    for (int32_t i = 0; i < count; ++i)
        if (!reader.read(entries[i], 2))
            return false;
    const int32_t points = reader.readU8();
    if (reader.failed)
        return false;
    vec3 table[256];
    for (int32_t p = 0; p < points; ++p) {
        uint16_t code[3];
        for (uint16_t& c : code)
            c = reader.readU16();
        if (reader.failed)
            return false;
        table[p] = dequantizeSignedVec3(code, la::kRange);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t index = entries[i][0];
        if (index != la::kNoPoint && index >= points)
            return false;
        out->present[i] = index != la::kNoPoint;
        out->pos[i] = out->present[i] ? table[index] : vec3{CLookAtTarget::kNone, CLookAtTarget::kNone, CLookAtTarget::kNone};
        out->fullHeadTurn[i] = entries[i][1] != 0;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- recording

int32_t CLookAtTargetReplaySystem::beginRecording(const CIdList* idList, uint8_t)
{
    m_ids = idList ? *idList : CIdList();
    return 0;
}

void CLookAtTargetReplaySystem::endRecording(int32_t) { m_ids = CIdList(); }

void CLookAtTargetReplaySystem::record(CReplayRecordWriter& writer, int32_t)
{
    lua_State* L = currentLuaState;
    const int32_t count = m_ids.usedCount();
    vec3 points[kMaxPoints];
    uint16_t codes[kMaxPoints][3];
    int32_t pointCount = 0;
    uint8_t entries[kIdCount][2];
    for (int32_t i = 0; i < count; ++i) {
        entries[i][0] = la::kNoPoint;
        entries[i][1] = 0;
        const CLookAtTarget* target = replayPoolRecord<CLookAtTarget>(L, lookAtTargetPool, m_ids.ids[i]);
        if (!target)
            continue; // a player missing from the pool records no target
        entries[i][1] = target->fullHeadTurn ? 1 : 0;
        if (!target->hasTarget())
            continue;
        int32_t index = 0;
        while (index < pointCount && lengthSqr3(points[index] - target->pos) >= la::kShareDistanceSquared)
            ++index;
        if (index == pointCount) {
            points[pointCount] = target->pos;
            quantizeSignedVec3(codes[pointCount], target->pos, la::kRange);
            ++pointCount;
        }
        entries[i][0] = uint8_t(index);
    }
    writer.writeU8(uint8_t(count));
    for (int32_t i = 0; i < count; ++i)
        writer.write(entries[i], 2);
    writer.writeU8(uint8_t(pointCount));
    for (int32_t p = 0; p < pointCount; ++p)
        for (uint16_t c : codes[p])
            writer.writeU16(c);
}

// ---------------------------------------------------------------- playback

int32_t CLookAtTargetReplaySystemPlaybackInstance::beginPlayback(const CIdList* idList)
{
    m_ids = idList ? *idList : CIdList();
    return 0;
}

void CLookAtTargetReplaySystemPlaybackInstance::endPlayback(int32_t) { m_ids = CIdList(); }

void CLookAtTargetReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0, const uint8_t*,
                                                              CReplayRecordReader& reader1, const uint8_t*, float t,
                                                              int32_t)
{
    lua_State* L = currentLuaState;
    const int32_t count = m_ids.usedCount();
    Decoded a, b;
    if (!decode(reader0, count, &a) || !decode(reader1, count, &b)) {
        if (!m_skipLogged)
            paLogLine("CLookAtTargetReplaySystemPlaybackInstance \"%s\": a malformed record is skipped",
                      systemName().c_str());
        m_skipLogged = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        CLookAtTarget* target = replayPoolRecord<CLookAtTarget>(L, lookAtTargetPool, m_ids.ids[i]);
        if (!target)
            continue;
        target->pos = a.pos[i];
        target->fullHeadTurn = a.fullHeadTurn[i];
        if (a.present[i] && b.present[i]) {
            target->pos = a.pos[i] + (b.pos[i] - a.pos[i]) * t;
            target->fullHeadTurn = b.fullHeadTurn[i];
        }
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CLookAtTargetReplaySystemClassInfo;
paLuaClassInfo g_CLookAtTargetReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLookAtTargetReplaySystem, g_CLookAtTargetReplaySystemRegistration);

namespace {

using S = CLookAtTargetReplaySystem;
using P = CLookAtTargetReplaySystemPlaybackInstance;

// (ring buffer, name, id manager): the id manager is checked first and held.
void constructPlayback(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount)
{
    luaCheckClassArgument(L, &g_CIdManagerClassInfo, 4);
    luaConstructReplay<P>(L, info, storage, argumentCount);
    static_cast<P*>(storage)->idManager.assign(L, 4);
}

} // namespace

void luaRegisterCLookAtTargetReplaySystem(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    luaRunClassRegistration(scope, g_CLookAtTargetRegistration);
    {
        auto system = luaBeginClass<S, CReplaySystem>(scope, "CLookAtTargetReplaySystem");
        system.ownedConstructor(luaConstructReplay<S>, 2);
        luaAddHeldPoolProperty<S, CLookAtTarget, &S::lookAtTargetPool>(system, "lookAtTargetPool");
    }
    auto playback = luaBeginClass<P, CReplaySystemPlaybackInstance>(scope, "CLookAtTargetReplaySystemPlaybackInstance");
    playback.ownedConstructor(constructPlayback, 3);
    luaAddHeldPoolProperty<P, CLookAtTarget, &P::lookAtTargetPool>(playback, "lookAtTargetPool");
}
