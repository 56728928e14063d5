#pragma once
// Where a player's hands and feet should reach, one record per player in the
// game-state pool "ikTargetInfoPool": for each hand a target (a game object
// and a joint on it, or a position) and two reference joints of the player's
// own skeleton; for each foot a position. The player animation process fills
// the hands from the primary body command and decides when a stuck foot needs
// its position; names are permanent name ids (0: absent).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CIKTargetHand {
    static constexpr uint8_t kNoTarget = 128;

    vec3 targetPosition{0.0f, 0.0f, 0.0f};
    uint32_t targetJointName = 0;     // 0: absent
    uint32_t referenceAJointName = 0; // 0 reads as the empty text
    uint32_t referenceBJointName = 0;
    uint8_t targetId = kNoTarget;
    uint8_t targetPositionPresent = 0;
    uint8_t reserved[2] = {};

    bool hasTargetPosition() const { return targetPositionPresent != 0; }
};

struct CIKTargetInfo {
    CIKTargetHand leftHand;
    CIKTargetHand rightHand;
    vec3 leftFootTargetPosition{0.0f, 0.0f, 0.0f};
    vec3 rightFootTargetPosition{0.0f, 0.0f, 0.0f};
    uint8_t leftFootTargetPositionPresent = 0;
    uint8_t rightFootTargetPositionPresent = 0;
    // Set for the one step in which a foot became stuck without a position
    // (not bound: the process writes it, the foot placement reads it).
    uint8_t leftFootStickStarted = 0;
    uint8_t rightFootStickStarted = 0;
};

static_assert(sizeof(CIKTargetHand) == 32 && sizeof(CIKTargetInfo) == 100, "the IK record has no hidden padding");

// The point a player is moving to (x, z), in the pool "moveTargetInfoPool".
struct CMoveTargetInfo {
    vec2 target{0.0f, 0.0f};
};

static_assert(sizeof(CMoveTargetInfo) == 8, "CMoveTargetInfo is 8 bytes");

PA_LUA_VALUE_CLASS(CIKTargetInfo, g_CIKTargetInfoClassInfo);
PA_LUA_VALUE_CLASS(CMoveTargetInfo, g_CMoveTargetInfoClassInfo);
extern int32_t g_CIKTargetInfoRegistration;
// "CIKTargetInfo" (ids nil for none; optional names and positions nil when
// absent, and writing nil clears them) and "CMoveTargetInfo" (target).
void luaRegisterCIKTargetInfo(paLuaTableScope& scope);
