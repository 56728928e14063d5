#pragma once
// The one native controller, "IdleAi": keeps a player idle, holding the
// ball when he has it. On entering it asks the action factory for
// "HoldBall" (with the idle unit "AnimU_Idle_Challenge") or
// "FreeRoamDontLookAtBall"; on its first update, and again whenever the
// player's animation player has no primary body command, it issues an idle
// command in a movement request (through the state's paIdleRequestService).
//
// The animation player is what the game object's script method
// "getAnimPlayer" answers; its method "getPrimaryCommand" answers the
// primary body command or nil. A player without one (headless) gets the
// idle command of his first update and no more, so the request lists are
// not flooded every step.
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/objects/CController.h"

class CIdleAi;
PA_LUA_CLASS(CIdleAi, g_CIdleAiClassInfo);

class CIdleAi final : public CController {
public:
    static constexpr const char* kName = "IdleAi";
    static constexpr const char* kHoldingIdleUnit = "AnimU_Idle_Challenge";

    explicit CIdleAi(const paString& name) : CController(name) {}

    const paLuaClassInfo* getClassInfo() const override { return &g_CIdleAiClassInfo; }
    CControllerResult update(const CControllerArgs& args) override;
    void onEnter(const CControllerArgs& args) override;
    void onDestroy(CGameObject*) override {}

    Time nextIdleTime{};
    paString idleAnimUnit;
    bool idleAnimChosen = false;
};

// Registers "IdleAi" with the controller registry and binds "CIdleAi" (the
// registration root's place "CIdleAi").
void luaRegisterCIdleAi(paLuaTableScope& scope);
