#include "engine/animation/paAnimationClasses.h"

#include "engine/animation/CAnimUnitsContainer.h"
#include "engine/animation/CAnimation.h"
#include "engine/animation/CAnimationCommand.h"
#include "engine/animation/CAnimationMetadata.h"
#include "engine/animation/CAnimationProvider.h"
#include "engine/animation/CAnimationSet.h"
#include "engine/animation/CAttachmentEnum.h"
#include "engine/animation/CBodyCommand.h"
#include "engine/animation/CDelaunayBlender.h"
#include "engine/animation/COldDelaunayBlender.h"
#include "engine/animation/CHand.h"
#include "engine/animation/CHandEnum.h"
#include "engine/animation/CJointClassSet.h"
#include "engine/animation/CTransitionTable.h"
#include "engine/animation/paFootFalls.h"
#include "engine/luabind/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

void luaRegisterAnimationClasses(paLuaTableScope& scope)
{
    const int32_t* const registrations[] = {
        &g_CStringTableU16Registration, &g_CHandRegistration,         &g_CAnimationMetadataRegistration,
        &g_CAnimationRegistration,      &g_CAnimationSetRegistration, &g_CAnimationProviderRegistration,
        &g_CJointClassSetRegistration,  &g_CAnimUnitsRegistration,    &g_CMotionSetRegistration,
        &g_CAnimUnitsContainerRegistration, &g_CAnimationCommandRegistration, &g_CHandEnumRegistration,
        &g_CAttachmentEnumRegistration,     &g_CTransitionTableRegistration,
        &g_FootFallsRegistration,          &g_CBodyAnimationControllerRegistration,
        &g_CBodyCommandRegistration,       &g_CDelaunayBlenderRegistration,
        &g_COldDelaunayBlenderRegistration,
    };
    for (const int32_t* registration : registrations)
        luaRunClassRegistration(scope, *registration);
}
