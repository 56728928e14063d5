#pragma once
// The smallest render stage: it collects the shader instances of the scene's
// models that have a named parameter and writes one fade value into all of
// them, never raising it above the value written last until cleared.
#include "engine/sceneasset/stages/CRenderingStep.h"

#include <string>
#include <vector>

class PShaderInstance;
class CPostTranslucencyShader;
PA_LUA_CLASS(CPostTranslucencyShader, g_CPostTranslucencyShaderClassInfo);

class CPostTranslucencyShader final : public CRenderingStep {
public:
    explicit CPostTranslucencyShader(const char* parameterName);
    ~CPostTranslucencyShader() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CPostTranslucencyShaderClassInfo)

    // Lists each shader instance with the parameter once per render instance
    // that uses it, so removal can take them away one by one.
    void onModelAdded(CModel* model) override;
    void onModelRemoved(CModel* model) override;
    void releaseResources() override;

    // Writes value into every listed instance's parameter where it holds
    // a plain value, and keeps it as the current value.
    void setAlpha(float value);
    void clearAlpha() { setAlpha(1.0f); }
    // The smaller of the current value and value (the current one for NaN).
    void mergeAlpha(float value);

    float currentAlpha() const { return m_current; }
    int32_t listedCount() const { return int32_t(m_instances.size()); }
    const char* parameterName() const { return m_parameterName.c_str(); }

private:
    std::vector<PShaderInstance*> m_instances; // lifetime: of the scene's models, taken out as they leave
    std::string m_parameterName;
    float m_current = 1.0f;
};

extern int32_t g_CPostTranslucencyShaderRegistration;
// "CPostTranslucencyShader"(parameter name): clearAlpha, mergeAlpha.
void luaRegisterCPostTranslucencyShader(paLuaTableScope& scope);
