/*
 * Holds the parameters of two scrolling cloud layers along with a cloud shadow texture and the
 * weather shader database. The setters store reciprocals in the layer and rate vectors, and update
 * adds rate times dt to each layer, which moves only its offset half. Texture and database are
 * held until dispose, which the destructor calls too; after that loadCloudShadow refuses to load.
 */
#include "engine/sceneasset/weather/CPostZCloudCover.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/post/CPostProcessing.h"

CPostZCloudCover::CPostZCloudCover(paTextureManager* textures, paAssetManager* assets,
                                   CPostProcessing* postProcessing)
    : m_postProcessing(postProcessing), m_textures(textures)
{
    if (!assets)
        return;
    // A locked-down manager takes no new asset (adding one is fatal): then
    // only a weather database loaded already is held.
    if (assets->isLockedDown())
        m_weatherDatabase = assets->findAssetOf<CDatabase>("shaders/kuweathershaders.shader.pc.zada#Database");
    else
        m_weatherDatabase = loadShaderDatabase(assets, "kuweathershaders");
}

CPostZCloudCover::~CPostZCloudCover() { dispose(); }

void CPostZCloudCover::setCloudScale1(const vec2& scale)
{
    // Only x and y are written: z and w carry the offset update has built up, so a new scale does
    // not restart the scroll. A scale of 100 is stored as 0.01.
    m_layer1.x = 1.0f / scale.x;
    m_layer1.y = 1.0f / scale.y;
}

void CPostZCloudCover::setCloudScale2(const vec2& scale)
{
    m_layer2.x = 1.0f / scale.x;
    m_layer2.y = 1.0f / scale.y;
}

void CPostZCloudCover::setCloudScrollSpeed1(const vec2& speed)
{
    // z and w line up with the offset in the layer vector; x and y stay 0 so that update leaves
    // the scale alone. A speed of 80 gives 0.0125 per unit of dt.
    m_rates1.z = 1.0f / speed.x;
    m_rates1.w = 1.0f / speed.y;
}

void CPostZCloudCover::setCloudScrollSpeed2(const vec2& speed)
{
    m_rates2.z = 1.0f / speed.x;
    m_rates2.w = 1.0f / speed.y;
}

void CPostZCloudCover::update(float dt)
{
    // With the initial rates, dt = 2 moves the first layer's offset by (0.025, 0.04).
    m_layer1 = m_layer1 + m_rates1 * dt;
    m_layer2 = m_layer2 + m_rates2 * dt;
}

bool CPostZCloudCover::loadCloudShadow(const char* name)
{
    // The old texture goes first, so a false return leaves no cloud shadow at all, even for a null
    // name.
    if (m_cloudShadow)
        m_cloudShadow->unload();
    m_cloudShadow = nullptr;
    if (m_disposed || !m_textures || !name)
        return false;
    m_cloudShadow = m_textures->load(name);
    return m_cloudShadow != nullptr;
}

void CPostZCloudCover::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_cloudShadow)
        m_cloudShadow->unload();
    m_cloudShadow = nullptr;
    if (m_weatherDatabase && m_weatherDatabase->getManager())
        m_weatherDatabase->release();
    m_weatherDatabase = nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPostZCloudCoverClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPostZCloudCover, g_CPostZCloudCoverRegistration);
void luaRegisterCPostZCloudCover(paLuaTableScope& scope)
{
    using C = CPostZCloudCover;
    // Registered first because the constructor below takes a CPostProcessing.
    luaRunClassRegistration(scope, g_CPostProcessingRegistration);
    luaBeginClass<C>(scope, "CPostZCloudCover")
        .ownedConstructor<paTextureManager*, paAssetManager*, CPostProcessing*>()
        .method("loadCloudShadow", &C::loadCloudShadow)
        .method("update", &C::update)
        .method("dispose", &C::dispose)
        .property("cloudScale1", &C::getCloudScale1, &C::setCloudScale1)
        .property("cloudScale2", &C::getCloudScale2, &C::setCloudScale2)
        .property("cloudScrollSpeed1", &C::getCloudScrollSpeed1, &C::setCloudScrollSpeed1)
        .property("cloudScrollSpeed2", &C::getCloudScrollSpeed2, &C::setCloudScrollSpeed2)
        .property("cloudCoverage", &C::getCloudCoverage, &C::setCloudCoverage)
        .field("cloudIntensity", &C::cloudIntensity)
        .property("cloudFalloff", &C::getCloudFalloff, &C::setCloudFalloff);
}
