#pragma once
// What a scene tells the render stages that draw it: models placed and
// taken away. A stage registers a listener with the scene's notifier.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CModel;
class paSceneAsset;

class paSceneListener {
public:
    virtual ~paSceneListener() = default;
    // flags is 0 for a model placed in the scene.
    virtual void modelAdded(int32_t flags, CModel* model) = 0;
    virtual void modelRemoved(CModel* model) = 0;
};

class CIScenegraphNotifier {
public:
    virtual ~CIScenegraphNotifier() = default;
    virtual paSceneAsset* getSceneAsset() = 0;
    // A listener added to a loaded scene hears of every model already there.
    virtual void addListener(paSceneListener* listener) = 0;
    virtual void removeListener(paSceneListener* listener) = 0;
};
PA_LUA_CLASS(CIScenegraphNotifier, g_CIScenegraphNotifierClassInfo);

extern int32_t g_CIScenegraphNotifierRegistration;
void luaRegisterCIScenegraphNotifier(paLuaTableScope& scope);
