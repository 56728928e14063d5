/*
 * Keeps the field's light map up to date and draws soft shadows into it each frame. Models
 * entering the scene are sorted by name and shader parameters into light-map receivers, shadow-map
 * receivers and casters, and a model leaving the scene takes its entries out of the same lists. In
 * a frame, updateCasterBounds widens the caster boxes for culling, render fills the combined map
 * and binds it to the receivers, and releaseFrameTarget hands that map back to the pool. The stage
 * borrows its targets from a watched pool, so the pool may end first. The last part exposes the
 * stage to Lua.
 */
#include "engine/sceneasset/shadows/CShadowStage.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/base/paLog.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/skinning/PSkinning.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kFieldShadowDatabase = "es_fieldshadowpass";
constexpr const char* kFieldShadowInstance = "fieldShadowShaderInstance_";
// The first name doubles as the test for a caster: addShadowCaster ignores a shader without it,
// while the other three are optional.
constexpr const char* kSourceNames[4] = {"ShadowSourcePosition0", "ShadowSourcePosition1", "ShadowSourcePosition2",
                                         "ShadowSourcePosition3"};
constexpr int32_t kDstColour = 4;
// The horizontal blur uses this radius as it is; the vertical one scales it by the camera's tilt
// in blurAndBind.
constexpr float kBlurRadius = 2.0f;

// A target the scripts' sizes ask for: null, never a stop, when the pool
// has none free.
CTexture2* tryTake(CRendertargetPool* pool, int32_t width, int32_t height, bool mipMapped)
{
    // The reason for a refusal is dropped here, so callers see only null and have to run without
    // the target.
    CRendertargetPool::Refusal why{};
    return pool ? pool->tryAcquire(width, height, kTexA8R8G8B8, mipMapped, &why) : nullptr;
}

// The field shadow pass's database, asked for again; a manager locked down
// before start-up made it gives none rather than stopping.
CDatabase* requestFieldShadowDatabase(paAssetManager* assets)
{
    // A locked-down manager still serves the database when it is already loaded; only a fresh load
    // is refused. Each non-null result is a request that the caller must release.
    if (!assets || (assets->isLockedDown() && !isShaderLoaded(assets, kFieldShadowDatabase)))
        return nullptr;
    const paAssetKind* heldBy = nullptr;
    return loadShaderDatabase(assets, kFieldShadowDatabase, &heldBy);
}

// The masks are registered on every call before the lookup, so the name is known whichever caller
// comes first.
uint64_t shadowStageBit()
{
    registerRenderStageMasks();
    return renderStageMask("kuShadows");
}

// A null instance gives -1 just as a missing parameter gives a negative index, so callers need one
// test, index < 0, for both.
int32_t indexOf(const PShaderInstance* instance, const char* name)
{
    return instance ? instance->findParameter(name, 0, nullptr) : -1;
}

void setVec4(PShaderInstance* instance, const char* name, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (instance)
        instance->setVec4Parameter(name, v, 0);
}

// A null texture leaves the parameter as it was. A receiver therefore keeps the map from its own
// file when the pool had no baked target to lend.
void setTexture(PShaderInstance* instance, int32_t index, CTexture2* texture)
{
    if (instance && index >= 0 && texture)
        instance->setParameter(index, texture, nullptr, 0);
}

// The parameter back to its group's default value (none: no value).
void restoreDefault(PShaderInstance* instance, int32_t index)
{
    // The instance must not be null here. Without a group, or without a default texture in it, the
    // value is cleared, so the parameter stops pointing at a target that goes back to the pool.
    PShaderGroup* group = instance->getShaderGroup();
    const PShaderParameterValue* fallback = group ? group->getDefaultValues().getValue(index) : nullptr;
    if (fallback && fallback->value.texture.texture)
        instance->setParameter(index, fallback->value.texture.texture, nullptr, 0);
    else
        instance->getValues().clearValue(index);
}

bool nameHas(const char* name, const char* part) { return name && std::strstr(name, part); }

// ASCII case ignored.
bool nameHasNoCase(const char* name, const char* part)
{
    if (!name)
        return false;
    const size_t n = std::strlen(part);
    for (const char* at = name; *at; ++at) {
        size_t i = 0;
        // The test on at[i] stops the comparison at the end of the name, so a part longer than
        // what is left cannot read past it.
        for (; i < n && at[i]; ++i) {
            char a = at[i], b = part[i];
            if (a >= 'A' && a <= 'Z')
                a = char(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = char(b - 'A' + 'a');
            if (a != b)
                break;
        }
        if (i == n)
            return true;
    }
    return false;
}

template <typename F>
void eachInstance(CModel* model, F f)
{
    if (!model || !model->getRoot())
        return;
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        (*static_cast<F*>(user))(instance);
    }, &f);
}

// Pass 0's states for a pass that keeps the darker of target and source.
void setMinBlend(PShaderGroup* group)
{
    if (!group || group->getPassCount() == 0)
        return;
    PShaderGroupPass& pass = group->getPass(0);
    pass.setDepthTest(0, kPCompareLess);
    pass.setDepthMask(0);
    pass.setBlendEquation(kPBlendMin, kPBlendMin);
    pass.setBlend(1, kPBlendOne, kPBlendOne);
}

} // namespace

// Works in world space first: the box is moved there, stretched along the ground for each source,
// and then measured along the owner's axes. The ground is taken to be the plane y = 0.
void growCasterBox(const float world[16], const vec3& boxMin, const vec3& boxMax, const vec3* sources, int32_t count,
                   vec3* outMin, vec3* outMax)
{
    float lo[3], hi[3];
    const float localMin[3] = {boxMin.x, boxMin.y, boxMin.z}, localMax[3] = {boxMax.x, boxMax.y, boxMax.z};
    transformAabb(lo, hi, world, localMin, localMax);
    const vec3 centre((lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f);
    vec3 gMin(lo[0], lo[1], lo[2]), gMax(hi[0], hi[1], hi[2]);
    for (int32_t i = 0; i < count; ++i) {
        // A source exactly at the box centre has no direction and gives zero, so it adds only the
        // 0.2 margin.
        const vec3 dir = safenormalize3(sources[i] - centre, vec3(0.0f, 0.0f, 0.0f));
        // The factor k carries a point from the box top down to y = 0 along the light ray. With
        // the centre at (0, 1, 0), the top at 2 and a source at (10, 10, 10), the offset ox is 2 *
        // 10 / 9, about 2.22, so a lower x of -1 becomes -1 - 0.2 - 2.22 = -3.42. A light level
        // with the centre would divide by zero and gets a very long shadow instead.
        const float k = dir.y != 0.0f ? hi[1] / dir.y : 100000.0f;
        const float ox = dir.x * k, oz = dir.z * k;
        // The footprint lies on the side away from the light, hence the minus. The min and max
        // keep the widest reach over the sources so far and never shrink the original box.
        gMin.x = std::min(gMin.x, lo[0] - 0.2f - ox);
        gMax.x = std::max(gMax.x, hi[0] + 0.2f - ox);
        gMin.z = std::min(gMin.z, lo[2] - 0.2f - oz);
        gMax.z = std::max(gMax.z, hi[2] + 0.2f - oz);
        gMin.y = lo[1] - 0.2f;
        gMax.y = std::max(gMax.y, hi[1] + 0.2f);
    }
    const vec3 t = matrixRow(world, 3);
    vec3 e;
    float* extent[3] = {&e.x, &e.y, &e.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        // The dot product with a row gives the corner's offset from the owner's origin along that
        // axis. The larger size of the two becomes the half extent: offsets of -3 and 5 give a box
        // from -5 to 5.
        const vec3 r = matrixRow(world, axis);
        *extent[axis] = std::max(std::fabs(dot3(r, gMax - t)), std::fabs(dot3(r, gMin - t)));
    }
    *outMin = -e;
    *outMax = e;
}

// A later call finds the instance already there and returns true without making or binding it
// again.
bool bindFieldShadowShader(paAssetManager* assets)
{
    CDatabase* database = requestFieldShadowDatabase(assets);
    if (!database)
        return false;
    PDatabase* scene = database->getDatabase();
    bool bound = false;
    // The constructor looks the instance up under this same name, so this has to have run before a
    // stage is made for the stage to get its field shadow pass.
    if (scene && !scene->findObject(kFieldShadowInstance)) {
        PShaderGroup* group = nullptr;
        forEachObject(scene, [](PObject* object, void* user) {
            auto** found = static_cast<PShaderGroup**>(user);
            *found = asShaderGroup(object);
            // Returning true goes on with the walk, so it ends at the first object that is a
            // shader group.
            return *found == nullptr;
        }, &group);
        PResult result = kPOk;
        PShaderInstance* instance = group ? asShaderInstance(scene->createAndAdd(PShaderInstance::staticType(),
                                                                                 kFieldShadowInstance, &result))
                                          : nullptr;
        if (instance && result == kPOk)
            bound = instance->setShaderGroup(group, plainCloneContext()) == kPOk;
    } else {
        bound = scene != nullptr;
    }
    database->release();
    return bound;
}

// An actor model and the shadow model placed for it. Both are watched: the
// script may end the actor, and the scene may end the shadow model.
struct CShadowStage::CasterModelSlot {
    bool taken = false;
    paLuaWatched<CModel> actor;
    paLuaWatched<CModel> shadow; // holds the stage's reference while it lives
};

CShadowStage::CShadowStage(CRendertargetPool* pool, paAssetManager* assets, int32_t width, int32_t height,
                           int32_t casterModelCapacity, bool multiplyFieldShadow, int32_t shadowDetail)
    : m_width(width), m_height(height), m_shadowDetail(shadowDetail)
{
    // The slots are all made here and their number never changes, so it is the limit on actors
    // with a shadow model at one time.
    for (int32_t i = 0; i < casterModelCapacity; ++i)
        m_casterModels.push_back(std::make_unique<CasterModelSlot>());
    m_pool.reset(pool);
    m_casters.reserve(128);
    m_lightmapReceivers.reserve(16);
    // This may be null when the pool is missing or has nothing free; the stage still runs, and
    // receivers keep the textures they came with.
    m_bakedLightMap = tryTake(pool, kBakedSize, kBakedSize, true);
    // This request is held until releaseResources, because m_fieldShadowShader points into the
    // database.
    m_shaderDatabase = requestFieldShadowDatabase(assets);
    // Without the database or its instance the stage runs without clones
    // and without the field shadow pass.
    PDatabase* scene = m_shaderDatabase ? m_shaderDatabase->getDatabase() : nullptr;
    m_fieldShadowShader = scene ? asShaderInstance(scene->findObject(kFieldShadowInstance)) : nullptr;
    if (m_fieldShadowShader) {
        setFieldSize(m_fieldShadowShader);
        PShaderGroup* group = m_fieldShadowShader->getShaderGroup();
        if (group && group->getPassCount() > 0) {
            PShaderGroupPass& pass = group->getPass(0);
            pass.setDepthTest(0, kPCompareLess);
            pass.setDepthMask(0);
            // Multiplying darkens where the field shadow and a caster's shadow overlap: 0.5 over
            // 0.5 gives 0.25. The other choice keeps the darker of the two, 0.5.
            if (multiplyFieldShadow) {
                pass.setBlendEquation(kPBlendAdd, kPBlendAdd);
                pass.setBlend(1, kDstColour, kPBlendZero);
            } else {
                pass.setBlendEquation(kPBlendMin, kPBlendMin);
                pass.setBlend(1, kPBlendOne, kPBlendOne);
            }
        }
    }
    m_fieldSize = vec3(1.0f, 1.0f, 0.0f);
}

// releaseResources may already have run by now. It nulls its pointers and empties its lists, so a
// second run finds nothing left to give back.
CShadowStage::~CShadowStage() { releaseResources(); }

void CShadowStage::setFieldSize(PShaderInstance* instance) const
{
    setVec4(instance, "FieldSize", m_fieldSize.x, -m_fieldSize.z, 0.0f, 1.0f);
}

uint64_t CShadowStage::getShadowStageMask() const { return shadowStageBit(); }

// The name decides only which receiver steps run; the caster step runs for every model, and the
// shader decides there. A name that fits both tests, such as one with "field_" and "props", takes
// the field branch.
void CShadowStage::onModelAdded(CModel* model)
{
    if (!model || isDisposed())
        return;
    const char* name = model->getName();
    if (nameHas(name, "field_") || nameHas(name, "fieldProps_")) {
        eachInstance(model, [this](PRenderInstance* n) { lightmapReceiverStep(n); });
        eachInstance(model, [this](PRenderInstance* n) { shadowMapReceiverStep(n); });
    } else if (nameHas(name, "player") || nameHas(name, "head") || nameHas(name, "props")) {
        eachInstance(model, [this](PRenderInstance* n) { shadowMapReceiverStep(n); });
    }
    eachInstance(model, [this](PRenderInstance* n) { addShadowCaster(n); });
}

// Bindings hold bare shader pointers, so they have to be dropped before the model's shaders go
// away. They are matched by shader, and every binding to that shader goes at once.
void CShadowStage::onModelRemoved(CModel* model)
{
    eachInstance(model, [this](PRenderInstance* n) {
        PShaderInstance* shader = n->getShaderInstance();
        removeShadowCaster(n);
        auto drop = [shader](std::vector<Binding>& list) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [shader](const Binding& b) { return b.instance == shader; }),
                       list.end());
        };
        drop(m_lightmapReceivers);
        drop(m_shadowMapReceivers);
    });
}

void CShadowStage::lightmapReceiverStep(PRenderInstance* node)
{
    PShaderInstance* shader = node->getShaderInstance();
    const int32_t map = indexOf(shader, "clm_map");
    if (map < 0)
        return;
    m_fieldSize = vec3(std::max(m_fieldSize.x, 0.0f), std::max(m_fieldSize.y, 0.0f), std::max(m_fieldSize.z, 0.0f));
    // The seed has to be read before the baked map replaces it in the shader below. If the first
    // receiver has no texture, the next one is tried; after markSeedUsed no other seed is taken.
    if (!m_seedLightMap && !m_seedUsed)
        if (const PShaderParameterValue* v = shader->getValues().getValue(map)) {
            m_seedLightMap = static_cast<CTexture2*>(v->value.texture.texture);
            // The receiver lets go of it below; the baker copies it later.
            if (m_seedLightMap)
                m_seedLightMap->addRef();
        }
    setTexture(shader, map, m_bakedLightMap);
    m_lightmapReceivers.push_back(Binding{shader, map});
    // Only receivers whose shader id holds "_low" or "_caster", in either case, are drawn again
    // over the combined map, and only if the baked map they would read exists.
    if (m_fieldShadowShader && m_bakedLightMap &&
        (nameHasNoCase(shader->getId(), "_low") || nameHasNoCase(shader->getId(), "_caster")))
        addClone(node);
    // Done once per stage, since all clones share this one shader. The factors set here stand
    // until render writes the frame's time masks over them.
    if (m_fieldShadowShader && m_bakedLightMap && !m_fieldShaderBound) {
        m_fieldShaderBound = true;
        setTexture(m_fieldShadowShader, indexOf(m_fieldShadowShader, "clm_map"), m_bakedLightMap);
        setVec4(m_fieldShadowShader, "g_TodFactors", 1.0f, 0.0f, 0.0f, 0.0f);
    }
}

void CShadowStage::addClone(PRenderInstance* node)
{
    // The field models' files decide how many nodes ask for a clone, and a
    // file never stops the program: the ones past the capacity go undrawn.
    if (m_cloneCount == kCloneCapacity) {
        paLogLine("CShadowStage: more than %d field light-map clones; \"%s\" is not cloned", kCloneCapacity,
                  node->getShaderInstance()->getId());
        return;
    }
    PDatabase* database = node->getDatabase();
    if (!database)
        return;
    // The handle also fails to match when the first database has been unloaded, so no clone is
    // added to a parent that went with it.
    if (m_cloneParent && PDatabase::find(m_cloneDatabase) != database)
        return; // the clones stay in one database
    PResult result = kPOk;
    auto* made = asRenderInstance(node->clone(database, &result));
    if (!made)
        return;
    // Every clone gets the same shader instance, which lets render draw them all with the group of
    // the first one.
    made->setShaderInstance(m_fieldShadowShader, true);
    if (!m_cloneParent) {
        const PUniqueName id(database, "m_rendernodeForFieldClones");
        m_cloneParent = asVisibleRenderNode(database->createAndAdd(&PTypes::RENDERNODE, id.getText(), &result));
        if (!m_cloneParent)
            return;
        // Out of the scene's tree: the clones are drawn by the stage alone,
        // and no walk of the field model takes them for receivers or casters.
        m_cloneDatabase = database->getHandle();
    }
    m_cloneParent->addRenderInstance(made);
    m_clones[m_cloneCount++] = made;
}

// Takes the first free slot and keeps it for the actor. There is no check for an actor that
// already has one, so a second call takes a second slot, and detachShadowCasterModel has to be
// called once for each.
CModel* CShadowStage::loadActorShadowModel(CModel* actor)
{
    if (!actor || isDisposed())
        return nullptr;
    CasterModelSlot* free = nullptr;
    for (const auto& slot : m_casterModels) {
        // A slot whose actor ended is free again; its shadow model goes first.
        if (slot->taken && !slot->actor.get())
            emptySlot(*slot);
        if (!slot->taken && !free)
            free = slot.get();
    }
    if (!free)
        return nullptr;
    free->taken = true;
    free->actor.reset(actor);
    paAssetManager* manager = actor->getManager();
    // The slot stays taken on this path too, so an actor without a shadow model counts against the
    // capacity until it is detached or ends.
    if (m_shadowMeshFilename.empty() || !manager || manager->isLockedDown())
        return nullptr;
    CModel* shadow = instanceModel(manager, m_shadowMeshFilename.c_str(), actor->getScene(),
                                   actor->getLoadTexturePack(), actor->getInstanceFilter());
    free->shadow.reset(shadow);
    return shadow;
}

// Does no harm on a slot that is already empty. When the scene has ended the shadow model, the
// watched pointer is null and there is no reference left to release.
void CShadowStage::emptySlot(CasterModelSlot& slot)
{
    if (CModel* shadow = slot.shadow.get()) {
        // Whatever tree the model has, loaded or not: a caster registered
        // by hand while it loads must not outlive it.
        eachInstance(shadow, [this](PRenderInstance* n) { removeShadowCaster(n); });
        // The casters are gone from the list by now, which must come before the release, as that
        // may destroy the nodes they point to.
        slot.shadow.reset(nullptr);
        shadow->release();
    }
    slot.actor.reset(nullptr);
    slot.taken = false;
}

void CShadowStage::detachShadowCasterModel(CModel* actor)
{
    for (const auto& slot : m_casterModels)
        if (actor && slot->taken && slot->actor.get() == actor) {
            emptySlot(*slot);
            return;
        }
}

// Acts on the actor's first slot only, and does nothing when that slot has no shadow model.
void CShadowStage::setShadowsCasterModelShadowsVisible(CModel* actor, bool visible)
{
    for (const auto& slot : m_casterModels)
        if (actor && slot->taken && slot->actor.get() == actor) {
            if (CModel* shadow = slot->shadow.get())
                shadow->setVisible(visible);
            return;
        }
}

// These receivers read the baked map, not the combined one. render binds it to them again each
// frame, so a map taken from a new pool reaches them too.
void CShadowStage::shadowMapReceiverStep(PRenderInstance* node)
{
    PShaderInstance* shader = node->getShaderInstance();
    const int32_t map = indexOf(shader, "shadow_map");
    if (map < 0)
        return;
    m_shadowMapReceivers.push_back(Binding{shader, map});
    setVec4(shader, "shadowmapMinimum", 0.0f, 0.0f, 0.0f, 0.0f);
    setTexture(shader, map, m_bakedLightMap);
}

// For an instance that does not come in with a model: it gets no clone and is not used as the
// seed. The list holds a bare pointer, so the owner must call removeLightmapReceiver before
// destroying the instance.
void CShadowStage::addLightmapReceiver(PShaderInstance* instance)
{
    const int32_t map = indexOf(instance, "clm_map");
    if (map < 0)
        return;
    m_lightmapReceivers.push_back(Binding{instance, map});
    setVec4(instance, "shadowmapMinimum", 0.0f, 0.0f, 0.0f, 0.0f);
    setTexture(instance, map, m_bakedLightMap);
}

void CShadowStage::removeLightmapReceiver(PShaderInstance* instance)
{
    std::erase_if(m_lightmapReceivers, [instance](const Binding& b) { return b.instance == instance; });
}

void CShadowStage::addShadowCaster(PRenderInstance* node)
{
    PShaderInstance* shader = node ? node->getShaderInstance() : nullptr;
    if (indexOf(shader, kSourceNames[0]) < 0)
        return;
    // The mask bit is what the caster tree asks for in registerWithCullingStage; without it the
    // culling would not collect this node for the shadow draw.
    addRenderMaskBits(node, shadowStageBit());
    if (CLighting* lighting = m_lighting.get())
        lighting->bindShaderInstance(node, shader);
    setFieldSize(shader);
    setMinBlend(shader->getShaderGroup());
    Caster c{};
    c.node = node;
    c.shader = shader;
    c.skinningParam = indexOf(shader, "SkinningMatrices");
    // Saves the owner's box before updateCasterBounds has grown it, to start from the true size
    // each frame. The cache keeps the minimum in floats 0 to 2 and the maximum in floats 4 to 6.
    if (PVisibleRenderNode* owner = node->getOwningNode()) {
        const float* box = owner->getTransformCache()->bounds(owner->getTransformSlot());
        c.savedMin = vec3(box[0], box[1], box[2]);
        c.savedMax = vec3(box[4], box[5], box[6]);
    }
    for (int32_t i = 0; i < 4; ++i) {
        c.sourceParam[i] = indexOf(shader, kSourceNames[i]);
        // A starting position that updateCasterBounds can read back until real light positions are
        // written.
        if (c.sourceParam[i] >= 0)
            setVec4(shader, kSourceNames[i], 10.0f, 10.0f, 10.0f, 0.0f);
    }
    m_casters.push_back(c);
}

// Entries are matched by shader, not by node. The lighting and the mask bit are touched only if an
// entry was really removed, so calling this for a node that is no caster changes nothing.
void CShadowStage::removeShadowCaster(PRenderInstance* node)
{
    PShaderInstance* shader = node ? node->getShaderInstance() : nullptr;
    if (!shader)
        return;
    const size_t before = m_casters.size();
    m_casters.erase(std::remove_if(m_casters.begin(), m_casters.end(),
                                   [shader](const Caster& c) { return c.shader == shader; }),
                    m_casters.end());
    if (m_casters.size() == before)
        return;
    if (CLighting* lighting = m_lighting.get())
        lighting->unbindShaderInstance(node, shader);
    removeRenderMaskBits(node, shadowStageBit());
}

// The result is true in every case, even for a null model, so it says nothing about how many
// casters were found.
bool CShadowStage::fixupExistingShadowCasterInstances(CModel* model)
{
    eachInstance(model, [this](PRenderInstance* n) { addShadowCaster(n); });
    return true;
}

bool CShadowStage::fixupExistingShadowCasterInstancesForScene(CGameScene* scene)
{
    paSceneAsset* asset = scene ? scene->getSceneAsset() : nullptr;
    if (PNode* root = asset ? asset->getRootNode() : nullptr)
        forEachRenderInstance(root, [](PRenderInstance* n, void* self) {
            static_cast<CShadowStage*>(self)->addShadowCaster(n);
        }, this);
    return true;
}

// Only the light-map receivers are put back. The list is empty afterwards, so later frames bind
// the combined map to nothing until receivers are added again.
void CShadowStage::unhook()
{
    for (const Binding& b : m_lightmapReceivers)
        restoreDefault(b.instance, b.index);
    m_lightmapReceivers.clear();
}

// Casters are bound to the lighting in addShadowCaster only, so the lighting has to be registered
// before they are added. The pointer is watched, so the lighting may end first.
void CShadowStage::registerWithLighting(CLighting* lighting) { m_lighting.reset(lighting); }

void CShadowStage::registerWithCullingStage(CCullingStage* culling)
{
    // After disposal the tree has been released, and registering it again would leave it with
    // nobody to release it.
    if (!isDisposed())
        m_tree.registerWith(culling, shadowStageBit(), CullingBTree::kAnyPass);
}

void CShadowStage::setRenderTargetPool(CRendertargetPool* pool)
{
    // Targets go back to the pool they came from first.
    releaseFrameTarget();
    if (CRendertargetPool* old = m_pool.get(); old && m_bakedLightMap) {
        old->release(m_bakedLightMap);
        m_bakedLightMap = nullptr;
    }
    m_pool.reset(pool);
    if (!isDisposed())
        m_bakedLightMap = tryTake(pool, kBakedSize, kBakedSize, true);
}

// Has to run before the frame's culling, which decides by these boxes whether a caster is drawn.
void CShadowStage::updateCasterBounds()
{
    for (const Caster& c : m_casters) {
        PVisibleRenderNode* owner = c.node->getOwningNode();
        if (!owner)
            continue;
        PTransformCache* cache = owner->getTransformCache();
        const int32_t slot = owner->getTransformSlot();
        // Without this reset the box grown last frame would be grown again, and would get larger
        // every frame. A caster with skinning matrices starts from whatever box the cache holds at
        // this time.
        if (c.skinningParam < 0) {
            const float lo[3] = {c.savedMin.x, c.savedMin.y, c.savedMin.z};
            const float hi[3] = {c.savedMax.x, c.savedMax.y, c.savedMax.z};
            cache->setBounds(slot, lo, hi);
        }
        const float* box = cache->bounds(slot);
        vec3 sources[4];
        int32_t count = 0;
        for (int32_t i = 0; i < 4; ++i)
            if (c.sourceParam[i] >= 0)
                if (const PShaderParameterValue* v = c.shader->getParameterValue(c.sourceParam[i]))
                    sources[count++] = vec3(v->value.vector[0], v->value.vector[1], v->value.vector[2]);
        vec3 lo, hi;
        growCasterBox(cache->worldMatrix(slot), vec3(box[0], box[1], box[2]), vec3(box[4], box[5], box[6]), sources,
                      count, &lo, &hi);
        const float outLo[3] = {lo.x, lo.y, lo.z}, outHi[3] = {hi.x, hi.y, hi.z};
        cache->setBounds(slot, outLo, outHi);
    }
}

void CShadowStage::render(CRenderInterface* renderInterface, PCameraNode* camera, int32_t, IFramePassLibrary* library,
                          const vec4& timeMasks, bool hotSpot)
{
    // The orientation is fixed at 1 here and the fourth time mask is dropped. The resulting map is
    // not returned; it can be had from combinedLightMap.
    if (renderInterface)
        render(renderInterface->getBackEnd(), camera, 1, library ? library->postLibrary() : nullptr,
               vec3(timeMasks.x, timeMasks.y, timeMasks.z), hotSpot);
}

CTexture2* CShadowStage::render(PRenderInterface* ri, PCameraNode* camera, int32_t orientation,
                                paPostProcessing* library, const vec3& timeMasks, bool hotSpot)
{
    CRendertargetPool* pool = m_pool.get();
    if (!pool || !ri || isDisposed())
        return nullptr;
    for (const Binding& b : m_shadowMapReceivers)
        setTexture(b.instance, b.index, m_bakedLightMap);
    setVec4(m_fieldShadowShader, "g_TodFactors", timeMasks.x, timeMasks.y, timeMasks.z, 0.0f);
    // A target still held from an earlier frame is used again. If none can be had, the frame ends
    // here and the receivers keep what they were bound to.
    if (!m_combinedLightMap)
        m_combinedLightMap = tryTake(pool, m_width, m_height, false);
    if (!m_combinedLightMap)
        return nullptr;
    ri->setRenderTarget(0, m_combinedLightMap, 0, 0);
    // White means no shadow: the caster passes keep the darker value, so any other clear colour
    // would tint the lit ground.
    ri->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    ri->setClearDepth(1.0f);
    ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    if (m_shadowDetail > 0 && !hotSpot && m_tree.tree() && camera)
        CCullingStage::drawCullingBTree(m_tree.tree(), ri, camera, 0xFFFFFFFFu);
    ri->resetRenderTargets();
    // The caster passes turn depth writes and the depth test off, so both are turned back on for
    // what is drawn next.
    ri->setDepthMask(true);
    ri->setDepthTest(true, kPCompareLess);
    // The receivers are bound in here, before the clones are drawn. That works because they are
    // bound to the texture itself, and the clones go into that same texture afterwards. Drawn
    // after the blur, the clones stay sharp.
    blurAndBind(ri, camera, orientation, library);
    // The blur has its own targets, so the combined map has to be set again.
    ri->setRenderTarget(0, m_combinedLightMap, 0, 0);
    // The handle shows whether the clones' database still exists; if it was unloaded, the pointers
    // in m_clones are dead and must not be read.
    if (m_cloneCount > 0 && !hotSpot && PDatabase::find(m_cloneDatabase)) {
        PShaderInstance* first = m_clones[0]->getShaderInstance();
        PRenderInterface::drawWithShaderGroup(first ? first->getShaderGroup() : nullptr, m_clones, m_cloneCount, ri,
                                              camera, 0xFFFFFFFFu);
    }
    ri->resetRenderTargets();
    return m_combinedLightMap;
}

void CShadowStage::bindCombined()
{
    for (const Binding& b : m_lightmapReceivers)
        setTexture(b.instance, b.index, m_combinedLightMap);
}

// A detail of 0 or a missing library gives no blur, 1 gives only the depth states at the end, and
// 2 or more gives the blur. Each way out calls bindCombined, so the receivers get the map even
// when the blur is left out.
void CShadowStage::blurAndBind(PRenderInterface* ri, PCameraNode* camera, int32_t orientation,
                               paPostProcessing* library)
{
    CRendertargetPool* pool = m_pool.get();
    if (m_shadowDetail <= 0 || !library) {
        bindCombined();
        return;
    }
    if (m_shadowDetail > 1 && kBlurRadius > 0.0f) {
        CTexture2* tiles = library->classifyShadow(m_combinedLightMap, false, orientation);
        CTexture2* temp = tryTake(pool, m_combinedLightMap->getWidth(), m_combinedLightMap->getHeight(), false);
        // Without the second target there is no blur, but the tiles were already taken and have to
        // go back to the library's pool.
        if (!temp) {
            if (tiles && library->pool())
                library->pool()->release(tiles);
            bindCombined();
            return;
        }
        ri->setRenderTarget(0, temp, 0, 0);
        // A target from the pool may hold an old picture. Cleared to white, any part the tiled
        // blur does not write reads as unshadowed.
        ri->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        ri->clear(PRenderInterface::kClearColour);
        library->gaussianBlurXTiled(temp, m_combinedLightMap, kBlurRadius, tiles, orientation);
        // Element 9 is the y part of the camera's third axis. At a size of 1 the vertical radius
        // is the full 2.0, at 0.5 it is 1.0, and with a level axis or no camera it is 0.
        const float y = camera ? camera->getWorldMatrix()[9] : 0.0f;
        library->gaussianBlurYTiled(m_combinedLightMap, temp, kBlurRadius * std::fabs(y), tiles, orientation);
        pool->release(temp);
        // The classification comes from the library's own pool.
        if (tiles && library->pool())
            library->pool()->release(tiles);
    }
    bindCombined();
    // The library draws through its own interface, which need not be the one passed in, so the
    // depth states are put back there as well.
    if (PRenderInterface* own = library->renderInterface()) {
        own->setDepthMask(true);
        own->setDepthTest(true, kPCompareLess);
    }
}

// To be called once the baker has copied the seed. It gives back the reference taken in
// lightmapReceiverStep, and the flag keeps later receivers from supplying another.
void CShadowStage::markSeedUsed()
{
    m_seedUsed = true;
    if (m_seedLightMap)
        m_seedLightMap->unload();
    m_seedLightMap = nullptr;
}

// The receivers stay bound to this target, so they should be drawn before it goes back and can be
// lent out again. If the pool has ended, the pointer is only forgotten.
void CShadowStage::releaseFrameTarget()
{
    if (m_combinedLightMap)
        if (CRendertargetPool* pool = m_pool.get())
            pool->release(m_combinedLightMap);
    m_combinedLightMap = nullptr;
}

void CShadowStage::releaseResources()
{
    // Comes first, so that the receivers no longer point at the light maps when these are
    // released.
    unhook();
    m_tree.release();
    releaseFrameTarget();
    if (m_seedLightMap)
        m_seedLightMap->unload();
    m_seedLightMap = nullptr;
    if (m_bakedLightMap)
        if (CRendertargetPool* pool = m_pool.get())
            pool->release(m_bakedLightMap);
    m_bakedLightMap = nullptr;
    if (m_shaderDatabase)
        m_shaderDatabase->release();
    m_shaderDatabase = nullptr;
    m_fieldShadowShader = nullptr;
    // If the database is gone, the clones and their parent went with it, and deleting them would
    // free them twice.
    if (PDatabase* database = PDatabase::find(m_cloneDatabase)) {
        for (int32_t i = 0; i < m_cloneCount; ++i)
            delete m_clones[i];
        delete m_cloneParent;
        (void)database;
    }
    m_cloneCount = 0;
    m_cloneParent = nullptr;
    m_cloneDatabase = 0;
    // Has to come before m_casters is cleared: removeShadowCaster looks its entries up there. It
    // also takes out the nodes of the released shadow models, so the loop below does not touch
    // them.
    for (const auto& slot : m_casterModels)
        emptySlot(*slot);
    for (const Caster& c : m_casters)
        if (CLighting* lighting = m_lighting.get())
            lighting->unbindShaderInstance(c.node, c.shader);
    m_casters.clear();
    m_shadowMapReceivers.clear();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CShadowStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShadowStage, g_CShadowStageRegistration);

namespace {

// The post-processing object is part of the scripts' call (the frame hands
// the stage its library). nil for the pool makes a stage whose frames do
// nothing, nil for the assets one without the field shadow pass.
CShadowStage* makeShadowStage(lua_State* L, paLuaOptional<CRendertargetPool*> pool, paLuaOptional<CPostProcessing*>,
                              paLuaOptional<paAssetManager*> assets, int32_t width, int32_t height,
                              int32_t casterModels, bool multiply, int32_t detail)
{
    // Checked before the stage is made, as luaL_error does not return. Both 0 and 4096 are
    // accepted, -1 is not.
    if (casterModels < 0 || casterModels > 4096)
        luaL_error(L, "CShadowStage: caster model capacity %d is not in 0..4096", casterModels);
    return new CShadowStage(pool.present ? pool.value : nullptr, assets.present ? assets.value : nullptr, width,
                            height, casterModels, multiply, detail);
}

// The notifier is part of the scripts' call; the shadow model needs none.
CModel* luaLoadActorShadowModel(CShadowStage& s, paLuaOptional<paAssetNotifier*>, CModel* actor)
{
    return s.loadActorShadowModel(actor);
}
// The text belongs to the stage and is valid only until the name is changed.
const char* luaGetShadowMeshFilename(const CShadowStage& s) { return s.shadowMeshFilename().c_str(); }
void luaSetShadowMeshFilename(CShadowStage& s, const char* name) { s.setShadowMeshFilename(name); }

} // namespace

void luaRegisterCShadowStage(paLuaTableScope& scope)
{
    using S = CShadowStage;
    // The base class has to be registered first, since addBase below refers to it.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<S>(scope, "CShadowStage")
        .addBase<CRenderingStep>()
        .handleFactory<&makeShadowStage>()
        .method("unhook", &S::unhook)
        .method("clearShaderInstanceList", &S::clearShaderInstanceList)
        .method("registerWithLighting", &S::registerWithLighting)
        .method("registerWithCullingStage", &S::registerWithCullingStage)
        .method("setRenderTargetPool", &S::setRenderTargetPool)
        .method("fixupExistingShadowCasterInstances", &S::fixupExistingShadowCasterInstances)
        .method("fixupExistingShadowCasterInstancesForScene", &S::fixupExistingShadowCasterInstancesForScene)
        .method("loadActorShadowModel", &luaLoadActorShadowModel)
        .method("detachShadowCasterModel", &S::detachShadowCasterModel)
        .method("setShadowsCasterModelShadowsVisible", &S::setShadowsCasterModelShadowsVisible)
        .property("shadowMeshFilename", &luaGetShadowMeshFilename, &luaSetShadowMeshFilename);
}
