/*
 * Writes one fade value into a named parameter of the shaders a scene's models use. Adding a model
 * walks the render instances under its root and lists the shaders that have the parameter;
 * removing it takes entries out by the same walk. The writes go through setAlpha, which also
 * remembers the value mergeAlpha compares with.
 */
#include "engine/sceneasset/stages/CPostTranslucencyShader.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/model/CModel.h"

CPostTranslucencyShader::CPostTranslucencyShader(const char* parameterName)
    : m_parameterName(parameterName ? parameterName : "")
{
}

CPostTranslucencyShader::~CPostTranslucencyShader() = default;

void CPostTranslucencyShader::onModelAdded(CModel* model)
{
    if (!model || !model->getRoot())
        return;
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        auto* self = static_cast<CPostTranslucencyShader*>(user);
        PShaderInstance* shader = instance->getShaderInstance();
        if (shader && shader->findParameter(self->m_parameterName.c_str(), 0, nullptr) >= 0)
            self->m_instances.push_back(shader);
    }, this);
}

void CPostTranslucencyShader::onModelRemoved(CModel* model)
{
    if (!model || !model->getRoot())
        return;
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        auto& list = static_cast<CPostTranslucencyShader*>(user)->m_instances;
        PShaderInstance* shader = instance->getShaderInstance();
        // One entry goes per render instance, so a shader shared between models stays listed: with
        // two uses in one model and one in another, removing the first model leaves one entry. The
        // last entry fills the gap, as order does not matter.
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == shader) {
                list[i] = list.back();
                list.pop_back();
                return;
            }
        }
    }, this);
}

void CPostTranslucencyShader::releaseResources() { m_instances.clear(); }

void CPostTranslucencyShader::setAlpha(float value)
{
    for (PShaderInstance* shader : m_instances) {
        // Looked up for each shader, since an index found in one need not fit another.
        const int32_t index = shader->findParameter(m_parameterName.c_str(), 0, nullptr);
        // Textures and wider kinds are refused by the checked store.
        if (index >= 0)
            shader->getValues().setFloatChecked(index, value);
    }
    m_current = value;
}

// From 0.5, merging 0.8 writes 0.5 again, while merging 0.3 lowers it to 0.3.
void CPostTranslucencyShader::mergeAlpha(float value) { setAlpha(m_current > value ? value : m_current); }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPostTranslucencyShaderClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPostTranslucencyShader, g_CPostTranslucencyShaderRegistration);

void luaRegisterCPostTranslucencyShader(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<CPostTranslucencyShader>(scope, "CPostTranslucencyShader")
        .addBase<CRenderingStep>()
        .handleConstructor<const char*>()
        .method("clearAlpha", &CPostTranslucencyShader::clearAlpha)
        .method("mergeAlpha", &CPostTranslucencyShader::mergeAlpha);
}
