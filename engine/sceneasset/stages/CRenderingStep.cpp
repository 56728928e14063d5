#include "engine/sceneasset/stages/CRenderingStep.h"

#include "engine/luabind/paLuaBind.h"

CRenderingStep::CRenderingStep() : paLuaRefCountedHandle(this) {}

CRenderingStep::~CRenderingStep()
{
    // The scene's list must not keep a stage that went without leaving it
    // (the registration's hold is given back by the time this runs).
    if (CIScenegraphNotifier* scene = m_scene.get())
        scene->removeListener(this);
    m_scene.reset(nullptr);
}

void CRenderingStep::onModelAdded(CModel*) {}
void CRenderingStep::onModelRemoved(CModel*) {}
void CRenderingStep::releaseResources() {}

void CRenderingStep::modelAdded(int32_t, CModel* model) { onModelAdded(model); }
void CRenderingStep::modelRemoved(CModel* model) { onModelRemoved(model); }

void CRenderingStep::registerWithScene(CIScenegraphNotifier* scene)
{
    if (m_disposed || !scene || scene == m_scene.get())
        return;
    hold(); // kept for the new scene before the old one lets go
    deregisterFromScene();
    m_scene.reset(scene);
    m_registered = true;
    scene->addListener(this);
}

void CRenderingStep::deregisterFromScene()
{
    // A scene that went already has dropped its list; the hold is given
    // back all the same.
    if (!m_registered)
        return;
    if (CIScenegraphNotifier* scene = m_scene.get())
        scene->removeListener(this);
    m_scene.reset(nullptr);
    m_registered = false;
    drop(); // may end the stage: nothing of it is touched after
}

void CRenderingStep::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Held across the release so leaving the scene cannot end the stage
    // midway; the last drop ends a stage that scripts never saw, while one
    // with a Lua value lives until the collector takes it.
    hold();
    releaseResources();
    deregisterFromScene();
    drop(); // may end the stage: nothing of it is touched after
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRenderingStepClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRenderingStep, g_CRenderingStepRegistration);

namespace {
void registerFromLua(CRenderingStep& self, CIScenegraphNotifier* scene) { self.registerWithScene(scene); }
void deregisterFromLua(CRenderingStep& self) { self.deregisterFromScene(); }
void disposeFromLua(CRenderingStep& self) { self.dispose(); }
} // namespace

void luaRegisterCRenderingStep(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIScenegraphNotifierRegistration);
    luaBeginClass<CRenderingStep>(scope, "CRenderingStep")
        .method("dispose", &disposeFromLua)
        .method("registerWithScene", &registerFromLua)
        .method("deregisterFromScene", &deregisterFromLua);
}
