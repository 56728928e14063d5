#pragma once
// The common base of body and blend commands: a reference-counted Lua
// handle that holders (the channel, poses, scripts, listeners) keep and
// release, and the queries every holder reads. Each command kind supplies
// its class and the queries.
//
// The commands folder: this base; body commands (CBodyCommand) and their
// controllers (CBodyAnimationController, and the set with its default
// controller CBodyAnimationControllerSet); blend commands (CBlendCommand);
// tag masks (CAnimationBitMask.h); transitions (CTransitionTable); foot falls
// (paFootFalls.h).
#include "engine/luabind/paLuaObjectHandle.h"

class CAnimationCommand;
PA_LUA_CLASS(CAnimationCommand, g_CAnimationCommandClassInfo);

class CAnimationCommand : public paLuaRefCountedHandle {
public:
    CAnimationCommand() : paLuaRefCountedHandle(this) {}
    ~CAnimationCommand() override;

    // The kind's Lua class.
    virtual const paLuaClassInfo* getClassInfo() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isFinished() const = 0;
    // Seconds until a frame of the clip.
    virtual float getTimeUntilAnimFrame(int32_t frame) const = 0;
    // Seconds until the clip ends.
    virtual float getTimeRemaining() const = 0;
    // The clip's name.
    virtual const char* getAnim() const = 0;
    // The clip time in seconds.
    virtual float getAnimationTime() const = 0;
    virtual bool isBlendCommand() const = 0;

    const paLuaClassInfo* pushClassTable(lua_State* L) override { return luaPushHandleClassTable(L, getClassInfo()); }
};

extern int32_t g_CAnimationCommandRegistration;
// "CAnimationCommand": the base class, no members of its own.
void luaRegisterCAnimationCommand(paLuaTableScope& scope);
