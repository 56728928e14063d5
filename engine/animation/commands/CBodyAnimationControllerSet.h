#pragma once
// The body animation controllers of a player animation by clip or
// controller name, with a default controller for every name that has none.
// The set holds a counted reference per entry and one on its default
// controller, so a controller registered under two names, or replaced, is
// released exactly as often as it was taken.
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/core/containers/paGrowArray.h"

// Plays a plain clip: one context clip of the command's `anim` at weight 1,
// at its play rate, ramped towards `targetPlayRate` (when 0 or more) until
// `targetTime` (one second after the start when that is not later).
class CDefaultBodyAnimationController;
PA_LUA_CLASS(CDefaultBodyAnimationController, g_CDefaultBodyAnimationControllerClassInfo);

class CDefaultBodyAnimationController final : public CBodyAnimationController {
public:
    const paLuaClassInfo* getClassInfo() const override { return &g_CDefaultBodyAnimationControllerClassInfo; }
    // Where the per-command rates sit in the channel record's controller data:
    // values 12 and 13, clear of the locomotion inputs (values 4 to 8 and 14)
    // that movement states write into any command they play.
    static constexpr int32_t kPlayRateOffset = 32;
    static constexpr int32_t kTargetPlayRateOffset = 36;

    void initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels, lua_State* L, int table) override;
    void updateAnimations(CAnimationProvider& provider, CBodyCommandParams& params, CBodyCommandParams& sameParams,
                          CBodyCommandChannels& channels, CBodyCommandPlayState& play) override;
    // "playrate": the command's base rate; every other name: null.
    float* getValue(CBodyCommandChannels& channels, const paString& name) override;
};

class CBodyAnimationControllerSet;
PA_LUA_CLASS(CBodyAnimationControllerSet, g_CBodyAnimationControllerSetClassInfo);

class CBodyAnimationControllerSet : public paLuaRefCountedHandle {
public:
    CBodyAnimationControllerSet();
    ~CBodyAnimationControllerSet() override;
    CBodyAnimationControllerSet(const CBodyAnimationControllerSet&) = delete;
    CBodyAnimationControllerSet& operator=(const CBodyAnimationControllerSet&) = delete;

    // Inserts the name, or replaces its entry's controller (released).
    void addBodyAnimationController(const paString& name, CBodyAnimationController* controller);
    // The controller under the name, else the default controller.
    CBodyAnimationController* getBodyAnimationController(const paString& name) const;
    CBodyAnimationController* getDefaultController() const { return m_default; }

    PA_LUA_HANDLE_CLASS_TABLE(g_CBodyAnimationControllerSetClassInfo)

private:
    struct Entry {
        paString name;
        CBodyAnimationController* controller;
    };
    paGrowArray<Entry> m_entries{8};
    CDefaultBodyAnimationController* m_default; // lifetime: held by the set from construction
};

extern int32_t g_CBodyAnimationControllerSetRegistration;
// "CBodyAnimationControllerSet" (constructible) and its default controller's
// class "CDefaultBodyAnimationController" (not constructible).
void luaRegisterCBodyAnimationControllerSet(paLuaTableScope& scope);
