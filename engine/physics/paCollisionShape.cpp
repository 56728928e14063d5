#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paPhysicsLua.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/containers/PFreeList.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/physics/paCollisionMesh.h"
#include "engine/physics/paTextSink.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kMaxFloat = 3.4028235e38f;

// The handle pool: a slot per shape holding its address, the live handle
// of each slot (0 = free) and the sequence state.
struct paHandlePool {
    PFreeList slots;
    uint32_t* table = nullptr;
    int32_t indexBits = 0;
    uint32_t mask = 0;
    uint32_t sequenceMask = 0;
    uint32_t nextSequence = 1;
};

PFreeList g_shapePool;
paHandlePool g_handlePool;
bool g_initialised = false;

int32_t bitsFor(int32_t capacity)
{
    int32_t bits = 0;
    while ((int64_t(1) << bits) < capacity)
        ++bits;
    return bits;
}

void forgetScriptView(paCollisionShape* shape)
{
    // A script that kept the shape's userdata gets the argument error from now on.
    if (g_luaBridgeState)
        luaForgetObjectPointer(&g_CCollisionShapeClassInfo, shape);
}

paCollisionShape* createShape(paShapeDesc* desc, int32_t type)
{
    if (!g_initialised)
        paFatal("a collision shape was created before CCollisionShapeFactory.initialise");
    void* block = g_shapePool.take();
    if (!block)
        paFatal("the shape pool \"%s\" is full: all %d shapes are alive", g_shapePool.name, g_shapePool.count);
    void** slot = static_cast<void**>(g_handlePool.slots.take());
    if (!slot)
        paFatal("the handle pool \"%s\" is full", g_handlePool.slots.name);
    *slot = block;
    const uint32_t index = uint32_t(g_handlePool.slots.indexOf(slot));
    const uint32_t handle = (g_handlePool.nextSequence << g_handlePool.indexBits) | index;
    g_handlePool.table[index] = handle;
    g_handlePool.nextSequence = (g_handlePool.nextSequence + 1) & g_handlePool.sequenceMask;
    if (g_handlePool.nextSequence == 0)
        g_handlePool.nextSequence = 1;

    desc->type = type;
    desc->handle = handle;
    paCollisionShape* shape = static_cast<paCollisionShape*>(block);
    std::memset(static_cast<void*>(shape), 0, sizeof *shape);
    shape->staticLeaf = -1;
    shape->m_shapeType = type;
    shape->m_handle = handle;
    shape->m_friction = 0.4f;
    shape->m_restitution = 0.0f;
    setIdentityMatrix(shape->m_shapeToParent);
    switch (type) {
    case kShapeSphere:
        shape->sphere.radius = desc->a;
        break;
    case kShapePlane:
        shape->plane = {desc->a, desc->b, desc->c, 0.0f};
        break;
    case kShapeCapsule: {
        const float length = desc->a, radius = desc->b;
        shape->capsule.length = length > 2.0f * radius ? length : 2.0f * radius;
        shape->capsule.radius = radius;
        break;
    }
    case kShapePolySoup:
        shape->polySoup.mesh = desc->mesh;
        if (desc->mesh)
            meshAddRef(desc->mesh);
        break;
    }
    shape->m_refCount = 1;
    return shape;
}

void releaseShape(paCollisionShape* shape)
{
    if (shape->staticWorld || shape->m_holderRefs != 0)
        paFatal("collision shape 0x%08X was released while the physics still held it", shape->m_handle);
    if (shape->m_shapeType == kShapePolySoup && shape->polySoup.mesh)
        meshRelease(shape->polySoup.mesh);
    forgetScriptView(shape);
    const uint32_t index = shape->m_handle & g_handlePool.mask;
    if (g_handlePool.table[index] == shape->m_handle) {
        g_handlePool.slots.give(g_handlePool.slots.at(int32_t(index)));
        g_handlePool.table[index] = 0;
    }
    shape->m_handle = 0;
    shape->m_shapeType = kShapeEllipsoid;
    g_shapePool.give(shape);
}

} // namespace

const char* shapeTypeName(int32_t type)
{
    // ORDER paShapeType
    static const char* const kNames[] = {"Ellipsoid", "Sphere", "Plane", "Capsule", "PolySoup"};
    return type >= 0 && type < kShapeTypeCount ? kNames[type] : "?";
}

void collisionShapesInitialise(int32_t capacity)
{
    if (g_initialised)
        paFatal("CCollisionShapeFactory.initialise was called twice");
    if (capacity <= 0 || (capacity & (capacity - 1)) != 0)
        paFatal("the collision shape capacity %d is not a positive power of two", capacity);
    g_shapePool.elementSize = int32_t(sizeof(paCollisionShape));
    g_shapePool.init(capacity, "paCollisionShape");
    g_handlePool.slots.elementSize = int32_t(sizeof(void*));
    g_handlePool.slots.init(capacity, "paHandlePool");
    g_handlePool.table = static_cast<uint32_t*>(paAlloc(capacity * int32_t(sizeof(uint32_t))));
    std::memset(g_handlePool.table, 0, size_t(capacity) * sizeof(uint32_t));
    g_handlePool.indexBits = bitsFor(capacity);
    g_handlePool.mask = uint32_t(capacity - 1);
    g_handlePool.sequenceMask = g_handlePool.indexBits == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> g_handlePool.indexBits);
    g_handlePool.nextSequence = 1;
    g_initialised = true;
}

void collisionShapesFinalise()
{
    if (!g_initialised)
        return;
    if (g_shapePool.inUse != 0)
        paFatal("CCollisionShapeFactory.finalise with %d collision shapes alive", g_shapePool.inUse);
    paFree(g_handlePool.table);
    g_handlePool.table = nullptr;
    g_handlePool.slots.release();
    g_shapePool.release();
    g_initialised = false;
}

bool collisionShapesInitialised() { return g_initialised; }
int32_t collisionShapesCapacity() { return g_initialised ? g_shapePool.count : 0; }
int32_t collisionShapesInUse() { return g_initialised ? g_shapePool.inUse : 0; }

void collisionShapesSetNextSequence(uint32_t sequence)
{
    sequence &= g_handlePool.sequenceMask;
    g_handlePool.nextSequence = sequence ? sequence : 1;
}

paCollisionShape* shapeFromHandle(uint32_t handle)
{
    if (!g_initialised || handle == 0)
        return nullptr;
    const uint32_t index = handle & g_handlePool.mask;
    if (g_handlePool.table[index] != handle)
        return nullptr;
    return static_cast<paCollisionShape*>(*static_cast<void**>(g_handlePool.slots.at(int32_t(index))));
}

paCollisionShape* createSphereShape(paShapeDesc* desc) { return createShape(desc, kShapeSphere); }
paCollisionShape* createPlaneShape(paShapeDesc* desc) { return createShape(desc, kShapePlane); }
paCollisionShape* createCapsuleShape(paShapeDesc* desc) { return createShape(desc, kShapeCapsule); }
paCollisionShape* createPolySoupShape(paShapeDesc* desc) { return createShape(desc, kShapePolySoup); }

paCollisionShape* makeSphereShape(float radius)
{
    paShapeDesc desc{kShapeSphere, 0, radius, 0, 0, nullptr};
    return createSphereShape(&desc);
}

paCollisionShape* makePlaneShape(const vec3& normal)
{
    paShapeDesc desc{kShapePlane, 0, normal.x, normal.y, normal.z, nullptr};
    return createPlaneShape(&desc);
}

paCollisionShape* makeCapsuleShape(float length, float radius)
{
    paShapeDesc desc{kShapeCapsule, 0, length, radius, 0, nullptr};
    return createCapsuleShape(&desc);
}

paCollisionShape* makePolySoupShape(paCollisionMesh* mesh)
{
    paShapeDesc desc{kShapePolySoup, 0, 0, 0, 0, mesh};
    return createPolySoupShape(&desc);
}

void shapeIncRef(paCollisionShape* shape)
{
    // onFirstReference does nothing for every kind.
    ++shape->m_refCount;
}

void shapeDecRef(paCollisionShape* shape)
{
    if (shape->m_refCount <= 0)
        paFatal("collision shape 0x%08X: decRef past zero", shape->m_handle);
    if (--shape->m_refCount == 0)
        releaseShape(shape);
}

void shapeAddHolder(paCollisionShape* shape)
{
    ++shape->m_holderRefs;
    shapeIncRef(shape);
}

void shapeDropHolder(paCollisionShape* shape)
{
    if (shape->m_holderRefs <= 0)
        paFatal("collision shape 0x%08X: a holder's reference dropped twice", shape->m_handle);
    --shape->m_holderRefs;
    shapeDecRef(shape);
}

vec4 shapeComputeInertia(const paCollisionShape* shape, float mass)
{
    switch (shape->m_shapeType) {
    case kShapeSphere: {
        const float r = shape->sphere.radius;
        const float i = 0.4f * mass * r * r;
        return {i, i, i, 0.0f};
    }
    case kShapeCapsule: {
        const float l = shape->capsule.length, r = shape->capsule.radius;
        const float side = mass * (l * l / 12.0f + r * r / 4.0f);
        return {side, side, mass * r * r / 2.0f, 0.0f};
    }
    default:
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void capsuleEnds(const paCollisionShape* capsule, const float world[16], vec3* s0, vec3* s1)
{
    const float h = capsule->capsuleHalfCore();
    *s0 = transformPoint(world, vec3(0.0f, 0.0f, -h));
    *s1 = transformPoint(world, vec3(0.0f, 0.0f, h));
}

paAabb shapeComputeAabb(const paCollisionShape* shape, const float world[16])
{
    paAabb box;
    switch (shape->m_shapeType) {
    case kShapeSphere: {
        const vec3 c(world[12], world[13], world[14]);
        const float r = shape->sphere.radius;
        box.min = {c.x - r, c.y - r, c.z - r};
        box.max = {c.x + r, c.y + r, c.z + r};
        return box;
    }
    case kShapeCapsule: {
        vec3 a, b;
        capsuleEnds(shape, world, &a, &b);
        box = paAabb::fromMinMax(a, a);
        box.expandToPoint(b);
        box.inflate(shape->capsule.radius);
        return box;
    }
    case kShapePolySoup: {
        const paCollisionMesh* mesh = shape->polySoup.mesh;
        if (!mesh || mesh->root < 0)
            return paAabb::fromMinMax(vec3::Zero(), vec3::Zero());
        return paAabb::transform(mesh->nodes[mesh->root].box, world);
    }
    case kShapePlane: {
        box.min = {-kMaxFloat, -kMaxFloat, -kMaxFloat};
        box.max = {kMaxFloat, kMaxFloat, kMaxFloat};
        if (world[0] != 1.0f || world[5] != 1.0f || world[10] != 1.0f)
            return box;
        const float n[3] = {shape->plane.x, shape->plane.y, shape->plane.z};
        for (int axis = 0; axis < 3; ++axis) {
            const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
            if (n[o1] != 0.0f || n[o2] != 0.0f)
                continue;
            float* lo = &box.min.x;
            float* hi = &box.max.x;
            if (n[axis] == 1.0f) {
                hi[axis] = world[12 + axis];
            } else if (n[axis] == -1.0f) {
                lo[axis] = world[12 + axis];
            }
        }
        return box;
    }
    default:
        return paAabb::fromMinMax(vec3::Zero(), vec3::Zero());
    }
}

void shapeDebugDraw(const paCollisionShape* shape, const float world[16], const vec4& colour, float flag)
{
    switch (shape->m_shapeType) {
    case kShapeSphere:
        debugDrawSphere(vec3(world[12], world[13], world[14]), shape->sphere.radius, colour, flag);
        break;
    case kShapeCapsule: {
        vec3 a, b;
        capsuleEnds(shape, world, &a, &b);
        debugDrawCapsule(a, b, shape->capsule.radius, colour, flag);
        debugDrawSphere(a, shape->capsule.radius, colour, flag);
        debugDrawSphere(b, shape->capsule.radius, colour, flag);
        break;
    }
    case kShapePolySoup: {
        const paCollisionMesh* mesh = shape->polySoup.mesh;
        if (!mesh)
            break;
        const vec4 fill = colour * 0.8f;
        const vec4 inner = colour * 0.9f;
        for (int32_t i = 0; i < mesh->triangleCount; ++i) {
            const paMeshTriangle& t = mesh->triangles[i];
            vec3 v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = transformPoint(world, mesh->vertex(t.v[k]));
            debugDrawTriangle(v[0], v[1], v[2], fill, flag);
            for (int k = 0; k < 3; ++k)
                debugDrawLine(v[k], v[(k + 1) % 3], t.e[k] < 0 ? inner : colour, flag);
        }
        break;
    }
    default:
        break;
    }
}

void shapeDump(const paCollisionShape* shape, paTextSink* sink, const char* prefix, bool omitPointers)
{
    // The handle below names the shape: an address would differ between machines.
    sink->printLine("%s paCollisionShape", prefix);
    sink->printLine("%s   m_shapeType: %s", prefix, shapeTypeName(shape->m_shapeType));
    if (!omitPointers)
        sink->printLine("%s   m_handle: 0x%08X", prefix, shape->m_handle);
    sink->printLine("%s   m_collisionType: %d", prefix, shape->m_collisionType);
    sink->printLine("%s   m_collisionMask: 0x%08X", prefix, shape->m_collisionMask);
    if (!omitPointers)
        sink->printLine("%s   m_userData: 0x%08X", prefix, shape->m_userData);
    sink->printLine("%s   m_friction: %g", prefix, double(shape->m_friction));
    sink->printLine("%s   m_restitution: %g", prefix, double(shape->m_restitution));
    sink->printLine("%s   m_shapeToParent: ...", prefix);
}

// ---- Lua ----------------------------------------------------------------------------
//
// The factory's contracts (a power-of-two capacity, one initialise, no
// finalise while shapes live) and a decRef below what the physics holds are
// Lua errors here; the native calls stop on them.

paLuaClassInfo g_CCollisionShapeClassInfo;
int32_t g_CCollisionShapeRegistration = -1;
static paLuaRegistration s_collisionShapeRegistration(luaRegisterCollisionShapes, &g_CCollisionShapeRegistration);

namespace {

constexpr lua_Integer kMaxScriptShapes = lua_Integer(1) << 20;

void factoryInitialise(lua_State* L, paLuaInteger capacity)
{
    if (g_initialised)
        physicsLuaError(L, "CCollisionShapeFactory.initialise: the shape pool exists already (%d shapes)", g_shapePool.count);
    if (capacity.value <= 0 || capacity.value > kMaxScriptShapes || (capacity.value & (capacity.value - 1)) != 0)
        physicsLuaError(L, "CCollisionShapeFactory.initialise: the capacity must be a power of two from 1 to %d, not %lld",
                   int(kMaxScriptShapes), static_cast<long long>(capacity.value));
    collisionShapesInitialise(int32_t(capacity.value));
}

void factoryFinalise(lua_State* L)
{
    if (g_initialised && g_shapePool.inUse != 0)
        physicsLuaError(L, "CCollisionShapeFactory.finalise: %d collision shapes are still alive", g_shapePool.inUse);
    collisionShapesFinalise();
}

paCollisionShape* factoryGetByHandle(paLuaInteger handle)
{
    if (handle.value <= 0 || handle.value > lua_Integer(0xFFFFFFFFu))
        return nullptr;
    return shapeFromHandle(uint32_t(handle.value));
}

paLuaInteger shapeHandle(paCollisionShape* shape) { return {lua_Integer(shape->m_handle)}; }
float shapeFriction(paCollisionShape* shape) { return shape->m_friction; }
void setShapeFriction(paCollisionShape* shape, float value) { shape->m_friction = value; }
float shapeRestitution(paCollisionShape* shape) { return shape->m_restitution; }
void setShapeRestitution(paCollisionShape* shape, float value) { shape->m_restitution = value; }
int32_t shapeCollisionType(paCollisionShape* shape) { return shape->m_collisionType; }
void setShapeCollisionType(paCollisionShape* shape, lua_State* L, paLuaInteger type)
{
    if (type.value < INT32_MIN || type.value > INT32_MAX)
        physicsLuaError(L, "collisionType %lld does not fit 32 bits", static_cast<long long>(type.value));
    shape->m_collisionType = int32_t(type.value);
}
paLuaInteger shapeCollisionMask(paCollisionShape* shape) { return {lua_Integer(shape->m_collisionMask)}; }
void setShapeCollisionMask(paCollisionShape* shape, lua_State* L, paLuaInteger mask)
{
    if (mask.value < INT32_MIN || mask.value > lua_Integer(0xFFFFFFFFu))
        physicsLuaError(L, "collisionMask %lld does not fit 32 bits", static_cast<long long>(mask.value));
    shape->m_collisionMask = uint32_t(mask.value);
}

void shapeLuaIncRef(paCollisionShape* shape) { shapeIncRef(shape); }

void shapeLuaDecRef(paCollisionShape* shape, lua_State* L)
{
    if (shape->m_refCount <= shape->m_holderRefs)
        physicsLuaError(L, "CCollisionShape:decRef: no reference left to drop (%d held by the physics world, bodies and "
                      "shape sets)",
                   shape->m_holderRefs);
    shapeDecRef(shape);
}

} // namespace

paLuaClassInfo g_CCollisionShapeFactoryClassInfo;

paCollisionShape* luaCheckCollisionShape(lua_State* L, int index)
{
    return static_cast<paCollisionShape*>(luaCheckClassArgument(L, &g_CCollisionShapeClassInfo, index));
}

void luaCheckShapeRoom(lua_State* L, int32_t shapes)
{
    if (!g_initialised)
        physicsLuaError(L, "no collision shape pool: call CCollisionShapeFactory.initialise first");
    if (g_shapePool.count - g_shapePool.inUse < shapes)
        physicsLuaError(L, "the collision shape pool has room for %d more shapes, not %d",
                   g_shapePool.count - g_shapePool.inUse, shapes);
}

void luaRegisterCollisionShapes(paLuaTableScope& scope)
{
    luaBeginClass<CCollisionShapeFactory>(scope, "CCollisionShapeFactory")
        .function("initialise", &factoryInitialise)
        .function("finalise", &factoryFinalise)
        .function("getByHandle", &factoryGetByHandle);
    luaBeginClass<paCollisionShape>(scope, "CCollisionShape")
        .property("handle", &shapeHandle)
        .property("friction", &shapeFriction, &setShapeFriction)
        .property("restitution", &shapeRestitution, &setShapeRestitution)
        .property("collisionType", &shapeCollisionType, &setShapeCollisionType)
        .property("collisionMask", &shapeCollisionMask, &setShapeCollisionMask)
        .method("incRef", &shapeLuaIncRef)
        .method("decRef", &shapeLuaDecRef);
}
