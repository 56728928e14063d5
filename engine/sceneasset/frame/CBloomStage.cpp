/*
 * Draws the bloom chain with render targets borrowed from a pool and binds the stage and its
 * settings record to Lua. render reads the top settings record, extracts the bright part of the
 * source, shrinks and blurs it through a series of targets, and blends the result onto the current
 * target. One image is live between passes, and it goes back to the pool at the end. The stage
 * itself keeps just the settings stack, a watched link to the graphics settings and one counted
 * reference on the lens texture.
 */
#include "engine/sceneasset/frame/CBloomStage.h"

#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/stages/paSettingsStackLua.h"

CBloomStage::CBloomStage(CGraphicsSettings* graphics) { m_graphics.reset(graphics); }

CBloomStage::~CBloomStage() { setLenseTexture(nullptr); }

vec4 CBloomStage::product() const
{
    const CBloomSettings* s = settings.top();
    return s ? s->product : vec4::Zero();
}

float CBloomStage::threshold() const
{
    const CBloomSettings* s = settings.top();
    return s ? s->threshold : 0.0f;
}

void CBloomStage::setLenseTexture(CTexture2* texture)
{
    // The new reference is taken before the old one is dropped, so setting the texture already
    // held cannot free it in between.
    if (texture)
        texture->addRef();
    if (m_lens)
        m_lens->release();
    m_lens = texture;
}

CTexture2* CBloomStage::render(CRendertargetPool* pool, IFramePassLibrary* library, CTexture2* current,
                               CTexture2* source, const float tileScale[2], IRendererDebuggerFrame* debugger)
{
    const CGraphicsSettings* graphics = m_graphics.get();
    const int32_t quality = graphics ? graphics->bloom : 0;
    const CBloomSettings* s = settings.top();
    // Tested before any target is taken, so this exit has nothing to give back. Writing the test
    // as !(intensity > 0) also turns away a NaN intensity, and missing graphics settings count as
    // quality 0.
    if (quality <= 0 || !s || !(s->intensity > 0.0f) || !source)
        return current;
    const float r = tileScale[0] * s->radius;
    // Any positive quality other than 2 takes the two-direction path.
    const bool threeDirections = quality == 2;

    // A 1920x1080 source gives 960x540 here, then 480x270 and 240x135 in the two levels below.
    CTexture2* image = pool->acquire(source->getWidth() / 2, source->getHeight() / 2, kTexA8R8G8B8, false);
    library->bloomThreshold(image, source, s->product, s->threshold, s->intensity);
    if (debugger)
        debugger->captureStep("Bloom threshold");

    // Each pass's input goes back once the next has read it.
    auto step = [&](auto draw) {
        // The new target is acquired while the input is still held, so the pool cannot hand back
        // the texture that draw is about to read.
        CTexture2* next = pool->acquire(image->getWidth(), image->getHeight(), image->getFormat(), false);
        draw(next, image);
        pool->release(image);
        image = next;
    };
    for (int32_t level = 1; level <= 2; ++level) {
        CTexture2* half = pool->acquire(image->getWidth() / 2, image->getHeight() / 2, image->getFormat(), false);
        library->copyTexture(half, image);
        pool->release(image);
        image = half;
        // Level 1 blurs once and level 2 twice, three rounds in all: nine passes with three
        // directions, six with two.
        for (int32_t i = 0; i < level; ++i) {
            if (threeDirections) {
                step([&](CTexture2* d, CTexture2* from) { library->gaussianBlur(d, from, r, r); });
                step([&](CTexture2* d, CTexture2* from) { library->gaussianBlur(d, from, r, -r); });
                step([&](CTexture2* d, CTexture2* from) { library->gaussianBlur(d, from, r, 0.0f); });
            } else {
                step([&](CTexture2* d, CTexture2* from) { library->gaussianBlurX(d, from, r); });
                step([&](CTexture2* d, CTexture2* from) { library->gaussianBlurY(d, from, r); });
            }
        }
    }
    library->applyBloom(current, image, m_lens);
    pool->release(image);
    return current;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBloomSettingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBloomSettings, g_CBloomSettingsRegistration);
void luaRegisterCBloomSettings(paLuaTableScope& scope)
{
    luaBeginValueClass<CBloomSettings>(scope, "CBloomSettings", 0, luaConstructValue<CBloomSettings>)
        .field("product", &CBloomSettings::product)
        .field("threshold", &CBloomSettings::threshold)
        .field("radius", &CBloomSettings::radius)
        .field("intensity", &CBloomSettings::intensity);
}

namespace {

// nil lets the lens texture go.
void setLens(CBloomStage& stage, paLuaOptional<CTexture2*> texture)
{
    stage.setLenseTexture(texture.present ? texture.value : nullptr);
}

} // namespace

paLuaClassInfo g_CBloomStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBloomStage, g_CBloomStageRegistration);
void luaRegisterCBloomStage(paLuaTableScope& scope)
{
    using S = CBloomStage;
    using R = CBloomSettings;
    luaBeginClass<S>(scope, "CBloomStage")
        .ownedConstructor<CGraphicsSettings*>()
        .method("pushSettings", &luaPushSettings<S, R, &S::settings>)
        .method("pokeSettings", &luaPokeSettings<S, R, &S::settings>)
        .method("removeSettings", &luaRemoveSettings<S, R, &S::settings>)
        .method("replaceTopmostSettings", &luaReplaceTopmostSettings<S, R, &S::settings>)
        .property("currentSettings", &luaCurrentSettings<S, R, &S::settings>)
        .property("lenseTexture", &S::lenseTexture, &setLens)
        .method("dispose", &luaDisposeNothing<S>);
}
