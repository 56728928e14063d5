#pragma once
// The player: each replay frame hands every playback instance of a location
// the two records that bracket the time in its ring buffer, with the fraction
// between them and the payloads that carry its system id.
#include "engine/core/time/paTime.h"
#include "game/replay/CReplaySystem.h"

class CReplayManager;

class CReplayPlaybackContext {
public:
    int32_t playbackValues[8] = {};
};

class CReplayManagerPlaybackInstance {
public:
    static constexpr int32_t kMaxInstances = 8;

    CReplayManagerPlaybackInstance() = default;
    CReplayManagerPlaybackInstance(const CReplayManagerPlaybackInstance&) = delete;
    CReplayManagerPlaybackInstance& operator=(const CReplayManagerPlaybackInstance&) = delete;

    void beginPlayback(lua_State* L, CReplayPlaybackContext& context, const CIdList* idList);
    // True when the time lies after the newest record of a played ring buffer.
    bool playbackFrame(lua_State* L, CReplayPlaybackContext& context, CReplaySystemPlaybackLocation location,
                       Time time);
    void endPlayback(lua_State* L, CReplayPlaybackContext& context);

    int32_t instanceCount() const { return m_count; }
    CReplaySystemPlaybackInstance* instance(lua_State* L, int32_t i) const
    {
        return m_instances[i].get<CReplaySystemPlaybackInstance>(L);
    }

    // Scripts' side.
    CReplayHeld& managerValue() { return m_manager; }
    void luaAddInstance(lua_State* L, int index);

private:
    CReplayHeld m_manager;
    CReplayHeld m_instances[kMaxInstances];
    paString m_names[kMaxInstances];
    int32_t m_count = 0;
};

PA_LUA_CLASS(CReplayPlaybackContext, g_CReplayPlaybackContextClassInfo);
PA_LUA_CLASS(CReplayManagerPlaybackInstance, g_CReplayManagerPlaybackInstanceClassInfo);
extern int32_t g_CReplayManagerPlaybackInstanceRegistration;
void luaRegisterCReplayManagerPlaybackInstance(paLuaTableScope& scope);
