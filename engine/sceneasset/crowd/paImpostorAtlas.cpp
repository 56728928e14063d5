/*
 * Draws rows of crowd models into atlas textures, optionally box-filters them, reduces them to
 * per-cell bounding boxes and hands the results to the seat shaders. Setup runs in order: the
 * renderer, targets and groups are created, models are loaded into the groups, a target is given
 * to each group that is to be drawn, and sections are bound. Load a group's models before giving
 * it a target, because the reduction chain is sized from the model count at that moment. Each
 * frame, update picks a view per slot, renderGroup draws the models, afterRender runs the
 * full-screen passes, and applySectionParameters publishes textures and sizes. Groups, slots and
 * bindings refer to one another by index, so dispose clears them together.
 */
#include "engine/sceneasset/crowd/paImpostorAtlas.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/base/paLog.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"
#include "engine/sceneasset/crowd/paCrowdVisibility.h"
#include "engine/sceneasset/crowd/paImpostorLayout.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "engine/sceneasset/paSkinningParameters.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kAllPasses = 0xFFFFFFFFu;

// ORDER: paImpostorAtlas::Shader; the first parameter is the pass's source.
const char* const kFirstParameter[paImpostorAtlas::kShaderCount] = {"sourceTexture", "sourceTexture",
                                                                    "aabbTexture", "aabbTexture"};

// Drawing kind 3, 2, 1 or 0 of the reduction chain.
int32_t shaderOfKind(int32_t kind)
{
    // Kinds 3 and 2 have their own shader; any other value falls through to the 2x4 reduction.
    return kind == 3 ? paImpostorAtlas::kAabbFromMask8x8
                     : kind == 2 ? paImpostorAtlas::kAabbReduce4x4 : paImpostorAtlas::kAabbReduce2x4;
}

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing
// instead of giving back the reference twice.
void releaseTexture(CTexture2*& texture)
{
    if (texture)
        texture->release();
    texture = nullptr;
}

// The caller keeps the returned reference and gives it back through releaseTexture.
CTexture2* renderTexture(paTextureManager* textures, const std::string& name, int32_t width, int32_t height,
                         int32_t format, bool mipMapped)
{
    CTextureParams params(name.c_str());
    params.width = width;
    params.height = height;
    params.depth = 1;
    params.isRenderTarget = true;
    params.isMipMapped = mipMapped;
    params.format = format;
    return textures->create(params);
}

// The local box of a node (its transform-cache bounds).
paImpostorBox nodeBox(PNode* node)
{
    // The bounds are two groups of four floats, minimum then maximum. Indices 3 and 7 are the
    // unused fourth components, which is why the maximum starts at 4.
    const float* box = node->getTransformCache()->bounds(node->getTransformSlot());
    return {vec3(box[0], box[1], box[2]), vec3(box[4], box[5], box[6])};
}

// A record is ready when its model is loaded and onModelLoaded has stored a node. The node check
// matters because renderGroup reads the bounds through that node, and the model can report ready
// before the callback has filled the record.
bool recordReady(const CImpostorModelRecord& record)
{
    CModel* model = record.model ? record.model->get() : nullptr;
    return model && model->isReadyForUse() && record.node;
}

// Appends skin nodes depth first, parent before children. Siblings are handled by the loop and
// children by recursion, so the recursion is as deep as the tree, and a null node ends it. The
// list is appended to, not cleared, which lets renderGroup gather several models into one vector.
void collectSkinNodes(PNode* node, std::vector<PVisibleRenderNode*>* out)
{
    for (; node; node = node->nextSibling()) {
        if (node->isKindOf(&PTypes::SKINNODE))
            out->push_back(static_cast<PVisibleRenderNode*>(node));
        collectSkinNodes(node->firstChild(), out);
    }
}

// Row-vector transform of a direction by the rotation part.
vec3 rotate(const float m[16], const vec3& v)
{
    // Elements 12 to 14, the translation, are left out on purpose: a direction must not move with
    // the origin.
    return vec3(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                v.x * m[2] + v.y * m[6] + v.z * m[10]);
}

// A zero-length vector comes back unchanged, which avoids a division by zero; callers can
// therefore not count on unit length for such input.
vec3 normalise(const vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? vec3(v.x / length, v.y / length, v.z / length) : v;
}

} // namespace

// ---- paImpostorAtlas ----------------------------------------------------------------

const char* const paImpostorAtlas::kShaderNames[kShaderCount] = {
    "kucrowdutilities_weightedboxfilter", "kucrowdutilities_aabbfrommask8x8", "kucrowdutilities_aabbreduce4x4",
    "kucrowdutilities_aabbreduce2x4"};

paImpostorAtlas::~paImpostorAtlas()
{
    // Zero means no database was created. The camera, the full-screen stream and the shader
    // instances live in the database and go with it, so they need no release of their own.
    if (m_database)
        PDatabase::destroy(m_database);
}

// Builds everything runPass needs and caches the parameter indices, so a pass does no lookup by
// name. It can be called again: the previous database is destroyed first, and every pointer
// obtained from it is then stale.
bool paImpostorAtlas::initialise(CDatabase* shaders, PRenderInterface* renderInterface)
{
    // The two ends of the range from which afterRender derives the box filter weight.
    m_filterRange[0] = 50.0f;
    m_filterRange[1] = 100.0f;
    if (m_database)
        PDatabase::destroy(m_database);
    m_database = PDatabase::create("paImpostorAtlas", nullptr);
    // create returns a handle, not a pointer, so the database has to be looked up before it can be
    // used.
    PDatabase* database = PDatabase::find(m_database);
    if (!database)
        return false;
    PResult status = kPOk;
    PRootNode* root = createNamedRootNode(database, "m_root", &status);
    if (!root)
        return false;
    m_camera = createSimpleFullScreenCamera(root);
    if (m_camera)
        m_camera->setId("m_camera");
    PSegmentSet* geometry = createFullScreenSegmentSet(database, 1.0f, 1.0f, &status, true);
    // Segment 0 supplies both the vertex stream and the indices of the full-screen draw. Without
    // it the stream instance stays null and the renderer does not become ready.
    PRenderDataSource* source = geometry ? geometry->getSegment(0) : nullptr;
    m_fullScreen = source ? database->createRenderStreamInstance("m_renderStreamInstance") : nullptr;
    if (m_fullScreen) {
        m_fullScreen->addStream(source);
        m_fullScreen->setIndexHolder(source);
    }
    m_ready = m_camera && m_fullScreen;
    // The loop goes on after a missing group, so that one run logs the name of each group that is
    // absent. A single missing group is enough to keep the renderer unready.
    for (int32_t i = 0; i < kShaderCount; ++i) {
        m_shaders[i] = createShaderInstanceForGroup(kShaderNames[i], shaders, renderInterface, database);
        if (!m_shaders[i]) {
            paLogLine("CCrowd: the shader database has no group \"%s\"; the impostor atlases stay undrawn",
                      kShaderNames[i]);
            m_ready = false;
            continue;
        }
        const char* names[3] = {kFirstParameter[i], "sourceUVParameters", "texelOffset"};
        // The order of the names fixes the meaning of the second index in runPass: 0 is the source
        // texture, 1 the UV parameters and 2 the texel offset.
        for (int32_t k = 0; k < 3; ++k)
            m_parameters[i][k] = m_shaders[i]->findParameter(names[k], 0, nullptr);
    }
    return m_ready;
}

// Does nothing when the renderer is unready or a texture is null, so callers may pass optional
// textures straight in. Source and destination should be different textures, since one is sampled
// while the other is being written.
void paImpostorAtlas::runPass(PRenderInterface* ri, int32_t index, CTexture2* source, CTexture2* destination,
                              const float uv[4])
{
    PShaderInstance* shader = m_shaders[index];
    if (!m_ready || !shader || !source || !destination)
        return;
    // The render-target scope: the destination alone at its own size.
    int32_t screenWidth = 0, screenHeight = 0, third = 0;
    // The size has to be read before the destination is bound, because it is what the viewport is
    // put back to at the end.
    ri->getTargetSize(&screenWidth, &screenHeight, &third);
    ri->setRenderTarget(0, destination, 0, 0);
    ri->setViewport(0, 0, destination->getWidth(), destination->getHeight());
    ri->setDepthTest(false, kPCompareAlways);
    ri->setDepthMask(false);
    // Half a source texel in UV units: a source 1024 wide and 256 high gives 0.5 / 1024 and 0.5 /
    // 256.
    const float texel[4] = {0.5f / float(source->getWidth()), 0.5f / float(source->getHeight()), 0.0f, 0.0f};
    if (m_parameters[index][0] >= 0)
        shader->setParameter(m_parameters[index][0], source, nullptr, 0);
    shader->setVec4ByIndex(m_parameters[index][1], uv);
    shader->setVec4ByIndex(m_parameters[index][2], texel);
    // All passes share one full-screen stream instance, so the shader has to be set on it again
    // for each pass.
    m_fullScreen->setShaderInstance(shader, true);
    PRenderInterface::drawWithShaderInstance(m_fullScreen, ri, m_camera, kAllPasses, nullptr);
    // Nothing keeps the source alive past the pass.
    if (m_parameters[index][0] >= 0)
        shader->setParameter(m_parameters[index][0], nullptr, nullptr, 0);
    ri->resetRenderTargets();
    ri->setViewport(0, 0, screenWidth, screenHeight);
}

// ---- paCrowdImpostors ----------------------------------------------------------------

paCrowdImpostors::paCrowdImpostors() = default;
// The targets hold raw texture pointers that this destructor does not release. The owner must call
// dispose first to give back the textures, models and scenes.
paCrowdImpostors::~paCrowdImpostors() = default;

// Replaces an earlier renderer, if there was one. After a failure the unready object stays in
// place, and update returns early because of it.
bool paCrowdImpostors::initAtlasRenderer(CDatabase* shaders, PRenderInterface* renderInterface)
{
    m_renderer = std::make_unique<paImpostorAtlas>();
    return m_renderer->initialise(shaders, renderInterface);
}

// Targets are appended and stay in place until dispose, so the returned index remains valid until
// then. The atlas alone has mip maps. Its name carries the counter, for example
// "HomeStaticAtlas0", while the temp and depth names depend on the size alone and can be the same
// for several targets.
int32_t paCrowdImpostors::createAtlasTarget(const char* name, paTextureManager* textures, int32_t width,
                                            int32_t height, float figureHeight, bool faceView)
{
    // One counter for the process: atlas names never repeat.
    static int32_t s_atlasCounter = 0;
    auto target = std::make_unique<CImpostorAtlasTarget>();
    target->faceView = faceView;
    target->figureHeight = figureHeight;
    char size[32];
    std::snprintf(size, sizeof size, "%i%i", width, height);
    target->atlas = renderTexture(textures, std::string(name) + "StaticAtlas" + std::to_string(s_atlasCounter++),
                                  width, height, kTexA8R8G8B8, true);
    target->temp = renderTexture(textures, std::string("tempTarget") + size, width, height, kTexA8R8G8B8, false);
    target->depth = renderTexture(textures, std::string("depthTarget") + size, width, height, kTexDepth24, false);
    m_targets.push_back(std::move(target));
    return int32_t(m_targets.size()) - 1;
}

// Each new group gets a slot at the same index, and other methods rely on that: setGroupAtlas uses
// one index for both lists, and bindSection stores a group index as a slot. Numbering in the names
// starts at 0 in each call. Without a manager the groups still exist but have no scene, so
// loadModel returns null for them and renderGroup draws nothing.
void paCrowdImpostors::createImpostorGroups(int32_t count, paAssetManager* manager, const char* seatingName,
                                            paAssetNotifier* notifier, CJobManager* jobs)
{
    for (int32_t i = 0; i < count; ++i) {
        auto group = std::make_unique<CImpostorGroup>();
        group->name = std::string(seatingName ? seatingName : "") + "-" + std::to_string(i);
        paSceneAsset* scene = manager ? createScene(manager, (group->name + "#impostorSource").c_str()) : nullptr;
        group->scene.reset(scene);
        if (scene && jobs)
            group->gameScene.reset(new CGameScene(scene, notifier, jobs));
        if (scene) {
            PDatabase* database = scene->getDatabaseAsset()->getDatabase();
            group->camera = asCameraNode(database->createAndAdd(&PTypes::CAMERANODE, "impostorSourceCamera", nullptr));
            if (group->camera)
                scene->getChildContainer()->addChild(group->camera);
        }
        // Taken before the group is pushed, so the size is the index the group is about to get.
        m_slots.push_back({int32_t(m_groups.size())});
        m_groups.push_back(std::move(group));
    }
}

// The order of calls matters: seat i is paired with impostor i and shares its atlas cell. The
// record starts without a node, so the group is not drawn until the loaded callback has led to
// onModelLoaded. With a null notifier no callback is registered here.
CModel* paCrowdImpostors::loadModel(int32_t groupIndex, const char* name, bool seat, paAssetNotifier* notifier,
                                    void* crowdId, void (*loaded)(CIAsset*, void*))
{
    CImpostorGroup& group = *m_groups[size_t(groupIndex)];
    paSceneAsset* scene = group.scene.get();
    if (!scene)
        return nullptr;
    CModel* model = instanceModel(scene->getManager(), name, scene, true, nullptr);
    CImpostorModelRecord record;
    record.model = std::make_unique<paLuaWatched<CModel>>(model);
    (seat ? group.seats : group.impostors).push_back(std::move(record));
    if (notifier)
        notifier->addCallback({"paAssetNotifier::AddMethodCallback", static_cast<CIAsset*>(model), loaded, nullptr,
                               crowdId});
    return model;
}

// Fills the records that hold this model, in whichever group and list they are. A model without a
// root is skipped, which leaves its record unready and, for an impostor, its whole group undrawn.
void paCrowdImpostors::onModelLoaded(CModel* model)
{
    for (auto& group : m_groups)
        for (auto* list : {&group->impostors, &group->seats})
            for (CImpostorModelRecord& record : *list) {
                if (!record.model || record.model->get() != model || !model->getRoot())
                    continue;
                resetSkinningMatrixParameters(model);
                // The last visible render node of the instance, in tree order.
                std::vector<PNode*> pending{model->getRoot()};
                while (!pending.empty()) {
                    PNode* node = pending.back();
                    pending.pop_back();
                    if (node->isKindOf(&PTypes::VISIBLERENDERNODE)) {
                        // Overwritten at each match, so the last visible render node in the walk
                        // wins. Its bounds later size the cell.
                        record.node = static_cast<PVisibleRenderNode*>(node);
                        record.renderObject = record.node->firstRenderInstance();
                    }
                    std::vector<PNode*> children;
                    for (PNode* c = node->firstChild(); c; c = c->nextSibling())
                        children.push_back(c);
                    // Children go onto the stack in reverse so that the first child is popped
                    // first. For children A, B, C the stack receives C, B, A, and A with its whole
                    // subtree is visited before B.
                    pending.insert(pending.end(), children.rbegin(), children.rend());
                }
            }
}

// Can be called again for the same target: the old levels are released before new ones are made.
// The chain depends on the number of impostors loaded so far, so call this again if models are
// added later. Both indices must be in range, as neither is checked.
void paCrowdImpostors::setGroupAtlas(paTextureManager* textures, int32_t groupIndex, int32_t targetIndex)
{
    CImpostorSlot& slot = m_slots[size_t(groupIndex)];
    slot.target = targetIndex;
    CImpostorAtlasTarget& target = *m_targets[size_t(targetIndex)];
    const int32_t models = int32_t(m_groups[size_t(groupIndex)]->impostors.size());
    for (CImpostorAtlasTarget::Level& level : target.levels)
        releaseTexture(level.texture);
    target.levels.clear();
    // The chain is sized from the temp target, which has the same size as the atlas. A missing
    // temp target gives zero for both dimensions.
    const int32_t width = target.temp ? target.temp->getWidth() : 0;
    const int32_t height = target.temp ? target.temp->getHeight() : 0;
    for (const paAabbLevel& level : buildAabbChain(width, height, models, groupIndex, &target.cellWidth))
        target.levels.push_back({level.kind, renderTexture(textures, level.name, level.width, level.height,
                                                           level.float32 ? kTexFloat32 : kTexA8R8G8B8, false)});
}

void paCrowdImpostors::bindSection(int32_t section, CCrowdSection& entry, int32_t group, const vec2& a,
                                   const vec2& b)
{
    // Negative sections become 0, which also makes the later casts to size_t well defined.
    const int32_t s = std::max(section, 0);
    entry.impostorGroup = group;
    // A section has at most one binding. Binding it again changes the slot of the existing entry
    // instead of adding a second one.
    auto found = std::find_if(m_bindings.begin(), m_bindings.end(), [&](const CSectionBinding& x) { return x.section == s; });
    if (found == m_bindings.end())
        m_bindings.push_back({s, group});
    else
        found->slot = group;
    // A negative index means there is no such shader parameter to set; the binding itself is still
    // recorded.
    if (entry.shaderInstance && entry.spriteReduction >= 0) {
        const float value[4] = {a.x, a.y, b.x, b.y};
        entry.shaderInstance->setVec4ByIndex(entry.spriteReduction, value);
    }
}

// Works in two rounds: pose the models and measure them, then place them in a row, pose again and
// draw. A return of 0 means nothing was drawn or cleared, and callers use it as a zero cell size.
// The target must have been made for a group with a suitable model count, because the row fills
// the whole width.
float paCrowdImpostors::renderGroup(PRenderInterface* ri, CImpostorGroup& group, CImpostorAtlasTarget& target,
                                    CTexture2* into, const float orientation[16], bool clearColour)
{
    const int32_t n = int32_t(group.impostors.size());
    paSceneAsset* scene = group.scene.get();
    if (n == 0 || !scene || !group.camera)
        return 0.0f;
    PTransformCache* cache = scene->getDatabaseAsset()->getDatabase()->getTransformCache();
    // Transforms and skins from the members' current poses.
    auto pose = [&] {
        cache->updateAll();
        if (CGameScene* game = group.gameScene.get())
            if (const char* why = game->updateSkinNodes())
                paLogLine("CCrowd: impostor group \"%s\" keeps its last skins: %s", group.name.c_str(), why);
    };
    // Brings the bounds up to date before they are read below.
    pose();
    std::vector<paImpostorBox> boxes;
    for (int32_t i = 0; i < n; ++i) {
        // One unready impostor holds back the whole group, before any model is moved or any target
        // bound. An unready seat is merely left out.
        if (!recordReady(group.impostors[size_t(i)]))
            return 0.0f;
        paImpostorBox box = nodeBox(group.impostors[size_t(i)].node);
        // The cell must hold the figure and its seat together, so the box becomes the union of
        // both. For example, minimum y values of 0.1 and 0 give 0.
        if (size_t(i) < group.seats.size() && recordReady(group.seats[size_t(i)])) {
            const paImpostorBox seat = nodeBox(group.seats[size_t(i)].node);
            box.minimum = vec3(std::min(box.minimum.x, seat.minimum.x), std::min(box.minimum.y, seat.minimum.y),
                               std::min(box.minimum.z, seat.minimum.z));
            box.maximum = vec3(std::max(box.maximum.x, seat.maximum.x), std::max(box.maximum.y, seat.maximum.y),
                               std::max(box.maximum.z, seat.maximum.z));
        }
        boxes.push_back(box);
    }
    // One half size serves all cells, so the models in a group are drawn at the same scale.
    const float h = impostorHalfCell(boxes, target.figureHeight);
    for (int32_t i = 0; i < n; ++i) {
        float m[16];
        std::copy(orientation, orientation + 16, m);
        // Steps the models along x by one cell width. With h = 1, three models stand at 0, 2 and 4
        // from the orientation's own translation. A seat gets the same matrix as its impostor.
        m[12] += 2.0f * float(i) * h;
        group.impostors[size_t(i)].model->get()->setMatrix(m);
        group.impostors[size_t(i)].model->get()->applyMatrix();
        if (size_t(i) < group.seats.size() && recordReady(group.seats[size_t(i)])) {
            group.seats[size_t(i)].model->get()->setMatrix(m);
            group.seats[size_t(i)].model->get()->applyMatrix();
        }
    }
    // The models have just moved, so transforms and skins must be computed again or the draw would
    // use the old positions.
    pose();
    PCameraNode* camera = group.camera;
    camera->setPerspective(false);
    // The view spans exactly n square cells of side 2h. With n = 3 and h = 1, x runs from -1 to 5,
    // so the models at 0, 2 and 4 sit in the centres of their cells. Vertically it is centred on
    // half the figure height: a height of 1.8 gives -0.1 to 1.9.
    camera->setExtents(-h, (2.0f * float(n) - 1.0f) * h, target.figureHeight * 0.5f - h,
                       target.figureHeight * 0.5f + h);
    camera->setClipPlanes(-6.0f, 12.0f);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The camera stays at the origin without rotation because the view direction is already in the
    // models' orientation.
    camera->setLocalMatrix(identity);
    cache->updateAll();
    camera->updateViewMatrices();

    ri->setDepthTarget(target.depth, 0, 0);
    ri->setRenderTarget(0, into, 0, 0);
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ri->setBlendFunc(false, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    ri->setCullFace(0);
    ri->setDepthTest(true, kPCompareAlways);
    // When clearColour is false the colour already in the target is kept, and depth and stencil
    // alone are cleared.
    if (clearColour)
        ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth | PRenderInterface::kClearStencil);
    else
        ri->clear(PRenderInterface::kClearDepth | PRenderInterface::kClearStencil);
    ri->setColorMask(true, true, true, true);
    ri->setDepthMask(false);
    std::vector<PVisibleRenderNode*> skins;
    // No readiness check is needed here, since the loop above returned if any impostor was
    // unready. Seats can still be unready and are checked.
    for (CImpostorModelRecord& record : group.impostors)
        collectSkinNodes(record.model->get()->getRoot(), &skins);
    for (CImpostorModelRecord& record : group.seats)
        if (recordReady(record))
            collectSkinNodes(record.model->get()->getRoot(), &skins);
    for (PVisibleRenderNode* skin : skins)
        for (PRenderInstance* instance = skin->firstRenderInstance(); instance; instance = instance->getNextInNode())
            PRenderInterface::drawWithShaderInstance(instance, ri, camera, kAllPasses, nullptr);
    ri->resetRenderTargets();
    return h;
}

// Runs the passes that follow the models: the optional debug fill, the optional box filter from
// temp to atlas, then the reduction chain. The order matters, since each step reads what the one
// before it wrote.
void paCrowdImpostors::afterRender(PRenderInterface* ri, int32_t slot, CImpostorAtlasTarget& target, float cell,
                                   const Frame& frame)
{
    // With the box filter on, the models were drawn into temp and the filter fills the atlas;
    // otherwise they went straight into the atlas.
    CTexture2* drawn = frame.boxFilter ? target.temp : target.atlas;
    // Replaces the picture just drawn with a flat colour per slot. It happens before the filter
    // and the reductions, so those work on the flat colour too.
    if (frame.debugColours && drawn) {
        const vec4 colour = impostorDebugColour(slot);
        ri->setRenderTarget(0, drawn, 0, 0);
        ri->setClearColor(colour.x, colour.y, colour.z, colour.w);
        ri->clear(PRenderInterface::kClearColour);
        ri->resetRenderTargets();
    }
    // A zero cell means renderGroup drew nothing, so the atlas is not overwritten from temp.
    if (frame.boxFilter && cell != 0.0f && target.temp && target.atlas) {
        const float nearEnd = m_renderer->filterNear(), farEnd = m_renderer->filterFar();
        // With the initial range of 50 to 100 this is (75 - 50) / (100 - 50) = 0.5. The clamp
        // keeps the weight between 0 and 1 for other ranges.
        const float weight = std::clamp((75.0f - nearEnd) / (farEnd - nearEnd), 0.0f, 1.0f);
        const float uv[4] = {weight, float(target.temp->getHeight()), 1.0f / float(target.temp->getWidth()),
                             1.0f / float(target.temp->getHeight())};
        m_renderer->runPass(ri, paImpostorAtlas::kBoxFilter, target.temp, target.atlas, uv);
    }
    CTexture2* source = target.atlas;
    for (const CImpostorAtlasTarget::Level& level : target.levels) {
        if (!source || !level.texture)
            break;
        const float w = float(source->getWidth()), h = float(source->getHeight());
        const float uv[4] = {w, h, 1.0f / w, 1.0f / h};
        m_renderer->runPass(ri, shaderOfKind(level.kind), source, level.texture, uv);
        // Each level reads the one before it, starting from the atlas. A missing texture therefore
        // ends the chain, as later levels would have no input.
        source = level.texture;
    }
}

// Has two modes. Without a camera the slots that have a target are drawn unrotated, and neither
// the slots' cell sizes nor the section parameters are touched. With a camera each slot is turned
// to suit its nearest visible section, and the section parameters are sent even in a frame that
// cannot render.
void paCrowdImpostors::update(const Frame& frame)
{
    PRenderInterface* ri = frame.renderInterface;
    if (!m_renderer || !m_renderer->isReady() || !ri)
        return;
    if (!frame.camera) {
        if (m_slots.empty() || !frame.canRender)
            return;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (size_t k = 0; k < m_slots.size(); ++k) {
            if (m_slots[k].target < 0)
                continue;
            CImpostorAtlasTarget& target = *m_targets[size_t(m_slots[k].target)];
            CTexture2* into = frame.boxFilter ? target.temp : target.atlas;
            const float h = renderGroup(ri, *m_groups[size_t(m_slots[k].group)], target, into, identity, false);
            afterRender(ri, int32_t(k), target, 2.0f * h, frame);
        }
        return;
    }
    if (!m_targets.empty() && frame.canRender) {
        float toWorld[16];
        frame.camera->getTransform(toWorld);
        // The view matrix of a rigid transform: the axes' transpose.
        float view[16] = {toWorld[0], toWorld[4], toWorld[8], 0, toWorld[1], toWorld[5], toWorld[9], 0,
                          toWorld[2], toWorld[6], toWorld[10], 0, 0, 0, 0, 1};
        const vec3 position = frame.camera->pos;
        for (size_t k = 0; k < m_slots.size(); ++k) {
            CImpostorSlot& slot = m_slots[k];
            if (slot.target < 0)
                continue;
            // Upper limit on the squared distance, about 24,495 units. A section at or beyond it
            // is never chosen.
            float best = 6e8f;
            bool found = false;
            paCrowdVisibilityResult chosen{};
            for (const CSectionBinding& b : m_bindings) {
                // The section index is checked against this frame's list because a binding may
                // name a section the frame does not have.
                if (b.slot != int32_t(k) || !frame.visibility || size_t(b.section) >= frame.sections.size())
                    continue;
                const paCrowdVisibilityResult r = frame.visibility->getSectionResult(b.section);
                // Written as a negated comparison so that a NaN distance is rejected as well.
                if (r.count <= 0 || !(r.distanceSquared < 6e8f))
                    continue;
                const float dx = r.position[0] - position.x, dy = r.position[1] - position.y,
                            dz = r.position[2] - position.z;
                // Sections are ranked by the distance from this camera to the reported position;
                // the result's own distance serves just for the cut-off above. On a tie the
                // earlier binding stays.
                const float d = dx * dx + dy * dy + dz * dz;
                if (d < best) {
                    best = d;
                    chosen = r;
                    found = true;
                }
            }
            // Nothing bound to this slot is visible, so the draw is skipped and the atlas keeps
            // its old content. The zero cell size reaches the shaders as a zero spriteSize.
            if (!found) {
                slot.cellWidth = slot.cellHeight = 0.0f;
                continue;
            }
            // The seat's facing and the world's up are both brought into view space, so that a
            // model drawn by the group's unrotated camera shows the side the real camera would
            // see.
            const vec3 f = normalise(rotate(view, decodeSeatFacing(chosen.facing)));
            const vec3 up = normalise(rotate(view, vec3(0.0f, 1.0f, 0.0f)));
            CImpostorAtlasTarget& target = *m_targets[size_t(slot.target)];
            float orientation[16];
            impostorOrientation(impostorForward(f, target.faceView), up, orientation);
            CTexture2* into = frame.boxFilter ? target.temp : target.atlas;
            const float h = renderGroup(ri, *m_groups[size_t(slot.group)], target, into, orientation, frame.boxFilter);
            // Cells are square, so width and height are both twice the half cell. This is 0 when
            // the group was not ready.
            slot.cellWidth = slot.cellHeight = 2.0f * h;
            afterRender(ri, int32_t(k), target, 2.0f * h, frame);
        }
    }
    applySectionParameters(frame);
}

// Sends each bound section the textures and measurements of its slot. It runs after the slots are
// drawn, so the cell sizes are those of the current frame when it rendered.
void paCrowdImpostors::applySectionParameters(const Frame& frame)
{
    for (const CSectionBinding& b : m_bindings) {
        if (size_t(b.section) >= frame.sections.size())
            continue;
        PShaderInstance* shader = frame.sections[size_t(b.section)]->shaderInstance;
        const CImpostorSlot& slot = m_slots[size_t(b.slot)];
        // A slot without a target has nothing to give its sections.
        if (!shader || slot.target < 0)
            continue;
        const CImpostorAtlasTarget& target = *m_targets[size_t(slot.target)];
        const float n = float(m_groups[size_t(slot.group)]->impostors.size());
        if (target.atlas)
            shader->setParameterByName("Atlas", target.atlas, nullptr, 0, 0);
        // The last level holds the end result of the reduction; the earlier ones are intermediate
        // steps.
        if (!target.levels.empty() && target.levels.back().texture)
            shader->setParameterByName("Aabb", target.levels.back().texture, nullptr, 0, 1);
        const float atlasWidth = target.atlas ? float(target.atlas->getWidth()) : 0.0f;
        const float atlasHeight = target.atlas ? float(target.atlas->getHeight()) : 0.0f;
        // Atlas pixels per cell, with a guard against a group without models. An atlas of 1024 by
        // 256 with four models gives 256 pixels, so atlasSetup is (4, 1, 0.25, 1), halfCellOffset
        // (0.125, 0.5, 0, 0) and cellResInfo (1/256, 1/256, 0, 1024).
        const float cellPixels = n > 0.0f ? atlasWidth / n : 0.0f;
        const float spriteSize[4] = {slot.cellWidth, slot.cellHeight, 0.0f, 0.0f};
        const float atlasSetup[4] = {n, 1.0f, n > 0.0f ? 1.0f / n : 0.0f, 1.0f};
        const float halfCell[4] = {n > 0.0f ? 0.5f / n : 0.0f, 0.5f, 0.0f, 0.0f};
        const float cellRes[4] = {cellPixels > 0.0f ? 1.0f / cellPixels : 0.0f,
                                  atlasHeight > 0.0f ? 1.0f / atlasHeight : 0.0f, 0.0f, atlasWidth};
        shader->setVec4Parameter("spriteSize", spriteSize, 0);
        shader->setVec4Parameter("atlasSetup", atlasSetup, 0);
        shader->setVec4Parameter("halfCellOffset", halfCell, 0);
        shader->setVec4Parameter("cellResInfo", cellRes, 0);
    }
}

void paCrowdImpostors::debugRender(PRenderInterface* renderInterface)
{
    if (m_targets.empty() || !renderInterface)
        return;
    int32_t screenWidth = 0, screenHeight = 0, third = 0;
    renderInterface->getTargetSize(&screenWidth, &screenHeight, &third);
    // The sizes below are fractions of the screen, so a zero screen size would mean a division by
    // zero.
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    // At the left edge, each at its own pixel size, one below the other.
    paScreenTexture quad(renderInterface);
    float top = 0.0f;
    for (const auto& target : m_targets) {
        if (!target->atlas)
            continue;
        const float width = float(target->atlas->getWidth()) / float(screenWidth);
        const float height = float(target->atlas->getHeight()) / float(screenHeight);
        quad.reset();
        quad.texture = target->atlas;
        quad.setRect(0.0f, top, width, top + height);
        quad.draw();
        // Only atlases that were drawn move the next one down. At a screen height of 1080, a
        // 256-pixel atlas puts the next at about 0.237.
        top += height;
    }
}

// Textures, models and scenes are released by hand because clearing the containers alone would not
// give back their references. Afterwards old target, group and slot indices are invalid, and
// update does nothing until a new renderer is initialised.
void paCrowdImpostors::dispose()
{
    for (auto& target : m_targets) {
        releaseTexture(target->atlas);
        releaseTexture(target->temp);
        releaseTexture(target->depth);
        for (CImpostorAtlasTarget::Level& level : target->levels)
            releaseTexture(level.texture);
    }
    m_targets.clear();
    for (auto& group : m_groups) {
        // The models were instanced into the scene, so they are released before it.
        for (auto* list : {&group->impostors, &group->seats})
            for (CImpostorModelRecord& record : *list)
                if (CModel* model = record.model ? record.model->get() : nullptr)
                    model->release();
        if (paSceneAsset* scene = group->scene.get())
            scene->release();
    }
    m_groups.clear();
    m_slots.clear();
    m_bindings.clear();
    // Destroys the renderer's database along with its camera, geometry and shader instances.
    m_renderer.reset();
}
