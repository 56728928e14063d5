#pragma once
// The base of render stages: a counted handle that a scene tells of the
// models it places and takes away once the stage registers with it. The
// registration holds the stage; dispose (once) releases the stage's
// resources and leaves the scene. Stages derive and override the model
// operations, releaseResources and registerWithScene.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/CIScenegraphNotifier.h"

#include <cstdint>

class CModel;
class CRenderingStep;
PA_LUA_CLASS(CRenderingStep, g_CRenderingStepClassInfo);

class CRenderingStep : public paLuaRefCountedHandle, private paSceneListener {
public:
    CRenderingStep();
    // Leaves the scene it is registered with.
    ~CRenderingStep() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CRenderingStepClassInfo)

    // The scene placed a model / took one away.
    virtual void onModelAdded(CModel* model);
    virtual void onModelRemoved(CModel* model);
    virtual void releaseResources();
    // Unless disposed, the scene adds the stage to its listeners (leaving a
    // scene it was registered with first) and tells it of its models.
    virtual void registerWithScene(CIScenegraphNotifier* scene);
    virtual void deregisterFromScene();

    // Once: sets the flag, releases the resources, leaves the scene. A stage
    // no holder keeps and no script has seen is destroyed before it returns.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    // The scene registered with, null when none or once it went.
    CIScenegraphNotifier* scene() const { return m_scene.get(); }

private:
    void modelAdded(int32_t flags, CModel* model) override;
    void modelRemoved(CModel* model) override;

    paLuaWatched<CIScenegraphNotifier> m_scene;
    bool m_disposed = false;
    bool m_registered = false;
};

extern int32_t g_CRenderingStepRegistration;
// "CRenderingStep": dispose, registerWithScene, deregisterFromScene.
void luaRegisterCRenderingStep(paLuaTableScope& scope);
