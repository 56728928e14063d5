#pragma once
// A model asset of the scene graph: a copy of a model file's node tree in a
// scene database (instance), its transform and visibility, and the copied
// objects that belong to it alone (the object list). Its stages have nothing
// to read or bind yet and answer done at once; a model's geometry list is
// still filled in by whoever makes the model.
#include "engine/asset/CAssetBase.h"
#include "engine/core/math/paVector.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/asset/scene/paGeometryList.h"

class PDatabase;
class PElementType;
class PNode;
class PObject;
class PShaderInstance;

class CModel final : public CAssetBase {
public:
    explicit CModel(const char* sceneName) : m_scene(sceneName) {}

    int32_t startLoad() override { return 1; }
    int32_t finalize() override { return kAssetStepDone; }
    int32_t bind(const paBindBudget&, PRenderInterface*) override { return kAssetStepDone; }
    int32_t unload() override { return 1; }

    paGeometryList& getSceneGeometry() { return m_scene; }

    // The model's transform, 16 floats in rows (row 3 the translation); the
    // last column is always (0, 0, 0, 1). Written to the root once the model
    // has finished loading.
    void setMatrix(const float m[16]);
    const float* getMatrix() const { return m_matrix; }
    // The matrix as the root's local and world matrix (nothing without a root).
    void applyMatrix();
    // Row 3 replaced; rows 0-2 kept.
    void setPosition(const vec3& position);
    // Rows 0-2 a uniform scale (any rotation dropped); row 3 kept.
    void setScale(float scale);
    // Rows 0-2 the rotation about the axis (any scale dropped); row 3 kept.
    void setRotation(float degrees, const vec3& axis);
    // Row 2 points against the direction, row 1 as near world up as it can;
    // row 3 kept. Along the world's up axis rows 0-2 stay as they were.
    void setForward(const vec3& direction);
    // Kept, and applied to the root and every node below it when the model
    // has one.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    // The model's copy of its file's root node in the scene database; null
    // until instanced (and for a model whose root is no node).
    PNode* getRoot() const { return m_root; }
    void setRoot(PNode* root) { m_root = root; }

    // The shader instances of the model's objects, in order, as whoever
    // makes the model lists them (not owned; they outlive the model).
    void addShaderInstance(PShaderInstance* instance) { *m_shaderInstances.pushBack() = instance; }
    int32_t getShaderInstanceCount() const { return m_shaderInstances.getCount(); }
    PShaderInstance* getShaderInstance(int32_t index) const { return m_shaderInstances[index]; }
    // The instancing flags the model was made with (the scene library's).
    uint32_t getInstanceFlags() const { return m_instanceFlags; }
    void setInstanceFlags(uint32_t flags) { m_instanceFlags = flags; }

    // A scene's shader swap (or clone) entry: render instances whose shader
    // group has the source id get the target group of the shader database.
    struct ShaderSwap {
        const char* sourceId;
        PDatabase* shaders;
        const char* targetId;
        bool clone;
    };
    // For every render instance below the root, the entries in order, each
    // acting on what the one before made: a swap replaces the render
    // instance by one drawn with a new shader instance of the target group
    // (which takes the old instance's id), a clone adds such a render
    // instance beside it. The new shader instances join the object list.
    void setShaderSwaps(const ShaderSwap* swaps, int32_t count);

    // Which kinds of object belong to one instance alone; null means skin
    // nodes, joints and shader instances.
    using InstanceFilter = bool (*)(const PElementType* type);
    void setInstanceFilter(InstanceFilter filter) { m_filter = filter; }
    bool isInstanced(const PElementType* type) const;
    // Copies the source's first root node into the target database under
    // the parent (none: no parent). The kinds isInstanced accepts are copied
    // for this instance, linked ones on demand; everything else stays shared
    // with the source. False when the copy failed. A source without a root
    // node gives a model without a root.
    // The swaps are applied to the new tree (setShaderSwaps).
    bool instance(PDatabase* source, PDatabase* target, PNode* parent, const ShaderSwap* swaps = nullptr,
                  int32_t swapCount = 0);
    // The copies isInstanced accepted, in the order they were made.
    int32_t getObjectCount() const { return m_objects.getCount(); }
    PObject* getObject(int32_t index) const { return m_objects[index]; }
    uint32_t getSceneDatabase() const { return m_sceneDatabase; }
    PNode* getParentAtInstancing() const { return m_parentAtInstancing; }
    // The last render node of the root's subtree (pre-order) whose nickname
    // is the name, ASCII case ignored; null without a root.
    PNode* findNode(const char* name) const;
    // The first node of the object list whose nickname is the name, ASCII
    // case ignored; else the root when its nickname is exactly the name;
    // else the first node below the root, depth first, named exactly so.
    PNode* getJoint(const char* name) const;
    // The world translation of the first listed node named so (case
    // ignored); zero when none.
    vec3 getJointPosition(const char* name) const;
    // The first listed shader instance whose id starts with the name (case
    // ignored).
    PShaderInstance* findShaderInstanceByName(const char* name) const;
    // The first render instance's shader instance of the first listed
    // render node whose nickname starts with the name (case ignored) and
    // that draws anything.
    PShaderInstance* findShaderInstanceFromMeshName(const char* name) const;
    // Joints detached first, then every listed object deleted, then the
    // root with its subtree: the model has no root after.
    void releaseLinks();

private:
    ~CModel() override;

    paGeometryList m_scene;
    float m_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool m_visible = true;
    PNode* m_root = nullptr;
    paGrowArray<PShaderInstance*> m_shaderInstances;
    uint32_t m_instanceFlags = 0;
    InstanceFilter m_filter = nullptr;
    paGrowArray<PObject*> m_objects; // lifetime: copies in the scene database that only releaseLinks deletes
    uint32_t m_sceneDatabase = 0;
    PNode* m_parentAtInstancing = nullptr; // lifetime: kept for reading, never followed; the scene owns it
};
// Declared for argument checks; the class is bound with the scene graph.
PA_LUA_CLASS(CModel, g_CModelClassInfo);
