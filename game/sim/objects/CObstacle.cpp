#include "game/sim/objects/CObstacle.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_CObstacleClassInfo;
paLuaClassInfo g_CMovablePriorityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCObstacle, g_CObstacleRegistration);

namespace {

CMovablePriority movablePriority(const CObstacle& o) { return CMovablePriority(o.movablePriority); }
void setMovablePriority(CObstacle& o, CMovablePriority p) { o.movablePriority = p; }
bool movable(const CObstacle& o) { return o.movable != 0; }
void setMovable(CObstacle& o, bool v) { o.movable = v; }
bool actionAllowsCollision(const CObstacle& o) { return o.actionAllowsCollision != 0; }
void setActionAllowsCollision(CObstacle& o, bool v) { o.actionAllowsCollision = v; }
bool collidable(const CObstacle& o) { return o.collidable != 0; }
void setCollidable(CObstacle& o, bool v) { o.collidable = v; }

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
        .property("movable", &movable, &setMovable)
        .property("actionAllowsCollision", &actionAllowsCollision, &setActionAllowsCollision)
        .property("collidable", &collidable, &setCollidable);
}
