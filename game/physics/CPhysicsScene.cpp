#include "game/physics/CPhysicsScene.h"

#include "engine/luabind/paLuaBind.h"

CPhysicsScene::Piece* CPhysicsScene::getStump(int32_t end, int32_t index)
{
    if (end < 0 || end >= kEnds || index < 0 || index >= kStumpsPerEnd)
        return nullptr;
    return &m_stumps[end][index];
}

CPhysicsScene::Piece* CPhysicsScene::getBail(int32_t end, int32_t index)
{
    if (end < 0 || end >= kEnds || index < 0 || index >= kBailsPerEnd)
        return nullptr;
    return &m_bails[end][index];
}

paLuaClassInfo g_CPhysicsSceneClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsScene, g_CPhysicsSceneRegistration);

void luaRegisterCPhysicsScene(paLuaTableScope& scope)
{
    luaBeginClass<CPhysicsScene>(scope, "CPhysicsScene").ownedConstructor<>();
}
