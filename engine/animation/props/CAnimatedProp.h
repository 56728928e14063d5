#pragma once
// An animated prop (a crowd piece, a flag): what the replay records of its
// animation network and applies back. Until the animation network is built,
// a prop's state is its clip and the time into it, and applying a recorded
// state records what it was asked to apply (it animates nothing).
#include "engine/core/serial/paReplayRecord.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimatedProp {
public:
    // Handed with each recorded state.
    struct PlaybackParams {
        float weight;
        float timeOffset; // seconds
        bool flag;
    };
    struct AppliedState {
        int32_t clip;
        float time;
        PlaybackParams params;
    };
    static constexpr int32_t kStateBytes = 8;

    // Appends the state; false when the writer has no room (it then has failed).
    bool record(CReplayRecordWriter& writer) const;
    // Reads one state, advancing the reader, and applies it; false (nothing
    // applied) when what remains of the reader is too short.
    bool apply(CReplayRecordReader& reader, const PlaybackParams& params);

    int32_t clip = 0;
    float time = 0.0f;
    int32_t applyCount = 0;
    AppliedState lastApplied{};
};

PA_LUA_CLASS(CAnimatedProp, g_CAnimatedPropClassInfo);
extern int32_t g_CAnimatedPropRegistration;
void luaRegisterCAnimatedProp(paLuaTableScope& scope);
