#include "game/movement/requests/paMovementCommandTypes.h"

#include "engine/luabind/paLuaBind.h"
#include "game/movement/travel/CDampenedMoveGamer.h"
#include "game/movement/travel/CHitTargetAtTime.h"
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/travel/CMoveGamer.h"
#include "game/movement/travel/CMoveHeading.h"
#include "game/movement/travel/CMoveInCircleAroundPoint.h"
#include "game/movement/travel/CMoveToTarget.h"
#include "game/movement/travel/CMoveToTargetInArc.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/turning/CRotateGamer.h"
#include "game/movement/turning/CStrafeAroundCircle.h"
#include "game/movement/turning/CStrafeCommand.h"
#include "game/movement/turning/CStrafeToTargetAtTime.h"

void registerMovementCommandTypes(CMarshallingRegistrar& r)
{
    CStrafeCommand::registerType(r);
    CMoveToTarget::registerType(r);
    CMoveToTargetInArc::registerType(r);
    CMoveInCircleAroundPoint::registerType(r);
    CMoveHeading::registerType(r);
    CIdleCommand::registerType(r);
    CHitTargetAtTime::registerType(r);
    CMoveGamer::registerType(r);
    CStrafeAroundCircle::registerType(r);
    CStrafeToTargetAtTime::registerType(r);
    CRotateGamer::registerType(r);
    CDampenedMoveGamer::registerType(r);
}

void luaRegisterMovementCommands(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    for (int32_t* registration :
         {&g_CIdleCommandRegistration, &g_CMoveGamerRegistration, &g_CMoveHeadingRegistration,
          &g_CMovementRequestRegistration, &g_CMoveToTargetRegistration, &g_CStrafeCommandRegistration,
          &g_CStrafeAroundCircleRegistration, &g_CStrafeToTargetAtTimeRegistration, &g_CRotateGamerRegistration,
          &g_CDampenedMoveGamerRegistration})
        luaRunClassRegistration(scope, *registration);
}
