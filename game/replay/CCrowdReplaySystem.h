#pragma once
// The crowd replay: the animation network states of a list of animated
// props, once a second, in props order, each behind its u16 length; played
// back before the characters' animation by reading each state into the prop
// at that position with a blend factor. Recording and playback pair props by
// position; a payload shorter than the list leaves the rest unread.
#include "game/replay/CReplaySystem.h"

class CAnimatedProp;

// The props of a crowd system or instance: at most 64, each held through its
// Lua value while listed.
class CReplayPropList {
public:
    static constexpr int32_t kMaxProps = 64;

    void luaAdd(lua_State* L, int index, const char* owner);
    int32_t count() const { return m_count; }
    CAnimatedProp* prop(lua_State* L, int32_t i) const;

private:
    CReplayHeld m_props[kMaxProps];
    int32_t m_count = 0;
};

class CCrowdReplaySystem : public CReplaySystem {
public:
    static constexpr int32_t kLocalBytes = 32768;
    // The most one prop's state may take.
    static constexpr int32_t kPropBytes = 1024;

    using CReplaySystem::CReplaySystem;

    void record(CReplayRecordWriter& writer, int32_t value) override;
    float getRecordInterval() const override { return 1.0f; }

    CReplayPropList props;
};

class CCrowdReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;

    CReplayPropList props;
};

PA_LUA_CLASS(CCrowdReplaySystem, g_CCrowdReplaySystemClassInfo);
PA_LUA_CLASS(CCrowdReplaySystemPlaybackInstance, g_CCrowdReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CCrowdReplaySystemRegistration;
void luaRegisterCCrowdReplaySystem(paLuaTableScope& scope);
