#pragma once
// The crowd replay: the animation states of a list of animated props, once a
// second, concatenated in props order; played back before the characters'
// animation by letting each prop apply the recorded states with weights.
// Recording and playback must hold the same props in the same order, since
// nothing marks where one prop's state ends.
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
