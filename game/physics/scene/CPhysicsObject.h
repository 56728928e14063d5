#pragma once
// A rigid body of the physics world tied to the model that shows it: the
// object owns the body, one counted reference of its shape and the model
// (given back to its asset manager when finalised), and copies the body's
// pose into the model's matrix on request. Every stump, bail and prop of the
// physics scene is one.
//
// CPhysicsStump adds the two tethers that pin the stump upright and its
// records as an obstacle and a position for the moving players; a stump is
// dislodged exactly when its bottom tether is disabled. CPhysicsBail is a
// physics object alone.
#include "engine/core/math/paFrame.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CIdManager;
class CIdPool;
class CModel;
class CPhysicsWorld;
struct paCollisionShape;
struct paRigidBody;
struct paTether;

class CPhysicsObject {
public:
    // Stores the references (taking one of the shape), adds the body to the
    // world, and sets the model's matrix when there are a body and a model.
    void initialise(CPhysicsWorld* world, paCollisionShape* shape, paRigidBody* body, CModel* model);
    // Gives the model back, takes the body out of the world and destroys it,
    // releases the shape: empty again. Harmless on an empty object.
    void finalise();
    // Model matrix: the rows of the body's rotation times modelScale, then its
    // position. Nothing without a body or a model.
    void updatePosition();
    // The body's pose from the frame's rotation and translation (its scale is
    // not used), both velocities zero. Nothing without a body.
    void reset(const frame& f);

    CPhysicsObject& physicsObject() { return *this; }

    CPhysicsWorld* world = nullptr;
    paCollisionShape* shape = nullptr;
    paRigidBody* rigidBody = nullptr;
    CModel* model = nullptr;
    float modelScale = 1.0f;
};

class CPhysicsStump : public CPhysicsObject {
public:
    // With both pools the id (not 128, absent from both pools, with room in
    // them) is inserted in each in the manager's order and its obstacle and
    // position records written; then the physics object is initialised and
    // the tethers kept.
    void initialise(uint8_t stumpId, const CIdManager* ids, CIdPool* obstacles, CIdPool* positions,
                    CPhysicsWorld* world, paCollisionShape* shape, paRigidBody* body, CModel* model, paTether* bottom,
                    paTether* top);
    // Removes the id from both pools (when given), destroys the top then the
    // bottom tether, finalises the physics object. The id stays.
    void finalise(CIdPool* obstacles, CIdPool* positions);
    // Whether the bottom tether is disabled; a stump without tethers is not.
    bool isDislodged() const;

    uint8_t id = 128;
    paTether* bottomTether = nullptr;
    paTether* topTether = nullptr;
};

class CPhysicsBail : public CPhysicsObject {};

PA_LUA_CLASS(CPhysicsObject, g_CPhysicsObjectClassInfo);
PA_LUA_CLASS(CPhysicsStump, g_CPhysicsStumpClassInfo);
PA_LUA_CLASS(CPhysicsBail, g_CPhysicsBailClassInfo);
extern int32_t g_CPhysicsObjectRegistration;
// "CPhysicsObject", "CPhysicsStump" and "CPhysicsBail".
void luaRegisterCPhysicsObject(paLuaTableScope& scope);

// A CModel argument or nil (a state that has not bound the model class
// takes nil alone).
CModel* luaCheckOptionalModel(lua_State* L, int index);
// Pushes the model, or nil when there is none or the state has not bound
// the model class.
int luaPushModel(lua_State* L, CModel* model);
