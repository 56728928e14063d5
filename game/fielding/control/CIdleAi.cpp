#include "game/fielding/control/CIdleAi.h"

#include "game/sim/objects/CController.h"

namespace {

CController* createIdleAi(const paString&) { return nullptr; }

} // namespace

void luaRegisterCIdleAi(paLuaTableScope&) { CController::registerNativeController("IdleAi", createIdleAi); }
