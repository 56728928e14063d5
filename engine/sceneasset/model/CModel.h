#pragma once
// A model asset: one placement of a model file (a database asset) in a game
// scene. It owns a copy of the file's node tree in the scene's database
// (instance), its transform and visibility, and the copied objects that
// belong to it alone (the object list); the file's database is shared by
// every placement of the same file. Its key is the name + "#Model", its path
// the model file.
//
// The steps: startLoad requests the database, finalize waits for the scene
// and the database and instances, bind applies the matrix, and once ready
// the model joins its scene's model list. Unloading leaves the list and
// gives its references back; the copied nodes stay until releaseLinks.
//
// The model folder: CModel and its Lua class; the asset manager's model
// operations and CAssetManager.loadModel/instanceModel (paModelAssets.h); a
// placed model's geometry list and statistics (paGeometryList,
// writeGeometryStats in paGeometryStats.h).
#include "engine/asset/CAssetBase.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDatabase;
class PDatabase;
class PElementType;
class PNode;
class PObject;
class PShaderInstance;
class paSceneAsset;

class CModel final : public CAssetBase {
public:
    static constexpr paAssetKind kAssetKind{"a model"};
    const paAssetKind& getKind() const override { return kAssetKind; }

    // Which kinds of object belong to one instance alone; null means skin
    // nodes, joints and shader instances.
    using InstanceFilter = bool (*)(const PElementType* type);

    // A model for the scene (one reference taken; none: the model fails to
    // load), with its filter, its database requested with or without its
    // texture pack.
    explicit CModel(paSceneAsset* scene = nullptr, InstanceFilter filter = nullptr, bool loadTexturePack = true);

    // 2 without a scene; else the database is requested (asynchronously,
    // bound, with the texture pack when asked), 2 when that gave none.
    int32_t startLoad() override;
    // 0 until the scene and the database have finished; 2 when either
    // failed (or is missing); else the instance, and 1.
    int32_t finalize() override;
    // 0 until the database has finished, 2 when it failed; else the matrix
    // goes to the root, and 1.
    int32_t bind(const paBindBudget& budget, PRenderInterface* renderInterface) override;
    // Joins the scene's model list, unless the scene is closing.
    void onReady() override;
    // Leaves the scene's list, gives the database, the scene and every
    // extern reference back; the copied nodes stay. Always 1.
    int32_t unload() override;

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
    // until instanced (and for a model whose root is no node), and once the
    // root went with the tree of a model it was attached to.
    PNode* getRoot() const;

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

    void setInstanceFilter(InstanceFilter filter) { m_filter = filter; }
    InstanceFilter getInstanceFilter() const { return m_filter; }
    bool isInstanced(const PElementType* type) const;
    // The file's tree placed in the scene: copied from the database asset's
    // first root node under the scene's child container, with the scene's
    // shader swaps as they are now. False without a database or scene.
    bool instance(paSceneAsset* scene, InstanceFilter filter);
    // Copies the source's first root node into the target database under
    // the parent (none: no parent). The kinds isInstanced accepts are copied
    // for this instance, linked ones on demand; everything else stays shared
    // with the source. False when the copy failed. A source without a root
    // node gives a model without a root.
    // The swaps are applied to the new tree (setShaderSwaps).
    bool instance(PDatabase* source, PDatabase* target, PNode* parent, const ShaderSwap* swaps = nullptr,
                  int32_t swapCount = 0);
    // The copies isInstanced accepted, in the order they were made, then the
    // shader instances the swaps made. A node that went with another
    // model's tree reads as null.
    int32_t getObjectCount() const { return m_objects.getCount(); }
    PObject* getObject(int32_t index) const;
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

    // Keeps one reference to the asset until the model unloads.
    void externReference(CAssetBase* asset);
    int32_t getExternReferenceCount() const { return m_externs.getCount(); }

    // Takes the loaded database as the model's (the caller's reference).
    void setDatabase(CDatabase* database) { m_database = database; }
    CDatabase* getDatabase() const { return m_database; }
    paSceneAsset* getScene() const { return m_scene; }
    bool getLoadTexturePack() const { return m_loadTexturePack; }
    bool isInSceneList() const { return m_inSceneList; }
    bool isUnloading() const { return m_unloading; }
    bool getDebug() const { return m_debug; }
    void setDebug(bool debug) { m_debug = debug; }

private:
    // A forced unload of every asset destroys models without their unload
    // step, in no set order: the destructor leaves the database and the
    // scene alone, which may be gone already.
    ~CModel() override;
    void listObject(PObject* object);
    PNode* findListedNode(const char* name) const;

    paGrowArray<CAssetBase*> m_externs{8}; // lifetime: one reference each, given back at unload
    CDatabase* m_database = nullptr;       // lifetime: one reference, given back at unload
    float m_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool m_visible = true;
    uint32_t m_sceneDatabase = 0;
    // The root and the listed nodes are checked through their handles
    // before use: another model's releaseLinks deletes a model attached to
    // its joints along with its own tree.
    PNode* m_root = nullptr;
    uint64_t m_rootHandle = 0;
    PNode* m_parentAtInstancing = nullptr; // lifetime: kept for reading, never followed; the scene owns it
    paGrowArray<PObject*> m_objects; // lifetime: copies in the scene database that only releaseLinks deletes
    paGrowArray<uint64_t> m_nodeHandles; // per listed object: its node handle, 0 for other kinds
    InstanceFilter m_filter = nullptr;
    paSceneAsset* m_scene = nullptr; // lifetime: one reference, given back at unload
    bool m_debug = false;
    bool m_unloading = false;
    bool m_inSceneList = false;
    bool m_loadTexturePack = true;
};
PA_LUA_CLASS(CModel, g_CModelClassInfo);

extern int32_t g_CModelRegistration;
void luaRegisterCModel(paLuaTableScope& scope);
