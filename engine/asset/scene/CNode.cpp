/*
 * Gives Lua scripts scene nodes as pairs of handles and runs their operations on them. luaPushNode
 * makes such a value through CNode::of, and each function bound for scripts turns it back into a
 * node with check, which relies on resolve and raises a Lua error when the lookup fails.
 * Positions, rotations and frames are read straight from the world matrix in the node's transform
 * cache, so they show what was last stored there. luaRegisterCNode binds the functions to their
 * script names.
 */
#include "engine/asset/scene/CNode.h"

#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"

#include <cstring>

// A node that sits in no database gives the same empty value as null, since one handle without the
// other could not be resolved.
CNode CNode::of(const PNode* node)
{
    CNode value;
    if (node && node->getDatabase()) {
        value.node = node->getHandle();
        value.database = node->getDatabase()->getHandle();
    }
    return value;
}

PNode* CNode::resolve() const
{
    PNode* at = PNode::fromHandle(node);
    if (!at)
        return nullptr;
    PDatabase* db = PDatabase::find(database);
    // The node must still be in the recorded database; one that now belongs to another counts as
    // gone. Without the test of db, a node in no database would match a destroyed database, null
    // against null.
    return db && at->getDatabase() == db ? at : nullptr;
}

PNode* CNode::check(lua_State* L) const
{
    PNode* at = resolve();
    // luaL_error does not return, so callers can use the result without a null test. An empty
    // value, whose database handle is 0, gets the second message, as does a node that has changed
    // databases.
    if (!at) {
        if (database != 0 && !PDatabase::find(database))
            luaL_error(L, "CNode: the node's database was destroyed");
        luaL_error(L, "CNode: the node was destroyed");
    }
    return at;
}

int luaPushNode(lua_State* L, const PNode* node)
{
    // Only a null node becomes nil; a node outside a database is pushed as an empty CNode.
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    return luaPushValue(L, CNode::of(node));
}

// ---------------------------------------------------------------- Lua class "CNode"

paLuaClassInfo g_CNodeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCNode, g_CNodeRegistration);

namespace {

// The node's stored world matrix, as it is (not brought up to date).
const float* worldOf(const PNode* node) { return node->getTransformCache()->worldMatrix(node->getTransformSlot()); }
// Writes the world matrix alone: the local matrix stays, so the next update
// keeps it only while neither the node's local matrix nor its parent moved.
void storeWorld(PNode* node, const float world[16])
{
    node->getTransformCache()->setWorldMatrix(node->getTransformSlot(), world);
}

const char* nameOf(const CNode& self, lua_State* L)
{
    const char* id = self.check(L)->getId();
    return id ? id : "";
}

// Falls back from the nickname to the id and then to an empty string, so the result is never null.
const char* nicknameOf(const CNode& self, lua_State* L)
{
    const PNode* node = self.check(L);
    if (const char* nickname = node->getNickname())
        return nickname;
    return node->getId() ? node->getId() : "";
}

paLuaPushed parentOf(const CNode& self, lua_State* L) { return paLuaPushed{luaPushNode(L, self.check(L)->getParent())}; }

vec3 nodeGetPosition(const CNode& self, lua_State* L) { return matrixRow(worldOf(self.check(L)), 3); }

void nodeSetPosition(const CNode& self, lua_State* L, const vec3& position)
{
    PNode* node = self.check(L);
    float world[16];
    std::memcpy(world, worldOf(node), sizeof world);
    // Elements 12 to 14 are row 3, the translation; the copied rows 0 to 2 keep rotation and
    // scale.
    world[12] = position.x;
    world[13] = position.y;
    world[14] = position.z;
    storeWorld(node, world);
}

quat nodeGetRotation(const CNode& self, lua_State* L) { return quatFromMatrix33(worldOf(self.check(L))); }

frame nodeGetFrame(const CNode& self, lua_State* L) { return frame::fromMatrix(worldOf(self.check(L))); }

vec3 nodeTransform(const CNode& self, lua_State* L, const vec3& point) { return transformPoint(worldOf(self.check(L)), point); }

vec3 nodeInverseTransform(const CNode& self, lua_State* L, const vec3& point)
{
    // The inverse is worked out anew on each call, so a script converting many points pays for it
    // every time.
    float inverse[16];
    invertAffineMatrix(inverse, worldOf(self.check(L)));
    return transformPoint(inverse, point);
}

vec3 nodeTransformDirection(const CNode& self, lua_State* L, const vec3& direction)
{
    return transformVector(worldOf(self.check(L)), direction);
}

// The whole world matrix: scaled first, then rotated, then placed.
void nodeSetPositionScaleRotation(const CNode& self, lua_State* L, const vec3& position, const vec3& scale,
                                  const quat& rotation)
{
    PNode* node = self.check(L);
    float r[16], s[16], world[16];
    // matrix33FromQuat fills in the 3x3 part; the identity supplies the fourth row and column,
    // which would otherwise be uninitialised.
    setIdentityMatrix(r);
    matrix33FromQuat(r, rotation);
    makeScaleMatrix(s, scale);
    // Vectors are rows here, so the left factor acts first: a scale of (2, 1, 1) stretches the
    // node along its own x axis, whichever way the rotation then turns it.
    multiplyMatrix(world, s, r);
    world[12] = position.x;
    world[13] = position.y;
    world[14] = position.z;
    storeWorld(node, world);
}

// Every render instance's shader instance and its id, in walk order. The
// pairs are gathered into a table before the function runs once, so what
// the function does to the scene cannot pull the walk from under it; an
// instance it destroys leaves its userdata dead.
void nodeSetShaderValues(const CNode& self, lua_State* L, paLuaFunction function)
{
    luaCallWithShaderValues(L, self.check(L), function);
}

} // namespace

// The table holds two entries per render instance, the shader instance at an odd index and its id
// at the next even one. Two instances fill indices 1 to 4, and the second loop then runs for i = 1
// and i = 3.
void luaCallWithShaderValues(lua_State* L, PNode* node, const paLuaFunction& function)
{
    lua_newtable(L);
    // Kept as an absolute index, because the pushes that follow would shift a relative one.
    const int pairs = lua_gettop(L);
    struct Gather {
        lua_State* L;
        int table;
        int count;
    } gather{L, pairs, 0};
    forEachRenderInstance(node, [](PRenderInstance* instance, void* user) {
        auto* g = static_cast<Gather*>(user);
        PShaderInstance* shader = instance->getShaderInstance();
        luaPushValue(g->L, shader);
        // The index comes from the counter and not from the table's length, so a nil entry could
        // not shift the pairs after it.
        lua_rawseti(g->L, g->table, ++g->count);
        // Lua copies the text, so the id stays readable even if an earlier call of the function
        // destroys the shader instance.
        lua_pushstring(g->L, shader && shader->getId() ? shader->getId() : "");
        lua_rawseti(g->L, g->table, ++g->count);
    }, &gather);
    for (int i = 1; i < gather.count; i += 2) {
        function.push();
        lua_rawgeti(L, pairs, i);
        lua_rawgeti(L, pairs, i + 1);
        function.call(2, 0);
    }
    lua_settop(L, pairs - 1);
}

namespace {

void nodeRemoveRenderInstances(const CNode& self, lua_State* L) { self.check(L); }

// The update is asked of the whole transform cache and names no node, so it is not limited to this
// one.
void nodeForceUpdateGlobalMatrices(const CNode& self, lua_State* L) { self.check(L)->getTransformCache()->updateAll(); }

} // namespace

void luaRegisterCNode(paLuaTableScope& scope)
{
    // setShaderValues hands shader instances to scripts, so their class is registered along with
    // this one.
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
    luaBeginValueClass<CNode>(scope, "CNode", 0, nullptr, false)
        .property("name", &nameOf)
        .property("nickname", &nicknameOf)
        .property("position", &nodeGetPosition, &nodeSetPosition)
        .property("parent", &parentOf)
        .method("getPosition", &nodeGetPosition)
        .method("setPosition", &nodeSetPosition)
        .method("getRotation", &nodeGetRotation)
        .method("getFrame", &nodeGetFrame)
        .method("transform", &nodeTransform)
        .method("inverseTransform", &nodeInverseTransform)
        .method("transformDirection", &nodeTransformDirection)
        .method("setPositionScaleRotation", &nodeSetPositionScaleRotation)
        .method("setShaderValues", &nodeSetShaderValues)
        .method("removeRenderInstances", &nodeRemoveRenderInstances)
        .method("forceUpdateGlobalMatrices", &nodeForceUpdateGlobalMatrices);
}
