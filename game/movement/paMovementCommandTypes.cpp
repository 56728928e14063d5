/*
 * Gathers the registrations of the movement commands in two lists: one makes their types known to
 * a marshalling registrar, the other binds classes for scripts. The lists are independent, so a
 * new command must be added to each one that is to know it.
 */
#include "game/movement/paMovementCommandTypes.h"

#include "engine/luabind/paLuaBind.h"
#include "game/movement/CDampenedMoveGamer.h"
#include "game/movement/CHitTargetAtTime.h"
#include "game/movement/CIdleCommand.h"
#include "game/movement/CMoveGamer.h"
#include "game/movement/CMoveHeading.h"
#include "game/movement/CMoveInCircleAroundPoint.h"
#include "game/movement/CMoveToTarget.h"
#include "game/movement/CMoveToTargetInArc.h"
#include "game/movement/CMovementRequest.h"
#include "game/movement/CRotateGamer.h"
#include "game/movement/CStrafeAroundCircle.h"
#include "game/movement/CStrafeCommand.h"
#include "game/movement/CStrafeToTargetAtTime.h"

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
    // The list holds addresses, so each registration variable is read when its turn comes.
    // CMovementRequest may stand among the commands because its own function runs the CRequest
    // registration before binding the class.
    for (int32_t* registration :
         {&g_CIdleCommandRegistration, &g_CMoveGamerRegistration, &g_CMoveHeadingRegistration,
          &g_CMovementRequestRegistration, &g_CMoveToTargetRegistration, &g_CStrafeCommandRegistration,
          &g_CStrafeAroundCircleRegistration, &g_CStrafeToTargetAtTimeRegistration, &g_CRotateGamerRegistration,
          &g_CDampenedMoveGamerRegistration})
        luaRunClassRegistration(scope, *registration);
}
