/*
 * Runs the Lua registrations of the animation classes one after another from a fixed table, all
 * into the scope the caller gives. The table's order is the order of the calls, so a class that
 * another builds on belongs before it.
 */
#include "engine/animation/paAnimationClasses.h"

#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CAnimationCommand.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/props/CAnimatedProp.h"
#include "engine/animation/props/CAnimatedPropProcess.h"
#include "engine/animation/player/CAnimationPose.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/props/CAttachmentEnum.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/controllers/CMoveBodyAnimationControllers.h"
#include "engine/animation/controllers/CStrafeBodyAnimationControllers.h"
#include "engine/animation/controllers/CStrikerTurnAnimationController.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/blending/CDelaunayBlender.h"
#include "engine/animation/blending/COldDelaunayBlender.h"
#include "engine/animation/clips/CHand.h"
#include "engine/animation/props/CHandEnum.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/animation/commands/CTransitionTable.h"
#include "engine/animation/commands/paFootFalls.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

void luaRegisterAnimationClasses(paLuaTableScope& scope)
{
    // The table holds the addresses of the registration ids, and the loop reads each id when its
    // turn comes. An id can also be run from elsewhere: CAnimationPose's own registration runs the
    // one for CPlayerAnimation, which stands earlier in this table. Such nested calls let a class
    // name what it needs itself, whatever its place here.
    const int32_t* const registrations[] = {
        &g_CStringTableU16Registration, &g_CHandRegistration,         &g_CAnimationMetadataRegistration,
        &g_CAnimationRegistration,      &g_CAnimationSetRegistration, &g_CAnimationProviderRegistration,
        &g_CJointClassSetRegistration,  &g_CAnimUnitsRegistration,    &g_CMotionSetRegistration,
        &g_CAnimUnitsContainerRegistration, &g_CAnimationCommandRegistration, &g_CHandEnumRegistration,
        &g_CAttachmentEnumRegistration,     &g_CTransitionTableRegistration,
        &g_FootFallsRegistration,          &g_CBodyAnimationControllerRegistration,
        &g_CBodyCommandRegistration,       &g_CBlendCommandRegistration,
        &g_CAnimationNetworkInstanceGroupRegistration, &g_CDelaunayBlenderRegistration,
        &g_COldDelaunayBlenderRegistration, &g_CAnimatedPropRegistration,
        &g_CAnimatedPropProcessRegistration, &g_CPlayerAnimationRegistration,
        &g_CAnimationPoseRegistration,
        &g_CStrikerTurnAnimationControllerRegistration, &g_CStrafeBodyAnimationControllersRegistration,
        &g_CMoveBodyAnimationControllersRegistration,
    };
    // A new class takes part once the address of its id is added above; nothing else here has to
    // change, as the loop takes its length from the table.
    for (const int32_t* registration : registrations)
        luaRunClassRegistration(scope, *registration);
}
