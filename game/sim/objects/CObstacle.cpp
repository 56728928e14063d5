#include "game/sim/objects/CObstacle.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_CObstacleClassInfo;
paLuaClassInfo g_CMovablePriorityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCObstacle, g_CObstacleRegistration);

namespace {

CMovablePriority movablePriority(const CObstacle& o) { return CMovablePriority(o.movablePriority); }
void setMovablePriority(CObstacle& o, CMovablePriority p) { o.movablePriority = p; }

} // namespace

void luaRegisterCObstacle(paLuaTableScope& scope)
{
    // ORDER: CMovablePriority.
    static const char* const kNames[kMovablePriorityCount] = {"Umpire", "Fielder", "Batsman", "Stump"};
    luaAddEnum(scope.state(), &g_CMovablePriorityClassInfo, "CMovablePriority", kNames, kMovablePriorityCount);

    luaBeginValueClass<CObstacle>(scope, "CObstacle")
        .field("radius", &CObstacle::radius)
        .field("avoidanceRadius", &CObstacle::avoidanceRadius)
        .property("movablePriority", &movablePriority, &setMovablePriority)
        .byteFlag<&CObstacle::movable>("movable")
        .byteFlag<&CObstacle::actionAllowsCollision>("actionAllowsCollision")
        .byteFlag<&CObstacle::collidable>("collidable");
}
