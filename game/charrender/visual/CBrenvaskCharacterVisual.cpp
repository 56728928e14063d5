/*
 * Dresses a skeleton as a cricketer or umpire: it stores an appearance, gets a model built for it,
 * draws the skin and lettering maps and feeds textures and colours to the model's shaders.
 * applyConfig compares and flags; update does the work later, once loads and map drawing have come
 * to rest. startDynamicMaps hands the drawing to a GPU task or a compression queue, and both
 * report back by setting the done bits in m_flags, which update and isBeingStreamed read. The
 * shaders of live model instances are kept in m_bindings, so a map or decoration that arrives late
 * can still be pushed to them. A kicked body-shape job has to be collected with waitJob before
 * kickJob starts another. The last part exposes the class to Lua and keeps the borrowed objects
 * alive with the script's instance.
 */
#include "game/charrender/visual/CBrenvaskCharacterVisual.h"

#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/gpu/CGpuTask.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CCricketHeadLookAtConfig.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"
#include "game/characters/CProceduralJointSet.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "game/characters/bodyshape/CBodyShapeJob.h"
#include "game/characters/bodyshape/CBodyShapeModifierList.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"
#include "game/charrender/compositing/CCricketCharacterTextureSource.h"
#include "game/charrender/decorator/CUniformDecorator.h"
#include "game/charrender/manager/paCharacterManager.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "game/charrender/wear/CBatVisualDegradation.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <strings.h>

namespace {

// The process-wide switches the scripts set (main thread only).
struct VisualSwitches {
    bool testFace = false;
    // Zero means off. Another value makes scaleJoint ignore the slider and the influence and use 1
    // + amount, so 1.0 gives a head twice the normal size.
    float bobbleHead = 0.0f;
    float bobbleHand = 0.0f;
    // How much of the skeleton's height scale the head follows: 0 cancels it, 1 takes it in full,
    // and 0.5 lets a skeleton scaled by 1.2 have a head about 1.1 times the normal size.
    float headScaleInfluence = 0.5f;
    float handScaleInfluence = 0.5f;
};
// One set shared by all visuals; the static setters change it and scaleJoint's callers read it
// again at their next call.
VisualSwitches g_switches;

// Under headwear the hair joint is squashed to this.
constexpr float kHeadwearHairSquash = 0.5f;
constexpr float kMinHeightScale = 0.2f;
// Maps a byte slider from 0 to 255 onto 0 to 1.
constexpr float kByteToUnit = 0.003921569f;
// Positions in the catalogue's face-detail strengths.
enum FaceDetail : int32_t {
    // The values count up from 0 and serve as array indices, so inserting or moving an entry
    // shifts the strengths of those after it. Entries up to kDetailPhiltrum (10) are used for the
    // normal map, those from kDetailBristles (11) to kDetailEyelashes (18) for the colour map.
    kDetailAge,
    kDetailCheeks,
    kDetailChin,
    kDetailCrowsfeet,
    kDetailDimples,
    kDetailForehead,
    kDetailFrown,
    kDetailNasolabial,
    kDetailOrbicularis,
    kDetailPeriorbital,
    kDetailPhiltrum,
    kDetailBristles,
    kDetailFreckles,
    kDetailPimples,
    kDetailPitts,
    kDetailRuddy,
    kDetailScar,
    kDetailLips,
    kDetailEyelashes,
};

// Ties a name the scripts use to a category and the sleeve variant that goes with it.
struct CategoryName {
    const char* name;
    int32_t category;
    int32_t sleeveVariant;
};
// Searched from the top by lookUpCategory without regard to case. The five preview names share one
// category and differ just in the sleeve variant, 0 to 4.
constexpr CategoryName kCategoryNames[] = {
    {"none", kVisualNone, 0},
    {"batter", kVisualBatter, 0},
    {"bowler", kVisualBowler, 0},
    {"fielder", kVisualFielder, 0},
    {"keeper", kVisualKeeper, 0},
    {"umpire", kVisualUmpire, 0},
    {"WY_Plain", kVisualPlain, 0},
    {"WY_Helmet", kVisualHelmet, 0},
    {"WY_BattingPads", kVisualBattingPads, 0},
    {"WY_BattingGloves", kVisualBattingGloves, 0},
    {"WY_ArmGuards", kVisualArmGuards, 0},
    {"WY_KeepingPads", kVisualKeepingPads, 0},
    {"WY_KeepingGloves", kVisualKeepingGloves, 0},
    {"WY_PreviewShortsleeve", kVisualPreview, 0},
    {"WY_PreviewLongsleeve", kVisualPreview, 1},
    {"WY_PreviewShortsleeveVest", kVisualPreview, 2},
    {"WY_PreviewLongsleeveVest", kVisualPreview, 3},
    {"WY_PreviewJumper", kVisualPreview, 4},
    {"WY_Appearance", kVisualAppearance, 0},
};

// Takes the pointer by reference and clears it, so giving back the same member twice does nothing
// the second time.
void giveBackTexture(CTexture2*& texture)
{
    if (texture)
        texture->unload();
    texture = nullptr;
}

// Looks for the part anywhere in the text, ignoring case; a null text has no parts.
bool visualNameHas(const char* text, const char* part)
{
    return text && strcasestr(text, part) != nullptr;
}

// Hands the texture on even when it is null, unlike the variant below.
void setVisualTexture(PShaderInstance* shader, const char* name, CTexture2* texture)
{
    shader->setParameterByName(name, texture, nullptr, 0, 0);
}

// A missing texture leaves whatever the shader already has in that parameter.
void setVisualTextureIfAny(PShaderInstance* shader, const char* name, CTexture2* texture)
{
    if (texture)
        setVisualTexture(shader, name, texture);
}

void setVisualColour(PShaderInstance* shader, const char* name, const vec4& colour)
{
    const float v[4] = {colour.x, colour.y, colour.z, colour.w};
    shader->setVec4Parameter(name, v, 0);
}

} // namespace

namespace {
constexpr float kMapTaskCost = 10.0f;
// The kinds are bits: 1 for the skin colour, 2 for the skin normals, 4 for the decal, together 7.
// doneFlagsOf turns them into the visual's done flags.
constexpr uint32_t kAllMapKinds = 7;
} // namespace

// Draws all of the visual's maps in one go inside a frame's GPU-task phase.
// Run or not, a finished or cancelled task counts its maps as done, so the
// visual never waits for maps that never come (they may keep old content).
class CBrenvaskCharacterVisual::MapTask final : public CGpuTask {
public:
    // The owner is a plain pointer; it stays good because the visual creates this task and deletes
    // it in dispose.
    explicit MapTask(CBrenvaskCharacterVisual* owner) : CGpuTask(kMapTaskCost), m_owner(owner) {}
    ~MapTask() override
    {
        // A task that was queued at some time knows its service and is cancelled there before its
        // memory goes.
        if (m_service)
            cancel(m_service);
    }
    void execute(CRenderInterface* renderer) override
    {
        // Without a renderer the back end is null: the drawing methods then skip the render-state
        // calls, and the maps still end up marked done.
        m_owner->runMapTask(renderer ? renderer->getBackEnd() : nullptr, kinds);
    }
    void onCancelled() override { m_owner->finishMapKinds(kinds); }
    void onQueued(CAppGpuTaskService* service) override { m_service = service; }
    // The flags are only ever or-ed in, so marking maps that execute has already marked changes
    // nothing.
    void onDequeued(CAppGpuTaskService*) override { m_owner->finishMapKinds(kinds); }

    // startDynamicMaps sets this before it queues the task. It is 0 when a compression queue draws
    // the maps instead.
    uint32_t kinds = kAllMapKinds;

private:
    CBrenvaskCharacterVisual* m_owner;
    CAppGpuTaskService* m_service = nullptr; // lifetime: kept with a script's visual, as the visual's
};

// Makes the helpers but binds no joints and loads no model. The skeleton may still be streaming,
// so the binding waits for the first update that finds it loaded.
CBrenvaskCharacterVisual::CBrenvaskCharacterVisual(paCharacterManager* manager,
                                                   const CCricketCharacterAssetMap* assetMap,
                                                   CCharacterSkeleton* skeleton, CLighting* lighting)
    : m_manager(manager), m_assetMap(assetMap), m_skeleton(skeleton), m_lighting(lighting)
{
    // applyConfig compares this struct byte by byte, so its bytes need a defined start.
    std::memset(static_cast<void*>(&m_config), 0, sizeof m_config);
    m_morphWeights.resizeStringKeys(128);
    m_modifiers = new CBodyShapeModifierList();
    m_headLookAt = new CCricketHeadLookAtState(skeleton);
    m_springs = new CProceduralJointSet();
    m_mapTask = new MapTask(this);
}

CBrenvaskCharacterVisual::~CBrenvaskCharacterVisual()
{
    // After destroy() this is the second dispose; it finds the pointers already cleared.
    dispose();
    m_shirtTeamName.release();
    m_shirtPlayerName.release();
    m_identity.emblem.release();
    m_morphWeights.clearStringKeys();
}

// ---------------------------------------------------------------- life

void CBrenvaskCharacterVisual::dispose()
{
    // Tears down in order of use: first whatever could still draw or call back, then the maps,
    // then the job, then the helpers the job works on, and last the model. Pointers are cleared as
    // their objects go, which is what isDisposed looks at.
    releaseDecorations();
    // Nothing queued may call back into a visual that is going.
    delete m_mapTask;
    m_mapTask = nullptr;
    // The queue would otherwise still hold this visual as a client and could ask it to draw a map.
    // It has to be told before the reference to it is dropped.
    if (m_compressionQueue)
        m_compressionQueue->removeClient(this);
    m_gpuTasks = nullptr;
    m_compressionQueue.reset(nullptr);
    // The task and the queue that draw into these maps are out of the way by now.
    giveBackTexture(m_decalMap);
    giveBackTexture(m_skinNormalMap);
    giveBackTexture(m_skinColourMap);
    // A running body-shape job works on the springs, the look-at state, the modifiers and the
    // joint table, so it must have ended before the first of them is deleted.
    waitJob(m_jobs);
    if (m_springs) {
        m_springs->clear();
        delete m_springs;
        m_springs = nullptr;
    }
    delete m_headLookAt;
    m_headLookAt = nullptr;
    if (m_modifiers) {
        m_modifiers->clear();
        delete m_modifiers;
        m_modifiers = nullptr;
    }
    CJointTable::destroy(m_jointTable);
    m_jointTable = nullptr;
    if (m_model) {
        // The visual may be going: neither the emptied model nor a request
        // still queued may report to it.
        m_model->clearListeners();
        m_manager->forgetListener(this);
        // The pool may hand this model to someone else, so it must not keep pointing at this
        // visual's skeleton.
        m_model->skeleton = nullptr;
        m_manager->getModelPool()->release(m_model);
        m_model = nullptr;
    }
}

bool CBrenvaskCharacterVisual::isDisposed() const
{
    // The constructor makes all three helpers, so a visual that has merely not loaded a model yet
    // is not taken for a disposed one.
    return !m_modifiers && !m_headLookAt && !m_springs && !m_model;
}

void CBrenvaskCharacterVisual::unload()
{
    // Lets go of the model and its textures but keeps the helpers and the joint table, so the
    // visual can load again. The wear slot goes first: with the slot at -1, onInstanceDestroyed
    // skips releaseMaterial for a bat destroyed after this, and a later bat takes a new slot in
    // onInstanceCreated.
    if (m_batWear && m_batWearSlot >= 0) {
        m_batWear->releaseSlot(m_batWearSlot);
        m_batWearSlot = -1;
    }
    releaseDecorations();
    if (m_model) {
        m_model->skeleton = nullptr;
        m_manager->getModelPool()->release(m_model);
        m_model = nullptr;
    }
    for (CCharacterComponentMaterial& material : m_materials)
        material = CCharacterComponentMaterial();
}

void CBrenvaskCharacterVisual::releaseDecorations()
{
    // A decoration can hold two textures at once, the one on show and a replacement still loading;
    // both are given back.
    for (int32_t i = 0; i < kDecorations; ++i) {
        giveBackTexture(m_pending[i]);
        giveBackTexture(m_decorations[i]);
    }
}

void CBrenvaskCharacterVisual::initDynamicMapsAsUncompressedRendertargets(CAppGpuTaskService* tasks,
                                                                          CPostProcessing* post,
                                                                          CCricketCharacterTextureSource* source)
{
    m_gpuTasks = tasks;
    m_postProcessing = post;
    m_textureSource = source;
    // Having no queue is what selects the uncompressed path: createDynamicMaps then makes the
    // targets through the texture manager and startDynamicMaps leaves the drawing to the GPU task.
    m_compressionQueue.reset(nullptr);
}

void CBrenvaskCharacterVisual::initDynamicMapsAsDxtCompressed(CCricketCharacterTextureCompressionQueue* queue,
                                                              CAppGpuTaskService* tasks, CPostProcessing* post,
                                                              CCricketCharacterTextureSource* source)
{
    // With a queue set, startDynamicMaps adds the maps as queue items, and the compressor makes
    // the textures they go into.
    m_compressionQueue.reset(queue);
    m_gpuTasks = tasks;
    m_postProcessing = post;
    m_textureSource = source;
}

// ---------------------------------------------------------------- configuration

bool CBrenvaskCharacterVisual::lookUpCategory(const char* name, int32_t* category, int32_t* sleeveVariant)
{
    // A null or unknown name gives false and leaves both outputs as they were.
    for (const CategoryName& entry : kCategoryNames)
        if (name && strcasecmp(name, entry.name) == 0) {
            *category = entry.category;
            *sleeveVariant = entry.sleeveVariant;
            return true;
        }
    return false;
}

bool CBrenvaskCharacterVisual::setExtraConfig(const CCricketPlayerExtraConfig& extra)
{
    // Has to be worked out before the assignments below overwrite the values it compares with. The
    // height is compared by its bytes.
    const bool changed = extra.shirtPlayerName != m_shirtPlayerName || extra.shirtTeamName != m_shirtTeamName || extra.shirtNumber != m_shirtNumber ||
                         extra.age != m_age || std::memcmp(&extra.heightScale, &m_heightScale, sizeof(float)) != 0;
    m_shirtPlayerName = extra.shirtPlayerName;
    m_shirtTeamName = extra.shirtTeamName;
    m_shirtNumber = extra.shirtNumber;
    m_age = extra.age;
    // 0.1 becomes 0.2, while 1.05 is stored as it is.
    m_heightScale = extra.heightScale < kMinHeightScale ? kMinHeightScale : extra.heightScale;
    return changed;
}

// Stores an appearance and marks it to be built; nothing is loaded or drawn here. The answer is
// false, with the flags untouched, when it equals the stored one, so repeating a call with the
// same values starts no rebuild.
bool CBrenvaskCharacterVisual::applyConfig(const CCricketCharacterVisualConfig& config,
                                           const CCricketUniformVisualConfig& uniform,
                                           const CCricketPlayerExtraConfig& extra,
                                           const CCricketUniformTeamIdentityConfig& identity, int32_t category,
                                           bool rightHanded, int32_t kitMode, int32_t sleeveVariant,
                                           bool sleeveVariantGiven, int32_t shadowFlags)
{
    const bool extraChanged = setExtraConfig(extra);
    // The sleeve variant counts only if it was given now or the time before: two calls that both
    // leave it open are equal whatever number they carry. The shadow flags live inside m_flags and
    // are shifted down before the comparison.
    const bool same =
        !extraChanged && std::memcmp(&config, &m_config, sizeof config) == 0 &&
        std::memcmp(&uniform, &m_uniform, sizeof uniform) == 0 && identity.emblem == m_identity.emblem &&
        std::memcmp(&identity.sponsor, &m_identity.sponsor, sizeof identity.sponsor) == 0 &&
        identity.options.bits == m_identity.options.bits && category == m_category && kitMode == m_kitMode &&
        rightHanded == m_rightHanded &&
        ((!sleeveVariantGiven && !m_sleeveVariantGiven) ||
         (sleeveVariantGiven == m_sleeveVariantGiven && sleeveVariant == m_sleeveVariant)) &&
        uint32_t(shadowFlags) == (m_flags & kShadowFlagsMask) >> kShadowFlagsShift;
    if (same)
        return false;
    m_flags |= kMorphWeightsDirty;
    // Clears the field first and masks the new value, so bits too large for the field cannot spill
    // into neighbouring flags.
    m_flags = (m_flags & ~kShadowFlagsMask) | ((uint32_t(shadowFlags) << kShadowFlagsShift) & kShadowFlagsMask);
    m_config = config;
    m_uniform = uniform;
    m_category = category;
    m_kitMode = kitMode;
    m_rightHanded = rightHanded;
    m_sleeveVariant = sleeveVariant;
    m_sleeveVariantGiven = sleeveVariantGiven;
    // The two marks are handled separately in update: the body shape as soon as the skeleton is
    // loaded, the rebuild only when nothing is in flight.
    m_flags |= kRebuildPending | kWantNewBodyShape;
    m_identity = identity;
    // isLoaded now answers false, which stops updateBodyShapeLocal and kickJob until the flag is
    // set again, even though the old model may still be there.
    m_flags &= ~kBuilt;
    m_flags |= kVisible;
    return true;
}

void CBrenvaskCharacterVisual::resetComponentMaterials()
{
    for (CCharacterComponentMaterial& material : m_materials)
        material = CCharacterComponentMaterial();
    // The rebuild does not happen here; update starts it once its gate is open.
    m_flags |= kRebuildPending;
}

// ---------------------------------------------------------------- state

bool CBrenvaskCharacterVisual::decorationsSettled() const
{
    // Settled means that no replacement is waiting and that what is on show has loaded. A visual
    // without decorations is settled too.
    for (int32_t i = 0; i < kDecorations; ++i)
        if (m_pending[i] || (m_decorations[i] && !m_decorations[i]->isLoaded()))
            return false;
    return true;
}

bool CBrenvaskCharacterVisual::isBeingStreamed() const
{
    // A map still to be drawn counts as streaming, whether or not a model is wanted.
    if ((m_flags & kMapsDone) != kMapsDone)
        return true;
    return hasFlag(kWantLoaded) && (!m_model || m_manager->isBeingStreamed(m_model)) && !decorationsSettled();
}

bool CBrenvaskCharacterVisual::isModelReady() const
{
    return m_model && m_manager->isModelIdle(m_model) && !isBeingStreamed();
}

// A ready model is not enough: after applyConfig it may still show the earlier appearance, and the
// built flag tells the two apart.
bool CBrenvaskCharacterVisual::isLoaded() const { return isModelReady() && hasFlag(kBuilt); }

// ---------------------------------------------------------------- update

void CBrenvaskCharacterVisual::update(lua_State* L, int bodyRules, int springSettings, int locators, int springs)
{
    // Nothing to dress with, or disposed.
    if (!m_manager || !m_skeleton || !m_modifiers)
        return;
    const bool skeletonLoaded = m_skeleton->isLoaded();
    // A negative hat joint stands for a skeleton not bound yet. scriptsReloaded sets it back to -1
    // to get here again.
    if (skeletonLoaded && m_hatJoint < 0)
        bindSkeleton(L, bodyRules, springSettings, locators, springs);
    // Comes after the binding because the modifiers are built from the joint table. Without a
    // table the scale is still set and the request is still cleared.
    if (skeletonLoaded && hasFlag(kWantNewBodyShape)) {
        m_skeleton->setScale(vec3{m_heightScale, m_heightScale, m_heightScale});
        if (m_jointTable)
            m_modifiers->build(L, *m_skeleton, *m_jointTable, bodyRules, m_config.common.bodyShape,
                               m_config.common.ethnicity == CCricketCharacterVisualConfig::kFirstBuiltInEthnicity);
        m_flags &= ~kWantNewBodyShape;
    }
    // Done before the pending textures are examined, so one that has just finished loading is put
    // on show and no longer holds the gate shut.
    swapInDecorationTextures();
    m_flags &= ~kNoModelAvailable;

    bool pendingUnloaded = false;
    for (CTexture2* texture : m_pending)
        pendingUnloaded = pendingUnloaded || (texture && !texture->isLoaded());
    // Unloading and rebuilding wait until the manager has no requests in flight, the new
    // decorations are loaded, the model is idle, the three maps are done and the texture source is
    // initialised. Otherwise models or textures would be exchanged while something is still
    // filling them.
    const bool gateClosed = m_manager->requestsInFlight() > 0 || pendingUnloaded ||
                            (m_model && !m_manager->isModelIdle(m_model)) || (m_flags & kMapsDone) != kMapsDone ||
                            (m_textureSource && !m_textureSource->isInitialised());
    if (!gateClosed) {
        // An unwanted model is dropped here and not at the moment the wish changes, since the gate
        // may be shut then. The pending rebuild goes with it, as nobody wants its result.
        if (m_model && !hasFlag(kWantLoaded)) {
            unload();
            m_flags &= ~kRebuildPending;
            return;
        }
        // Covers a visual that was unloaded and is wanted again with the same appearance:
        // applyConfig sees no change and asks for nothing, so the missing model itself has to.
        if (!m_model && hasFlag(kWantLoaded))
            m_flags |= kRebuildPending;
        // A negative category holds the rebuild back, and the mark stays set for a later update.
        if (hasFlag(kRebuildPending) && m_category >= 0)
            rebuild();
    }
    // Stands outside the gate and needs just an idle model. Until there is one the flag stays set,
    // so the change is not lost.
    if (hasFlag(kArmJointsDirty) && m_model && m_manager->isModelIdle(m_model)) {
        // Long sleeves put the six arm joints into the model's special set 1; without them that
        // set is emptied.
        if (hasFlag(kLongSleeves)) {
            for (const char* joint :
                 {"LeftArm", "RightArm", "HJ_LeftArmRoll", "HJ_RightArmRoll", "LeftForeArm", "RightForeArm"})
                m_model->addSpecialJoint(1, joint);
        } else {
            m_model->clearSpecialJoints(1);
        }
        m_flags &= ~kArmJointsDirty;
    }
}

void CBrenvaskCharacterVisual::bindSkeleton(lua_State* L, int bodyRules, int springSettings, int locators,
                                            int springs)
{
    // Builds all that depends on joint numbers. The joint table is filled by three helpers in turn
    // and then linked, and kickJob refuses to run on a table that is not linked.
    CJointTable::destroy(m_jointTable);
    m_jointTable = CJointTable::create(*m_skeleton, kJointTableCapacity);
    // The hat joint is still negative when this returns, so the next update tries again.
    if (!m_jointTable) {
        paLogLine("CBrenvaskCharacterVisual: no memory for the joint table");
        return;
    }
    // Springs, look-at and body-shape rules each enter their joints before link() is called.
    m_springs->setUpFromLua(L, *m_jointTable, springSettings, locators, springs);
    m_headLookAt->registerJoints(*m_jointTable);
    addBodyShapeJoints(L, *m_jointTable, bodyRules);
    m_jointTable->link();
    m_skeleton->setScale(vec3{m_heightScale, m_heightScale, m_heightScale});
    m_headJoint = m_skeleton->getJoint("Head");
    m_leftHandJoint = m_skeleton->getJoint("LeftHand");
    m_rightHandJoint = m_skeleton->getJoint("RightHand");
    m_leftEyeJoint = m_skeleton->getJoint("FJ_EyeBalls_L_");
    m_rightEyeJoint = m_skeleton->getJoint("FJ_EyeBalls_R_");
    m_hatJoint = m_skeleton->getJoint("Head_HatJoint");
    // The hat and the eyewear keep the joint's scale and so grow with the person; the bat below
    // does not.
    m_attachments[9] = {m_hatJoint, 0.0f, true};
    m_eyewearJoint = m_skeleton->getJoint("Head_EyewearJoint");
    m_attachments[8] = {m_eyewearJoint, 0.0f, true};
    // A joint chosen earlier through setAttachmentJoint stands, also when the skeleton is bound
    // again. The bat drops the joint's scale: a person scaled by 1.1 would otherwise carry a bat a
    // tenth too long.
    if (m_attachments[kBatComponent].joint < 0)
        m_attachments[kBatComponent] = {m_skeleton->getJoint("BatJoint"), 0.0f, false};
    // Points into the skeleton's own data, and beginUpdateSkinning writes through it. It may be
    // null, which is tested there.
    m_hairAdjustment = m_skeleton->getAdjustmentMatrix("Head_HairJoint");
}

void CBrenvaskCharacterVisual::scriptsReloaded()
{
    // The table was filled from the old scripts' rules. A body-shape job works on this table, so
    // one that was kicked has to be waited for before this call.
    CJointTable::destroy(m_jointTable);
    m_jointTable = nullptr;
    m_flags |= kWantNewBodyShape;
    // Makes the next update bind the skeleton anew with the tables it is given.
    m_hatJoint = -1;
}

// ---------------------------------------------------------------- dynamic maps

namespace {

// This ethnicity wears ready-made head textures loaded from files, so no skin maps are composed
// for it.
constexpr int32_t kTier1Ethnicity = CCricketCharacterVisualConfig::kFirstBuiltInEthnicity;
constexpr const char* kLetteringFont = "Cricket.ttf_sdf";

// For example, kinds 5 (1 + 4) gives the colour and the decal flag; 0 gives none.
uint32_t doneFlagsOf(uint32_t kinds)
{
    return ((kinds & 1) ? CBrenvaskCharacterVisual::kColourMapDone : 0u) |
           ((kinds & 2) ? CBrenvaskCharacterVisual::kNormalMapDone : 0u) |
           ((kinds & 4) ? CBrenvaskCharacterVisual::kDecalMapDone : 0u);
}

// Turns a null string into an empty one, so that drawText gets a valid pointer.
const char* textOf(const paString& text) { return text.isNull() ? "" : text.c_str(); }

// Fades a colour through its alpha alone: opacity 128 takes an alpha of 1 to about 0.5, and 0
// makes the layer invisible.
vec4 scaledAlpha(vec4 colour, uint8_t opacity)
{
    colour.w *= float(opacity) / 255.0f;
    return colour;
}

} // namespace

uint32_t CBrenvaskCharacterVisual::mapTaskKinds() const { return m_mapTask ? m_mapTask->kinds : 0; }
bool CBrenvaskCharacterVisual::isMapTaskQueued() const { return m_mapTask && m_mapTask->isQueued(); }

void CBrenvaskCharacterVisual::restoreRenderState(PRenderInterface* ri)
{
    // Puts viewport, depth and stencil into a known state before a map is composed, as whatever
    // was drawn before may have left a stencil test or a small viewport behind. If the target's
    // size cannot be read, the viewport stays as it is.
    if (!ri)
        return;
    int32_t width = 0, height = 0, third = 0;
    if (ri->getTargetSize(&width, &height, &third) == kPOk)
        ri->setViewport(0, 0, width, height);
    constexpr int32_t kLessEqual = 3, kAlways = 7;
    ri->setDepthTest(true, kLessEqual);
    ri->setDepthMask(true);
    const PRenderInterface::StencilSide side{kAlways, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
    ri->setStencil(false, side);
}

void CBrenvaskCharacterVisual::createDynamicMaps()
{
    // Gives back the maps this appearance does not use and makes those it lacks. Maps that already
    // exist are kept and drawn over.
    const bool skinWanted = m_config.common.ethnicity != kTier1Ethnicity;
    // Umpires carry no lettering, and without a decorator there is nothing to draw it with.
    const bool decalWanted = m_category != kVisualUmpire && uniformDecorator;
    if (!skinWanted) {
        giveBackTexture(m_skinColourMap);
        giveBackTexture(m_skinNormalMap);
    }
    if (!decalWanted)
        giveBackTexture(m_decalMap);
    CCricketCharacterTextureSource* source = m_textureSource;
    // The source supplies the size and the texture manager, so without it no map can be made. The
    // unneeded ones have been given back by then.
    if (!source)
        return;
    // The address names the visual's own targets for its lifetime.
    const uintptr_t id = reinterpret_cast<uintptr_t>(this);
    auto make = [&](CTexture2*& map, const char* format) {
        if (map)
            return;
        char name[64];
        std::snprintf(name, sizeof name, format, static_cast<unsigned long long>(id));
        // The way a target is made must match the way it will be drawn. If there is no compressor
        // the map stays null, and startDynamicMaps counts a null map as done.
        if (m_compressionQueue) {
            CCricketCharacterTextureCompressor* compressor = m_compressionQueue->compressor();
            map = compressor ? compressor->createTarget(name) : nullptr;
            return;
        }
        paTextureManager* textures = source->textureManager();
        if (!textures)
            return;
        CTextureParams params(name);
        // Takes the texture source's size, because the composed image is copied from there into
        // this target.
        params.width = source->getWidth();
        params.height = source->getHeight();
        params.depth = 1;
        params.isRenderTarget = true;
        params.isMipMapped = true;
        params.format = 0;
        params.type = 1;
        params.msaa = 0;
        map = textures->create(params);
    };
    if (skinWanted) {
        make(m_skinColourMap, "skin_0x%llx_col");
        make(m_skinNormalMap, "skin_0x%llx_nrm");
    }
    if (decalWanted)
        make(m_decalMap, "decal0x%llx");
}

void CBrenvaskCharacterVisual::startDynamicMaps()
{
    if (!m_mapTask) // disposed
        return;
    // After a built-in head the two skin members hold textures loaded from files, which must not
    // be drawn into. They are moved out of the way so that real targets get made, and are given
    // back once the new maps are in place.
    CTexture2* asideColour = nullptr;
    CTexture2* asideNormal = nullptr;
    if (hasFlag(kStaticHeadTextures)) {
        std::swap(asideColour, m_skinColourMap);
        std::swap(asideNormal, m_skinNormalMap);
    }
    const bool tier1 = m_config.common.ethnicity == kTier1Ethnicity;
    if (tier1) {
        // Here createDynamicMaps is needed either to give back composed skin targets left from
        // another ethnicity or to make the decal.
        if (m_skinColourMap || m_skinNormalMap || !m_decalMap)
            createDynamicMaps();
    } else if (!m_skinColourMap || !m_skinNormalMap || !m_decalMap) {
        createDynamicMaps();
    }
    if (tier1) {
        // The character manager's texture manager comes first, the source's is the fallback. With
        // neither, both skin maps stay null.
        paTextureManager* textures = m_manager             ? m_manager->getTextureManager()
                                     : m_textureSource     ? m_textureSource->textureManager()
                                                           : nullptr;
        if (textures) {
            m_skinColourMap = textures->load(kTier1ColourPath);
            m_skinNormalMap = textures->load(kTier1NormalPath);
        }
        // Tells the next call that the skin members hold files and not targets.
        m_flags |= kStaticHeadTextures;
    } else {
        m_flags &= ~kStaticHeadTextures;
    }
    giveBackTexture(asideColour);
    giveBackTexture(asideNormal);
    // Nothing can be drawn without a source, so the done flags stay as they were and no task is
    // queued.
    if (!m_textureSource)
        return;

    // A map that needs no drawing is done at once. A built-in head with a decal, for example,
    // starts with colour and normal done and the decal open, which makes the task's kinds 4.
    setFlag(kColourMapDone, tier1 || !m_skinColourMap);
    setFlag(kNormalMapDone, tier1 || !m_skinNormalMap);
    setFlag(kDecalMapDone, !m_decalMap);
    if (m_compressionQueue) {
        // A full queue refuses: that map keeps what it held rather than
        // leaving the visual waiting for it.
        auto queue = [&](int32_t kind, uint32_t done) {
            // add() refuses by returning false, and the map is then marked done on the spot.
            if (!m_compressionQueue->add(this, kind))
                m_flags |= done;
        };
        if (!hasFlag(kColourMapDone))
            queue(kMapColour, kColourMapDone);
        if (!hasFlag(kNormalMapDone))
            queue(kMapNormal, kNormalMapDone);
        if (m_decalMap)
            queue(kMapDecal, kDecalMapDone);
        // The queue draws the maps, so the task queued below has none to draw or to mark; when it
        // runs it merely refreshes the parameters of components 0 and 1.
        m_mapTask->kinds = 0;
    } else {
        m_mapTask->kinds = (hasFlag(kColourMapDone) ? 0u : 1u) | (hasFlag(kNormalMapDone) ? 0u : 2u) |
                           (m_decalMap ? 4u : 0u);
    }
    if (!m_decalMap)
        m_flags |= kDecalMapDone;
    if (m_gpuTasks)
        m_gpuTasks->queueTask(m_mapTask);
    else // nothing will ever run the task: its maps count as done, undrawn
        finishMapKinds(m_mapTask->kinds);
}

void CBrenvaskCharacterVisual::runMapTask(PRenderInterface* ri, uint32_t kinds)
{
    // If the source is gone nothing is drawn, but the kinds are marked done all the same, or
    // update would keep its gate shut.
    CCricketCharacterTextureSource* source = m_textureSource;
    if (source) {
        if (kinds & 1) {
            // Both skin maps are composed in the source's work image one after the other, so each
            // starts without a shift and is copied out before the next begins.
            source->resetShift();
            composeSkinColour(ri);
            source->copyInto(m_skinColourMap, nullptr);
        }
        if (kinds & 2) {
            source->resetShift();
            composeSkinNormal(ri);
            source->processNormalsInto(m_skinNormalMap, nullptr);
        }
        // The lettering goes straight into its own texture and needs no copy.
        if (kinds & 4)
            drawLettering(ri, m_decalMap);
    }
    finishMapKinds(kinds);
    // Components 0 and 1 are the ones whose parameters include the skin maps.
    refreshComponentParameters(0);
    refreshComponentParameters(1);
}

void CBrenvaskCharacterVisual::finishMapKinds(uint32_t kinds) { m_flags |= doneFlagsOf(kinds); }

void CBrenvaskCharacterVisual::composeSkinColour(PRenderInterface* ri)
{
    CCricketCharacterTextureSource* source = m_textureSource;
    // Leaves the work image alone when there is no source or no catalogue of strengths and
    // swatches.
    if (!source || !m_assetMap)
        return;
    restoreRenderState(ri);
    const CCricketCharacterAssetMap& map = *m_assetMap;
    const CCricketCharacterSkinOptions& skin = m_config.skinOptions;
    const int32_t ethnicity = m_config.common.ethnicity;
    // Slider times catalogue strength: a slider of 128 with a strength of 0.8 gives about 0.4.
    auto amount = [&](uint8_t value, int32_t detail) {
        return float(value) * kByteToUnit * 1.0f * map.faceDetailStrengths[detail];
    };
    // Ethnicities beyond the table take the last group's adjustment.
    const int32_t group = ethnicity < CCricketCharacterAssetMap::kSkinGroupCount
                              ? ethnicity
                              : CCricketCharacterAssetMap::kSkinGroupCount - 1;
    const vec4 tint = map.skinAdjustments[group].multiplier(skin.skinTone);

    // The base replaces the work image, so it has to come first; the layers that follow build on
    // what is already there, which makes their order part of the result.
    source->copyEthnicityBase(CCricketCharacterTextureSource::kKindColour, ethnicity);
    source->applyMultiplyLayer(20, amount(skin.ruddy, kDetailRuddy));
    source->applyMultiplyLayer(21, amount(skin.freckles, kDetailFreckles));
    // Bristles, pitts and scar take two layers each, an overlay and then a multiply, both at the
    // same amount.
    source->applyOverlayLayer(14, amount(skin.bristles, kDetailBristles));
    source->applyMultiplyLayer(13, amount(skin.bristles, kDetailBristles));
    source->applyOverlayLayer(16, amount(skin.pitts, kDetailPitts));
    source->applyMultiplyLayer(15, amount(skin.pitts, kDetailPitts));
    source->applyOverlayLayer(18, amount(skin.scar, kDetailScar));
    source->applyMultiplyLayer(17, amount(skin.scar, kDetailScar));
    source->applyOverlayLayer(19, amount(skin.pimples, kDetailPimples));
    source->applyMultiplyLayer(37, amount(skin.eyelashes, kDetailEyelashes));
    source->applyMultiplyLayer(36, amount(skin.lips, kDetailLips));
    // Tints the skin with its details. Eyebrows, stubble, body hair, zinc and gear come later, so
    // the skin tone does not change their swatch colours.
    source->tintAll(tint);

    // The eyebrows move up and down by up to five pixels with their height.
    const int32_t q = int32_t(float(skin.eyebrowHeight) * kByteToUnit * 10.0f - 5.0f);
    // A height byte of 0 gives q = -5, 128 gives 0 and 255 gives 5; fractions are cut off towards
    // zero. The shift is taken back right after the layer, otherwise stubble, zinc and gear would
    // move along with the eyebrows.
    source->addShift(0, -q);
    source->applyTwoTintLayer(25 + skin.eyebrowShape, map.bodyHairSwatch.getColour(skin.eyebrowColour),
                              map.bodyHairHighlightSwatch.getColour(skin.eyebrowColour));
    source->addShift(0, q);

    // The remainder keeps the shape within layers 33 to 35: shape 4 uses layer 34. The opacity
    // fades both tints alike.
    source->applyTwoTintLayer(33 + skin.stubbleShape % 3,
                              scaledAlpha(map.bodyHairSwatch.getColour(skin.stubbleColour), skin.stubbleOpacity),
                              scaledAlpha(map.bodyHairHighlightSwatch.getColour(skin.stubbleColour),
                                          skin.stubbleOpacity));
    source->applyTwoTintLayer(32,
                              scaledAlpha(map.bodyHairSwatch.getColour(skin.bodyhairColour), skin.bodyhairOpacity),
                              scaledAlpha(map.bodyHairHighlightSwatch.getColour(skin.bodyhairColour),
                                          skin.bodyhairOpacity));

    // The index wraps around the swatch, so colour 7 of 5 becomes 2. The test for an empty swatch
    // avoids a division by zero.
    const int32_t zincColours = map.zincSwatch.colourCount();
    const vec4 zinc = map.zincSwatch.getColour(zincColours > 0 ? skin.zincColour % zincColours : 0);
    const uint8_t pattern = skin.zincPattern;
    // Patterns 1, 2 and 3 are the single layers 22, 23 and 24; pattern 4 combines 22 with 24 and
    // pattern 5 combines 23 with 24. Other values draw no zinc.
    if (pattern == 1 || pattern == 4)
        source->applyAlphaBlendTintedLayer(22, zinc);
    if (pattern == 2 || pattern == 5)
        source->applyAlphaBlendTintedLayer(23, zinc);
    if (pattern == 3 || pattern == 4 || pattern == 5)
        source->applyAlphaBlendTintedLayer(24, zinc);

    // Last, so that it lies over skin, hair and zinc.
    if (skin.skinOptions & CCricketCharacterSkinOptions::kCompressionGear)
        source->applyThreeTintLayer(39, map.compressionGearPrimarySwatch.getColour(skin.compressionGearColour[0]),
                                    map.compressionGearSecondarySwatch.getColour(skin.compressionGearColour[1]),
                                    map.compressionGearSecondarySwatch.getColour(skin.compressionGearColour[2]));
}

void CBrenvaskCharacterVisual::composeSkinNormal(PRenderInterface* ri)
{
    // Works like composeSkinColour, with the same slider amounts, but has neither tints nor hair.
    // The caller resets the shift and copies the result out.
    CCricketCharacterTextureSource* source = m_textureSource;
    if (!source || !m_assetMap)
        return;
    restoreRenderState(ri);
    const CCricketCharacterAssetMap& map = *m_assetMap;
    const CCricketCharacterSkinOptions& skin = m_config.skinOptions;
    auto amount = [&](uint8_t value, int32_t detail) {
        return float(value) * kByteToUnit * 1.0f * map.faceDetailStrengths[detail];
    };
    source->copyEthnicityBase(CCricketCharacterTextureSource::kKindNormal, m_config.common.ethnicity);
    source->applyOverlayLayer(0, amount(skin.age, kDetailAge));
    source->applyOverlayLayer(1, amount(skin.cheeks, kDetailCheeks));
    source->applyOverlayLayer(2, amount(skin.chin, kDetailChin));
    source->applyOverlayLayer(3, amount(skin.crowsfeet, kDetailCrowsfeet));
    // The type picks between neighbouring layers: 0 gives layer 4 and 1 gives layer 5. A type of 2
    // would land on the forehead layer. The periorbital type below works the same way with layers
    // 10 and 11.
    source->applyOverlayLayer(4 + skin.dimplesType, amount(skin.dimples, kDetailDimples));
    source->applyOverlayLayer(6, amount(skin.forehead, kDetailForehead));
    source->applyOverlayLayer(7, amount(skin.frown, kDetailFrown));
    source->applyOverlayLayer(8, amount(skin.nasolabial, kDetailNasolabial));
    source->applyOverlayLayer(9, amount(skin.orbicularis, kDetailOrbicularis));
    source->applyOverlayLayer(10 + skin.periorbitalType, amount(skin.periorbital, kDetailPeriorbital));
    source->applyOverlayLayer(12, amount(skin.philtrum, kDetailPhiltrum));
    if (skin.skinOptions & CCricketCharacterSkinOptions::kCompressionGear)
        source->applyAlphaBlendTintedLayer(38, vec4(1, 1, 1, 1));
}

void CBrenvaskCharacterVisual::formatShirtNumber(char (&out)[16], int32_t number, bool leadingZero)
{
    // With the leading zero 7 becomes "07", while 12 and negative numbers are written as they are.
    // snprintf cuts at the size of the buffer and still ends the string.
    std::snprintf(out, sizeof out, leadingZero && number >= 0 && number < 10 ? "0%i" : "%i", int(number));
}

void CBrenvaskCharacterVisual::drawLettering(PRenderInterface* ri, CTexture2* target)
{
    CUniformDecorator* decorator = uniformDecorator;
    // Returns before beginEdit, so no edit is left open. The visual must still have a decal map
    // even when another target is passed in.
    if (!decorator || !m_decalMap)
        return;
    CTexture2* texture = target ? target : m_decalMap;
    using L = CCricketCharacterVisualConfigLetterinOpt;
    const uint8_t bits = m_uniform.lettering.bits;
    const bool nameAbove = (bits & L::kNameAbove) != 0;
    // The two rows trade places: with the name above, the player's name goes to 0.98 and the
    // team's to 0.3, otherwise the other way round.
    const float nameRow = nameAbove ? 0.98f : 0.3f;
    const float teamRow = nameAbove ? 0.3f : 0.98f;
    const bool keylined = (bits & L::kNumberHasKeyline) != 0;
    // Without an asset map each colour is fully transparent black.
    auto colour = [&](uint8_t index) { return m_assetMap ? m_assetMap->getUniformColour(index) : vec4(0, 0, 0, 0); };
    const vec4 keyline = colour(m_uniform.numberLetteringColour.materials[1]);
    const vec4 fill = colour(m_uniform.numberLetteringColour.materials[0]);
    const vec4 name = colour(m_uniform.nameLetteringColour.materials[0]);

    decorator->beginEdit(texture);
    if (ri) {
        // Clears to the number's outermost colour with zero alpha. Pixels blended at the edge of a
        // digit then mix with that same colour, where a black background would leave a dark rim.
        const vec4& clear = keylined ? keyline : fill;
        ri->setClearColor(clear.x, clear.y, clear.z, 0.0f);
        ri->clear(PRenderInterface::kClearColour);
        ri->setBlendFunc(true, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    }
    decorator->importFont(kLetteringFont);
    const vec4 nameSdf(0.5f, 0.5f, 0.0f, 0.0f);
    if (bits & L::kHasPlayerName)
        decorator->drawText(textOf(m_shirtPlayerName), kLetteringFont, vec2(0.5f, nameRow), 0.15f, 0.0f, name, name,
                            nameSdf);
    if (bits & L::kHasTeamName)
        decorator->drawText(textOf(m_shirtTeamName), kLetteringFont, vec2(0.5f, teamRow), 0.15f, 0.0f, name, name,
                            nameSdf);
    if (bits & L::kHasNumber) {
        char text[16];
        formatShirtNumber(text, m_shirtNumber, (bits & L::kShowLeadingZero) != 0);
        // A width of 0 leaves out the keyline, though its colour is still passed.
        const float keylineWidth = keylined ? 0.1f : 0.0f;
        decorator->drawText(text, kLetteringFont, vec2(0.5f, 0.88f), 0.48f, 0.0f, fill, keyline,
                            vec4(0.5f, 0.5f, keylineWidth, 0.0f));
    }
    decorator->endEdit();
}

bool CBrenvaskCharacterVisual::beginCompression(PRenderInterface* ri, int32_t kind, CTexture2** source,
                                                CTexture2** target)
{
    CCricketCharacterTextureSource* textures = m_textureSource;
    CTexture2* map = kind == kMapColour ? m_skinColourMap : kind == kMapNormal ? m_skinNormalMap : m_decalMap;
    // The map is drawn straight into the player's texture and kept
    // uncompressed. A map gone since it was queued: the work image stands
    // in, so the queue still finishes the item.
    if (!map && textures)
        map = textures->currentTarget();
    *source = map;
    *target = map;
    // Nothing can be composed without a source. The answer is true here as well, so the item
    // counts as handled.
    if (!textures)
        return true;
    if (kind == kMapColour) {
        textures->resetShift();
        composeSkinColour(ri);
        textures->copyInto(map, nullptr);
    } else if (kind == kMapNormal) {
        textures->resetShift();
        composeSkinNormal(ri);
        textures->processNormalsInto(map, nullptr);
    } else {
        // If the decal map is gone, drawLettering returns at once and the work image standing in
        // for it is not written to.
        drawLettering(ri, map);
    }
    return true;
}

void CBrenvaskCharacterVisual::onCompressionComplete(int32_t kind)
{
    m_flags |= kind == kMapColour ? kColourMapDone : kind == kMapNormal ? kNormalMapDone : kDecalMapDone;
    // The shaders of components 0 and 1 take both skin maps, so they are refreshed when the second
    // of the two is done and not after the first.
    if (hasFlag(kColourMapDone) && hasFlag(kNormalMapDone)) {
        refreshComponentParameters(0);
        refreshComponentParameters(1);
    }
    // Component 4 takes the decal as its "col_map4".
    if (hasFlag(kDecalMapDone))
        refreshComponentParameters(4);
}

void CBrenvaskCharacterVisual::debugDrawDynamicTextures()
{
    // The normal map decides whether anything is shown; the other two are skipped one by one when
    // missing.
    if (!m_skinNormalMap)
        return;
    // The same interface the rebuild restores the render state of.
    PRenderInterface* ri = PRenderInterface::findById(1);
    if (!ri)
        return;
    paScreenTexture screen(ri);
    auto quad = [&](CTexture2* texture, float left, float top, float right, float bottom) {
        if (!texture)
            return;
        screen.reset();
        screen.setRect(left, top, right, bottom);
        screen.texture = texture;
        screen.draw();
    };
    quad(m_skinNormalMap, 0.85f, 0.1f, 1.0f, 0.35f);
    quad(m_skinColourMap, 0.85f, 0.35f, 1.0f, 0.6f);
    quad(m_decalMap, 0.55f, 0.1f, 0.85f, 0.35f);
}

void CBrenvaskCharacterVisual::kickMapsNow(const CCricketCharacterVisualConfig& config,
                                           const CCricketUniformVisualConfig& uniform)
{
    // Stores the two configs without comparing them or asking for a rebuild, and starts the maps
    // at once. The flag set at the end lets areDynamicMapsDone drop the texture source later.
    m_config = config;
    m_uniform = uniform;
    startDynamicMaps();
    m_flags |= kMapsKickedExternally;
}

bool CBrenvaskCharacterVisual::areDynamicMapsDone()
{
    if ((m_flags & kMapsDone) != kMapsDone)
        return false;
    // Not a plain query: once the maps are drawn, a visual started by kickMapsNow lets go of its
    // source. update then stops asking whether that source is initialised, and startDynamicMaps
    // draws nothing until an init method sets one again.
    if (hasFlag(kMapsKickedExternally))
        m_textureSource = nullptr;
    return true;
}

// ---------------------------------------------------------------- joints

const char* CBrenvaskCharacterVisual::componentModelName(int32_t slot) const
{
    // A slot out of range or without a model gives an empty string, not null, so the result can be
    // used as it is.
    if (slot < 0 || slot >= kComponents || m_materials[slot].modelPath.isNull())
        return "";
    return m_materials[slot].modelPath.c_str();
}

int32_t CBrenvaskCharacterVisual::attachmentJointIndex(int32_t slot) const
{
    return slot >= 0 && slot < kComponents ? m_attachments[slot].joint : -1;
}

void CBrenvaskCharacterVisual::destroy()
{
    // The Lua side must forget the pointer before the memory goes. The destructor is called by
    // hand and followed by paFree, so the object must live in memory that paFree can take, and
    // nothing may touch it afterwards.
    dispose();
    luaForgetObjectPointer(&g_CBrenvaskCharacterVisualClassInfo, this);
    this->~CBrenvaskCharacterVisual();
    paFree(this);
}

void CBrenvaskCharacterVisual::setAttachmentJoint(int32_t index, const char* jointName, bool keepScale)
{
    // The index is not checked and must be a valid component. A new joint also resets the
    // attachment's angle to 0; a joint of -1 makes updateSkinning leave the component where it is.
    m_attachments[index] = {m_skeleton ? m_skeleton->getJoint(jointName) : -1, 0.0f, keepScale};
}

bool CBrenvaskCharacterVisual::setIkTarget(const char* endJoint, const char* referenceA, const char* referenceB,
                                           const char* targetJoint, const vec3& position)
{
    return m_modifiers && m_modifiers->setIkTarget(m_jointTable, endJoint, referenceA, referenceB, targetJoint, position);
}

void CBrenvaskCharacterVisual::clearIkTarget(const char* endJoint)
{
    if (!m_modifiers)
        return;
    // An end joint without a modifier is ignored. The modifier itself stays and only its target is
    // switched off.
    if (CBodyShapeJointModifier* modifier = m_modifiers->findByEndJoint(endJoint))
        modifier->ikTargetActive = 0;
}

void CBrenvaskCharacterVisual::setLookAt(const vec3* point)
{
    // Null switches the look-at off and leaves the last point stored.
    m_lookAtPresent = point != nullptr;
    if (point)
        m_lookAt = *point;
}

CBatVisualDegradation* CBrenvaskCharacterVisual::getBatWear(int32_t* slot) const
{
    *slot = m_batWearSlot;
    // The slot is negative while no bat holds one, so a caller has to test it as well as the
    // pointer.
    return m_batWear;
}

void CBrenvaskCharacterVisual::batImpact(float intensity, float opacity)
{
    if (m_batWear && m_batWearSlot >= 0)
        m_batWear->addImpact(m_batWearSlot, intensity, opacity);
}

void CBrenvaskCharacterVisual::draw(PRenderInterface* renderInterface, const CCamera& camera)
{
    if (m_model)
        m_model->draw(renderInterface, camera);
}

bool CBrenvaskCharacterVisual::updateVisibility(PCameraNode* camera)
{
    if (!m_model)
        return false;
    m_model->updateVisibility(camera);
    return m_model->shouldRender();
}

int32_t CBrenvaskCharacterVisual::writeVisibleNodes(PNode** out, int32_t capacity, uint64_t mask)
{
    // The 64-bit mask is passed as its low and its high 32 bits. Without a model no nodes are
    // written.
    return m_model ? m_model->collectNodes(out, capacity, uint32_t(mask), uint32_t(mask >> 32)) : 0;
}

// ---------------------------------------------------------------- switches

void CBrenvaskCharacterVisual::setTestFaceMode(bool on) { g_switches.testFace = on; }
bool CBrenvaskCharacterVisual::testFaceMode() { return g_switches.testFace; }
void CBrenvaskCharacterVisual::setBobbleHead(float amount) { g_switches.bobbleHead = amount; }
void CBrenvaskCharacterVisual::setBobbleHand(float amount) { g_switches.bobbleHand = amount; }
void CBrenvaskCharacterVisual::setHeadScaleInfluence(float influence) { g_switches.headScaleInfluence = influence; }
void CBrenvaskCharacterVisual::setHandScaleInfluence(float influence) { g_switches.handScaleInfluence = influence; }

// ---------------------------------------------------------------- shader parameters

PShaderInstance* CBrenvaskCharacterVisual::shaderBinding(int32_t index, int32_t* component) const
{
    *component = m_bindings[index].component;
    return m_bindings[index].shader;
}

// Called when the model gets a render instance. The shader is recorded first, so that maps and
// decorations that arrive later still reach it, and then filled with what is there already.
void CBrenvaskCharacterVisual::onInstanceCreated(int32_t component, PRenderInstance* instance,
                                                 PShaderInstance* shader)
{
    *m_bindings.pushBack() = {component, shader};
    applyShaderParameters(component, shader);
    if (m_lighting)
        m_lighting->bindShaderInstance(instance, shader);
    if (component == 1 || component == 9 || component == 11) {
        shader->setFloatParameter("contractDistanceModifier", 0.1f, 0);
        return;
    }
    if (component == kBatComponent && m_batWear) {
        // The first bat material takes the slot, and further ones share it until unload gives it
        // back.
        if (m_batWearSlot < 0)
            m_batWearSlot = m_batWear->acquireSlot();
        if (m_batWearSlot >= 0) // both slots taken: this bat shows no wear
            m_batWear->bindMaterial(m_batWearSlot, shader);
    }
    shader->setFloatParameter("contractDistanceModifier", 1.0f, 0);
}

void CBrenvaskCharacterVisual::onInstanceDestroyed(int32_t component, PRenderInstance* instance,
                                                   PShaderInstance* shader)
{
    for (int32_t i = 0; i < m_bindings.getCount(); ++i)
        if (m_bindings[i].component == component && m_bindings[i].shader == shader) {
            // The last entry fills the gap, so removal is quick but the order of the bindings is
            // not kept.
            m_bindings[i] = m_bindings[m_bindings.getCount() - 1];
            m_bindings.removeAt(m_bindings.getCount() - 1);
            break;
        }
    if (m_lighting)
        m_lighting->unbindShaderInstance(instance, shader);
    // Undoes bindMaterial for this shader alone; the slot stays with the visual.
    if (component == kBatComponent && m_batWear && m_batWearSlot >= 0)
        m_batWear->releaseMaterial(m_batWearSlot, shader);
}

// Sets all that a shader takes from this visual, and runs again for the same shader when a map is
// done or a decoration changes. Most textures are set only if present, so a missing one leaves the
// earlier binding; the bat's sponsor is set even when null.
void CBrenvaskCharacterVisual::applyShaderParameters(int32_t n, PShaderInstance* s)
{
    // Parts of the bat whose id does not contain "handle" take the bat sponsor and nothing else.
    if (n == kBatComponent && !visualNameHas(s->getId(), "handle")) {
        setVisualTexture(s, "col_map2", m_decorations[kBatSponsor]);
        return;
    }
    if (m_category == kVisualUmpire && n == 5)
        return;
    const CCharacterComponentMaterial& material = m_materials[n];
    // Components 4 and 5 carry the team sponsor and the lettering. Other components except the bat
    // get the equipment sponsor in the same parameter.
    if (n == 4 || n == 5) {
        setVisualTextureIfAny(s, "col_map2", m_decorations[kTeamSponsor]);
        setVisualTextureIfAny(s, "col_map4", m_decalMap);
    } else if (n != kBatComponent) {
        const vec4& c = material.colours[0];
        // Weighs the main colour's brightness and picks the sponsor that stands out from it: pure
        // red gives 0.222, counts as dark and takes the light logo, while pure green gives 0.707
        // and takes the dark one.
        const bool dark = 0.222f * c.x + 0.707f * c.y + 0.071f * c.z <= 0.5f;
        setVisualTextureIfAny(s, "col_map2", m_decorations[dark ? kEquipmentSponsorLight : kEquipmentSponsorDark]);
    }
    setVisualTextureIfAny(s, "col_map3", m_decorations[kEmblem]);
    if (n == 0 || n == 1) {
        setVisualColour(s, "IrisColour", material.colours[0]);
        setVisualColour(s, "PigmentColour", material.colours[1]);
        setVisualColour(s, "ZincColour", material.colours[2]);
        setVisualColour(s, "HairColour", material.colours[3]);
        setVisualColour(s, "ShineColour", m_shineColour);
        setVisualTextureIfAny(s, "NormalSampler", m_skinNormalMap);
        const PShaderGroup* group = s->getShaderGroup();
        // A shader group with "eye" in its name keeps its own colour map, so the composed skin is
        // not laid over it. A shader without a group is treated as skin.
        if (!visualNameHas(group ? group->getId() : nullptr, "eye"))
            setVisualTextureIfAny(s, "col_map", m_skinColourMap);
    } else {
        setVisualColour(s, "RedColour", material.colours[0]);
        setVisualColour(s, "GreenColour", material.colours[1]);
        setVisualColour(s, "BlueColour", material.colours[2]);
        setVisualColour(s, "AlphaColour", material.colours[3]);
    }
    // Reached by the bat's handle, which takes the emblem and the four colours as well as the
    // sponsor.
    if (n == kBatComponent)
        setVisualTexture(s, "col_map2", m_decorations[kBatSponsor]);
}

void CBrenvaskCharacterVisual::refreshComponentParameters(int32_t component)
{
    for (int32_t i = 0; i < m_bindings.getCount(); ++i)
        if (m_bindings[i].component == component)
            applyShaderParameters(component, m_bindings[i].shader);
}

void CBrenvaskCharacterVisual::swapInDecorationTextures()
{
    static constexpr Decoration kOrder[] = {kBatSponsor, kEquipmentSponsorLight, kEquipmentSponsorDark, kTeamSponsor,
                                            kEmblem};
    bool swapped = false;
    // A replacement goes on show only when it has loaded; until then the old texture stays, so
    // nothing flashes empty.
    for (Decoration d : kOrder)
        if (m_pending[d] && m_pending[d]->isLoaded()) {
            giveBackTexture(m_decorations[d]);
            m_decorations[d] = m_pending[d];
            m_pending[d] = nullptr;
            swapped = true;
        }
    // The shaders still refer to the textures just given back, so they must be updated within this
    // same call. One pass after the loop serves all the swaps.
    if (swapped)
        for (int32_t i = 0; i < m_bindings.getCount(); ++i)
            applyShaderParameters(m_bindings[i].component, m_bindings[i].shader);
}

// ---------------------------------------------------------------- per frame

void CBrenvaskCharacterVisual::beginUpdateSkinning(CJobManager* jobs)
{
    // Writes the upper 3 by 3 part of the hair joint's matrix anew each time: 0.5 on the diagonal
    // under headwear, 1 otherwise, 0 elsewhere. The other entries are left alone. It comes before
    // kickSkinning so that the skinning sees the current value.
    if (m_hairAdjustment) {
        const float s = hasFlag(kWearsHeadwear) ? kHeadwearHairSquash : 1.0f;
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 3; ++column)
                m_hairAdjustment[row * 4 + column] = row == column ? s : 0.0f;
    }
    if (m_model)
        m_model->kickSkinning(jobs);
}

void CBrenvaskCharacterVisual::updateSkinning()
{
    if (!m_skeleton)
        return;
    m_skeleton->updateBounds();
    if (!m_model)
        return;
    m_model->updateBounds();
    for (int32_t i = 0; i < kComponents; ++i) {
        const CCharacterVisualAttachment& a = m_attachments[i];
        PNode* node = m_model->getComponentNode(i);
        // Components without a joint, with a joint the skeleton does not have, or without a node
        // in this model are passed over.
        if (a.joint < 0 || a.joint >= m_skeleton->jointCount() || !node)
            continue;
        float w[16];
        // Works on a copy, as the scale removal and the rotation below must not change the
        // skeleton's own matrix.
        std::memcpy(w, m_skeleton->worldMatrix(a.joint), sizeof w);
        if (!a.keepScale)
            for (int32_t row = 0; row < 3; ++row) {
                float* r = w + row * 4;
                const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
                // An axis of zero length is left alone, which avoids a division by zero.
                if (length > 0.0f)
                    for (int32_t k = 0; k < 3; ++k)
                        r[k] /= length;
            }
        // Turns the attachment about its own y axis by mixing its x and z axes; its position
        // stays. At a quarter turn the new x axis is the old z axis negated, and the new z axis is
        // the old x axis.
        if (a.angle != 0.0f) {
            float s, c;
            paSinCos(a.angle, &s, &c);
            for (int32_t k = 0; k < 3; ++k) {
                const float x = w[k], z = w[8 + k];
                w[k] = c * x - s * z;
                w[8 + k] = s * x + c * z;
            }
        }
        // Both at once: the node hangs where the joint is this frame, whatever
        // its parent, without waiting for the cache's next pass.
        PTransformCache* cache = node->getTransformCache();
        cache->setLocalMatrix(node->getTransformSlot(), w);
        cache->setWorldMatrix(node->getTransformSlot(), w);
    }
}

void CBrenvaskCharacterVisual::endUpdateSkinning()
{
    if (m_model)
        m_model->updateSkinning();
}

void CBrenvaskCharacterVisual::scaleJoint(int32_t joint, const vec3& k, uint8_t slider, float bobble,
                                          float influence)
{
    if (joint < 0)
        return;
    // The slider scales by 0.95 to 1.05; a bobble amount overrides it, whole.
    float factor = (float(slider) * kByteToUnit - 0.5f) * 0.1f + 1.0f;
    // With the influence at 0 the skeleton's height is cancelled too, so heads or hands scaled
    // this way come out the same size on tall and short people.
    if (bobble != 0.0f) {
        influence = 0.0f;
        factor = bobble + 1.0f;
    }
    float offset[16] = {};
    // k is the reciprocal of the skeleton's scale. With a scale of 1.2 it is 0.833, and an
    // influence of 0.5 lifts it to 0.917; times 1.2 that leaves the joint at 1.1, half the
    // person's extra size, before the slider's factor.
    offset[0] = (k.x + influence * (1.0f - k.x)) * factor;
    offset[5] = (k.y + influence * (1.0f - k.y)) * factor;
    offset[10] = (k.z + influence * (1.0f - k.z)) * factor;
    offset[15] = 1.0f;
    m_skeleton->premultiplyLocal(joint, offset);
}

void CBrenvaskCharacterVisual::updateBodyShapeLocal()
{
    if (!isLoaded() || !m_modifiers)
        return;
    m_modifiers->applyLocalOffsets(*m_skeleton);
    // Without a head joint the hands are left unscaled as well.
    if (m_headJoint < 0)
        return;
    const vec3 scale = m_skeleton->scale();
    const vec3 k{1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z};
    const CCricketCharacterVisualConfigBodyShape& sliders = m_config.common.bodyShape;
    scaleJoint(m_headJoint, k, sliders.head, g_switches.bobbleHead, g_switches.headScaleInfluence);
    scaleJoint(m_leftHandJoint, k, sliders.hands, g_switches.bobbleHand, g_switches.handScaleInfluence);
    scaleJoint(m_rightHandJoint, k, sliders.hands, g_switches.bobbleHand, g_switches.handScaleInfluence);
}

void CBrenvaskCharacterVisual::updateBodyShapeWorld(const CCricketHeadLookAtConfig* config)
{
    if (config && m_headLookAt)
        m_headLookAt->updateLookAt(m_lookAt.x, m_lookAt.y, m_lookAt.z, m_lookAtPresent, lookAtTurnRateScale, *config);
}

void CBrenvaskCharacterVisual::kickJob(CJobManager* jobs, float dt, bool lookFlagA, bool lookFlagB, bool debugDraw,
                                       const char* name)
{
    // At most one job runs per visual: a job still held makes this return until waitJob has
    // collected it. isLoaded also covers the helpers used below, since a disposed visual has no
    // model.
    if (!isLoaded() || !m_jointTable || !m_jointTable->isLinked() || m_job)
        return;
    if (!m_jointTable->bindMatrices())
        return;
    // All inputs are set before the job is pushed, because from then on another thread may be
    // reading them.
    m_headLookAt->setJobFlags(lookFlagA, lookFlagB);
    m_modifiers->setDebugDraw(debugDraw);
    m_springs->setSkeletonValues(*m_skeleton, dt, name);
    // Remembered so that dispose can wait for the job without being handed a manager.
    m_jobs = jobs;
    m_job = createBodyShapeJob(jobs, m_jointTable, m_modifiers, m_headLookAt, m_springs);
    // Not fatal: m_job is null, waitJob has nothing to wait for, and the next kick tries again.
    if (!m_job) {
        paLogLine("CBrenvaskCharacterVisual: no job record for the body shape");
        return;
    }
    jobs->getDefaultJobQueue(kBodyShapeJobQueue)->pushJob(m_job, 0);
}

void CBrenvaskCharacterVisual::waitJob(CJobManager* jobs)
{
    if (m_job && jobs) {
        // Runs other jobs of the same queue while waiting and blocks only when there is none to
        // run, so the waiting thread helps the queue along.
        while (m_job->getState() != CJob::kDone)
            if (!jobs->helpRunOneJob(kBodyShapeJobQueue))
                m_job->waitJob();
        // The job record is deleted here, after it is done, and clearing the pointer is what
        // allows the next kickJob.
        jobs->deleteJob(m_job);
    }
    m_job = nullptr;
}

void CBrenvaskCharacterVisual::onReset()
{
    if (m_headLookAt)
        m_headLookAt->resetLook();
}

void CBrenvaskCharacterVisual::patchIKFromOther(const CBrenvaskCharacterVisual& other)
{
    if (!m_headLookAt || !other.m_headLookAt)
        return;
    // The springs need no test of their own: the constructor makes them together with the look-at
    // state, and dispose removes both.
    m_headLookAt->copyFrom(*other.m_headLookAt);
    m_springs->copyFrom(*other.m_springs);
}

// ---------------------------------------------------------------- Lua class "CBrenvaskCharacterVisual"

paLuaClassInfo g_CBrenvaskCharacterVisualClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBrenvaskCharacterVisual, g_CBrenvaskCharacterVisualRegistration);

namespace {

using V = CBrenvaskCharacterVisual;

// Slots of the objects a script's visual borrows, kept with its userdata.
enum KeptSlot { kKeptManager = 1, kKeptAssetMap, kKeptSkeleton, kKeptLighting, kKeptBatWear, kKeptDecorator,
                kKeptTasks, kKeptPost, kKeptSource, kKeptQueue };

// Hand-written: the four borrowed objects are kept alive with the visual.
void constructVisual(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    paCharacterManager* manager = luaCheckArgument<paCharacterManager*>(L, 2);
    CCricketCharacterAssetMap* assetMap = luaCheckArgument<CCricketCharacterAssetMap*>(L, 3);
    CCharacterSkeleton* skeleton = luaCheckArgument<CCharacterSkeleton*>(L, 4);
    CLighting* lighting = luaCheckArgument<CLighting*>(L, 5);
    // Checked before the object is built, as luaL_error does not return and would leave the
    // construction half done.
    if (!manager || !assetMap || !skeleton || !lighting)
        luaL_error(L, "CBrenvaskCharacterVisual: needs a character manager, an asset map, a skeleton and a lighting");
    // Slot n keeps argument n + 1, that is slots 1 to 4 keep arguments 2 to 5. The first four
    // values of KeptSlot must therefore follow the order of the constructor's arguments.
    for (int slot = kKeptManager; slot <= kKeptLighting; ++slot)
        luaKeepWith(L, instance, slot, slot + 1);
    ::new (storage) V(manager, assetMap, skeleton, lighting);
    // Comes last, so an instance whose arguments were refused is not marked.
    luaMarkInstanceOwned(L, instance);
}

void keep(lua_State* L, int slot, int argument)
{
    // In a method call the instance lies at stack index 1 and its arguments start at 2.
    luaKeepWith(L, 1, slot, argument);
}

void visualDispose(V& v) { v.dispose(); }
bool visualIsDisposed(const V& v) { return v.isDisposed(); }
void initUncompressed(V& v, lua_State* L, CAppGpuTaskService* tasks, CPostProcessing* post,
                      CCricketCharacterTextureSource* source)
{
    // The visual stores plain pointers to these three, so the script's instance has to keep them
    // from being collected.
    keep(L, kKeptTasks, 2);
    keep(L, kKeptPost, 3);
    keep(L, kKeptSource, 4);
    v.initDynamicMapsAsUncompressedRendertargets(tasks, post, source);
}
void initCompressed(V& v, lua_State* L, CCricketCharacterTextureCompressionQueue* queue, CAppGpuTaskService* tasks,
                    CPostProcessing* post, CCricketCharacterTextureSource* source)
{
    // The queue comes first here, which moves the other arguments up by one against
    // initUncompressed.
    keep(L, kKeptQueue, 2);
    keep(L, kKeptTasks, 3);
    keep(L, kKeptPost, 4);
    keep(L, kKeptSource, 5);
    v.initDynamicMapsAsDxtCompressed(queue, tasks, post, source);
}
void visualOnReset(V& v) { v.onReset(); }
bool visualIsBeingStreamed(const V& v) { return v.isBeingStreamed(); }
bool visualIsLoaded(const V& v) { return v.isLoaded(); }
void visualUpdate(V& v, lua_State* L, paLuaTable bodyRules, paLuaTable settings, paLuaTable locators,
                  paLuaTable springs)
{
    // The tables travel as stack indices, which are good for this call only; update reads them and
    // stores none of them.
    v.update(L, bodyRules.index(), settings.index(), locators.index(), springs.index());
}
void visualBeginUpdateSkinning(V& v, CJobManager& jobs) { v.beginUpdateSkinning(&jobs); }
void visualUpdateSkinning(V& v) { v.updateSkinning(); }
void visualEndUpdateSkinning(V& v) { v.endUpdateSkinning(); }
void visualUpdateBodyShapeLocal(V& v) { v.updateBodyShapeLocal(); }
void visualUpdateBodyShapeWorld(V& v, const CCricketHeadLookAtConfig& config) { v.updateBodyShapeWorld(&config); }
void visualKickJob(V& v, CJobManager& jobs, float dt, bool lookA, bool lookB, bool debugDraw,
                   paLuaOptional<const char*> name)
{
    v.kickJob(&jobs, dt, lookA, lookB, debugDraw, name.present ? name.value : nullptr);
}
void visualWaitJob(V& v, CJobManager& jobs) { v.waitJob(&jobs); }
void visualScriptsReloaded(V& v) { v.scriptsReloaded(); }
void visualDraw(V& v, CRenderInterface& renderInterface, const CCamera& camera)
{
    v.draw(renderInterface.getBackEnd(), camera);
}
void visualSetWantLoaded(V& v, bool want) { v.setWantLoaded(want); }
// An unknown category name is the script's mistake: a Lua error naming it.
void visualSetConfig(V& v, lua_State* L, const CCricketCharacterVisualConfig& config,
                     const CCricketUniformVisualConfig& uniform, const char* categoryName,
                     const CCricketPlayerExtraConfig& extra, bool rightHanded,
                     const CCricketUniformTeamIdentityConfig& identity, bool ownKit, paLuaOptional<int32_t>)
{
    int32_t category = 0, sleeveVariant = 0;
    if (!V::lookUpCategory(categoryName, &category, &sleeveVariant))
        luaL_error(L, "CBrenvaskCharacterVisual.setConfig: unknown category \"%s\"", categoryName);
    // The sleeve variant always comes from the category's name and counts as given. The unnamed
    // optional number at the end of the argument list is accepted and not used.
    v.applyConfig(config, uniform, extra, identity, category, rightHanded, ownKit ? V::kKitOwn : V::kKitNormal,
                  sleeveVariant, true, 2);
}
void registerWithCulling(V& v, CCullingStage& stage) { stage.registerActor(&v); }
void deregisterWithCulling(V& v, CCullingStage& stage) { stage.deregisterActor(&v); }
void visualSetBatWear(V& v, lua_State* L, CBatVisualDegradation* wear)
{
    keep(L, kKeptBatWear, 2);
    v.setBatVisualDegradation(wear);
}
void visualPatchIK(V& v, const V& other) { v.patchIKFromOther(other); }
bool getWantLoaded(const V& v) { return v.getWantLoaded(); }
paLuaPushed jointNodeOf(const V& v, lua_State* L, int32_t joint)
{
    // An unbound joint or a visual without a skeleton hands a null node to luaPushNode.
    return {luaPushNode(L, joint >= 0 && v.skeleton() ? v.skeleton()->jointNode(joint) : nullptr)};
}
paLuaPushed getHatJoint(const V& v, lua_State* L) { return jointNodeOf(v, L, v.hatJoint()); }
paLuaPushed getEyewearJoint(const V& v, lua_State* L) { return jointNodeOf(v, L, v.eyewearJoint()); }
paLuaPushed getBatRootNode(const V& v, lua_State* L)
{
    return {luaPushNode(L, v.characterModel() ? v.characterModel()->getComponentNode(V::kBatComponent) : nullptr)};
}
paLuaPushed getRootNode(const V& v, lua_State* L)
{
    return {luaPushNode(L, v.characterModel() ? v.characterModel()->root() : nullptr)};
}
bool getWantNewBodyShape(const V& v) { return v.hasFlag(V::kWantNewBodyShape); }
void setWantNewBodyShape(V& v, bool on) { v.setFlag(V::kWantNewBodyShape, on); }
bool getNameAndNumberQuality(const V& v) { return v.hasFlag(V::kNameAndNumberQuality); }
void setNameAndNumberQuality(V& v, bool on) { v.setFlag(V::kNameAndNumberQuality, on); }
bool getShadowQuality(const V& v) { return v.hasFlag(V::kShadowQuality); }
void setShadowQuality(V& v, bool on) { v.setFlag(V::kShadowQuality, on); }
float getBatRotation(const V& v) { return v.attachment(V::kBatComponent).angle; }
// In radians; updateSkinning applies it at its next run.
void setBatRotation(V& v, float radians) { v.setAttachmentAngle(V::kBatComponent, radians); }
paLuaOptional<vec3> getLookAt(const V& v)
{
    paLuaOptional<vec3> point;
    point.present = v.lookAt() != nullptr;
    if (point.present)
        point.value = *v.lookAt();
    return point;
}
void setLookAt(V& v, paLuaOptional<vec3> point) { v.setLookAt(point.present ? &point.value : nullptr); }
float getTurnRateScale(const V& v) { return v.lookAtTurnRateScale; }
void setTurnRateScale(V& v, float scale) { v.lookAtTurnRateScale = scale; }
CUniformDecorator* getDecorator(const V& v) { return v.uniformDecorator; }
void setDecorator(V& v, lua_State* L, CUniformDecorator* decorator)
{
    keep(L, kKeptDecorator, 3); // a property's value lies after its key: (instance, key, value)
    v.uniformDecorator = decorator;
}
bool getFaceProtected(const V& v) { return v.hasFlag(V::kFaceProtected); }
CCharacterModel* getCharacterModel(const V& v) { return v.characterModel(); }
void visualBatImpact(V& v, float intensity, float opacity) { v.batImpact(intensity, opacity); }
void visualDebugDrawDynamicTextures(V& v) { v.debugDrawDynamicTextures(); }

} // namespace

void luaRegisterCBrenvaskCharacterVisual(paLuaTableScope& scope)
{
    // The base class has to be registered before addBase refers to it.
    luaRunClassRegistration(scope, g_CBatStateLinkRegistration);
    // Properties given no setter are read-only for scripts; wantLoaded, for one, is changed
    // through setWantLoaded. The entries added with function() take no instance: they set the
    // switches shared by all visuals.
    luaBeginClass<V>(scope, "CBrenvaskCharacterVisual")
        .addBase<CBatStateLink>()
        .ownedConstructor(constructVisual, 4)
        .method("dispose", &visualDispose)
        .method("isDisposed", &visualIsDisposed)
        .method("initDynamicMapsAsUncompressedRendertargets", &initUncompressed)
        .method("initDynamicMapsAsDxtCompressed", &initCompressed)
        .method("onReset", &visualOnReset)
        .method("isBeingStreamed", &visualIsBeingStreamed)
        .method("isLoaded", &visualIsLoaded)
        .method("update", &visualUpdate)
        .method("beginUpdateSkinning", &visualBeginUpdateSkinning)
        .method("updateSkinning", &visualUpdateSkinning)
        .method("endUpdateSkinning", &visualEndUpdateSkinning)
        .method("updateBodyShapeLocal", &visualUpdateBodyShapeLocal)
        .method("updateBodyShapeWorld", &visualUpdateBodyShapeWorld)
        .method("kickJob", &visualKickJob)
        .method("waitJob", &visualWaitJob)
        .method("scriptsReloaded", &visualScriptsReloaded)
        .method("draw", &visualDraw)
        .method("setWantLoaded", &visualSetWantLoaded)
        .method("setConfig", &visualSetConfig)
        .method("registerWithCullingStage", &registerWithCulling)
        .method("deregisterWithCullingStage", &deregisterWithCulling)
        .method("setBatVisualDegradation", &visualSetBatWear)
        .method("patchIKFromOther", &visualPatchIK)
        .property("wantLoaded", &getWantLoaded)
        .property("hatJoint", &getHatJoint)
        .property("eyewearJoint", &getEyewearJoint)
        .property("batRootNode", &getBatRootNode)
        .property("rootNode", &getRootNode)
        .property("wantNewBodyShape", &getWantNewBodyShape, &setWantNewBodyShape)
        .property("nameAndNumberQuality", &getNameAndNumberQuality, &setNameAndNumberQuality)
        .property("shadowQuality", &getShadowQuality, &setShadowQuality)
        .property("batRotation", &getBatRotation, &setBatRotation)
        .property("lookAt", &getLookAt, &setLookAt)
        .property("lookAtTurnRateScale", &getTurnRateScale, &setTurnRateScale)
        .property("uniformDecorator", &getDecorator, &setDecorator)
        .property("isFaceProtected", &getFaceProtected)
        .property("characterModel", &getCharacterModel)
        .function("testFaceMode", &V::setTestFaceMode)
        .method("batImpact", &visualBatImpact)
        .method("debugDrawDynamicTextures", &visualDebugDrawDynamicTextures)
        .function("setBobbleHead", &V::setBobbleHead)
        .function("setBobbleHand", &V::setBobbleHand)
        .function("setHeadScaleInfluence", &V::setHeadScaleInfluence)
        .function("setHandScaleInfluence", &V::setHandScaleInfluence);
}
