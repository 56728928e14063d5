#pragma once
// The player visual replay: which joint holds the striker's and the
// non-striker's bat (the bat joint or a hand), every 1/30 s, so a replay
// shows the bat in the hands during a stroke and in one hand while running.
// An attachment is a discrete state: playback applies the earlier record of
// the bracket as it is, before the characters' animation.
//
// Payload (4 bytes): striker id, his bat joint index, non-striker id, his bat
// joint index; an id of 128 is none, a joint index of 255 (any of 128 or
// more) is none.
#include "game/replay/CReplaySystem.h"

namespace paPlayerVisualReplay {
constexpr int32_t kPayloadBytes = 4;
constexpr uint8_t kNoId = 128;
constexpr uint8_t kNoJoint = 255;
constexpr int32_t kJointCount = 3;
// "batjoint", "lefthand_batjoint", "righthand_batjoint"; null past the table.
const char* jointName(int32_t index);
// The index whose lower-case FNV-1a hash is nameHash, or kNoJoint.
uint8_t jointIndex(uint32_t nameHash);
} // namespace paPlayerVisualReplay

// The system and its playback instance both refer to the players' actor
// model and attachment pools (keyed by their 8-bit ids) and to the game state
// that holds the rule dictionary, each held through the script's value.
class CPlayerVisualReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;

    void record(CReplayRecordWriter& writer, int32_t value) override;

    CReplayHeld actorModelPool;
    CReplayHeld attachmentInfoPool;
    CReplayHeld gamestate;
};

class CPlayerVisualReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;

    CReplayHeld actorModelPool;
    CReplayHeld attachmentInfoPool;
    CReplayHeld gamestate;
};

PA_LUA_CLASS(CPlayerVisualReplaySystem, g_CPlayerVisualReplaySystemClassInfo);
PA_LUA_CLASS(CPlayerVisualReplaySystemPlaybackInstance, g_CPlayerVisualReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CPlayerVisualReplaySystemRegistration;
// Both classes (constructor: ring buffer, name) with the properties
// actorModelPool, attachmentInfoPool (pools of those records, or nil) and
// gamestate.
void luaRegisterCPlayerVisualReplaySystem(paLuaTableScope& scope);
