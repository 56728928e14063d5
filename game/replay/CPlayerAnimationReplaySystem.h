#pragma once
// The player animation replay: every 1/30 s, for each listed player, his
// animation network's inputs (a CAnimationSnapshot), his root (facing as a
// 16-bit angle; the position quantised over +-100, or in full for one
// chosen player) and his IK targets (joint names as indices of his
// skeleton). Playback blends the two records around the replay time, writes
// the blend into the players' animation instances, and moves each root
// along the clips' own root motion, or on a straight line across a cut.
//
// Payload: u8 has-precise-id [u8 id], u8 player count, the snapshots, the
// roots, the IK blocks (layouts in the .cpp). Saved and exchanged replays
// are outside data: a record that is short or lists another number of
// players than the playback's id list is skipped with one log line, a joint
// index outside the skeleton reads as no joint, and nothing outside the
// listed players' records is written.
#include "engine/core/ids/CIdList.h"
#include "engine/core/math/paVector.h"
#include "game/replay/CReplaySystem.h"

class CAnimationSnapshot;
struct CIKTargetInfo;

namespace paPlayerAnimationReplay {
constexpr uint16_t kUnitMarker = 666;
constexpr float kRange = 100.0f;
constexpr uint8_t kNoPreciseId = 128;

// The record's quantised forms, shared by both directions.
uint16_t facingCode(const vec2& facing);
vec2 facingOf(uint16_t code);
uint16_t positionCode(float v);
float positionOf(uint16_t code);
void writeSnapshot(CReplayRecordWriter& writer, const CAnimationSnapshot& s);
bool readSnapshot(CReplayRecordReader& reader, CAnimationSnapshot* s);
} // namespace paPlayerAnimationReplay

class CPlayerAnimationReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;

    int32_t beginRecording(const CIdList* idList, uint8_t id) override;
    void endRecording(int32_t value) override;
    void record(CReplayRecordWriter& writer, int32_t value) override;

    CReplayHeld playerAnimationPool;
    CReplayHeld positionInfoPool;
    CReplayHeld actorModelPool;
    CReplayHeld ikTargetInfoPool;

private:
    CIdList m_ids;
    uint8_t m_preciseId = paPlayerAnimationReplay::kNoPreciseId;
    bool m_hasPreciseId = false;
};

class CPlayerAnimationReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    int32_t beginPlayback(const CIdList* idList) override;
    void endPlayback(int32_t value) override;
    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;

    CReplayHeld playerAnimationPool;
    CReplayHeld positionInfoPool;
    CReplayHeld actorModelPool;
    CReplayHeld ikTargetInfoPool;
    // Kept for the scripts; playback uses each player's own provider.
    CReplayHeld animationProvider;

private:
    CIdList m_ids;
    bool m_skipLogged = false;
};

PA_LUA_CLASS(CPlayerAnimationReplaySystem, g_CPlayerAnimationReplaySystemClassInfo);
PA_LUA_CLASS(CPlayerAnimationReplaySystemPlaybackInstance, g_CPlayerAnimationReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CPlayerAnimationReplaySystemRegistration;
// "CPlayerAnimationReplaySystem" and
// "CPlayerAnimationReplaySystemPlaybackInstance", each (ring buffer, name),
// with the pool properties playerAnimationPool, positionInfoPool,
// actorModelPool and ikTargetInfoPool; the playback instance also
// animationProvider.
void luaRegisterCPlayerAnimationReplaySystem(paLuaTableScope& scope);
