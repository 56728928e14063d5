/*
 * Draws fog over the current picture from the topmost record of a settings stack, and binds both
 * the record and the stage to Lua. The direction is fixed at construction, while everything else
 * is read from the stack at each render, so a changed record shows at the next draw.
 */
#include "engine/sceneasset/frame/CPostZFogStage.h"

#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/stages/paSettingsStackLua.h"

CPostZFogStage::CPostZFogStage(float x, float y, float z)
{
    // (0, 2, 0) becomes (0, 1, 0), and the second argument is the result for a vector too short to
    // normalise.
    const vec3 d = safenormalize3(vec3(x, y, z), vec3::Zero());
    m_direction = vec4(d.x, d.y, d.z, 0.0f);
}

CTexture2* CPostZFogStage::render(CRendertargetPool*, IFramePassLibrary* library, CTexture2* current)
{
    const CFogSettings* s = settings.top();
    // Written as a negated comparison so that a NaN intensity also skips the pass. The library is
    // not tested, so it must be valid whenever a record is to be drawn.
    if (!s || !(s->intensity > 0.0f))
        return current;
    library->postZFog(current, m_direction, s->colour, s->colour2, s->nearDistance, s->farDistance, s->floor,
                      s->ceiling, s->intensity);
    return current;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFogSettingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFogSettings, g_CFogSettingsRegistration);
void luaRegisterCFogSettings(paLuaTableScope& scope)
{
    luaBeginValueClass<CFogSettings>(scope, "CFogSettings", 0, luaConstructValue<CFogSettings>)
        .field("near", &CFogSettings::nearDistance)
        .field("far", &CFogSettings::farDistance)
        .field("intensity", &CFogSettings::intensity)
        .field("floor", &CFogSettings::floor)
        .field("ceiling", &CFogSettings::ceiling)
        .field("colour", &CFogSettings::colour)
        .field("colour2", &CFogSettings::colour2);
}

paLuaClassInfo g_CPostZFogStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPostZFogStage, g_CPostZFogStageRegistration);
void luaRegisterCPostZFogStage(paLuaTableScope& scope)
{
    using S = CPostZFogStage;
    using R = CFogSettings;
    // The settings functions are shared templates, told here which stage, record type and stack
    // member to work on.
    luaBeginClass<S>(scope, "CPostZFogStage")
        .ownedConstructor<float, float, float>()
        .method("pushSettings", &luaPushSettings<S, R, &S::settings>)
        .method("pokeSettings", &luaPokeSettings<S, R, &S::settings>)
        .method("removeSettings", &luaRemoveSettings<S, R, &S::settings>)
        .method("replaceTopmostSettings", &luaReplaceTopmostSettings<S, R, &S::settings>)
        .property("currentSettings", &luaCurrentSettings<S, R, &S::settings>)
        .method("dispose", &luaDisposeNothing<S>);
}
