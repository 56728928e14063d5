/*
 * Composes a character map by drawing atlas layers over one another on the GPU. Two colour targets
 * alternate: a pass reads m_current, writes m_other and swaps them, so m_current holds the picture
 * so far. The order of use is construct, block until the assets have loaded, init, a base copy,
 * the layer and tint calls, then copyInto or processNormalsInto, and finally dispose. Until init
 * succeeds the drawing calls report to the observer but draw nothing. The shader instances and the
 * camera live in a private scene that is destroyed with the source.
 */
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using S = CCricketCharacterTextureSource;

// The position in this table decides where a layer is stored, and the name serves both as the
// atlas record's key and as the texture's name. Entries 0 to 13 are base layers and entry 14,
// "age_nrm", is detail layer 0. Inserting or moving a name shifts the detail numbers that callers
// pass.
constexpr const char* kLayerNames[S::kLayerCount] = {
    // base layers, normal maps then colour maps, by ethnicity
    "african_nrm", "asian_nrm", "caribbean_nrm", "caucasian_nrm", "indian_nrm", "islander_nrm", "pakistani_nrm",
    "african_col", "asian_col", "caribbean_col", "caucasian_col", "indian_col", "islander_col", "pakistani_col",
    // detail layers
    "age_nrm", "cheeks_00", "chin_00", "crowsfeet_00", "dimples_00", "dimples_01", "forehead_00", "frown_00",
    "nasolabial_00", "orbicularis_00", "periorbital_00", "periorbital_01", "philtrum_00", "bristles_multiply",
    "bristles_overlay", "pitts_multiply", "pitts_overlay", "scar_multiply", "scar_overlay", "pimples_overlay",
    "ruddy_multiply", "freckles_multiply", "zinc_lip", "zinc_mouth", "zinc_nose", "eyebrows_1", "eyebrows_2",
    "eyebrows_3", "eyebrows_4", "eyebrows_5", "eyebrows_6", "eyebrows_7", "bodyhair", "stubble", "stubble_2",
    "stubble_3", "lips_multiply", "eyelash_multiply", "compressiongear_nrm", "compressiongear_col"};

// In the order init makes them.
constexpr const char* kShaderNames[S::kShaderCount] = {
    "creator_twotint", "creator_threetint", "creator_alphablendtinted", "creator_copytinted",
    "creator_restore", "creator_copy",      "creator_multiply",         "creator_overlay",
    "creator_processnormals"};

// Offset 0, 0 and scale 1, 1: the form cellVector returns, for passes that cover the whole target.
const vec4 kWholeCell(0.0f, 0.0f, 1.0f, 1.0f);
const vec4 kMagenta(1.0f, 0.0f, 1.0f, 1.0f);

// The record's name field has a fixed width and may fill it without a terminator, so the loop is
// bounded by kNameBytes. A shorter name stops the loop at its own terminator, which differs from
// the record's character. A shorter record fails at the end: "chin_0" against "chin_00" leaves
// name[6] as '0', not the terminator. Only ASCII letters are folded.
bool namesEqualNoCase(const char* record, const char* name)
{
    size_t i = 0;
    for (; i < S::kNameBytes && record[i]; ++i) {
        char a = record[i], b = name[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return name[i] == '\0';
}

void setVector(PShaderInstance* shader, const char* name, const vec4& value)
{
    // An undeclared parameter, or one that is not a vector, is skipped.
    const float v[4] = {value.x, value.y, value.z, value.w};
    shader->setVec4Parameter(name, v, 0);
}

void setTexture(PShaderInstance* shader, const char* name, CTexture2* texture)
{
    shader->setParameterByName(name, texture, nullptr, 0, 0);
}

// Makes a square render target with no mip levels; the work targets are drawn and sampled at one
// size.
CTexture2* makeTarget(paTextureManager* textures, const char* name, int32_t size, int32_t format)
{
    CTextureParams params(name);
    params.width = size;
    params.height = size;
    params.depth = 1;
    params.isRenderTarget = true;
    params.isMipMapped = false;
    params.isCPUWritable = false;
    params.format = format;
    params.type = 1;
    params.msaa = 0;
    return textures->create(params);
}

} // namespace

// Null arguments and a size of 0 or less are tolerated here and leave parts of the source empty;
// init is where an unusable source is turned down.
S::CCricketCharacterTextureSource(CBlobAsset* atlas, CTexturePack* pack, CDatabase* database, int32_t size)
    : m_atlas(atlas), m_pack(pack), m_database(database)
{
    // The source keeps references of its own; dispose gives them back.
    if (m_atlas)
        m_atlas->addReference();
    if (m_database)
        m_database->addReference();
    // The texture manager comes from the pack. The reference is taken by raising the count
    // directly, and the pack's unload in dispose gives it back.
    if (m_pack) {
        m_textures = m_pack->getManager();
        ++m_pack->m_refCount;
    }
    if (m_textures && size > 0) {
        m_current = makeTarget(m_textures, "characterWipCol0", size, 0);
        m_other = makeTarget(m_textures, "characterWipCol1", size, 0);
        m_depth = makeTarget(m_textures, "characterWipDepth", size, 2);
    }
    // The scene has a fixed name, so creation can fail while another source holds it. m_scene is
    // then 0 and init reports the reason.
    PResult result = kPOk;
    m_scene = PDatabase::create(kSceneName, &result);
    if (result != kPOk)
        m_scene = 0;
    if (PDatabase* scene = PDatabase::find(m_scene)) {
        PRootNode* root = createNamedRootNode(scene, "root", nullptr);
        PCameraNode* camera = scene->createCameraNode("camera");
        // m_camera is set just when both nodes exist. The drawing code uses it without a test,
        // relying on init having succeeded first.
        if (root && camera) {
            root->addChild(camera);
            m_camera = camera;
        }
    }
}

S::~CCricketCharacterTextureSource() { dispose(); }

const char* S::layerName(int32_t index) { return index >= 0 && index < kLayerCount ? kLayerNames[index] : nullptr; }

// An interface set on the source wins over the primary one. The result can be null, so the passes
// test it before drawing.
PRenderInterface* S::renderInterface() const
{
    if (m_renderInterface)
        return m_renderInterface;
    CRenderInterface* primary = CRenderInterface::findById(CRenderInterface::primaryId());
    return primary ? primary->getBackEnd() : nullptr;
}

// Checks everything in local arrays first and fills the members after the last check. A failed
// init therefore leaves no half-filled layer table and can be called again, for example once the
// assets have loaded.
bool S::init(std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isUsable())
        return fail("the source has no work targets or scene (disposed, or another source holds \"" +
                    std::string(kSceneName) + "\")");
    // A repeated call succeeds without reading the atlas or loading the textures again, which
    // would take further references.
    if (initialised)
        return true;
    if (!m_atlas || !m_atlas->isReadyForUse())
        return fail("the layer atlas has not loaded");
    const auto* bytes = static_cast<const uint8_t*>(m_atlas->getBufferA());
    const uint32_t size = m_atlas->getSizeA();
    uint32_t count = 0;
    if (!bytes || size < 4)
        return fail("the layer atlas is shorter than its count");
    // The atlas starts with a 32-bit record count, followed by the records. memcpy reads it
    // without needing the buffer to be aligned.
    std::memcpy(&count, bytes, 4);
    // The product is formed in 64 bits so a huge count cannot wrap round and pass. The subtraction
    // cannot wrap either, since size is at least 4 here.
    if (uint64_t(count) * kRecordBytes > uint64_t(size - 4))
        return fail("the layer atlas holds fewer records than its count says");

    Layer found[kLayerCount];
    for (int32_t i = 0; i < kLayerCount; ++i) {
        bool have = false;
        // The search stops at the first match, so a later record with the same name is ignored.
        // Records whose names are not in the table are skipped.
        for (uint32_t r = 0; r < count && !have; ++r) {
            const uint8_t* record = bytes + 4 + size_t(r) * kRecordBytes;
            if (!namesEqualNoCase(reinterpret_cast<const char*>(record), kLayerNames[i]))
                continue;
            // The bytes after the name are copied straight into the cell, so paLayerCell must keep
            // the layout of the atlas record.
            std::memcpy(&found[i].cell, record + kNameBytes, sizeof(paLayerCell));
            have = true;
        }
        if (!have)
            return fail(std::string("the layer atlas has no layer \"") + kLayerNames[i] + "\"");
        // cellVector and cellQuad divide by the atlas size, so a zero is refused here rather than
        // tested at drawing time.
        if (found[i].cell.atlasWidth == 0 || found[i].cell.atlasHeight == 0)
            return fail(std::string("the layer \"") + kLayerNames[i] + "\" lies in an atlas of no size");
    }
    if (!m_database || !m_database->getDatabase())
        return fail("the compositing shader database has not loaded");
    PDatabase* scene = PDatabase::find(m_scene);
    PRenderInterface* ri = renderInterface();
    // Instances are collected here and reach m_shaders together, so a missing shader does not
    // leave the member array partly filled.
    PShaderInstance* made[kShaderCount] = {};
    for (int32_t s = 0; s < kShaderCount; ++s) {
        made[s] = createShaderInstanceForGroup(kShaderNames[s], m_database, ri, scene);
        if (!made[s]) {
            // What was made stays in the scene, which dispose destroys.
            return fail(std::string("the shader database has no \"") + kShaderNames[s] + "\"");
        }
    }

    // The pack keeps the images; the source holds a reference too, so an
    // image the pack lacks cannot go while a layer points at it.
    for (int32_t i = 0; i < kLayerCount; ++i)
        found[i].texture = m_textures ? m_textures->load(kLayerNames[i]) : nullptr;
    for (int32_t i = 0; i < kLayerCount; ++i) {
        // Maps the flat table index to its place. With 7 ethnicities, index 9 ("caribbean_col")
        // goes to m_base[1][2], and index 14 goes to m_detail[0]. releaseLayers uses the same
        // mapping, so the two must change together.
        Layer& to = i < 2 * kEthnicities ? m_base[i / kEthnicities][i % kEthnicities] : m_detail[i - 2 * kEthnicities];
        to = found[i];
    }
    std::memcpy(m_shaders, made, sizeof(m_shaders));
    if (!m_screen && ri)
        m_screen = std::make_unique<paScreenTexture>(ri);
    initialised = true;
    return true;
}

namespace {

// Carries both managers through the single user pointer that waitForAsset hands to its callback.
struct BlockPump {
    paAssetManager* assets;
    paTextureManager* textures;
};

// Moves loading forward on the calling thread: asset finalising and binding, then the texture
// manager. block holds that thread, so the waits rely on this being called for them. Either
// manager may be null.
void pumpManagers(void* userData)
{
    auto* pump = static_cast<BlockPump*>(userData);
    if (pump->assets) {
        pump->assets->processFinalize(1.0);
        pump->assets->processBinding(1.0);
    }
    if (pump->textures)
        pump->textures->update();
}

} // namespace

// Holds the caller until the pack, the atlas and the database have been waited for. Call it before
// init, which fails on an atlas or database that has not loaded. Null assets are passed over.
void S::block()
{
    paAssetManager* assets = m_atlas ? m_atlas->getManager() : nullptr;
    BlockPump pump{assets, m_textures};
    // A pack whose file is unknown or failed never loads: stop waiting then.
    while (m_pack && !m_pack->isLoaded() && !m_pack->hasFailed())
        pumpManagers(&pump);
    // The atlas and the database are waited for through their asset managers, with the same pump
    // as callback so that textures keep loading meanwhile.
    if (assets && m_atlas)
        assets->waitForAsset(m_atlas, &pumpManagers, &pump);
    if (m_database)
        if (paAssetManager* owner = m_database->getManager())
            owner->waitForAsset(m_database, &pumpManagers, &pump);
}

// Gives back the texture reference init took for a layer and empties the layer, so a second call
// unloads nothing twice. A layer whose texture is null is just reset.
void S::releaseLayers()
{
    for (int32_t i = 0; i < kLayerCount; ++i) {
        Layer& layer = i < 2 * kEthnicities ? m_base[i / kEthnicities][i % kEthnicities] : m_detail[i - 2 * kEthnicities];
        if (layer.texture)
            layer.texture->unload();
        layer = Layer{};
    }
}

// Undoes the constructor and init, and may run again from the destructor after a script has called
// it. Pointers are nulled as they are given back, and clearing initialised makes later drawing
// calls return early.
void S::dispose()
{
    releaseLayers();
    // The instances belong to the scene, so the pointers are dropped here and PDatabase::destroy
    // below ends the objects. The same holds for m_camera.
    for (PShaderInstance*& shader : m_shaders)
        shader = nullptr;
    m_screen.reset();
    for (CTexture2** target : {&m_current, &m_other, &m_depth}) {
        if (*target)
            (*target)->unload();
        *target = nullptr;
    }
    if (m_pack)
        m_pack->unload();
    m_pack = nullptr;
    if (m_atlas)
        m_atlas->release();
    m_atlas = nullptr;
    if (m_database)
        m_database->release();
    m_database = nullptr;
    m_camera = nullptr;
    if (m_scene)
        PDatabase::destroy(m_scene);
    m_scene = 0;
    initialised = false;
}

// 0 once the targets are gone, which is how the texture compressor recognises a source it cannot
// size a map from.
int32_t S::getWidth() const { return m_current ? m_current->getWidth() : 0; }
int32_t S::getHeight() const { return m_current ? m_current->getHeight() : 0; }

// ---- drawing ------------------------------------------------------------------------

vec4 S::cellVector(const paLayerCell* cell)
{
    if (!cell)
        return kWholeCell;
    // Returns offset and scale as fractions of the atlas. Cells count y from the top while the
    // result counts from the bottom, hence the 1 minus. In a 1024 by 1024 atlas, a cell at x 256,
    // y 128 of size 512 by 256 gives offset 0.25, 0.625 and scale 0.5, 0.25.
    const float aw = float(cell->atlasWidth), ah = float(cell->atlasHeight);
    return vec4(float(cell->x) / aw, 1.0f - float(cell->y + cell->height) / ah, float(cell->width) / aw,
                float(cell->height) / ah);
}

// Computes the quad's four corners in -1 to 1 coordinates, so a layer lands on the target at the
// same relative place it has in the atlas. sx and sy move it in target pixels, positive values
// going right and down. For a cell at 256, 128 of size 512 by 256 in a 1024 by 1024 atlas and a
// target of 1024, x runs from about -0.501 to 0.499 and y from about 0.249 to 0.749.
void S::cellQuad(float out[8], const paLayerCell* cell, int32_t sx, int32_t sy, int32_t width, int32_t height)
{
    float uMin = 0.0f, vMin = 0.0f, du = 1.0f, dv = 1.0f;
    // A null cell, or one as large as its atlas, keeps the defaults and covers the whole target.
    if (cell && !(cell->width == cell->atlasWidth && cell->height == cell->atlasHeight)) {
        const float aw = float(cell->atlasWidth), ah = float(cell->atlasHeight);
        uMin = float(cell->x) / aw;
        du = float(cell->width) / aw;
        dv = float(cell->height) / ah;
        vMin = 1.0f - float(cell->y + cell->height) / ah;
    }
    const float w = float(width), h = float(height);
    // The 0.5 / w term is half a target pixel, the offset Direct3D 9 needs to line texels up with
    // pixels. Scaling by 2 and subtracting 1 turns the 0 to 1 range into -1 to 1.
    const float x0 = (float(sx) / w + uMin - 0.5f / w) * 2.0f - 1.0f;
    const float y0 = (vMin - float(sy) / h - 0.5f / h) * 2.0f - 1.0f;
    const float corners[8] = {x0, y0, x0 + 2.0f * du, y0, x0 + 2.0f * du, y0 + 2.0f * dv, x0, y0 + 2.0f * dv};
    std::memcpy(out, corners, sizeof(corners));
}

// Binds and clears the destination with the shared depth target. The viewport has the work size,
// not the destination's, so a target passed to copyOut should match it, as those from the
// compressor's createTarget do at creation.
void S::passSetup(PRenderInterface* ri, CTexture2* destination, const vec4& clear)
{
    ri->setDepthTarget(m_depth, 0, 0);
    ri->setRenderTarget(0, destination, 0, 0);
    ri->setClearColor(clear.x, clear.y, clear.z, clear.w);
    ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    ri->setViewport(0, 0, getWidth(), getHeight());
    // Extents of -1 to 1 let cellQuad's corners be used directly as vertex positions.
    m_camera->setExtents(-1.0f, 1.0f, -1.0f, 1.0f);
    m_camera->updateProjection();
}

// Draws one quad with the given shader. The texture coordinates run from 0 to 1 over the quad
// whatever the cell, so the caller must set the shader's "cell" vector first to select the part of
// the texture.
void S::drawCellQuad(PRenderInterface* ri, PShaderInstance* shader, const paLayerCell* cell, int32_t sx, int32_t sy)
{
    paImmediateRenderInstance* immediate = getScreenTexImmediate();
    if (!immediate || !shader)
        return;
    float corners[8];
    cellQuad(corners, cell, sx, sy, getWidth(), getHeight());
    static constexpr float kTexCoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The scope has to outlive begin and end, since the immediate renderer draws through it.
    paShaderDrawScope scope(ri, m_camera, shader, -1);
    if (!immediate->begin(&scope, paImmediateRenderInstance::kQuads, 4))
        return;
    immediate->setColour(kWhite);
    for (int32_t i = 0; i < 4; ++i) {
        immediate->setTexCoord(kTexCoords[i * 2], kTexCoords[i * 2 + 1]);
        immediate->addVertex(corners[i * 2], corners[i * 2 + 1], 0.0f);
    }
    immediate->end();
}

// A pass cannot sample the texture it is rendering into, so the roles are exchanged once a pass
// has finished.
void S::swapTargets() { std::swap(m_current, m_other); }

// Draws one layer over the picture so far, in two quads: first the whole previous picture, then
// the layer's cell with the given shader. A refused call returns before the swap, so m_current
// stays valid.
void S::layerPass(const Layer& layer, PShaderInstance* shader)
{
    PRenderInterface* ri = renderInterface();
    if (!initialised || !ri || !shader)
        return;
    passSetup(ri, m_other, kMagenta);
    // Blending is off, so the shader's output replaces the texel. What lies beneath reaches the
    // shader as the texture "previous", not through the blend unit.
    ri->setBlendFunc(false, kPBlendOne, kPBlendZero);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    ri->setColorMask(true, true, true, true);
    ri->setCullFace(0);
    const PRenderInterface::StencilSide off{kPCompareAlways, 0, 0xffffffffu, 0xffffffffu, 0, 0, 0};
    ri->setStencil(false, off);
    ri->setStencilSeparate(false, off, off);

    const float w = float(getWidth()), h = float(getHeight());
    // The shift is in pixels of the work target and is passed as a fraction: 16 on a target 1024
    // wide becomes 0.015625. The quad below is moved by the same shift.
    setVector(shader, "shift", vec4(float(shiftX) / w, float(shiftY) / h, 0.0f, 0.0f));
    setTexture(shader, "previous", m_current);
    setTexture(shader, "texture2d", layer.texture);

    // The view matrices and the scene's transforms are brought up to date before the draws that
    // use the camera.
    m_camera->updateViewMatrices();
    if (PDatabase* scene = PDatabase::find(m_scene))
        if (PTransformCache* cache = scene->getTransformCache())
            cache->updateAll();

    // The layer's quad may cover just its cell, and the target was cleared. Without this copy, the
    // rest of the picture would be lost at the swap.
    PShaderInstance* restore = m_shaders[kRestore];
    setVector(restore, "cell", kWholeCell);
    setTexture(restore, "previous", m_current);
    drawCellQuad(ri, restore, nullptr, 0, 0);

    setVector(shader, "cell", cellVector(&layer.cell));
    drawCellQuad(ri, shader, &layer.cell, shiftX, shiftY);

    // The targets are released before the swap because the next pass samples the texture just
    // written.
    ri->resetRenderTargets();
    swapTargets();
}

// Tells the observer, if there is one, what was asked for. The drawing methods call it before
// their own checks, so refused requests are reported as well. tintCount must fit operation.tints;
// the callers here pass at most 3.
void S::report(paTextureSourceOperation::Kind kind, int32_t layer, float amount, const vec4* tints,
               int32_t tintCount, int32_t mapKind, const CTexture2* target) const
{
    if (!m_observer)
        return;
    paTextureSourceOperation operation;
    operation.kind = kind;
    operation.layer = layer;
    operation.mapKind = mapKind;
    operation.amount = amount;
    for (int32_t i = 0; i < tintCount; ++i)
        operation.tints[i] = tints[i];
    operation.shiftX = shiftX;
    operation.shiftY = shiftY;
    operation.target = target;
    m_observer->onOperation(operation);
}

// kind 0 selects the normal maps and 1 the colour maps. The ethnicity is reported in the layer
// field. Values out of range are reported but draw nothing.
void S::copyEthnicityBase(int32_t kind, int32_t ethnicity)
{
    report(paTextureSourceOperation::kBase, ethnicity, 0.0f, nullptr, 0, kind);
    if (kind < 0 || kind > 1 || ethnicity < 0 || ethnicity >= kEthnicities)
        return;
    layerPass(m_base[kind][ethnicity], m_shaders[kCopy]);
}

void S::applyMultiplyLayer(int32_t layer, float amount)
{
    report(paTextureSourceOperation::kMultiply, layer, amount);
    const Layer* entry = detail(layer);
    // Written as a negated comparison so that a NaN amount is skipped along with zero and negative
    // ones.
    if (!entry || !(amount > 0.0f) || !m_shaders[kMultiply])
        return;
    m_shaders[kMultiply]->setFloatParameter("amount", amount, 0);
    layerPass(*entry, m_shaders[kMultiply]);
}

void S::applyOverlayLayer(int32_t layer, float amount)
{
    report(paTextureSourceOperation::kOverlay, layer, amount);
    const Layer* entry = detail(layer);
    if (!entry || !(amount > 0.0f) || !m_shaders[kOverlay])
        return;
    // The amount is stored on the shared shader instance, so it has to be set before the pass on
    // every call.
    m_shaders[kOverlay]->setFloatParameter("amount", amount, 0);
    layerPass(*entry, m_shaders[kOverlay]);
}

void S::applyTwoTintLayer(int32_t layer, const vec4& tint, const vec4& tint2)
{
    // The tints are gathered into an array for the report; the shader receives them as separate
    // parameters.
    const vec4 tints[2] = {tint, tint2};
    report(paTextureSourceOperation::kTwoTint, layer, 0.0f, tints, 2);
    const Layer* entry = detail(layer);
    PShaderInstance* shader = m_shaders[kTwoTint];
    if (!entry || !shader)
        return;
    setVector(shader, "tint", tint);
    setVector(shader, "tint2", tint2);
    layerPass(*entry, shader);
}

void S::applyThreeTintLayer(int32_t layer, const vec4& tint, const vec4& tint2, const vec4& tint3)
{
    const vec4 tints[3] = {tint, tint2, tint3};
    report(paTextureSourceOperation::kThreeTint, layer, 0.0f, tints, 3);
    const Layer* entry = detail(layer);
    PShaderInstance* shader = m_shaders[kThreeTint];
    if (!entry || !shader)
        return;
    // The three tints stay on the instance after the pass, so a new call must set them all again.
    setVector(shader, "tint", tint);
    setVector(shader, "tint2", tint2);
    setVector(shader, "tint3", tint3);
    layerPass(*entry, shader);
}

void S::applyAlphaBlendTintedLayer(int32_t layer, const vec4& tint)
{
    report(paTextureSourceOperation::kAlphaBlendTinted, layer, 0.0f, &tint, 1);
    // There is no amount to test here: a known layer is drawn whatever its tint is.
    const Layer* entry = detail(layer);
    PShaderInstance* shader = m_shaders[kAlphaBlendTinted];
    if (!entry || !shader)
        return;
    setVector(shader, "tint", tint);
    layerPass(*entry, shader);
}

// Recolours the whole picture so far. The quad covers the full target, so no restore draw is
// needed first, and the result becomes m_current like that of a layer pass.
void S::tintAll(const vec4& tint)
{
    report(paTextureSourceOperation::kTintAll, -1, 0.0f, &tint, 1);
    PRenderInterface* ri = renderInterface();
    PShaderInstance* shader = m_shaders[kCopyTinted];
    if (!initialised || !ri || !shader)
        return;
    passSetup(ri, m_other, kMagenta);
    setVector(shader, "tint", tint);
    setTexture(shader, "texture2d", m_current);
    setVector(shader, "cell", kWholeCell);
    drawCellQuad(ri, shader, nullptr, 0, 0);
    ri->resetRenderTargets();
    swapTargets();
}

// Draws the finished picture into the caller's target without swapping, so m_current is unchanged
// and can be copied out again or composed further. sourceParameter names the texture parameter
// through which this shader reads the picture.
void S::copyOut(CTexture2* target, paFile* file, PShaderInstance* shader, const char* sourceParameter,
                const vec4& clear)
{
    PRenderInterface* ri = renderInterface();
    if (!initialised || !ri || !shader || !target)
        return;
    passSetup(ri, target, clear);
    setTexture(shader, sourceParameter, m_current);
    setVector(shader, "cell", kWholeCell);
    drawCellQuad(ri, shader, nullptr, 0, 0);
    // Saving is optional and needs the Direct3D 9 back end; with another one the file is left
    // unwritten. A failed write is logged and the drawn target is kept.
    if (file)
        if (auto* d3d = dynamic_cast<PD3DRenderInterface*>(ri)) {
            const paScreenshotFrame frame{d3d->device(), target->getDeviceTexture(), target->getWidth(),
                                          target->getHeight()};
            if (!CScreenshotService::saveRenderTarget(frame, file, "tga"))
                paLogLine("CCricketCharacterTextureSource: the composed map could not be written as TGA");
        }
    ri->resetRenderTargets();
}

void S::copyInto(CTexture2* target, paFile* file)
{
    report(paTextureSourceOperation::kCopyInto, -1, 0.0f, nullptr, 0, -1, target);
    copyOut(target, file, m_shaders[kCopy], "texture2d", vec4(1.0f, 1.0f, 1.0f, 1.0f));
}

void S::processNormalsInto(CTexture2* target, paFile* file)
{
    report(paTextureSourceOperation::kProcessNormalsInto, -1, 0.0f, nullptr, 0, -1, target);
    // This shader reads the picture as "previous", whereas the plain copy reads it as "texture2d".
    copyOut(target, file, m_shaders[kProcessNormals], "previous", vec4(0.5f, 0.5f, 0.5f, 0.5f));
}

// ---- Lua ------------------------------------------------------------------------------

namespace {

// The size is the scripts': one the texture manager cannot make fails the
// call rather than the program.
void luaConstructSource(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    CBlobAsset* atlas = luaCheckArgument<CBlobAsset*>(L, 2);
    CTexturePack* pack = luaCheckArgument<CTexturePack*>(L, 3);
    CDatabase* database = luaCheckArgument<CDatabase*>(L, 4);
    const lua_Integer size = luaL_checkinteger(L, 5);
    if (!atlas || !pack || !database)
        luaL_error(L, "CCricketCharacterTextureSource: needs an atlas, a texture pack and a shader database");
    // The range is tested on the lua_Integer, before the cast to int32_t. These checks also come
    // before the placement new, so an error leaves no half-built object behind.
    if (size <= 0 || size > paTextureManager::kMaxScriptSide)
        luaL_error(L, "CCricketCharacterTextureSource: %d is not a work target size", int(size));
    // The constructor takes its texture manager from the pack and could not make the work targets
    // without it.
    if (!pack->getManager())
        luaL_error(L, "CCricketCharacterTextureSource: the texture pack has no manager");
    ::new (storage) S(atlas, pack, database, int32_t(size));
    luaMarkInstanceOwned(L, instance);
}

// A malformed atlas or a missing layer or shader is the data's fault: a
// Lua error with the reason.
void luaInit(S& self, lua_State* L)
{
    // The reason is copied out first: a Lua error does not unwind the
    // string's destructor.
    char message[256];
    bool ok = false;
    {
        std::string error;
        ok = self.init(&error);
        // Reasons longer than 255 characters are cut off, and the result is still terminated.
        std::snprintf(message, sizeof message, "%s", error.c_str());
    }
    if (!ok)
        luaL_error(L, "CCricketCharacterTextureSource:init: %s", message);
}

} // namespace

paLuaClassInfo g_CCricketCharacterTextureSourceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterTextureSource, g_CCricketCharacterTextureSourceRegistration);

// Scripts manage the lifetime and loading: construct, block, init, dispose. The drawing methods
// are not bound and are called from C++.
void luaRegisterCCricketCharacterTextureSource(paLuaTableScope& scope)
{
    luaBeginClass<S>(scope, "CCricketCharacterTextureSource")
        .ownedConstructor(luaConstructSource, 4)
        .method("init", &luaInit)
        .method("block", &S::block)
        .method("dispose", &S::dispose);
}
