/*
 * Loads a model's database, clones its tree into the database of a scene and keeps the clone's
 * root together with a list of cloned objects. Loading passes through startLoad, finalize, which
 * waits for scene and database and then clones, bind, which applies the stored matrix, and
 * onReady, which enters the scene's model list. The cloned nodes live in the scene's database and
 * can be deleted along with another tree, so the root and the listed nodes are checked against
 * their handles before use. unload gives back references and leaves the cloned objects alone;
 * releaseLinks is what deletes them. The functions for scripts at the end work through the same
 * public methods.
 */
#include "engine/sceneasset/model/CModel.h"

#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"

#include <cstring>

namespace {

void setEnabledRecursive(PNode* node, bool enabled)
{
    node->setEnabled(enabled);
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        setEnabledRecursive(child, enabled);
}

// The clone context asks by type and passes back the pointer it was given, which instance sets to
// the model itself.
bool modelInstances(const PElementType* type, void* model)
{
    return static_cast<const CModel*>(model)->isInstanced(type);
}

// Baked lighting groups are drawn into textures offline, never in the scene.
void hideBakeNodes(PNode* node)
{
    if (node->isKindOf(&PTypes::VISIBLERENDERNODE)) {
        auto* drawn = static_cast<PVisibleRenderNode*>(node);
        for (PRenderInstance* at = drawn->firstRenderInstance(); at; at = at->getNextInNode()) {
            PShaderInstance* shader = at->getShaderInstance();
            PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
            const char* id = group ? group->getId() : nullptr;
            // One matching instance hides the whole node, its other instances included. The search
            // is case-sensitive and finds the text anywhere in the id.
            if (id && std::strstr(id, "_bake"))
                node->setHidden(true);
        }
    }
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        hideBakeNodes(child);
}

// Walks depth first and overwrites *found at every match, so the last one in tree order wins. The
// case of the name is ignored, and a null nickname does not match.
void findLastRenderNode(PNode* node, const char* name, PNode** found)
{
    if (node->isKindOf(&PTypes::RENDERNODE) && node->getNickname() && stringsEqualNoCase(node->getNickname(), name))
        *found = node;
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        findLastRenderNode(child, name, found);
}

void collectDrawnNodes(PNode* node, paGrowArray<PVisibleRenderNode*>& out)
{
    if (node->isKindOf(&PTypes::VISIBLERENDERNODE))
        *out.pushBack() = static_cast<PVisibleRenderNode*>(node);
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        collectDrawnNodes(child, out);
}

// Gives the object a new id made unique from the name, taken literally: the
// names come from model files.
void renameUnique(PObject* object, const char* name)
{
    PUniqueName unique(object->getDatabase(), name);
    if (unique.getText())
        object->setId(unique.getText());
}

// Tests a child, then everything below it, before the next sibling. The starting node itself is
// not tested, so getJoint does that separately, and the case of the name counts.
PNode* findExactBelow(PNode* node, const char* name)
{
    for (PNode* child = node->firstChild(); child; child = child->nextSibling()) {
        if (child->getNickname() && std::strcmp(child->getNickname(), name) == 0)
            return child;
        if (PNode* found = findExactBelow(child, name))
            return found;
    }
    return nullptr;
}

// Carries the state of the two walks over the clone records in instance: the first uses count to
// size the arrays, the second uses target to register root nodes.
struct Listing {
    CModel* model;
    PDatabase* target;
    int32_t count;
};

} // namespace

paLuaClassInfo g_CModelClassInfo;

// The model holds a reference to its scene from here until unload gives it back.
CModel::CModel(paSceneAsset* scene, InstanceFilter filter, bool loadTexturePack)
    : m_filter(filter), m_scene(scene), m_loadTexturePack(loadTexturePack)
{
    if (scene)
        scene->addReference();
}

CModel::~CModel()
{
    luaForgetAssetPointer(&g_CModelClassInfo, this);
}

// A repeated call keeps the database already asked for, so no second reference is taken. A model
// without a scene fails at once, since there would be nowhere to clone it to.
int32_t CModel::startLoad()
{
    if (!m_scene)
        return kAssetStepFailed;
    if (!m_database) {
        const uint32_t flags = CDatabase::kLoadAsync | CDatabase::kLoadBind |
                               (m_loadTexturePack ? CDatabase::kLoadTexturePack : 0);
        m_database = ::getDatabase(getManager(), getFileName().c_str(), flags);
    }
    return m_database ? 1 : kAssetStepFailed;
}

namespace {

// 0 while the asset loads, 1 once ready, 2 when it failed or is missing.
int32_t readiness(const CAssetBase* asset)
{
    if (!asset || asset->getState() == kAssetFailed)
        return kAssetStepFailed;
    return asset->isFinishedLoading() ? kAssetStepDone : kAssetStepNotYet;
}

} // namespace

// The scene has to be ready as well as the model's own database, because instance reads the
// scene's database, its child container and its shader swaps. While either is still loading
// nothing is changed, so the step can be repeated; a failure of either is passed on.
int32_t CModel::finalize()
{
    const int32_t scene = readiness(m_scene);
    if (scene != kAssetStepDone)
        return scene;
    const int32_t database = readiness(m_database);
    if (database != kAssetStepDone)
        return database;
    instance(m_scene, m_filter);
    return kAssetStepDone;
}

// setMatrix only stores a matrix that arrives before loading has finished. This is where such a
// matrix reaches the cloned root.
int32_t CModel::bind(const paBindBudget&, PRenderInterface*)
{
    const int32_t database = readiness(m_database);
    if (database == kAssetStepDone)
        applyMatrix();
    return database;
}

// A closing scene takes no more models. m_inSceneList records that the model really was added, so
// unload removes it only in that case.
void CModel::onReady()
{
    if (!m_scene || m_scene->isClosing())
        return;
    m_scene->addModel(this);
    m_inSceneList = true;
}

// The scene's list is left first, while m_scene is still held. Each pointer is then cleared before
// its release, so code run by the release finds the member already empty, and a second unload
// releases nothing twice.
int32_t CModel::unload()
{
    m_unloading = true;
    if (m_inSceneList && m_scene) {
        m_scene->removeModel(this);
        m_inSceneList = false;
    }
    if (CDatabase* database = m_database) {
        m_database = nullptr;
        database->release();
    }
    if (paSceneAsset* scene = m_scene) {
        m_scene = nullptr;
        scene->release();
    }
    // Each entry leaves the list before it is released, and the count is read afresh every time
    // round, so the loop does not depend on the list staying unchanged during a release.
    while (m_externs.getCount() > 0) {
        CAssetBase* asset = m_externs[0];
        m_externs.removeAt(0);
        asset->release();
    }
    return 1;
}

// The reference is held until unload. An asset passed twice is entered twice and released twice.
void CModel::externReference(CAssetBase* asset)
{
    CAssetBase** cell = m_externs.pushBack();
    if (!cell)
        paFatal("model \"%s\": no room for another extern reference", getName());
    asset->addReference();
    *cell = asset;
}

// Elements 3, 7, 11 and 15 are forced to 0, 0, 0 and 1, whatever the caller had there, so the
// stored matrix is always affine with its translation in elements 12 to 14. Before loading has
// finished it is only stored, and bind applies it.
void CModel::setMatrix(const float m[16])
{
    std::memcpy(m_matrix, m, sizeof m_matrix);
    m_matrix[3] = 0;
    m_matrix[7] = 0;
    m_matrix[11] = 0;
    m_matrix[15] = 1;
    if (isFinishedLoading())
        applyMatrix();
}

// The raw pointer alone would not show that the root was deleted with a tree it had been attached
// to. The handle then no longer leads to the same node, and the answer is null.
PNode* CModel::getRoot() const
{
    return m_root && PNode::fromHandle(m_rootHandle) == m_root ? m_root : nullptr;
}

// index must lie within the list; it is not checked here. Nodes are tested through their handles
// like the root, while other objects carry handle 0 and are returned as stored.
PObject* CModel::getObject(int32_t index) const
{
    PObject* object = m_objects[index];
    const uint64_t node = m_nodeHandles[index];
    return node == 0 || PNode::fromHandle(node) == object ? object : nullptr;
}

// m_objects and m_nodeHandles are parallel arrays: entry i of one belongs to entry i of the other,
// so both have to grow together.
void CModel::listObject(PObject* object)
{
    PObject** cell = m_objects.pushBack();
    uint64_t* node = m_nodeHandles.pushBack();
    if (!cell || !node)
        paFatal("model \"%s\": no room for its object list", getName());
    *cell = object;
    *node = object->isKindOf(&PTypes::NODE) ? static_cast<PNode*>(object)->getHandle() : 0;
}

// The same matrix goes into the local and the world slot, so a query of the root's world matrix
// gives the new placement straight away. The parent's transform plays no part in this value.
void CModel::applyMatrix()
{
    PNode* root = getRoot();
    if (!root || !root->hasSlot())
        return;
    root->getTransformCache()->setLocalMatrix(root->getTransformSlot(), m_matrix);
    root->getTransformCache()->setWorldMatrix(root->getTransformSlot(), m_matrix);
}

void CModel::setPosition(const vec3& position)
{
    float m[16];
    std::memcpy(m, m_matrix, sizeof m);
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    setMatrix(m);
}

// Only the translation row is carried over, so any earlier rotation is lost, just as setRotation
// and setForward lose an earlier scale. To have both, use setTransform, or give a complete matrix
// to setMatrix.
void CModel::setScale(float scale)
{
    float m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0};
    std::memcpy(m + 12, m_matrix + 12, 4 * sizeof(float));
    setMatrix(m);
}

void CModel::setRotation(float degrees, const vec3& axis)
{
    float m[16];
    // The factor is pi / 180, so 90 degrees become about 1.5708 radians. The axis need not have
    // unit length.
    makeAxisAngleMatrix(m, normalize3(axis), degrees * 0.017453292f);
    std::memcpy(m + 12, m_matrix + 12, 4 * sizeof(float));
    setMatrix(m);
}

// Row 2 becomes the negated direction, which makes the model's negative z axis point along it. For
// (0, 0, -1) f is (0, 0, 1), the side is (1, 0, 0) and the remaining row is (0, 1, 0): no rotation
// at all. The direction need not have unit length.
void CModel::setForward(const vec3& direction)
{
    const vec3 f = normalize3(vec3(-direction.x, -direction.y, -direction.z));
    const vec3 side = cross3(vec3(0, 1, 0), f);
    // No side along the up axis: the rotation is left as it was.
    if (side.x == 0 && side.y == 0 && side.z == 0)
        return;
    const vec3 s = normalize3(side);
    const vec3 t = cross3(f, s);
    float m[16] = {s.x, s.y, s.z, 0, t.x, t.y, t.z, 0, f.x, f.y, f.z, 0};
    std::memcpy(m + 12, m_matrix + 12, 4 * sizeof(float));
    setMatrix(m);
}

void CModel::setVisible(bool visible)
{
    // Remembered even without a root, so that instance can disable a tree that is cloned after the
    // model was hidden.
    m_visible = visible;
    if (PNode* root = getRoot())
        setEnabledRecursive(root, visible);
}

// The answer is used twice: the clone context asks it through modelInstances, and instance lists
// only cloned objects of these types. Lookups that walk the list, such as getJointPosition or
// findShaderInstanceByName, therefore depend on the filter. Without one, the types are skin nodes,
// shader instances and joints.
bool CModel::isInstanced(const PElementType* type) const
{
    if (m_filter)
        return m_filter(type);
    return type && (type->isKindOf(&PTypes::SKINNODE) || type->isKindOf(&PTypes::SHADERINSTANCE) ||
                    type->isKindOf(&PTypes::JOINTNODE));
}

bool CModel::instance(paSceneAsset* scene, InstanceFilter filter)
{
    PDatabase* source = m_database ? m_database->getDatabase() : nullptr;
    CDatabase* sceneDatabase = scene ? scene->getDatabaseAsset() : nullptr;
    PDatabase* target = sceneDatabase ? sceneDatabase->getDatabase() : nullptr;
    if (!source || !target)
        return false;
    m_filter = filter;
    // The scene's list as it is now: entries added later leave this model be.
    const int32_t count = scene->getShaderSwapCount();
    // The copied entries borrow their id strings from the scene's list, so they are good only
    // until the call below returns and must not be kept.
    paGrowArray<ShaderSwap> swaps(0, count);
    for (int32_t i = 0; i < count; ++i) {
        const paSceneAsset::ShaderSwap& entry = scene->getShaderSwap(i);
        *swaps.pushBack() = ShaderSwap{entry.sourceId.c_str(), entry.shaders ? entry.shaders->getDatabase() : nullptr,
                                       entry.targetId.c_str(), entry.kind == paSceneAsset::kShaderClone};
    }
    return instance(source, target, scene->getChildContainer(), swaps.getData(), count);
}

bool CModel::instance(PDatabase* source, PDatabase* target, PNode* parent, const ShaderSwap* swaps,
                      int32_t swapCount)
{
    if (!source || !target)
        return false;
    m_sceneDatabase = target->getHandle();
    PObject* sourceRoot = source->firstRootNode();
    // A source without a root node counts as success: there is nothing to clone, and the model
    // stays without a root.
    if (!sourceRoot)
        return true;
    PTreeCloneContext context(source, target, modelInstances, this);
    PResult result = kPOk;
    PObject* copy = sourceRoot->cloneWith(target, context, &result);
    if (copy && copy->isKindOf(&PTypes::NODE)) {
        m_root = static_cast<PNode*>(copy);
        m_rootHandle = m_root->getHandle();
        if (parent && parent->addChild(m_root) == kPOk)
            m_parentAtInstancing = parent;
    }
    // finish stands first in the test so that it runs even when the clone failed.
    if (context.finish() != kPOk || !copy)
        return false;
    // The first walk only counts, so both arrays can be sized before the second one fills them.
    // The list keeps the order of the clone records, and releaseLinks depends on that order when
    // it deletes from the end.
    Listing listing{this, target, 0};
    context.forEachRecord(
        [](PObject*, PObject* made, void* user) {
            auto* at = static_cast<Listing*>(user);
            at->count += at->model->isInstanced(made->getType()) ? 1 : 0;
        },
        &listing);
    m_objects.clear();
    m_nodeHandles.clear();
    m_objects.setCapacity(listing.count);
    m_nodeHandles.setCapacity(listing.count);
    context.forEachRecord(
        [](PObject*, PObject* made, void* user) {
            auto* at = static_cast<Listing*>(user);
            if (made->isKindOf(&PTypes::ROOTNODE))
                at->target->addRootNode(made);
            if (at->model->isInstanced(made->getType()))
                at->model->listObject(made);
        },
        &listing);
    if (!m_root)
        return true;
    // The swaps come after the list has been filled, because they append their new shader
    // instances to it. They come before hideBakeNodes, which judges nodes by their shader groups
    // and so has to see the final ones.
    setShaderSwaps(swaps, swapCount);
    if (!m_visible)
        setEnabledRecursive(m_root, false);
    hideBakeNodes(m_root);
    return true;
}

// Replaces or doubles every render instance whose shader group has an entry's source id. A
// replacing entry removes the old instance from its node; a clone entry leaves it there and adds a
// second one beside it. The drawn nodes are gathered before anything is changed.
void CModel::setShaderSwaps(const ShaderSwap* swaps, int32_t count)
{
    PNode* root = getRoot();
    if (!root || !swaps || count <= 0)
        return;
    paGrowArray<PVisibleRenderNode*> nodes;
    collectDrawnNodes(root, nodes);
    for (PVisibleRenderNode* node : nodes) {
        // The node's own instances only: those the swaps add are reached
        // through the chain below.
        paGrowArray<PRenderInstance*> instances;
        for (PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode())
            *instances.pushBack() = at;
        for (PRenderInstance* instance : instances) {
            for (int32_t e = 0; e < count; ++e) {
                const ShaderSwap& entry = swaps[e];
                PShaderInstance* shader = instance->getShaderInstance();
                PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
                if (!group || !group->getId() || !entry.sourceId || std::strcmp(group->getId(), entry.sourceId) != 0)
                    continue;
                // setShaderInstance is called further down through a cast to
                // PRenderStreamInstance, so other kinds of instance have to be left out here.
                if (!instance->isKindOf(&PTypes::RENDERSTREAMINSTANCE))
                    continue;
                PDatabase* database = instance->getDatabase();
                PObject* found = entry.shaders && entry.targetId ? entry.shaders->findObject(entry.targetId) : nullptr;
                PShaderGroup* target = found && found->isKindOf(&PTypes::SHADERGROUP) ? static_cast<PShaderGroup*>(found)
                                                                                       : nullptr;
                auto* fresh = static_cast<PShaderInstance*>(
                    database->createUnique(&PTypes::SHADERINSTANCE, entry.targetId ? entry.targetId : "shd", nullptr));
                if (fresh && target)
                    fresh->setShaderGroup(target, plainCloneContext());
                // When replacing, the new shader instance takes over the old one's id, so a lookup
                // by that id finds the new one. The old one must move to another id first, and its
                // text is copied beforehand because the rename changes it. When cloning, the new
                // instance keeps the id made from targetId.
                if (!entry.clone) {
                    const paString oldId = paString::fromCString(shader->getId());
                    renameUnique(shader, "tmp");
                    if (fresh)
                        fresh->setId(oldId.c_str());
                } else {
                    const paString ownId = paString::fromCString(shader->getId());
                    renameUnique(shader, ownId.c_str());
                }
                PResult made = kPOk;
                PObject* copy = instance->clone(nullptr, &made);
                if (!copy)
                    break;
                renameUnique(copy, "shd");
                auto* drawn = static_cast<PRenderInstance*>(copy);
                if (fresh)
                    static_cast<PRenderStreamInstance*>(drawn)->setShaderInstance(fresh, true);
                node->addRenderInstance(drawn);
                if (!entry.clone)
                    node->removeRenderInstance(instance);
                if (fresh) {
                    // Copied after the new group was set, so the values meet that group's
                    // parameters. Listing the instance lets findShaderInstanceByName find it and
                    // releaseLinks delete it.
                    fresh->copyParameterValues(*shader, plainCloneContext());
                    listObject(fresh);
                }
                // Later entries go on from the new instance. With A to B as a replacement followed
                // by B to C as a clone, an instance of A first becomes one of B; the second entry
                // then keeps that and adds another that draws with C.
                instance = drawn;
            }
        }
    }
}

// The first match in list order wins and the case is ignored. getObject drops nodes that have been
// deleted elsewhere.
PNode* CModel::findListedNode(const char* name) const
{
    for (int32_t i = 0; i < m_objects.getCount(); ++i) {
        PObject* object = getObject(i);
        if (object && object->isKindOf(&PTypes::NODE)) {
            auto* node = static_cast<PNode*>(object);
            if (node->getNickname() && stringsEqualNoCase(node->getNickname(), name))
                return node;
        }
    }
    return nullptr;
}

// Looks in two places with different rules: first among the listed nodes, ignoring case, then
// through the whole tree from the root, where the case must match. A listed joint "head" is thus
// found as "Head", but an unlisted node "head" is not.
PNode* CModel::getJoint(const char* name) const
{
    if (!name)
        return nullptr;
    if (PNode* node = findListedNode(name))
        return node;
    PNode* root = getRoot();
    if (!root)
        return nullptr;
    if (root->getNickname() && std::strcmp(root->getNickname(), name) == 0)
        return root;
    return findExactBelow(root, name);
}

// Looks only among the listed nodes, unlike getJoint. An unknown name gives the origin, which the
// caller cannot tell from a joint that stands there.
vec3 CModel::getJointPosition(const char* name) const
{
    if (PNode* node = name ? findListedNode(name) : nullptr) {
        const float* world = node->getWorldMatrix();
        return vec3(world[12], world[13], world[14]);
    }
    return vec3(0, 0, 0);
}

// A prefix is enough, so "shirt" also finds "shirt_2"; ids can gain an ending when they are made
// unique. The first match in list order is returned.
PShaderInstance* CModel::findShaderInstanceByName(const char* name) const
{
    for (int32_t i = 0; i < m_objects.getCount() && name; ++i) {
        PObject* object = getObject(i);
        if (object && object->isKindOf(&PTypes::SHADERINSTANCE) && object->getId() &&
            startsWithNoCase(object->getId(), name))
            return static_cast<PShaderInstance*>(object);
    }
    return nullptr;
}

// Matches the start of a listed render node's nickname and answers the shader of that node's first
// instance. A node without instances is passed over and the search goes on.
PShaderInstance* CModel::findShaderInstanceFromMeshName(const char* name) const
{
    for (int32_t i = 0; i < m_objects.getCount() && name; ++i) {
        PObject* object = getObject(i);
        if (!object || !object->isKindOf(&PTypes::RENDERNODE))
            continue;
        auto* node = static_cast<PVisibleRenderNode*>(object);
        if (node->getNickname() && startsWithNoCase(node->getNickname(), name) && node->firstRenderInstance())
            return node->firstRenderInstance()->getShaderInstance();
    }
    return nullptr;
}

// Searches the tree rather than the list, so it also finds render nodes the filter left out. The
// whole nickname has to match apart from case, and the last match is the one returned.
PNode* CModel::findNode(const char* name) const
{
    PNode* found = nullptr;
    PNode* root = getRoot();
    if (root && name)
        findLastRenderNode(root, name, &found);
    return found;
}

// Every listed node leaves its parent first (joints first of all), so no
// listed object goes with another's subtree; the root's subtree goes before
// the listed objects, so nothing left in it points at a deleted one; and the
// list is deleted newest first, so skin nodes go before their joints.
void CModel::releaseLinks()
{
    // Nodes of the list that went with another model's tree (this one was
    // attached to it) are dropped first: nothing below touches them.
    for (int32_t i = 0; i < m_objects.getCount(); ++i)
        m_objects[i] = getObject(i);
    // Only the parent link is cut here; the nodes stay in the list, which is what the deletion
    // loop at the end works from.
    const auto detach = [this](bool joints) {
        for (PObject* object : m_objects)
            if (object && object->isKindOf(&PTypes::NODE) && object->isKindOf(&PTypes::JOINTNODE) == joints)
                if (PNode* parent = static_cast<PNode*>(object)->getParent())
                    parent->removeChild(static_cast<PNode*>(object));
    };
    detach(true);
    detach(false);
    // The render instances point at shader instances that may be on this same list, so they go
    // before any of those are deleted.
    for (PObject* object : m_objects) {
        if (object && object->isKindOf(&PTypes::NODE))
            static_cast<PNode*>(object)->setEnabled(false);
        if (object && object->isKindOf(&PTypes::VISIBLERENDERNODE))
            static_cast<PVisibleRenderNode*>(object)->destroyRenderInstances();
    }
    // The members are cleared before the delete, so getRoot answers null from then on. The local
    // copy is still needed below: when the root is itself on the list, the comparison keeps it
    // from being deleted twice.
    PNode* root = getRoot();
    m_root = nullptr;
    m_rootHandle = 0;
    delete root;
    for (int32_t i = m_objects.getCount() - 1; i >= 0; --i) {
        PObject* object = m_objects[i];
        m_objects[i] = nullptr;
        if (object && object != root)
            delete object;
    }
    m_objects.clear();
    m_nodeHandles.clear();
}

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterCModel, g_CModelRegistration);

namespace {

// A script gives back only references scripts took: more would destroy a
// model that native code (a ball visual, a physics object) still holds.
void giveScriptReference(CModel* model, lua_State* L, const char* method)
{
    if (model->getScriptReferences() <= 0)
        luaL_error(L, "%s: no script holds a reference to \"%s\"", method, model->getName());
    // The count is lowered first, because release may destroy the model.
    model->dropScriptReference();
    model->release();
}

void modelUnload(CModel* model, lua_State* L)
{
    giveScriptReference(model, L, "unloadModel");
}

// The count is tested before releaseLinks, since an error raised afterwards would leave the script
// with a model already stripped of its objects. The links go before the reference for a similar
// reason: after the release the model may no longer exist.
void modelDispose(CModel* model, lua_State* L)
{
    if (model->getScriptReferences() <= 0)
        luaL_error(L, "dispose: no script holds a reference to \"%s\"", model->getName());
    model->releaseLinks();
    giveScriptReference(model, L, "dispose");
}

// The database's diagnostic reports nothing; neither does this.
void modelDataBlockDiagnostic(CModel*) {}

// Names only the engine's log would list; nothing is printed.
void modelPrintJointNames(CModel*) {}

bool modelIsLoaded(CModel* model)
{
    return model->isFinishedLoading();
}

paLuaPushed modelGetJoint(CModel* model, lua_State* L, const char* name)
{
    return {luaPushNode(L, model->getJoint(name))};
}

// The world bounds of the root's tree; zero without a root.
void modelBounds(CModel* model, float minimum[3], float maximum[3])
{
    if (PNode* root = model->getRoot())
        computeWorldBounds(root, minimum, maximum);
}

// The midpoint of the world bounds: x from -1 to 3 gives 1, where modelGetSize gives 4.
vec3 modelGetCentre(CModel* model)
{
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    modelBounds(model, minimum, maximum);
    return vec3((minimum[0] + maximum[0]) * 0.5f, (minimum[1] + maximum[1]) * 0.5f, (minimum[2] + maximum[2]) * 0.5f);
}

vec3 modelGetSize(CModel* model)
{
    float minimum[3] = {0, 0, 0};
    float maximum[3] = {0, 0, 0};
    modelBounds(model, minimum, maximum);
    return vec3(maximum[0] - minimum[0], maximum[1] - minimum[1], maximum[2] - minimum[2]);
}

// A row of the root's world matrix; zero without a root.
vec3 rootRow(CModel* model, int row)
{
    PNode* root = model->getRoot();
    return root ? matrixRow(root->getWorldMatrix(), row) : vec3(0, 0, 0);
}

// These four read the root's world matrix, so they follow a model attached to a joint, while
// getFrame reads the matrix stored in the model. The axes are not normalised and carry the root's
// scale.
vec3 modelGetPosition(CModel* model) { return rootRow(model, 3); }
vec3 modelGetForward(CModel* model) { return rootRow(model, 2); }
vec3 modelGetUp(CModel* model) { return rootRow(model, 1); }
vec3 modelGetStrafe(CModel* model) { return rootRow(model, 0); }

// Rows 0-2 from the rows given, row 3 the stored translation.
void setRotationRows(CModel* model, const float rows[16])
{
    float m[16];
    std::memcpy(m, rows, 12 * sizeof(float));
    std::memcpy(m + 12, model->getMatrix() + 12, 4 * sizeof(float));
    model->setMatrix(m);
}

// The quaternion fills only the 3x3 part, so the matrix starts out as identity. The stored
// translation is kept, but an earlier scale is lost.
void modelSetRotationQ(CModel* model, const quat& rotation)
{
    float m[16];
    setIdentityMatrix(m);
    matrix33FromQuat(m, rotation);
    setRotationRows(model, m);
}

// Sets rotation, scale and position in one step, which avoids the loss of one that setScale and
// setRotation cause when they are called in turn.
void modelSetTransform(CModel* model, const vec3& position, const quat& rotation, float scale)
{
    float r[16];
    setIdentityMatrix(r);
    matrix33FromQuat(r, rotation);
    float m[16];
    matrixScaleAxes(m, r, vec3(scale, scale, scale));
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    model->setMatrix(m);
}

frame modelGetFrame(CModel* model)
{
    return frame::fromMatrix(model->getMatrix());
}

void modelSetFrame(CModel* model, const frame& f)
{
    float m[16];
    f.toMatrix(m);
    model->setMatrix(m);
}

// The function is not called at all unless the model is ready and still has its root.
void modelSetShaderValues(CModel* model, lua_State* L, paLuaFunction function)
{
    PNode* root = model->getRoot();
    if (model->getState() == kAssetReady && root)
        luaCallWithShaderValues(L, root, function);
}

// The listed objects of the kind, gathered into a table before the first
// call (with their names when asked), so what the function does to the
// model cannot pull the walk from under it.
void forEachListed(CModel* model, lua_State* L, const paLuaFunction& function, const PElementType* kind, bool named)
{
    lua_newtable(L);
    const int gathered = lua_gettop(L);
    int count = 0;
    for (int32_t i = 0; i < model->getObjectCount(); ++i) {
        PObject* object = model->getObject(i);
        if (!object || !object->isKindOf(kind))
            continue;
        // The cast holds only if kind is a node type, as it is for both callers below.
        auto* node = static_cast<PNode*>(object);
        if (named) {
            const char* name = node->getNickname() ? node->getNickname() : node->getId();
            // Something is pushed even for a node without any name, so names and nodes keep
            // alternating in the table.
            lua_pushstring(L, name ? name : "");
            lua_rawseti(L, gathered, ++count);
        }
        luaPushNode(L, node);
        lua_rawseti(L, gathered, ++count);
    }
    // With names, each object takes two slots: three nodes fill slots 1 to 6, and the calls start
    // at 1, 3 and 5, each passing a name and its node.
    const int each = named ? 2 : 1;
    for (int i = 1; i + each - 1 <= count; i += each) {
        function.push();
        for (int k = 0; k < each; ++k)
            lua_rawgeti(L, gathered, i + k);
        function.call(each, 0);
    }
    lua_settop(L, gathered - 1);
}

void modelForEachRenderNode(CModel* model, lua_State* L, paLuaFunction function)
{
    if (model->isFinishedLoading())
        forEachListed(model, L, function, &PTypes::RENDERNODE, false);
}

void modelForEachNode(CModel* model, lua_State* L, paLuaFunction function)
{
    forEachListed(model, L, function, &PTypes::NODE, true);
}

const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The joint refuses a root of another database; the reset happens anyway.
void modelAttachToJoint(CModel* model, lua_State* L, const CNode& joint, bool reset)
{
    PNode* node = joint.check(L);
    // With the identity as its local matrix the model sits exactly on the joint. Without the
    // reset, the stored matrix stays on the root as an offset from the joint.
    if (reset)
        model->setMatrix(kIdentityMatrix);
    if (PNode* root = model->getRoot())
        node->addChild(root);
}

// The root is left without a parent, and the matrix goes back to identity even when there was
// nothing to detach.
void modelRemoveFromJoint(CModel* model)
{
    PNode* root = model->getRoot();
    if (PNode* parent = root ? root->getParent() : nullptr)
        parent->removeChild(root);
    model->setMatrix(kIdentityMatrix);
}

paLuaPushed modelGetParent(CModel* model, lua_State* L)
{
    PNode* root = model->getRoot();
    return {luaPushNode(L, root ? root->getParent() : nullptr)};
}

// Takes the root's present world matrix as the model's own, so a model that was moved by its
// parent gives that placement from getFrame, and setPosition starts from its axes.
void modelUpdateMatrix(CModel* model)
{
    if (PNode* root = model->getRoot())
        model->setMatrix(root->getWorldMatrix());
}

paLuaPushed modelRootNode(CModel* model, lua_State* L)
{
    return {luaPushNode(L, model->getRoot())};
}

bool modelGetVisible(CModel* model) { return model->isVisible(); }
void modelSetVisible(CModel* model, bool visible) { model->setVisible(visible); }
bool modelGetDebug(CModel* model) { return model->getDebug(); }
void modelSetDebug(CModel* model, bool debug) { model->setDebug(debug); }

} // namespace

void luaRegisterCModel(paLuaTableScope& scope)
{
    // The base class and the classes of the nodes and shader instances that the methods exchange
    // with scripts are registered first.
    luaRunClassRegistration(scope, g_CAssetBaseRegistration);
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
    luaBeginClass<CModel, CAssetBase>(scope, "CModel")
        .method("unloadModel", &modelUnload)
        .method("dispose", &modelDispose)
        .method("releaseLinks", &CModel::releaseLinks)
        .method("dataBlockDiagnostic", &modelDataBlockDiagnostic)
        .method("isLoaded", &modelIsLoaded)
        .method("getJointPosition", &CModel::getJointPosition)
        .method("getJoint", &modelGetJoint)
        .method("printJointNames", &modelPrintJointNames)
        .method("getCentre", &modelGetCentre)
        .method("getSize", &modelGetSize)
        .method("getPosition", &modelGetPosition)
        .method("getForward", &modelGetForward)
        .method("getUp", &modelGetUp)
        .method("getStrafe", &modelGetStrafe)
        .method("setPosition", &CModel::setPosition)
        .method("setRotation", &CModel::setRotation)
        .method("setRotationQ", &modelSetRotationQ)
        .method("setForward", &CModel::setForward)
        .method("setScale", &CModel::setScale)
        .method("setTransform", &modelSetTransform)
        .method("getFrame", &modelGetFrame)
        .method("setFrame", &modelSetFrame)
        .method("setShaderValues", &modelSetShaderValues)
        .method("forEachRenderNode", &modelForEachRenderNode)
        .method("forEachNode", &modelForEachNode)
        .method("attachToJoint", &modelAttachToJoint)
        .method("removeFromJoint", &modelRemoveFromJoint)
        .method("getParent", &modelGetParent)
        .method("updateMatrix", &modelUpdateMatrix)
        .method("externReference", &CModel::externReference)
        .method("findShaderInstanceFromMeshName", &CModel::findShaderInstanceFromMeshName)
        .method("findShaderInstanceByName", &CModel::findShaderInstanceByName)
        .property("rootNode", &modelRootNode)
        .property("debug", &modelGetDebug, &modelSetDebug)
        .property("visible", &modelGetVisible, &modelSetVisible);
}
