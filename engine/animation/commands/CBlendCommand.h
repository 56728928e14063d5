#pragma once
// A blend command: one clip played over a joint class of a skeleton, on top
// of the body animation, by a blend channel. It is a counted reference,
// shared by its channel, poses and scripts; the channel writes its play
// state (time, weight, weight rate, duration, handle) and every holder reads
// it.
#include "engine/animation/commands/CAnimationBitMask.h"
#include "engine/animation/commands/CAnimationCommand.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

// The parameters; a value record copied as a whole. Frames are 1/30 s.
struct CBlendCommandParams {
    paString anim;
    paString jointClass;
    Time startTime{-1};
    float playrate = 1.0f;
    float frameTime = 1.0f / 30.0f;
    int16_t offset = 0;
    CAnimationBitMask tags;
    int8_t time = 6;
    uint8_t blendoutTime = 6;
    uint8_t looping = 0;

    CBlendCommandParams() = default;
    explicit CBlendCommandParams(const paString& name) : anim(name) {}
};

enum CBlendCommandState : int32_t {
    kBlendCommand_Created = 0,
    kBlendCommand_Submitted = 1,
    kBlendCommand_Playing = 2,
    kBlendCommand_Finished = 3,
};

class CBlendCommand final : public CAnimationCommand {
public:
    explicit CBlendCommand(const paString& name) : params(name) {}
    ~CBlendCommand() override;

    const paLuaClassInfo* getClassInfo() const override;
    bool isPlaying() const override { return state == kBlendCommand_Playing; }
    bool isFinished() const override { return state == kBlendCommand_Finished; }
    // FLT_MAX before playing or at play rate 0, 0 once finished, else
    // (frame x frameTime - time) / playrate: negative once it has passed.
    float getTimeUntilAnimFrame(int32_t frame) const override { return timeUntilFrame(float(frame)); }
    float timeUntilFrame(float frame) const;
    float getTimeRemaining() const override;
    const char* getAnim() const override { return params.anim.c_str(); }
    float getAnimationTime() const override;
    bool isBlendCommand() const override { return true; }

    CBlendCommandParams params;
    float time = 0.0f;
    float previousTime = 0.0f;
    float weight = 0.0f;
    float weightRate = 0.0f;
    float duration = 0.0f;
    int32_t handle = -1;
    CBlendCommandState state = kBlendCommand_Created;
};

PA_LUA_CLASS(CBlendCommand, g_CBlendCommandClassInfo);
PA_LUA_CLASS(CBlendCommandParams, g_CBlendCommandParamsClassInfo);
extern int32_t g_CBlendCommandRegistration;
// "CBlendCommand" and "CBlendCommandParams", neither constructible from Lua.
void luaRegisterCBlendCommand(paLuaTableScope& scope);
