#pragma once
// The drawn ball: one model that the ball object places at the ball's pose
// each frame (or that scripts place at a skeleton joint), a pool of clone
// models of the same ball that scripts can show at given positions, and the
// two shader values that show the wear of the ball's halves. It only records
// what it is given on the models; the scene library draws them.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CModel;
class PShaderInstance;
class PTransformCache;

class CBallVisual {
public:
    CBallVisual() = default;
    // Frees the clone arrays' storage; the clones stay with their manager
    // unless dispose gave them back.
    ~CBallVisual() = default;
    CBallVisual(const CBallVisual&) = delete;
    CBallVisual& operator=(const CBallVisual&) = delete;

    // Takes the model (not owned), shows it, and makes cloneCount clones
    // through the model's asset manager (new placements of its file in its
    // scene, loading as assets do), hidden, each one metre above the last.
    // Clones need a manager: false (nothing changed) when the count is above
    // 0 and the model has none.
    bool initialise(CModel* model, int32_t cloneCount);
    // Gives every clone back to the asset manager.
    void dispose();
    // Finds the wear parameters once the model has loaded (the first of the
    // model's own shader instances with "leftWorn") and applies the wear
    // values to them.
    void onLoaded();
    // The model's transform: the orientation's rotation with every row times
    // the scale, then the position.
    void setTransform(const vec3& position, const quat& orientation, float scale);
    void setScale(float scale) { setTransform(m_pos, m_rot, scale); }
    // Places the model at the node's world pose at the visual's own scale
    // (the joint's scale is not used).
    void moveToJoint(PTransformCache* cache, int32_t slot);
    void setVisible(bool visible);
    // A free clone at the position, shown; null when none is free.
    CModel* newClone(const vec3& position);
    // Hides a clone newClone handed out and makes it free; false for a model
    // that is not handed out.
    bool releaseClone(CModel* clone);
    // Both values clamped to [0, 1], kept and applied to the wear parameters.
    void setWear(float left, float right);

    const vec3& pos() const { return m_pos; }
    const quat& rot() const { return m_rot; }
    float scale() const { return m_scale; }
    CModel* getModel() const { return m_model; }
    bool getVisible() const { return m_visible; }
    float leftWorn() const { return m_leftWorn; }
    float rightWorn() const { return m_rightWorn; }
    PShaderInstance* wearInstance() const { return m_wearInstance; }
    int32_t freeCloneCount() const { return m_freeClones.getCount(); }
    int32_t usedCloneCount() const { return m_usedClones.getCount(); }
    // How often a transform was given (setTransform): what a replay placed.
    int32_t transformCount() const { return m_transformCount; }

private:
    void applyWear(int32_t index, float value);

    vec3 m_pos;
    quat m_rot; // zero until first placed, as a new visual has every field zero
    float m_scale = 0.0f;
    CModel* m_model = nullptr;
    paGrowArray<CModel*> m_freeClones;
    paGrowArray<CModel*> m_usedClones;
    PShaderInstance* m_wearInstance = nullptr;
    int32_t m_leftWornIndex = -1;
    int32_t m_rightWornIndex = -1;
    float m_leftWorn = 1.0f;
    float m_rightWorn = 1.0f;
    bool m_visible = false;
    int32_t m_transformCount = 0;
};

PA_LUA_CLASS(CBallVisual, g_CBallVisualClassInfo);
extern int32_t g_CBallVisualRegistration;
// "CBallVisual()" (owned by its Lua value): initialise(model, cloneCount),
// dispose(), onLoaded(), setTransform(vec3, quat, scale), getPosition(),
// getModel(), moveToJoint(CNode), setVisible(bool), getVisible(),
// newClone(vec3) (an error with no clone free), releaseClone(model) (an error
// for a model not handed out), pos, rot, scale (read and write), and the
// earlier names position, orientation and transformCount.
void luaRegisterCBallVisual(paLuaTableScope& scope);
