#pragma once
// The look-at replay: every 1/30 s, each listed player's look-at target as
// an index into a table of the frame's distinct target points (points
// within 0.01 of an earlier one share its index; 255 is no target) and his
// full-head-turn flag. Playback writes the earlier record exactly, then
// blends towards the later one the players who have a target in both.
//
// Payload: u8 player count N, N entries {u8 point index, u8 full head turn},
// u8 point count M, M points of three 16-bit sign-and-magnitude components
// over +-100 (quantizeSigned). Saved and exchanged replays are outside data:
// a record that is short, lists another number of players than the
// playback's id list, or names a point past its table is skipped with one
// log line, and nothing outside the listed players' records is written.
#include "engine/core/ids/CIdList.h"
#include "game/replay/CReplaySystem.h"

namespace paLookAtReplay {
constexpr uint8_t kNoPoint = 255;
constexpr float kRange = 100.0f;
constexpr float kShareDistanceSquared = 0.0001f;
} // namespace paLookAtReplay

class CLookAtTargetReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;

    int32_t beginRecording(const CIdList* idList, uint8_t id) override;
    void endRecording(int32_t value) override;
    void record(CReplayRecordWriter& writer, int32_t value) override;

    CReplayHeld lookAtTargetPool;

private:
    CIdList m_ids;
};

class CLookAtTargetReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    int32_t beginPlayback(const CIdList* idList) override;
    void endPlayback(int32_t value) override;
    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;

    CReplayHeld lookAtTargetPool;
    CReplayHeld idManager;

private:
    CIdList m_ids;
    bool m_skipLogged = false;
};

PA_LUA_CLASS(CLookAtTargetReplaySystem, g_CLookAtTargetReplaySystemClassInfo);
PA_LUA_CLASS(CLookAtTargetReplaySystemPlaybackInstance, g_CLookAtTargetReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CLookAtTargetReplaySystemRegistration;
// "CLookAtTargetReplaySystem"(ring buffer, name) and
// "CLookAtTargetReplaySystemPlaybackInstance"(ring buffer, name, id
// manager), each with the property lookAtTargetPool.
void luaRegisterCLookAtTargetReplaySystem(paLuaTableScope& scope);
