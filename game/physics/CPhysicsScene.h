#pragma once
// The cricket physics scene. Its least form: the six stumps and four bails,
// each with the model (possibly none) that shows it. Native callers give the
// models and keep them alive while the scene has them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CModel;

class CPhysicsScene {
public:
    static constexpr int32_t kEnds = 2;
    static constexpr int32_t kStumpsPerEnd = 3;
    static constexpr int32_t kBailsPerEnd = 2;

    struct Piece {
        CModel* model = nullptr;
    };

    // end 0 or 1, index 0 to 2 (stumps) or 0 to 1 (bails); null outside.
    Piece* getStump(int32_t end, int32_t index);
    Piece* getBail(int32_t end, int32_t index);

private:
    Piece m_stumps[kEnds][kStumpsPerEnd];
    Piece m_bails[kEnds][kBailsPerEnd];
};

PA_LUA_CLASS(CPhysicsScene, g_CPhysicsSceneClassInfo);
extern int32_t g_CPhysicsSceneRegistration;
void luaRegisterCPhysicsScene(paLuaTableScope& scope);
