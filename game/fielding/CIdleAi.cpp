#include "game/fielding/CIdleAi.h"

#include "game/sim/CController.h"

namespace {

CController* createIdleAi(const paString&) { return nullptr; }

} // namespace

void luaRegisterCIdleAi(paLuaTableScope&) { CController::registerNativeController("IdleAi", createIdleAi); }
