#pragma once
// A model asset of the scene graph. Until the scene library is built, a
// model's scene data is only the geometry it describes (nodes and render
// data sources), which whoever makes the model fills in; its stages have
// nothing to read or bind and answer done at once.
#include "engine/asset/CAssetBase.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/asset/scene/paGeometryList.h"

class PNode;
class PShaderInstance;

class CModel final : public CAssetBase {
public:
    explicit CModel(const char* sceneName) : m_scene(sceneName) {}

    int32_t startLoad() override { return 1; }
    int32_t finalize() override { return kAssetStepDone; }
    int32_t bind(const paBindBudget&, PRenderInterface*) override { return kAssetStepDone; }
    int32_t unload() override { return 1; }

    paGeometryList& getSceneGeometry() { return m_scene; }

    // The model's transform, 16 floats in rows (row 3 the translation). Kept
    // here until the scene library writes it to the root node once loaded.
    void setMatrix(const float m[16]);
    const float* getMatrix() const { return m_matrix; }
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

private:
    ~CModel() override;

    paGeometryList m_scene;
    float m_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool m_visible = true;
    PNode* m_root = nullptr;
    paGrowArray<PShaderInstance*> m_shaderInstances;
    uint32_t m_instanceFlags = 0;
};
// Declared for argument checks; the class is bound with the scene graph.
PA_LUA_CLASS(CModel, g_CModelClassInfo);
