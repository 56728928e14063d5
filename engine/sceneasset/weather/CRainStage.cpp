/*
 * Scrolls a rain pattern with the fall speed and the camera's motion, and draws it into an overlay
 * from a scaled copy of the frame. onDatabaseFinishLoading makes the shader instance; without one,
 * drawRain only clears the overlay while rain is on. update gathers the time, scroll and pattern
 * scale that drawRain turns into shader parameters, and both read the top settings record. The
 * stage holds a reference on the database and the texture it was given until dispose.
 */
#include "engine/sceneasset/weather/CRainStage.h"

#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/stages/paSettingsStackLua.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kRainRadiansPerDegree = 0.017453292f;
constexpr float kRainPi = 3.14159265f;
// A camera that moved this far along its x or z axis in one update jumped
// (a cut): the scroll does not follow it.
constexpr float kRainJump = 10.0f;
} // namespace

CRainStage::CRainStage(CDatabase* weatherShaders, CTexture2* rainTexture)
    : m_database(weatherShaders), m_texture(rainTexture)
{
    if (m_database)
        m_database->addReference();
    if (m_texture)
        m_texture->addRef();
}

CRainStage::~CRainStage() { dispose(); }

void CRainStage::onDatabaseFinishLoading(PRenderInterface* renderInterface)
{
    // An existing instance ends the call, so repeating it is harmless; if the group was not found,
    // a later call tries again.
    if (m_disposed || m_shader || !m_database)
        return;
    m_shader = createShaderInstanceForGroup("kuweathershaders_rain2", m_database, renderInterface);
    if (!m_shader)
        return;
    // An index below zero marks a parameter the shader lacks, and drawRain then skips setting it.
    m_viewProjInvIndex = m_shader->findParameter("PostFX_ViewProjInv", 0, nullptr);
    m_intervalIndex = m_shader->findParameter("rain2_interval", 0, nullptr);
    m_viewPosIndex = m_shader->findParameter("PostFX_ViewPos", 0, nullptr);
}

void CRainStage::setWind(const vec2& direction, float strength)
{
    m_windDirection = direction;
    m_windStrength = strength;
}

void CRainStage::update(float dt, const CCamera& camera)
{
    const CRainSettings* p = settings.top();
    if (!p)
        return;
    const float a = p->angle * kRainRadiansPerDegree;
    m_rainTime += dt;
    m_scrollY += p->dropSpeed * dt;
    // Written as a negation so that a NaN dt leaves here too. The previous camera is kept, so
    // movement during a zero step counts in the next real one.
    if (!(dt > 0.0f))
        return;
    float m[16];
    camera.getTransform(m);
    // Row 3 of the camera matrix is its position. The movement is projected on rows 2 and 0, so
    // the jump test and the sideways scroll work in the camera's own axes.
    const vec3 moved = matrixRow(m, 3) - matrixRow(m_previousCamera, 3);
    const float along = dot3(moved, matrixRow(m, 2));
    const float side = dot3(moved, matrixRow(m, 0));
    if (along >= -kRainJump && along < kRainJump && side >= -kRainJump && side < kRainJump) {
        // This comes on top of the plain fall added above. With dropSpeed 2, dt 0.5,
        // momentumEffect 0.5 and angle 30, fall is 0.5: scrollX gains 0.25 besides the camera's
        // share, and scrollY 0.433 besides the 1.0 it already got.
        const float fall = p->dropSpeed * dt * p->momentumEffect;
        m_scrollX += side * dt + std::sin(a) * fall;
        m_scrollY += std::cos(a) * fall;
        // Blends from ten times the scale at a field of view of 15 or less down to the scale
        // itself at 40 or more; 27.5 gives t = 0.5 and 5.5 times the scale.
        const float t = std::clamp((camera.fov - 15.0f) * 0.04f, 0.0f, 1.0f);
        m_patternScale = 10.0f * p->scale + (p->scale - 10.0f * p->scale) * t;
    }
    // Stored after a jump as well, so the next update measures from the new place and scrolling
    // resumes.
    std::copy(m, m + 16, m_previousCamera);
}

bool CRainStage::isActive() const
{
    const CRainSettings* p = settings.top();
    return p && p->rainAmount > 0.0f;
}

void CRainStage::render(CRenderInterface* renderInterface, CTexture2* current, CTexture2* overlay,
                        IFramePassLibrary* library, CRendertargetPool* pool, PCameraNode* camera)
{
    drawRain(renderInterface, current, overlay, library, pool, camera, kRendererOrientation);
}

void CRainStage::drawRain(CRenderInterface* renderInterface, CTexture2* source, CTexture2* destination,
                          IFramePassLibrary* library, CRendertargetPool* pool, PCameraNode* camera,
                          int32_t orientation)
{
    const CRainSettings* p = settings.top();
    // Without rain the destination is left untouched, so isActive, which makes the same test,
    // tells whether the overlay was written.
    if (!p || !(p->rainAmount > 0.0f) || !library || !destination)
        return;
    if (!m_shader || !camera || !pool || !source) {
        // Nothing to draw with (not loaded, or disposed): the overlay the
        // renderer composes must still add nothing.
        library->bindColour(destination);
        if (renderInterface) {
            renderInterface->setClearValues(0.0f, 0.0f, 0.0f, 0.0f);
            renderInterface->clear(CRenderInterface::kClearTarget);
        }
        return;
    }
    // Borrowed from the pool for this draw only; the release at the end must stay behind the draw
    // that samples it.
    CTexture2* quarter = pool->acquireScaled(*source, 2, nullptr, false);
    library->copyTextureOriented(quarter, source, orientation);
    // Bound after the copy, which draws into the scaled texture, so that the rain lands in the
    // destination.
    library->bindColour(destination);

    float inverse[16];
    invertMatrix(inverse, camera->getViewProjectionMatrix());
    if (m_viewProjInvIndex >= 0)
        m_shader->setMatrixParameter(m_viewProjInvIndex, inverse);
    // An interval of 4 with a fade of 1 gives (4, 1, 0.25, 2). The interval is a divisor and must
    // not be zero.
    const float interval[4] = {p->interval, p->fade, 1.0f / p->interval, p->interval * 0.5f};
    if (m_intervalIndex >= 0)
        m_shader->setVec4ByIndex(m_intervalIndex, interval);
    // Wind reaches full effect at strength 100. At strength 50 with direction.y = 1, w is 0.5 and
    // a1 is pi / 8, or 22.5 degrees; the y part tilts plane0 and the x part plane1.
    const float w = std::min(m_windStrength * 0.01f, 1.0f);
    const float a1 = m_windDirection.y * w * kRainPi * 0.25f;
    const float a2 = m_windDirection.x * w * kRainPi * 0.25f;
    // A slow sway between -11.25 and 11.25 degrees that repeats about every 15.7 units of rain
    // time.
    const float r = std::sin(0.4f * m_rainTime) * kRainPi / 16.0f;
    const float z = m_patternScale;
    setPassVec4(m_shader, "uvScroll0", m_scrollX, 0.0f, m_scrollY, 0.0f);
    setPassVec4(m_shader, "uvScroll1", m_scrollX, 0.0f, 0.0f, m_scrollY);
    // Two perpendicular axes, each of length z. Without wind the angle is 0 and the planes are (0,
    // z, z, 0).
    setPassVec4(m_shader, "plane0", z * std::sin(a1), z * std::cos(a1), z * std::cos(a1), -z * std::sin(a1));
    setPassVec4(m_shader, "plane1", z * std::sin(a2), z * std::cos(a2), z * std::cos(a2), -z * std::sin(a2));
    // The second pair is the first turned by a quarter, so it equals (-sin r, cos r).
    setPassVec4(m_shader, "rotation", std::cos(r), std::sin(r), std::cos(r + kRainPi * 0.5f), std::sin(r + kRainPi * 0.5f));
    // Element 12 starts the fourth row of the world matrix, the camera's position.
    if (m_viewPosIndex >= 0)
        m_shader->setVec4ByIndex(m_viewPosIndex, camera->getWorldMatrix() + 12);
    setPassTexture(m_shader, "colourSource", m_texture);
    setPassTexture(m_shader, "colourBuffer", quarter);
    library->drawShaderInstance(m_shader, orientation);
    pool->release(quarter);
}

void CRainStage::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that a later onDatabaseFinishLoading makes no new instance.
    m_disposed = true;
    // The instance lives in the weather database, which the reference below
    // has kept alive until now.
    if (m_shader && m_database && m_database->getDatabase())
        delete m_shader;
    m_shader = nullptr;
    // The indices belonged to the deleted instance.
    m_viewProjInvIndex = m_intervalIndex = m_viewPosIndex = -1;
    if (m_texture)
        m_texture->unload();
    m_texture = nullptr;
    if (m_database && m_database->getManager())
        m_database->release();
    m_database = nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRainSettingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRainSettings, g_CRainSettingsRegistration);
void luaRegisterCRainSettings(paLuaTableScope& scope)
{
    luaBeginValueClass<CRainSettings>(scope, "CRainSettings", 0, luaConstructValue<CRainSettings>)
        .field("scale", &CRainSettings::scale)
        .field("momentumEffect", &CRainSettings::momentumEffect)
        .field("dropSpeed", &CRainSettings::dropSpeed)
        .field("angle", &CRainSettings::angle)
        .field("interval", &CRainSettings::interval)
        .field("fade", &CRainSettings::fade);
}

namespace {
// The bound render interface's scene-library back end.
void rainOnDatabaseFinishLoading(CRainStage& stage, CRenderInterface* renderInterface)
{
    // With a null interface the shader instance is still made, but its platform shader is not
    // prepared.
    stage.onDatabaseFinishLoading(renderInterface ? renderInterface->getBackEnd() : nullptr);
}
} // namespace

paLuaClassInfo g_CRainStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRainStage, g_CRainStageRegistration);
void luaRegisterCRainStage(paLuaTableScope& scope)
{
    using S = CRainStage;
    using R = CRainSettings;
    // The settings methods and the constructor below take these two classes, so they are
    // registered first.
    luaRunClassRegistration(scope, g_CRainSettingsRegistration);
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaBeginClass<S>(scope, "CRainStage")
        .ownedConstructor<CDatabase*, CTexture2*>()
        .method("onDatabaseFinishLoading", &rainOnDatabaseFinishLoading)
        .method("update", &S::update)
        .method("setWind", &S::setWind)
        .method("pushSettings", &luaPushSettings<S, R, &S::settings>)
        .method("pokeSettings", &luaPokeSettings<S, R, &S::settings>)
        .method("removeSettings", &luaRemoveSettings<S, R, &S::settings>)
        .method("replaceTopmostSettings", &luaReplaceTopmostSettings<S, R, &S::settings>)
        .property("currentSettings", &luaCurrentSettings<S, R, &S::settings>)
        .method("dispose", &S::dispose);
}
