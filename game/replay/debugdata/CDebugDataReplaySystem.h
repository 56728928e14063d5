#pragma once
// The debug-data replay: every 1/30 s, the 16-byte debug record of each
// listed flowchart condition instance (the start of its pool element), as
// an index into the frame's table of distinct records, so that instances in
// the same state cost their 16 bytes once. Playback copies the earlier
// frame's records and then the later frame's, so the later one stands.
//
// Payload: u8 instance count N, N pairs {u8 table index, 0}, u8 table count
// M (at most 128), M records of 16 bytes. An instance whose record finds no
// room in a full table is written with index 255 and left as it is on
// playback. Saved and exchanged replays are outside data: a record that is
// short, lists another number of instances than the playback's id list, or
// names an index past its table is skipped with one log line.
#include "engine/core/ids/CIdList.h"
#include "game/replay/CReplaySystem.h"

namespace paDebugDataReplay {
constexpr int32_t kRecordBytes = 16;
constexpr int32_t kMaxValues = 128;
constexpr uint8_t kNoValue = 255;
} // namespace paDebugDataReplay

class CDebugDataReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;

    int32_t beginRecording(const CIdList* idList, uint8_t id) override;
    void endRecording(int32_t value) override;
    void record(CReplayRecordWriter& writer, int32_t value) override;

    CReplayHeld flowchartConditionInstancePool;

private:
    CIdList m_ids;
};

class CDebugDataReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    int32_t beginPlayback(const CIdList* idList) override;
    void endPlayback(int32_t value) override;
    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;

    CReplayHeld flowchartConditionInstancePool;
    CReplayHeld idManager;

private:
    // Copies one frame's records into the pool; false for a malformed one.
    bool apply(lua_State* L, CReplayRecordReader& reader);

    CIdList m_ids;
    bool m_skipLogged = false;
};

PA_LUA_CLASS(CDebugDataReplaySystem, g_CDebugDataReplaySystemClassInfo);
PA_LUA_CLASS(CDebugDataReplaySystemPlaybackInstance, g_CDebugDataReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CDebugDataReplaySystemRegistration;
// "CDebugDataReplaySystem"(ring buffer, name) and
// "CDebugDataReplaySystemPlaybackInstance"(ring buffer, name, id manager),
// each with the property flowchartConditionInstancePool.
void luaRegisterCDebugDataReplaySystem(paLuaTableScope& scope);
