#pragma once
// The movement command kinds as the rest of the game meets them: their
// marshalling registrations, in the registry's fixed order, and their Lua
// registrations, run after the base's in the scripts' fixed order.
class CMarshallingRegistrar;
class paLuaTableScope;

// "kuStrafeCommand", "kuMoveToTarget", "paMoveToTargetInArc",
// "paMoveInCircleAroundPoint", "kuMoveHeading", "kuIdleCommand",
// "kuHitTargetAtTime", "kuMoveGamer", "kuStrafeAroundCircle",
// "kuStrafeToTargetAtTime", "kuRotateGamer", "paDampenedMoveGamer".
void registerMovementCommandTypes(CMarshallingRegistrar& registrar);

// "CMovementCommand", then CIdleCommand, CMoveGamer, CMoveHeading,
// CMovementRequest, CMoveToTarget, CStrafeCommand, CStrafeAroundCircle,
// CStrafeToTargetAtTime, CRotateGamer and CDampenedMoveGamer; the other
// three kinds register through the registration list after their base.
void luaRegisterMovementCommands(paLuaTableScope& scope);
