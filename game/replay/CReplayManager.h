#pragma once
// The recorder: frame-start systems then frame-end systems, each recorded when
// due (its own interval has passed since its own newest payload on its ring
// buffer) into the frame record of its ring buffer that the recording context
// builds, the records flushed at the end of the frame with its time.
//
// Limits are kept here rather than trusted to callers: a ninth system is a
// Lua error when added, and at record time a fourth ring buffer in a frame, a
// sixth payload in a frame record, a frame record past 16,384 bytes or a
// payload past the writer's capacity drops that payload (one log line per
// system).
#include "engine/core/time/paTime.h"
#include "game/replay/CReplaySystem.h"

class CReplayRingBuffer;

class CReplayRecordingContext {
public:
    static constexpr int32_t kMaxSlots = 3;
    static constexpr int32_t kMaxSystems = 8;

    struct Slot {
        uint8_t frame[paReplayFrame::kMaxRecordBytes];
        CReplayRingBuffer* ringBuffer;
        int32_t writeOffset;
        int32_t capacity;
    };

    // Adds a payload to the frame record of the system's ring buffer; false
    // (nothing added) when a limit is reached.
    bool addPayload(CReplaySystem* system, CReplayRingBuffer* ring, const uint8_t* data, int32_t length);

    Slot slots[kMaxSlots];
    int32_t slotCount = 0;
    bool recordingFrame = false;
    int32_t recordingValues[kMaxSystems] = {};
    uint8_t scratch[paReplayFrame::kMaxRecordBytes];
};

class CReplayManager {
public:
    static constexpr int32_t kMaxSystems = CReplayRecordingContext::kMaxSystems;

    CReplayManager() = default;
    CReplayManager(const CReplayManager&) = delete;
    CReplayManager& operator=(const CReplayManager&) = delete;

    void beginRecording(lua_State* L, CReplayRecordingContext& context, const CIdList* idList, uint8_t id);
    void frameStartRecord(lua_State* L, CReplayRecordingContext& context, Time time);
    void frameEndRecord(lua_State* L, CReplayRecordingContext& context, Time time);
    void endRecording(lua_State* L, CReplayRecordingContext& context);

    int32_t systemCount() const { return m_count; }
    int32_t frameStartCount() const { return m_frameStartCount; }
    const paString& name(int32_t i) const { return m_names[i]; }
    CReplaySystem* system(lua_State* L, int32_t i) const { return m_systems[i].get<CReplaySystem>(L); }

    // Scripts' side: the system at stack index `index`, at the end of the
    // frame-start systems or of all systems.
    void luaAddSystem(lua_State* L, int index, bool frameStart);

private:
    void recordIfDue(lua_State* L, CReplayRecordingContext& context, int32_t i, Time time);

    CReplayHeld m_systems[kMaxSystems];
    paString m_names[kMaxSystems];
    int32_t m_count = 0;
    int32_t m_frameStartCount = 0;
};

PA_LUA_CLASS(CReplayRecordingContext, g_CReplayRecordingContextClassInfo);
PA_LUA_CLASS(CReplayManager, g_CReplayManagerClassInfo);
extern int32_t g_CReplayManagerRegistration;
void luaRegisterCReplayManager(paLuaTableScope& scope);
