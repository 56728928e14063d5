#include "game/ui/CGameUIRenderAide.h"

#include "engine/asset/CAssetBase.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/math/paVector.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/parameters/PShaderParameterArray.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/ui/draw/CUIQuad.h"

#include <cstring>

namespace {

constexpr uint32_t kRenderAideAllPasses = 0xFFFFFFFFu;
constexpr uint32_t kRenderAideLoadFlags = CDatabase::kLoadBind;
constexpr int32_t kFrontendTextureSide = 16;
constexpr uint32_t kFrontendOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kFrontendClearWhite = 0x00FFFFFFu;
constexpr float kRenderAideDegreesToRadians = 0.017453292f;

paTextureManager* renderAideTextures(CEngineServices* engine)
{
    return engine ? static_cast<paTextureManager*>(engine->findService("textureManager")) : nullptr;
}

// A 16 x 16 A8R8G8B8 texture of the name over the pixels; an existing one
// comes back with one more reference, its pixels untouched.
CTexture2* makeFrontendTexture(CEngineServices* engine, const char* name, const uint32_t* pixels)
{
    paTextureManager* textures = renderAideTextures(engine);
    if (!textures)
        return nullptr;
    CTextureParams params(name);
    params.width = kFrontendTextureSide;
    params.height = kFrontendTextureSide;
    params.depth = 1;
    params.format = 0;
    params.type = 1;
    params.msaa = 0;
    params.initialData = pixels;
    return textures->create(params);
}

void setRenderAideVec4(const CUIShader& shader, int32_t index, float x, float y, float z, float w)
{
    if (index < 0)
        return;
    const float value[4] = {x, y, z, w};
    shader.instance->setVec4ByIndex(index, value);
}

void setRenderAideRect(const CUIShader& shader, int32_t index, const float rect[4])
{
    setRenderAideVec4(shader, index, rect[0], rect[1], rect[2], rect[3]);
}

PShaderGroup* requiredShaderGroup(PDatabase* database, const char* file, const char* name)
{
    PShaderGroup* group = database ? asShaderGroup(database->findObject(name)) : nullptr;
    if (!group)
        paFatal("UI render aide: \"%s\" has no shader group \"%s\"", file, name);
    return group;
}

// The unit quad: two triangles over (0, 0)-(1, 1), the third float the
// quad's index (one quad, so 0).
PSegmentSet* createUnitQuadSet(PDatabase* database)
{
    static const float kCorners[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const PStreamTypeIdLayout stream[1] = {{PDataType::findByName("float3"), PRenderType::find("Vertex")}};
    PResult status = kPOk;
    constexpr uint32_t kUnindexed = 12; // no index source: the type is not read
    PSegmentSet* set = createSegmentSetWithSource(database, "uiRenderSet", 6, 0, kUnindexed, PPrimitive::kTriangles, 1,
                                                  stream, &status);
    if (!set)
        return nullptr;
    void* local = set->getSegment(0)->getStream(0)->getDataBlock()->getLocalData();
    if (!local) {
        delete set;
        return nullptr;
    }
    std::memcpy(local, kCorners, sizeof kCorners);
    return set;
}

} // namespace

CTexture2* CreateFrontendUtilTexture(CEngineServices* engine)
{
    uint32_t pixels[kFrontendTextureSide * kFrontendTextureSide];
    for (uint32_t& pixel : pixels)
        pixel = kFrontendOpaqueWhite;
    return makeFrontendTexture(engine, "FE_Util", pixels);
}

CTexture2* createFrontendNotchTexture(CEngineServices* engine)
{
    uint32_t pixels[kFrontendTextureSide * kFrontendTextureSide];
    for (uint32_t& pixel : pixels)
        pixel = kFrontendClearWhite;
    // Column x keeps its bottom x - 8 pixels: 7 in column 15 down to 1 in column 9.
    for (int32_t x = 15; x >= 9; --x)
        for (int32_t y = kFrontendTextureSide - (x - 8); y < kFrontendTextureSide; ++y)
            pixels[y * kFrontendTextureSide + x] = kFrontendOpaqueWhite;
    return makeFrontendTexture(engine, "FE_Notch", pixels);
}

// ---- resources -------------------------------------------------------------------

CGameUIRenderAide::Resources::~Resources()
{
    // The instance before the set whose source it links.
    delete renderInstance;
    delete renderSet;
    tiledCell.release();
    imageCell.release();
    gradientCell.release();
    if (hudShaderAsset)
        hudShaderAsset->release();
    // The font renderer draws with the instance until told otherwise.
    if (fontRenderer && sdfShader && fontRenderer->getGlyphShaderInstance() == sdfShader)
        fontRenderer->setGlyphShaderInstance(nullptr);
    delete sdfShader;
    if (fontShaderAsset)
        fontShaderAsset->release();
}

CGameUIRenderAide::~CGameUIRenderAide()
{
    m_resources.reset();
    releaseTextures();
}

void CGameUIRenderAide::releaseTextures()
{
    if (m_utilTexture)
        m_utilTexture->unload();
    if (m_notchTexture)
        m_notchTexture->unload();
    m_utilTexture = nullptr;
    m_notchTexture = nullptr;
}

// ---- loading -----------------------------------------------------------------------

void CGameUIRenderAide::beginLoading(CEngineServices* engine)
{
    // Once only: widgets keep the shader records this makes.
    if (m_resources)
        return;
    m_resources = std::make_unique<Resources>();
    if (!engine)
        return;
    if (auto* renderer = static_cast<CRenderInterface*>(engine->findService("renderInterface")))
        m_resources->renderInterface = renderer->getBackEnd();
    if (auto* assets = static_cast<paAssetManager*>(engine->findService("assetManager"))) {
        m_resources->hudShaderAsset = getDatabase(assets, kHudShaderFile, kRenderAideLoadFlags);
        m_resources->fontShaderAsset = getDatabase(assets, kFontShaderFile, kRenderAideLoadFlags);
    }
    m_utilTexture = CreateFrontendUtilTexture(engine);
    m_notchTexture = createFrontendNotchTexture(engine);
}

bool CGameUIRenderAide::isLoaded() const
{
    if (!m_resources || !m_resources->hudShaderAsset || !m_resources->fontShaderAsset || !m_utilTexture)
        return false;
    return m_resources->hudShaderAsset->getState() > kAssetLoading &&
           m_resources->fontShaderAsset->getState() > kAssetLoading && m_utilTexture->isLoaded();
}

bool CGameUIRenderAide::shadersReady() const
{
    return isLoaded() && m_resources->hudShaderAsset->isReadyForUse() && m_resources->fontShaderAsset->isReadyForUse();
}

void CGameUIRenderAide::onLoadComplete(CEngineServices* engine)
{
    Resources* r = m_resources.get();
    if (!r || r->renderSet)
        return;
    PDatabase* hud = r->hudShaderAsset ? r->hudShaderAsset->getDatabase() : nullptr;
    PDatabase* fonts = r->fontShaderAsset ? r->fontShaderAsset->getDatabase() : nullptr;
    if (!hud || !fonts)
        paFatal("UI render aide: the shader files \"%s\" and \"%s\" did not load", kHudShaderFile, kFontShaderFile);

    PResult status = kPOk;
    if (PObject* root = hud->findObject("m_root")) {
        r->rootNode = asNode(root);
        r->camera = r->rootNode ? asCameraNode(r->rootNode->firstChild()) : nullptr;
    } else {
        PRootNode* made = asRootNode(hud->createAndAdd(&PTypes::ROOTNODE, "m_root", &status));
        if (made && hud->addRootNode(made) == kPOk) {
            r->rootNode = made;
            r->camera = createSimpleFullScreenCamera(made);
        }
    }
    if (!r->camera)
        paFatal("UI render aide: \"%s\" gives no camera under \"m_root\"", kHudShaderFile);
    // The virtual screen, y down.
    r->camera->setExtents(0.0f, 1280.0f, 720.0f, 0.0f);
    r->camera->updateProjection();
    // Nothing traverses the HUD's nodes: the camera's view is brought up to
    // date here, once, as it never moves.
    if (PTransformCache* cache = r->camera->getTransformCache())
        cache->update(r->camera->getTransformSlot());
    r->camera->updateViewMatrices();

    r->imageCell.bind(requiredShaderGroup(hud, kHudShaderFile, "kuhud_imagecell"));
    r->tiledCell.bind(requiredShaderGroup(hud, kHudShaderFile, "kuhud_tiledcell"));
    r->gradientCell.bind(requiredShaderGroup(hud, kHudShaderFile, "kuhud_gradientimagecell"));

    r->renderSet = createUnitQuadSet(hud);
    PRenderDataSource* source = r->renderSet ? r->renderSet->getSegment(0) : nullptr;
    r->renderInstance = source ? hud->createRenderStreamInstance("uiRenderRsi", &status) : nullptr;
    if (r->renderInstance) {
        r->renderInstance->addStream(source);
        r->renderInstance->setIndexHolder(source);
        if (r->imageCell.instance)
            r->renderInstance->setShaderInstance(r->imageCell.instance, true);
    }

    PShaderGroup* sdfGroup = requiredShaderGroup(fonts, kFontShaderFile, "font_sdfui");
    r->sdfShader = asShaderInstance(fonts->createUnique(PShaderInstance::staticType(), "font_sdfui", &status));
    if (r->sdfShader) {
        r->sdfShader->setShaderGroup(sdfGroup, plainCloneContext());
        r->antialiasIndex = r->sdfShader->findParameter("antialias", 0, nullptr);
    }
    setFontAliasSharpness(kDefaultAliasSharpness);
    r->fontRenderer = engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
    if (r->fontRenderer)
        r->fontRenderer->setGlyphShaderInstance(r->sdfShader);
}

void CGameUIRenderAide::setFontAliasSharpness(float value)
{
    if (!m_resources)
        return;
    m_resources->fontAliasSharpness = value;
    if (m_resources->sdfShader && m_resources->antialiasIndex >= 0)
        m_resources->sdfShader->setFloatByIndex(m_resources->antialiasIndex, value);
}

// ---- drawing -------------------------------------------------------------------------

CUIShader* CGameUIRenderAide::cellShader() { return m_resources ? &m_resources->imageCell : nullptr; }

CUIShader* CGameUIRenderAide::gradientShader() { return m_resources ? &m_resources->gradientCell : nullptr; }

CUIShader* CGameUIRenderAide::prepare(CTexture2* texture, CUIShader* shader)
{
    // Textures may still be loading when a widget first draws: those draws
    // are skipped, never sent without data.
    const Resources* r = m_resources.get();
    if (!texture || !texture->isLoaded() || !r || !r->renderInstance || !r->camera || !shader || !shader->instance) {
        ++m_skippedDraws;
        return nullptr;
    }
    r->renderInstance->setShaderInstance(shader->instance, true);
    if (shader->colourAtlas >= 0)
        shader->instance->setParameter(shader->colourAtlas, texture, nullptr, 0);
    return shader;
}

void CGameUIRenderAide::drawPiece(CUIShader* shader)
{
    const Resources* r = m_resources.get();
    PRenderInterface::drawWithShaderInstance(r->renderInstance, r->renderInterface, r->camera, kRenderAideAllPasses,
                                             shader->instance);
}

namespace {

// The quad's colours (alpha scaled by the quad's), falloff and the given
// rotation: what every piece of an operation shares.
void setRenderAideColours(const CUIShader& shader, const CUIQuad& quad)
{
    setRenderAideVec4(shader, shader.black, quad.black[0], quad.black[1], quad.black[2], quad.black[3] * quad.alpha);
    setRenderAideVec4(shader, shader.white, quad.white[0], quad.white[1], quad.white[2], quad.white[3] * quad.alpha);
    setRenderAideVec4(shader, shader.falloff, quad.falloff[0], quad.falloff[1], 0.0f, 0.0f);
}

void setRenderAideBanner(const CUIShader& shader, int32_t index, float w)
{
    setRenderAideVec4(shader, index, w / 2, w / 2, w, 0.0f);
}

void clearRenderAideAtlas(const CUIShader& shader)
{
    if (shader.colourAtlas >= 0)
        shader.instance->getValues().clearValue(shader.colourAtlas);
}

} // namespace

void CGameUIRenderAide::drawImageCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad)
{
    CUIShader* s = prepare(texture, shader);
    if (!s)
        return;
    setRenderAideColours(*s, quad);
    setRenderAideRect(*s, s->uvrect, quad.uvRect);
    setRenderAideRect(*s, s->uvrectAlt, quad.uvRect);
    setRenderAideBanner(*s, s->banner, quad.w);
    setRenderAideBanner(*s, s->bannerAlt, quad.w);
    setRenderAideVec4(*s, s->rotation, quad.rotation * kRenderAideDegreesToRadians, 0.0f, 0.0f, 0.0f);
    setRenderAideVec4(*s, s->posrect, quad.x, quad.y, quad.w, quad.h);
    drawPiece(s);
    clearRenderAideAtlas(*s);
}

void CGameUIRenderAide::drawPieces(CUIShader* s, const CUIQuad& quad, const Piece* pieces, int32_t count)
{
    // "uvrect_alt" and "banner_alt" keep what they held.
    setRenderAideColours(*s, quad);
    setRenderAideVec4(*s, s->rotation, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        setRenderAideRect(*s, s->uvrect, pieces[i].uv);
        setRenderAideRect(*s, s->banner, pieces[i].banner);
        setRenderAideRect(*s, s->posrect, pieces[i].pos);
        drawPiece(s);
    }
}

void CGameUIRenderAide::drawNineSliceCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad)
{
    CUIShader* s = prepare(texture, shader);
    if (!s)
        return;
    const float x = quad.x, y = quad.y, w = quad.w, h = quad.h;
    const float cw = float(texture->getWidth()) / 2, ch = float(texture->getHeight()) / 2;
    // Corners of half the texture; the edges across the top and bottom take the quad's banner.
    const Piece pieces[9] = {
        {{0, 0, 0.5f, 0.5f}, {x, y, cw, ch}, {cw / 2, cw / 2, cw, 0}},
        {{0.5f, 0, 0.5f, 0.5f}, {x + w - cw, y, cw, ch}, {cw / 2, cw / 2, cw, 0}},
        {{0.45f, 0, 0.1f, 0.5f}, {x + cw, y, w - 2 * cw, ch}, {w / 2, w / 2, w, 0}},
        {{0, 0.49f, 0.5f, 0.01f}, {x, y + ch, cw, h - 2 * ch}, {cw / 2, cw / 2, cw, 0}},
        {{0.5f, 0.49f, 0.5f, 0.01f}, {x + w - cw, y + ch, cw, h - 2 * ch}, {cw / 2, cw / 2, cw, 0}},
        {{0.49f, 0.49f, 0.01f, 0.01f}, {x + cw, y + ch, w - 2 * cw, h - 2 * ch}, {cw / 2, cw / 2, cw, 0}},
        {{0, 0.5f, 0.5f, 0.5f}, {x, y + h - ch, cw, ch}, {cw / 2, cw / 2, cw, 0}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, {x + w - cw, y + h - ch, cw, ch}, {cw / 2, cw / 2, cw, 0}},
        {{0.45f, 0.5f, 0.1f, 0.5f}, {x + cw, y + h - ch, w - 2 * cw, ch}, {w / 2, w / 2, w, 0}},
    };
    drawPieces(s, quad, pieces, 9);
}

void CGameUIRenderAide::drawHorizontalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad)
{
    CUIShader* s = prepare(texture, shader);
    if (!s)
        return;
    const float x = quad.x, y = quad.y, w = quad.w, h = quad.h;
    const float tw = float(texture->getWidth()), cw = tw / 2;
    // The caps share one banner; the middle takes the quad's.
    const Piece pieces[3] = {
        {{0, 0, 0.5f, 1}, {x, y, cw, h}, {cw, cw, cw / 2, 0}},
        {{0.5f, 0, 0.5f, 1}, {x + w - cw, y, cw, h}, {cw, cw, cw / 2, 0}},
        {{0.49f, 0, 0.02f, 1}, {x + cw, y, w - tw, h}, {w / 2, w / 2, w, 0}},
    };
    drawPieces(s, quad, pieces, 3);
}

void CGameUIRenderAide::drawVerticalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad)
{
    CUIShader* s = prepare(texture, shader);
    if (!s)
        return;
    const float x = quad.x, y = quad.y, w = quad.w, h = quad.h;
    const float th = float(texture->getHeight()), ch = th / 2;
    // The middle is a band two texels high at the texture's middle.
    const Piece pieces[3] = {
        {{0, 0, 1, 0.5f}, {x, y, w, ch}, {w / 2, w / 2, w, 0}},
        {{0, (ch - 1) / th, 1, 2 / th}, {x, y + ch, w, h - th}, {w / 2, w / 2, w, 0}},
        {{0, 0.5f, 1, 0.5f}, {x, y + h - ch, w, ch}, {w / 2, w / 2, w, 0}},
    };
    drawPieces(s, quad, pieces, 3);
}

void CGameUIRenderAide::drawTiledCell(CTexture2* texture, const CUIQuad& quad)
{
    CUIShader* s = prepare(texture, m_resources ? &m_resources->tiledCell : nullptr);
    if (!s)
        return;
    const float tw = float(texture->getWidth()), th = float(texture->getHeight());
    // The repetitions across and down.
    const float across = quad.w / (tw * quad.uvRect[2]), down = quad.h / (th * quad.uvRect[3]);
    setRenderAideColours(*s, quad);
    setRenderAideRect(*s, s->uvrect, quad.uvRect);
    setRenderAideRect(*s, s->uvrectAlt, quad.uvRect);
    setRenderAideVec4(*s, s->banner, across, down, 0.0f, 0.0f);
    setRenderAideVec4(*s, s->bannerAlt, across, down, 0.0f, 0.0f);
    setRenderAideVec4(*s, s->rotation, 0.0f, 0.0f, 0.0f, 0.0f);
    setRenderAideVec4(*s, s->posrect, quad.x, quad.y, quad.w, quad.h);
    drawPiece(s);
    clearRenderAideAtlas(*s);
}

// ---- Lua ---------------------------------------------------------------------------------

paLuaClassInfo g_CGameUIRenderAideClassInfo;

namespace {

// A script may call it at any time: before both databases loaded it is an
// error there, not the fatal stop a native caller's broken contract is.
void renderAideLoadComplete(CGameUIRenderAide& aide, lua_State* L, CEngineServices* engine)
{
    const CGameUIRenderAide::Resources* r = aide.getResources();
    if (!r)
        luaL_error(L, "CGameUIRenderAide:onLoadComplete: beginLoading has not run");
    if (!aide.isLoaded())
        luaL_error(L, "CGameUIRenderAide:onLoadComplete: the shader databases and \"FE_Util\" have not loaded yet");
    if (!aide.shadersReady())
        luaL_error(L, "CGameUIRenderAide:onLoadComplete: \"%s\" or \"%s\" failed to load",
                   CGameUIRenderAide::kHudShaderFile, CGameUIRenderAide::kFontShaderFile);
    aide.onLoadComplete(engine);
}
// Nothing: the safe frame is not drawn in this game.
void renderAideSafeFrame(CGameUIRenderAide&, CRenderInterface*, vec2) {}
CUIShader* renderAideCellShader(CGameUIRenderAide& aide) { return aide.cellShader(); }
CUIShader* renderAideGradientShader(CGameUIRenderAide& aide) { return aide.gradientShader(); }

} // namespace

void luaRegisterCGameUIRenderAide(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<CGameUIRenderAide, CTextureDrawAide>(scope, "CGameUIRenderAide")
        .method("beginLoading", &CGameUIRenderAide::beginLoading)
        .method("isLoaded", &CGameUIRenderAide::isLoaded)
        .method("onLoadComplete", &renderAideLoadComplete)
        .method("renderSafeFrame", &renderAideSafeFrame)
        .property("utilTexture", &CGameUIRenderAide::getUtilTexture)
        .property("notchTexture", &CGameUIRenderAide::getNotchTexture)
        .property("cellShader", &renderAideCellShader)
        .property("gradientShader", &renderAideGradientShader)
        .property("sdfShader", &CGameUIRenderAide::getSdfShader)
        .property("fontAliasSharpness", &CGameUIRenderAide::getFontAliasSharpness,
                  &CGameUIRenderAide::setFontAliasSharpness);
}
