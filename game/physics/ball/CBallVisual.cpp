/*
 * Places the ball's model in the scene, keeps a pool of hidden copies for scripts to show, and
 * writes two wear values into the model's shader. A model comes in through initialise, which also
 * fills the pool; each clone then moves between the free and the used list until dispose releases
 * them all. Pose, visibility and wear are kept in the object first and passed on only if there is
 * a model. Wear set before the model has loaded therefore waits until onLoaded finds the shader
 * instance and applies it. The Lua bindings at the end turn a refused call into a script error.
 */
#include "game/physics/ball/CBallVisual.h"

#include "engine/asset/paAssetManager.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "game/physics/scene/CPhysicsObject.h"

#include <cstring>

namespace {

// Rotation rows times the scale, the translation in row 3.
void poseMatrix(float m[16], const float rotationRows[16], float scale, const vec3& translation)
{
    // Vectors are rows here, so the scale multiplies whole rows and the fourth column stays 0.
    // With scale 2 the row (0, 1, 0) becomes (0, 2, 0), while the translation is written unscaled.
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c)
            m[r * 4 + c] = rotationRows[r * 4 + c] * scale;
        m[r * 4 + 3] = 0.0f;
    }
    m[12] = translation.x;
    m[13] = translation.y;
    m[14] = translation.z;
    m[15] = 1.0f;
}

// Writes an identity rotation at scale 1, so clones do not take over the orientation or the scale
// of the visual.
void placeAt(CModel* model, const vec3& position)
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position.x, position.y, position.z, 1};
    model->setMatrix(m);
}

// Takes element i out, the last one moving into its place.
void takeOut(paGrowArray<CModel*>& array, int32_t i)
{
    // The order of the list is not kept: taking element 0 out of [A, B, C] leaves [C, B]. If i is
    // the last element it is copied onto itself and then removed. The index must be valid, as
    // nothing is checked here.
    const int32_t last = array.getCount() - 1;
    array[i] = array[last];
    array.removeAt(last);
}

} // namespace

CBallVisual::~CBallVisual()
{
    // Gives back the reference on the model, if one is held. Clones are not released here, so
    // dispose has to run first if they are to go back.
    holdModel(nullptr);
}

// A model made by hand (no manager) stays its maker's, who may delete it
// first: only a held one is touched again here.
void CBallVisual::holdModel(CModel* model)
{
    const bool hold = model && model->getManager();
    // The new reference is taken before the old one is given up, so passing the model that is
    // already held cannot drop its last reference in between.
    if (hold)
        model->addReference();
    if (m_model && m_holdsModel)
        m_model->release();
    m_model = model;
    m_holdsModel = hold;
    // The index belonged to the previous model's object list. With -1, wearInstance gives null
    // until onLoaded has searched the new model.
    m_wearObject = -1;
}

bool CBallVisual::initialise(CModel* model, int32_t cloneCount)
{
    // A null model counts as one without a manager: it is refused together with a clone count
    // above 0, but with a count of 0 it is accepted and detaches the present model. The test comes
    // before dispose, so a refused call leaves the old model and its clones as they were.
    paAssetManager* manager = model ? model->getManager() : nullptr;
    if (cloneCount > 0 && !manager)
        return false;
    dispose();
    holdModel(model);
    m_visible = true;
    if (cloneCount <= 0)
        return true;
    // Clones are placements of the model's file in the model's scene.
    m_freeClones.setCapacity(cloneCount);
    // Both lists get room for every clone, since all of them may be free or all handed out at
    // once.
    m_usedClones.setCapacity(cloneCount);
    for (int32_t i = 0; i < cloneCount; ++i) {
        CModel* clone = instanceModel(manager, model->getFileName().c_str(), model->getScene(),
                                      model->getLoadTexturePack(), model->getInstanceFilter());
        // Clone 0 waits at height 1, clone 1 at height 2 and so on, until newClone gives it a real
        // position.
        placeAt(clone, vec3(0.0f, float(i + 1), 0.0f));
        clone->setVisible(false);
        *m_freeClones.pushBack() = clone;
    }
    return true;
}

void CBallVisual::dispose()
{
    // Clones that are still handed out are released as well, so a caller must not go on using a
    // pointer it got from newClone. The model itself stays attached. A second call finds both
    // lists empty and does nothing.
    for (CModel* clone : m_freeClones)
        clone->release();
    for (CModel* clone : m_usedClones)
        clone->release();
    m_freeClones.clear();
    m_usedClones.clear();
}

PShaderInstance* CBallVisual::wearInstance() const
{
    // The instance is looked up by index at every call, and an index outside the model's present
    // object list gives null. The cast below relies on onLoaded storing only indices of objects it
    // has checked to be shader instances.
    if (!m_model || m_wearObject < 0 || m_wearObject >= m_model->getObjectCount())
        return nullptr;
    return static_cast<PShaderInstance*>(m_model->getObject(m_wearObject));
}

void CBallVisual::onLoaded()
{
    // The search is skipped once an instance is known, so a repeated call only applies the kept
    // wear values again.
    if (!wearInstance() && m_model) {
        for (int32_t i = 0; i < m_model->getObjectCount(); ++i) {
            PObject* object = m_model->getObject(i);
            if (!object || !object->isKindOf(&PTypes::SHADERINSTANCE))
                continue;
            auto* instance = static_cast<PShaderInstance*>(object);
            const PShaderGroup* group = instance->getShaderGroup();
            if (!group)
                continue;
            const PParameterList& list = group->getParameterList();
            m_wearObject = i;
            m_leftWornIndex = list.findIndexByName("leftWorn", 0);
            m_rightWornIndex = list.findIndexByName("rightWorn", 0);
            // The first instance with "leftWorn" ends the search. "rightWorn" may be missing from
            // it: its index is then negative and applyWear ignores it.
            if (m_leftWornIndex >= 0)
                break;
        }
    }
    // Only an instance that has "leftWorn" counts as found.
    if (wearInstance() && m_leftWornIndex >= 0) {
        applyWear(m_leftWornIndex, m_leftWorn);
        applyWear(m_rightWornIndex, m_rightWorn);
    }
}

void CBallVisual::setTransform(const vec3& position, const quat& orientation, float scale)
{
    // The pose is kept and counted even without a model. A model attached later is not moved to it
    // until the next placing call. Setting the scale alone comes through here too and so raises
    // the count.
    m_pos = position;
    m_rot = orientation;
    m_scale = scale;
    ++m_transformCount;
    if (!m_model)
        return;
    float rotation[16];
    matrix33FromQuat(rotation, orientation);
    float m[16];
    poseMatrix(m, rotation, scale, position);
    m_model->setMatrix(m);
}

void CBallVisual::moveToJoint(PTransformCache* cache, int32_t slot)
{
    // The slot is updated before its world matrix is read, so that the joint's current pose is
    // used.
    cache->update(slot);
    vec3 translation;
    vec3 jointScale;
    float rotation[16];
    // Starting from a full copy of the world matrix gives all 16 elements a value before the
    // decomposition writes its rotation into them.
    std::memcpy(rotation, cache->worldMatrix(slot), sizeof rotation);
    decomposeAffineMatrix(cache->worldMatrix(slot), &translation, rotation, &jointScale);
    m_pos = translation;
    m_rot = quatFromMatrix33(rotation);
    if (!m_model)
        return;
    float m[16];
    // The joint's own scale is dropped in favour of m_scale. That starts at 0, which makes every
    // rotation row zero, so a scale must have been set before the model can show at a joint.
    // Unlike setTransform, this path does not raise the transform count.
    poseMatrix(m, rotation, m_scale, translation);
    m_model->setMatrix(m);
}

void CBallVisual::setVisible(bool visible)
{
    // The flag is kept without a model too, but initialise sets it back to true. Clones have their
    // own visibility and are not touched.
    m_visible = visible;
    if (m_model)
        m_model->setVisible(visible);
}

CModel* CBallVisual::newClone(const vec3& position)
{
    if (m_freeClones.getCount() == 0)
        return nullptr;
    // Takes the front of the free list, which the last element then fills: with [A, B, C] free, A
    // is handed out first and C next.
    CModel* clone = m_freeClones[0];
    takeOut(m_freeClones, 0);
    *m_usedClones.pushBack() = clone;
    placeAt(clone, position);
    clone->setVisible(true);
    return clone;
}

bool CBallVisual::releaseClone(CModel* clone)
{
    // Only the used list is searched, by pointer. A foreign model or a clone that was already
    // returned is not found, so no clone can enter the free list twice.
    for (int32_t i = 0; i < m_usedClones.getCount(); ++i) {
        if (m_usedClones[i] != clone)
            continue;
        takeOut(m_usedClones, i);
        clone->setVisible(false);
        *m_freeClones.pushBack() = clone;
        return true;
    }
    return false;
}

void CBallVisual::setWear(float left, float right)
{
    // Values are clamped before they are kept, so onLoaded later applies the same numbers: 1.4 is
    // stored as 1 and -0.2 as 0.
    m_leftWorn = clamp1(left, 0.0f, 1.0f);
    m_rightWorn = clamp1(right, 0.0f, 1.0f);
    applyWear(m_leftWornIndex, m_leftWorn);
    applyWear(m_rightWornIndex, m_rightWorn);
}

void CBallVisual::applyWear(int32_t index, float value)
{
    PShaderInstance* wear = wearInstance();
    if (!wear)
        return;
    // The index is checked against the group the instance has now, and the parameter must be of a
    // value type, because a float is written into it. If a check fails, the wear stays stored in
    // the visual and the shader is left alone.
    const PShaderGroup* group = wear->getShaderGroup();
    if (!group || index < 0 || index >= group->getParameterCount())
        return;
    const int32_t type = group->getParameter(index)->type;
    if (!PShaderParameterTypes::isValue(type))
        return;
    wear->getValues().setFloat(index, value, type, PShaderParameterValue::kNoFormat);
}

// ---------------------------------------------------------------- Lua class "CBallVisual"

paLuaClassInfo g_CBallVisualClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallVisual, g_CBallVisualRegistration);

namespace {

using V = CBallVisual;

// A model argument; scripts reach models only once the scene graph binds them.
CModel* requiredModel(lua_State* L, int index)
{
    // The argument error leaves the function through Lua, so callers only ever receive a model
    // that is not null.
    CModel* model = luaCheckOptionalModel(L, index);
    if (!model)
        luaL_argerror(L, index, "a CModel expected");
    return model;
}

void ballVisualInitialise(V& v, lua_State* L, paLuaChecked<requiredModel> model,
                          paLuaRange<0, 1024, "a clone count from 0 to 1024"> count)
{
    // The count has been range-checked and the model is not null by now, which leaves the missing
    // asset manager as the one reason for a refusal.
    if (!v.initialise(model, int32_t(count.value)))
        luaL_error(L, "initialise: the model has no asset manager to make clones with");
}
void ballVisualDispose(V& v) { v.dispose(); }
void onLoaded(V& v) { v.onLoaded(); }
void ballVisualSetTransform(V& v, const vec3& p, const quat& q, float s) { v.setTransform(p, q, s); }
vec3 getPosition(const V& v) { return v.pos(); }
quat getRotation(const V& v) { return v.rot(); }
float getScale(const V& v) { return v.scale(); }
void setScale(V& v, float s) { v.setScale(s); }
int32_t transformCount(const V& v) { return v.transformCount(); }
paLuaPushed getModel(const V& v, lua_State* L) { return paLuaPushed{luaPushModel(L, v.getModel())}; }
void moveToJoint(V& v, lua_State* L, const CNode& node)
{
    const PNode* joint = node.check(L);
    v.moveToJoint(joint->getTransformCache(), joint->getTransformSlot());
}
void setVisible(V& v, bool visible) { v.setVisible(visible); }
bool getVisible(const V& v) { return v.getVisible(); }
paLuaPushed newClone(V& v, lua_State* L, const vec3& position)
{
    CModel* clone = v.newClone(position);
    // With no clone free, every clone made is in use, so the used count is also the number made.
    if (!clone)
        luaL_error(L, "newClone: no free clone (%d made)", v.usedCloneCount());
    return paLuaPushed{luaPushModel(L, clone)};
}
void releaseClone(V& v, lua_State* L, paLuaChecked<requiredModel> model)
{
    if (!v.releaseClone(model))
        luaL_error(L, "releaseClone: the model is not a clone this visual handed out");
}

} // namespace

void luaRegisterCBallVisual(paLuaTableScope& scope)
{
    // CNode has to be registered first, since moveToJoint takes one as its argument.
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaBeginClass<V>(scope, "CBallVisual")
        .ownedConstructor<>()
        .method("initialise", &ballVisualInitialise)
        .method("dispose", &ballVisualDispose)
        .method("onLoaded", &onLoaded)
        .method("setTransform", &ballVisualSetTransform)
        .method("getPosition", &getPosition)
        .method("getModel", &getModel)
        .method("moveToJoint", &moveToJoint)
        .method("setVisible", &setVisible)
        .method("getVisible", &getVisible)
        .method("newClone", &newClone)
        .method("releaseClone", &releaseClone)
        .property("pos", &getPosition)
        .property("rot", &getRotation)
        .property("scale", &getScale, &setScale)
        .property("position", &getPosition)
        .property("orientation", &getRotation)
        .property("transformCount", &transformCount);
}
