#pragma once
// Collision shapes: one fixed pool of reference-counted shapes named by
// 32-bit handles. A handle is (sequence << indexBits) | slot; the sequence
// runs from 1 and skips 0 when it wraps, so no handle is 0 and a reused slot
// gets a new handle. A released shape's handle resolves to nothing.
//
// The four kinds share one record; the operations switch on the kind (there
// is no virtual table, so a record can be viewed by its handle alone).
//
// Reference rules: the creator holds the first reference. The world, the
// bodies and the shape sets hold theirs as holder references
// (shapeAddHolder / shapeDropHolder), which a script's decRef can never take
// away. A poly soup keeps its mesh, and through it the mesh's collision set,
// alive.
#include "engine/core/math/geometry/paAabb.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paTextSink;
class CPhysicsWorld;
struct paCollisionMesh;
struct lua_State;

enum paShapeType : int32_t {
    kShapeEllipsoid = 0, // a kind with no shape class: never created, in no query
    kShapeSphere = 1,
    kShapePlane = 2,
    kShapeCapsule = 3,
    kShapePolySoup = 4,
    kShapeTypeCount = 5,
};

// ORDER paShapeType
const char* shapeTypeName(int32_t type);

struct alignas(16) paCollisionShape {
    void* poolLink; // the pool's free-list link while the block is free
    int32_t m_refCount;
    int32_t m_holderRefs; // references of the world, bodies and shape sets
    // The static list of the world that holds it, and its leaf there.
    paCollisionShape* staticNext;
    paCollisionShape** staticPrevLink;
    CPhysicsWorld* staticWorld;
    int32_t staticLeaf; // node index in the world's static node pool, -1 when none
    int32_t staticTree; // the category it was filed under
    int32_t m_shapeType;
    uint32_t m_handle;
    int32_t m_collisionType;
    uint32_t m_collisionMask;
    uint32_t m_userData;
    float m_friction;
    float m_restitution;
    float m_shapeToParent[16];
    union {
        struct {
            float radius;
        } sphere;
        struct {
            float x, y, z, w;
        } plane; // the normal in the shape's own frame
        struct {
            float length; // at least 2 radius: the length counts the end caps
            float radius;
        } capsule;
        struct {
            paCollisionMesh* mesh;
        } polySoup;
    };

    // Half the core segment: length / 2 - radius.
    float capsuleHalfCore() const { return capsule.length * 0.5f - capsule.radius; }
    vec3 planeNormal() const { return {plane.x, plane.y, plane.z}; }
};

// The creation descriptor: kind, the handle the creation writes, then the
// kind's parameters.
struct paShapeDesc {
    int32_t type;
    uint32_t handle;
    float a; // sphere radius; plane normal x; capsule length
    float b; // plane normal y; capsule radius
    float c; // plane normal z
    paCollisionMesh* mesh;
};

// ---- The pools ------------------------------------------------------------------

// Creates the shape pool "paCollisionShape" and the handle pool
// "paHandlePool" for capacity shapes. A capacity that is not a positive power
// of two, or a second initialise, is a fatal stop (scripts are checked first).
void collisionShapesInitialise(int32_t capacity);
// Frees both pools; shapes still alive are a fatal stop.
void collisionShapesFinalise();
bool collisionShapesInitialised();
int32_t collisionShapesCapacity();
int32_t collisionShapesInUse();
// Pins the next sequence number (tests of the wrap).
void collisionShapesSetNextSequence(uint32_t sequence);

// The shape of a handle, or null when the slot is free or holds a newer shape.
paCollisionShape* shapeFromHandle(uint32_t handle);

// Creation with a reference count of 1 owned by the caller; the descriptor
// gets its kind and handle. An empty pool (or none) is a fatal stop naming it.
paCollisionShape* createSphereShape(paShapeDesc* desc);
paCollisionShape* createPlaneShape(paShapeDesc* desc);
paCollisionShape* createCapsuleShape(paShapeDesc* desc);
paCollisionShape* createPolySoupShape(paShapeDesc* desc);
// The short forms.
paCollisionShape* makeSphereShape(float radius);
paCollisionShape* makePlaneShape(const vec3& normal);
paCollisionShape* makeCapsuleShape(float length, float radius);
paCollisionShape* makePolySoupShape(paCollisionMesh* mesh);

void shapeIncRef(paCollisionShape* shape);
// Drops one reference; the last one releases the shape. Past zero is a fatal stop.
void shapeDecRef(paCollisionShape* shape);
// A holder's reference (world, body, shape set).
void shapeAddHolder(paCollisionShape* shape);
void shapeDropHolder(paCollisionShape* shape);

// Diagonal of the local inertia for a mass (w = 0).
vec4 shapeComputeInertia(const paCollisionShape* shape, float mass);
paAabb shapeComputeAabb(const paCollisionShape* shape, const float world[16]);
void shapeDebugDraw(const paCollisionShape* shape, const float world[16], const vec4& colour, float flag);
// Never prints an address (dumps of two machines compare line by line);
// omitPointers also leaves out the handle and the user data.
void shapeDump(const paCollisionShape* shape, paTextSink* sink, const char* prefix, bool omitPointers);
// The capsule's segment ends in world space.
void capsuleEnds(const paCollisionShape* capsule, const float world[16], vec3* s0, vec3* s1);

// ---- Lua ----------------------------------------------------------------------------

// The scripts' class of the pool's static functions; it has no instances.
struct CCollisionShapeFactory {};
PA_LUA_CLASS(CCollisionShapeFactory, g_CCollisionShapeFactoryClassInfo);
// Scripts see a shape as CCollisionShape; its userdata dies with the shape.
PA_LUA_CLASS(paCollisionShape, g_CCollisionShapeClassInfo);
// The shape of argument `index`, raising the argument error for anything
// else (including a released shape).
paCollisionShape* luaCheckCollisionShape(lua_State* L, int index);
// Raises a Lua error unless one more shape can be created.
void luaCheckShapeRoom(lua_State* L, int32_t shapes);
extern int32_t g_CCollisionShapeRegistration;
void luaRegisterCollisionShapes(paLuaTableScope& scope);
