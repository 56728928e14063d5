/*
 * Copies a model's node tree from a source database into a scene database, then places, shows,
 * searches and tears down that copy. instance() keeps the copied root in m_root and lists the
 * copies whose type isInstanced accepts in m_objects; shader swaps and the hiding of bake nodes
 * follow. The transform setters end in setMatrix, which stores the matrix and passes it to the
 * root once loading has finished. Lookups walk the list, the root's subtree or both. releaseLinks
 * deletes the tree and the listed objects, so shader instances made by swaps must join the list
 * too.
 */
#include "engine/asset/scene/CModel.h"

#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/nodes/PNode.h"
#include "engine/scene/nodes/PTransformCache.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstring>

namespace {

void setEnabledRecursive(PNode* node, bool enabled)
{
    node->setEnabled(enabled);
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        setEnabledRecursive(child, enabled);
}

// Adapts isInstanced to the clone context's callback; the void pointer is the CModel that
// instance() hands to the context.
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
            // One matching render instance hides the whole node. The match is case-sensitive and
            // may sit anywhere in the group's id, as in "wall_bake02".
            const char* id = group ? group->getId() : nullptr;
            if (id && std::strstr(id, "_bake"))
                node->setHidden(true);
        }
    }
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        hideBakeNodes(child);
}

// A match overwrites an earlier one and the walk goes on, so of two nodes with the same name the
// later in depth-first order wins.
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
    // Without a unique name the object keeps the id it has.
    if (unique.getText())
        object->setId(unique.getText());
}

// Depth-first, first match wins, case-sensitive. The starting node itself is not tested; getJoint
// checks the root before calling this.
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

// State for the callbacks of forEachRecord, which capture nothing and receive it through their
// user pointer.
struct Listing {
    CModel* model;
    PDatabase* target;
    paGrowArray<PObject*>* objects;
    int32_t count;
};

} // namespace

paLuaClassInfo g_CModelClassInfo;

CModel::~CModel()
{
    luaForgetAssetPointer(&g_CModelClassInfo, this);
}

void CModel::setMatrix(const float m[16])
{
    std::memcpy(m_matrix, m, sizeof m_matrix);
    // Whatever the caller passes, the fourth column is forced to 0, 0, 0, 1, so the stored matrix
    // stays affine with its translation in elements 12 to 14.
    m_matrix[3] = 0;
    m_matrix[7] = 0;
    m_matrix[11] = 0;
    m_matrix[15] = 1;
    // Before loading has finished only the stored matrix changes; the root is left alone.
    if (isFinishedLoading())
        applyMatrix();
}

void CModel::applyMatrix()
{
    if (!m_root || !m_root->hasSlot())
        return;
    // Local and world get the same matrix, so a parent's transform is not multiplied in here.
    m_root->getTransformCache()->setLocalMatrix(m_root->getTransformSlot(), m_matrix);
    m_root->getTransformCache()->setWorldMatrix(m_root->getTransformSlot(), m_matrix);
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

// Rebuilds the upper three rows and carries over only the translation, so an earlier rotation is
// dropped: setRotation by 90 degrees and then setScale(2) leaves a plain diagonal of 2, 2, 2.
void CModel::setScale(float scale)
{
    float m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0};
    std::memcpy(m + 12, m_matrix + 12, 4 * sizeof(float));
    setMatrix(m);
}

void CModel::setRotation(float degrees, const vec3& axis)
{
    float m[16];
    // The factor turns degrees into radians (90 becomes about 1.5708). As in setScale only the
    // translation survives, so a scale set earlier is lost.
    makeAxisAngleMatrix(m, normalize3(axis), degrees * 0.017453292f);
    std::memcpy(m + 12, m_matrix + 12, 4 * sizeof(float));
    setMatrix(m);
}

void CModel::setForward(const vec3& direction)
{
    // The third row is the reversed direction, so the model's local -Z axis ends up facing along
    // it. For direction (0, 0, -1), f is (0, 0, 1), the side is (1, 0, 0) and t is (0, 1, 0): the
    // identity rotation.
    const vec3 f = normalize3(vec3(-direction.x, -direction.y, -direction.z));
    const vec3 side = cross3(vec3(0, 1, 0), f);
    // No side along the up axis: the rotation is left as it was.
    if (side.x == 0 && side.y == 0 && side.z == 0)
        return;
    // The side is shorter than 1 unless the direction is horizontal, so it needs normalizing; t is
    // then of unit length without it, being the cross product of two perpendicular unit vectors.
    const vec3 s = normalize3(side);
    const vec3 t = cross3(f, s);
    float m[16] = {s.x, s.y, s.z, 0, t.x, t.y, t.z, 0, f.x, f.y, f.z, 0};
    std::memcpy(m + 12, m_matrix + 12, 4 * sizeof(float));
    setMatrix(m);
}

void CModel::setVisible(bool visible)
{
    // The flag is kept even without a root, so that instance() can disable a tree it creates
    // later.
    m_visible = visible;
    if (m_root)
        setEnabledRecursive(m_root, visible);
}

bool CModel::isInstanced(const PElementType* type) const
{
    // A filter replaces the default kinds instead of adding to them, and it also has to cope with
    // a null type.
    if (m_filter)
        return m_filter(type);
    return type && (type->isKindOf(&PTypes::SKINNODE) || type->isKindOf(&PTypes::SHADERINSTANCE) ||
                    type->isKindOf(&PTypes::JOINTNODE));
}

bool CModel::instance(PDatabase* source, PDatabase* target, PNode* parent, const ShaderSwap* swaps,
                      int32_t swapCount)
{
    if (!source || !target)
        return false;
    m_sceneDatabase = target->getHandle();
    PObject* sourceRoot = source->firstRootNode();
    // A source without a root node counts as success: the model simply has no root and no swaps
    // are applied.
    if (!sourceRoot)
        return true;
    PTreeCloneContext context(source, target, modelInstances, this);
    PResult result = kPOk;
    PObject* copy = sourceRoot->cloneWith(target, context, &result);
    if (copy && copy->isKindOf(&PTypes::NODE)) {
        m_root = static_cast<PNode*>(copy);
        // Recorded only when the parent accepted the root.
        if (parent && parent->addChild(m_root) == kPOk)
            m_parentAtInstancing = parent;
    }
    // finish() is the left operand, so it runs even when the clone failed.
    if (context.finish() != kPOk || !copy)
        return false;
    // Two passes over the same records: the first counts the accepted copies so the list can
    // reserve its room once, the second fills it. Both must use the same test, isInstanced.
    Listing listing{this, target, &m_objects, 0};
    context.forEachRecord(
        [](PObject*, PObject* made, void* user) {
            auto* at = static_cast<Listing*>(user);
            at->count += at->model->isInstanced(made->getType()) ? 1 : 0;
        },
        &listing);
    m_objects.clear();
    m_objects.setCapacity(listing.count);
    context.forEachRecord(
        [](PObject*, PObject* made, void* user) {
            auto* at = static_cast<Listing*>(user);
            // Root nodes are registered with the target database whether or not the model lists
            // them.
            if (made->isKindOf(&PTypes::ROOTNODE))
                at->target->addRootNode(made);
            if (at->model->isInstanced(made->getType()))
                *at->objects->pushBack() = made;
        },
        &listing);
    if (!m_root)
        return true;
    setShaderSwaps(swaps, swapCount);
    if (!m_visible)
        setEnabledRecursive(m_root, false);
    // Comes after the swaps, so the group ids of swapped-in shaders are tested too.
    hideBakeNodes(m_root);
    return true;
}

void CModel::setShaderSwaps(const ShaderSwap* swaps, int32_t count)
{
    if (!m_root || !swaps || count <= 0)
        return;
    paGrowArray<PVisibleRenderNode*> nodes;
    collectDrawnNodes(m_root, nodes);
    for (PVisibleRenderNode* node : nodes) {
        // The node's own instances only: those the swaps add are reached
        // through the chain below.
        paGrowArray<PRenderInstance*> instances;
        // The chain is copied first because the loop below adds instances to the node and removes
        // others while it runs.
        for (PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode())
            *instances.pushBack() = at;
        for (PRenderInstance* instance : instances) {
            for (int32_t e = 0; e < count; ++e) {
                const ShaderSwap& entry = swaps[e];
                // Read anew for each entry, since an earlier entry may have replaced the instance.
                PShaderInstance* shader = instance->getShaderInstance();
                PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
                if (!group || !group->getId() || !entry.sourceId || std::strcmp(group->getId(), entry.sourceId) != 0)
                    continue;
                // The copy is cast to PRenderStreamInstance further down, so other kinds must not
                // get past this point.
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
                // When replacing, the old shader gives up its id before the new one takes it, so
                // findShaderInstanceByName with that id reaches the replacement. When cloning, the
                // original remains in use under a new id derived from its own.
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
                // The copy joins the node before the original leaves; after the removal the old
                // instance is not used again.
                node->addRenderInstance(drawn);
                if (!entry.clone)
                    node->removeRenderInstance(instance);
                if (fresh) {
                    // Parameter values are copied once the new shader has its group. Listing it
                    // makes releaseLinks delete it with the model's other objects.
                    fresh->copyParameterValues(*shader, plainCloneContext());
                    *m_objects.pushBack() = fresh;
                }
                // Later entries now see the copy, so swaps chain in order: with A to B followed by
                // B to C, an instance using A ends up with C.
                instance = drawn;
            }
        }
    }
}

// Listed nodes are matched without regard to case, and only then the root and its subtree by exact
// name. Asking for "Head" finds a listed "head", but not an unlisted one.
PNode* CModel::getJoint(const char* name) const
{
    if (!name)
        return nullptr;
    for (PObject* object : m_objects)
        if (object && object->isKindOf(&PTypes::NODE)) {
            auto* node = static_cast<PNode*>(object);
            if (node->getNickname() && stringsEqualNoCase(node->getNickname(), name))
                return node;
        }
    if (!m_root)
        return nullptr;
    if (m_root->getNickname() && std::strcmp(m_root->getNickname(), name) == 0)
        return m_root;
    return findExactBelow(m_root, name);
}

// Searches the listed nodes only, without getJoint's fallback to the tree. The origin is also the
// answer for an unknown name, so callers cannot tell that from a joint standing at the origin.
vec3 CModel::getJointPosition(const char* name) const
{
    for (PObject* object : m_objects)
        if (object && name && object->isKindOf(&PTypes::NODE)) {
            auto* node = static_cast<PNode*>(object);
            if (node->getNickname() && stringsEqualNoCase(node->getNickname(), name)) {
                const float* world = node->getWorldMatrix();
                return vec3(world[12], world[13], world[14]);
            }
        }
    return vec3(0, 0, 0);
}

PShaderInstance* CModel::findShaderInstanceByName(const char* name) const
{
    // The name is a prefix and the first hit in list order wins: "shd" accepts "SHD_1", so a short
    // name can match several shaders.
    for (PObject* object : m_objects)
        if (object && name && object->isKindOf(&PTypes::SHADERINSTANCE) && object->getId() &&
            startsWithNoCase(object->getId(), name))
            return static_cast<PShaderInstance*>(object);
    return nullptr;
}

PShaderInstance* CModel::findShaderInstanceFromMeshName(const char* name) const
{
    for (PObject* object : m_objects) {
        if (!object || !name || !object->isKindOf(&PTypes::RENDERNODE))
            continue;
        auto* node = static_cast<PVisibleRenderNode*>(object);
        // A matching node without render instances is passed over and the search continues, but
        // the shader of the first instance is returned even when it is null.
        if (node->getNickname() && startsWithNoCase(node->getNickname(), name) && node->firstRenderInstance())
            return node->firstRenderInstance()->getShaderInstance();
    }
    return nullptr;
}

PNode* CModel::findNode(const char* name) const
{
    PNode* found = nullptr;
    if (m_root && name)
        findLastRenderNode(m_root, name, &found);
    return found;
}

// Every listed node leaves its parent first (joints first of all), so no
// listed object goes with another's subtree; the root's subtree goes before
// the listed objects, so nothing left in it points at a deleted one; and the
// list is deleted newest first, so skin nodes go before their joints.
void CModel::releaseLinks()
{
    // The comparison with joints splits the work: true detaches only joint nodes, false only the
    // other listed nodes. Shader instances are not nodes and are skipped.
    const auto detach = [this](bool joints) {
        for (PObject* object : m_objects)
            if (object && object->isKindOf(&PTypes::NODE) && object->isKindOf(&PTypes::JOINTNODE) == joints)
                if (PNode* parent = static_cast<PNode*>(object)->getParent())
                    parent->removeChild(static_cast<PNode*>(object));
    };
    detach(true);
    detach(false);
    // Render instances refer to shader instances, so they are destroyed here while the listed
    // shaders still exist.
    for (PObject* object : m_objects) {
        if (object && object->isKindOf(&PTypes::NODE))
            static_cast<PNode*>(object)->setEnabled(false);
        if (object && object->isKindOf(&PTypes::VISIBLERENDERNODE))
            static_cast<PVisibleRenderNode*>(object)->destroyRenderInstances();
    }
    PNode* root = m_root;
    // Cleared before the delete, so m_root never names a tree that is being destroyed.
    m_root = nullptr;
    delete root;
    for (int32_t i = m_objects.getCount() - 1; i >= 0; --i) {
        PObject* object = m_objects[i];
        m_objects[i] = nullptr;
        // The root can be in the list itself when its type is accepted. It was deleted above, so
        // its address is only compared here, which prevents a second delete.
        if (object != root)
            delete object;
    }
    m_objects.clear();
}
