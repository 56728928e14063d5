#include "game/physics/players/CPlayerCollision.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paPhysicsLua.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/physics/scene/CPhysicsEnum.h"

#include <cmath>
#include <cstring>

namespace {

// ORDER: CPlayerCollisionJoint.
const char* const kJointNames[CPlayerCollisionJoint_Count] = {
    "LeftFoot",  "LeftLeg",     "LeftUpLeg",   "LeftArm",   "LeftForeArm",  "LeftHand",     "LeftToeBase",
    "LeftHandMiddle3", "RightFoot", "RightLeg", "RightUpLeg", "RightArm",  "RightForeArm", "RightHand",
    "RightToeBase", "RightHandMiddle3", "Hips", "Neck", "HatJoint"};
// The skeleton's names: the hat's joint has a prefix of its own.
const char* const kSkeletonNames[CPlayerCollisionJoint_Count] = {
    "LeftFoot",  "LeftLeg",     "LeftUpLeg",   "LeftArm",   "LeftForeArm",  "LeftHand",     "LeftToeBase",
    "LeftHandMiddle3", "RightFoot", "RightLeg", "RightUpLeg", "RightArm",  "RightForeArm", "RightHand",
    "RightToeBase", "RightHandMiddle3", "Hips", "Neck", "Head_HatJoint"};

const char* const kFixedNames[] = {"bat", "leftpad", "rightpad"};

vec3 row(const float* m, int32_t r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }
void setRow(float* m, int32_t r, const vec3& v)
{
    m[r * 4] = v.x;
    m[r * 4 + 1] = v.y;
    m[r * 4 + 2] = v.z;
    m[r * 4 + 3] = 0.0f;
}

bool endsWith(const char* text, const char* end)
{
    const size_t n = strlen(text), m = strlen(end);
    return n >= m && memcmp(text + n - m, end, m) == 0;
}

} // namespace

uint16_t CPlayerCollision::partHash(const char* name)
{
    return uint16_t(fnv1aHashLower(name, kFnvOffsetBasis) >> 16);
}

const char* CPlayerCollision::jointName(int32_t joint)
{
    return joint >= 0 && joint < CPlayerCollisionJoint_Count ? kSkeletonNames[joint] : nullptr;
}

bool CPlayerCollision::addBodyPart(const char* name, int32_t jointStart, int32_t jointEnd, float medianRadius,
                                   int32_t kind)
{
    if (m_partCount >= kMaxBodyParts || jointStart < 0 || jointStart >= CPlayerCollisionJoint_Count ||
        jointEnd < 0 || jointEnd >= CPlayerCollisionJoint_Count || kind < 0 || kind >= CPhysicsEnum_Count)
        return false;
    m_parts[m_partCount++] = BodyPart{paPermanentNames::idOf(name), partHash(name), 0, jointStart, jointEnd,
                                      medianRadius, kind};
    return true;
}

void CPlayerCollision::setBatSurface(float friction, float restitution, int32_t collisionType)
{
    m_friction = friction;
    m_restitution = restitution;
    m_collisionType = collisionType;
}

void CPlayerCollision::dispose()
{
    for (int32_t i = 0; i < m_shapeCount; ++i) {
        // A world that went first has let its shapes go already.
        if (CPhysicsWorld* world = m_shapes[i]->staticWorld)
            world->removeStaticShape(m_shapes[i]);
        shapeDropHolder(m_shapes[i]);
        m_shapes[i] = nullptr;
    }
    m_shapeCount = 0;
    m_jointsPosed = 0;
}

void CPlayerCollision::place(paCollisionShape* shape, uint8_t id, uint16_t hash, int32_t kind, float friction,
                             float restitution)
{
    shape->m_friction = friction;
    shape->m_restitution = restitution;
    shape->m_collisionType = kind;
    shape->m_collisionMask = 0;
    shape->m_userData = uint32_t(id) | (uint32_t(hash) << 16);
    // The maker's reference becomes a holder's, which a script's decRef
    // cannot take away.
    shapeAddHolder(shape);
    shapeDecRef(shape);
    m_world->addStaticShape(shape);
    m_shapes[m_shapeCount++] = shape;
}

void CPlayerCollision::addBodyShape(const BodyPart& part, uint8_t id, int32_t kind, const float* s, const float* e)
{
    const float r = part.medianRadius * length3(row(s, 0));
    const vec3 from = row(s, 3), to = row(e, 3);
    const float d = length3(to - from);
    paCollisionShape* shape;
    if (d > kSphereBelow) {
        shape = makeCapsuleShape(d + 2.0f * r, r);
        const vec3 axis = (to - from) / d;
        vec3 second = cross3(row(s, 0), axis);
        float length = length3(second);
        // The joint's first row along the axis gives no second row: its
        // second row, or a world axis, gives another perpendicular.
        if (!(length > 1e-6f)) {
            second = cross3(row(s, 1), axis);
            length = length3(second);
        }
        if (!(length > 1e-6f)) {
            second = cross3(std::fabs(axis.x) < 0.9f ? vec3(1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f), axis);
            length = length3(second);
        }
        second = second / length;
        float* m = shape->m_shapeToParent;
        setRow(m, 0, cross3(axis, second));
        setRow(m, 1, second);
        setRow(m, 2, axis);
        setRow(m, 3, (from + to) * 0.5f);
        m[15] = 1.0f;
    } else {
        shape = makeSphereShape(r);
        memcpy(shape->m_shapeToParent, s, sizeof shape->m_shapeToParent);
    }
    place(shape, id, part.nameHash, kind, kBodyFriction, kBodyRestitution);
}

void CPlayerCollision::addMeshShape(paCollisionShape* shape, const float* joint, uint8_t id, uint16_t hash,
                                    int32_t kind, float friction, float restitution)
{
    float* m = shape->m_shapeToParent;
    memcpy(m, joint, 16 * sizeof(float));
    for (int32_t r = 0; r < 3; ++r) {
        const vec3 v = row(joint, r);
        const float length = length3(v);
        setRow(m, r, length > 0.0f ? v / length : v);
    }
    place(shape, id, hash, kind, friction, restitution);
}

void CPlayerCollision::update(uint8_t id, const CCharacterSkeleton* skeleton, bool isFirst, bool collisionsOn,
                              CCollisionSet* batSet, CCollisionSet* padsSet, CIdPool* attachments)
{
    dispose();
    if (!skeleton || !m_world) {
        m_lastSkeleton = kNoSkeleton;
        return;
    }
    const bool newSkeleton = skeleton->serial() != m_lastSkeleton;
    if (newSkeleton)
        for (int32_t j = 0; j < CPlayerCollisionJoint_Count; ++j)
            m_joints[j] = skeleton->getJoint(kSkeletonNames[j]);
    for (int32_t j = 0; j < CPlayerCollisionJoint_Count; ++j) {
        if (m_joints[j] < 0)
            continue;
        std::memcpy(m_jointMatrices[j], skeleton->worldMatrix(m_joints[j]), sizeof m_jointMatrices[j]);
        m_jointsPosed |= 1u << j;
    }
    const int32_t kind = !collisionsOn ? CPhysicsEnum_PlayerNonCollision : -1;
    for (int32_t i = 0; i < m_partCount; ++i) {
        const BodyPart& part = m_parts[i];
        const int32_t s = m_joints[part.jointStart], e = m_joints[part.jointEnd];
        // A joint the skeleton lacks leaves the part out.
        if (s < 0 || e < 0)
            continue;
        const int32_t partKind = kind >= 0 ? kind : (isFirst ? part.collisionEnum : CPhysicsEnum_Player);
        addBodyShape(part, id, partKind, skeleton->worldMatrix(s), skeleton->worldMatrix(e));
    }

    const auto* attachment =
        attachments ? static_cast<const CAttachmentInfo*>(attachments->find(id)) : nullptr;
    const uint32_t batName = attachment ? attachment->batJointName : 0;
    if (batSet && batName != 0) {
        if (newSkeleton || batName != m_batJointName) {
            m_batJoint = skeleton->getJoint(paPermanentNames::textOf(batName));
            m_batJointName = batName;
        }
        if (m_batJoint >= 0 && batSet->meshCount() > 0)
            addMeshShape(makePolySoupShape(batSet->mesh(0)), skeleton->worldMatrix(m_batJoint), id,
                         partHash("bat"), m_collisionType, m_friction, m_restitution);
    } else {
        m_batJoint = -1;
        m_batJointName = 0;
    }

    if (padsSet) {
        int32_t left = -1, right = -1;
        for (int32_t i = 0; i < padsSet->meshInstanceCount(); ++i) {
            const char* name = padsSet->meshInstanceName(i);
            if (name && (endsWith(name, "LH") || endsWith(name, "L")))
                left = i;
            else
                right = i;
        }
        const int32_t padKind = isFirst ? CPhysicsEnum_BatterTorso : CPhysicsEnum_Player;
        const struct {
            int32_t instance;
            int32_t joint;
            const char* name;
        } pads[] = {{left, m_joints[CPlayerCollisionJoint_LeftLeg], "leftpad"},
                    {right, m_joints[CPlayerCollisionJoint_RightLeg], "rightpad"}};
        // A set without one of the pads, or a skeleton without its leg, places
        // only what it has.
        for (const auto& pad : pads)
            if (pad.instance >= 0 && pad.joint >= 0)
                addMeshShape(padsSet->createShapeFromMeshInstance(pad.instance), skeleton->worldMatrix(pad.joint),
                             id, partHash(pad.name), padKind, kBodyFriction, kBodyRestitution);
    }
    m_lastSkeleton = skeleton->serial();
}

bool CPlayerCollision::getJointMatrix(int32_t joint, float out[16]) const
{
    if (joint < 0 || joint >= CPlayerCollisionJoint_Count || (m_jointsPosed & (1u << joint)) == 0)
        return false;
    std::memcpy(out, m_jointMatrices[joint], sizeof m_jointMatrices[joint]);
    return true;
}

const char* CPlayerCollision::findBodyPartName(uint32_t nameHash) const
{
    for (int32_t i = 0; i < m_partCount; ++i)
        if (m_parts[i].nameHash == nameHash)
            return paPermanentNames::textOf(m_parts[i].name);
    for (const char* name : kFixedNames)
        if (partHash(name) == nameHash)
            return name;
    return nullptr;
}

bool CPlayerCollision::findShapeTransform(uint32_t nameHash, float out[16]) const
{
    for (int32_t i = 0; i < m_shapeCount; ++i) {
        if ((m_shapes[i]->m_userData >> 16) == nameHash) {
            memcpy(out, m_shapes[i]->m_shapeToParent, sizeof m_shapes[i]->m_shapeToParent);
            return true;
        }
    }
    return false;
}

void CPlayerCollision::luaCheckUpdateRoom(lua_State* L) const
{
    // The world must take every shape an update could make, in range.
    const int32_t most = m_partCount + 3;
    luaCheckShapeRoom(L, most);
    if (!m_world && m_worldGiven)
        physicsLuaError(L, "CPlayerCollision.update: its world was disposed with its scene");
    if (!m_world)
        return; // an update builds nothing
    if (m_world->maxStatic() - (m_world->staticCount() - m_shapeCount) < most)
        physicsLuaError(L, "CPlayerCollision.update: the world has no room for %d more static shapes", most);
    if (m_world->staticTypes() < CPhysicsEnum_Count)
        physicsLuaError(L, "CPlayerCollision.update: the world files %d collider kinds, not %d",
                        m_world->staticTypes(), int(CPhysicsEnum_Count));
}

// ---------------------------------------------------------------- Lua class "CPlayerCollision"

paLuaClassInfo g_CPlayerCollisionJointClassInfo;
paLuaClassInfo g_CPlayerCollisionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerCollision, g_CPlayerCollisionRegistration);

namespace {

using PlayerCollision = CPlayerCollision;

// (world): the world's object is kept in slot 1 of the userdata's
// environment table while the shapes live in it.
void playerCollisionConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    auto* world = static_cast<CPhysicsWorld*>(luaCheckClassArgument(L, &g_CPhysicsWorldClassInfo, 2));
    new (storage) PlayerCollision(world);
    luaMarkInstanceOwned(L, instance);
    luaKeepWith(L, instance, 1, 2);
}

// The enum member of an entry: an enumerator of the class, or its number.
int32_t readEnumMember(lua_State* L, int entry, const char* part, const char* key, const paLuaClassInfo* info,
                       int32_t count)
{
    lua_getfield(L, entry, key);
    int32_t value = -1;
    if (const void* e = luaToClassInstance(L, info, -1))
        value = *static_cast<const int32_t*>(e);
    else if (lua_type(L, -1) == LUA_TNUMBER)
        value = int32_t(lua_tointeger(L, -1));
    else
        luaL_error(L, "CPlayerCollision.readConfig: part \"%s\" needs %s (a %s), got %s", part, key, info->name,
                   luaL_typename(L, -1));
    lua_pop(L, 1);
    if (value < 0 || value >= count)
        luaL_error(L, "CPlayerCollision.readConfig: part \"%s\": %s %d is outside 0 to %d", part, key, int(value),
                   int(count - 1));
    return value;
}
float readNumber(lua_State* L, int table, const char* what, const char* key)
{
    lua_getfield(L, table, key);
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "CPlayerCollision.readConfig: %s needs %s (a number), got %s", what, key, luaL_typename(L, -1));
    const float v = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    if (!std::isfinite(v))
        luaL_error(L, "CPlayerCollision.readConfig: %s: %s must be finite", what, key);
    return v;
}

void readConfig(PlayerCollision& p, lua_State* L, paLuaTable parts, paLuaTable settings)
{
    // Everything is checked before the table is replaced.
    struct Entry {
        const char* name;
        int32_t start, end, kind;
        float radius;
    } entries[PlayerCollision::kMaxBodyParts];
    // The parts go into the tree in name order, the same on every machine.
    const int top = lua_gettop(L);
    const char* badType = nullptr;
    const int32_t keyCount = luaPushSortedKeys(L, parts.index(), &badType);
    if (keyCount == kLuaKeysBadType)
        luaL_error(L, "CPlayerCollision.readConfig: body part names are strings, got %s", badType);
    if (keyCount > PlayerCollision::kMaxBodyParts)
        luaL_error(L, "CPlayerCollision.readConfig: at most %d body parts leave room for the bat and the pads",
                   PlayerCollision::kMaxBodyParts);
    int32_t count = 0;
    for (int32_t k = 1; k <= keyCount; ++k) {
        lua_rawgeti(L, top + 1, k);
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "CPlayerCollision.readConfig: body part names are strings, got %s", luaL_typename(L, -1));
        lua_pushvalue(L, -1);
        lua_rawget(L, parts.index());
        const char* name = lua_tostring(L, -2);
        if (!lua_istable(L, -1))
            luaL_error(L, "CPlayerCollision.readConfig: part \"%s\" must be a table, got %s", name,
                       luaL_typename(L, -1));
        const int entry = lua_gettop(L);
        Entry& e = entries[count++];
        e.name = name; // the key stays on the stack while the entry is read
        e.start = readEnumMember(L, entry, name, "JointStart", &g_CPlayerCollisionJointClassInfo,
                                 CPlayerCollisionJoint_Count);
        e.end = readEnumMember(L, entry, name, "JointEnd", &g_CPlayerCollisionJointClassInfo,
                               CPlayerCollisionJoint_Count);
        e.radius = readNumber(L, entry, name, "MedianRadius");
        e.kind = readEnumMember(L, entry, name, "CollisionEnum", &g_CPhysicsEnumClassInfo, CPhysicsEnum_Count);
        if (!(e.radius > 0.0f))
            luaL_error(L, "CPlayerCollision.readConfig: part \"%s\": MedianRadius must be above 0", name);
        // Names are interned at once: the keys leave the stack with the walk.
        e.name = paPermanentNames::textOf(paPermanentNames::luaIdOf(L, name));
        lua_settop(L, top + 1);
    }
    lua_settop(L, top);
    const float friction = readNumber(L, settings.index(), "the settings", "friction");
    const float restitution = readNumber(L, settings.index(), "the settings", "restitution");
    lua_getfield(L, settings.index(), "collisionType");
    const lua_Number type = lua_tonumber(L, -1);
    if (lua_type(L, -1) != LUA_TNUMBER || !(type >= 0 && type < lua_Number(CPhysicsEnum_Count)))
        luaL_error(L, "CPlayerCollision.readConfig: the settings' collisionType must be a collider kind 0 to %d",
                   int(CPhysicsEnum_Count - 1));
    lua_pop(L, 1);
    p.clearBodyParts();
    for (int32_t i = 0; i < count; ++i)
        p.addBodyPart(entries[i].name, entries[i].start, entries[i].end, entries[i].radius, entries[i].kind);
    p.setBatSurface(friction, restitution, int32_t(type));
}

CIdPool* checkAttachments(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    void* pool = luaToClassInstance(L, &g_CIdPoolBaseClassInfo, index);
    const paLuaClassInfo* info = pool ? luaUserdataClass(L, index) : nullptr;
    if (!info || info->elementClass != &g_CAttachmentInfoClassInfo)
        luaL_argerror(L, index, "a pool of CAttachmentInfo expected");
    CIdPool* attachments = static_cast<CIdPool*>(static_cast<CIdPoolBase*>(pool));
    luaCheckIdPoolRoom(L, index, attachments, info->elementClass->valueSize);
    return attachments;
}

void playerCollisionUpdate(PlayerCollision& p, lua_State* L, paLuaId id, paLuaOptional<CCharacterSkeleton*> skeleton, bool isFirst,
                           bool collisionsOn, paLuaOptional<CCollisionSet*> bat, paLuaOptional<CCollisionSet*> pads,
                           paLuaChecked<checkAttachments> attachments)
{
    p.luaCheckUpdateRoom(L);
    p.update(id.value, skeleton.present ? skeleton.value : nullptr, isFirst, collisionsOn,
             bat.present ? bat.value : nullptr, pads.present ? pads.value : nullptr, attachments.value);
}
void playerCollisionDispose(PlayerCollision& p) { p.dispose(); }
const char* findBodyPartName(PlayerCollision& p, paLuaInteger hash)
{
    return hash.value >= 0 && hash.value <= 0xFFFF ? p.findBodyPartName(uint32_t(hash.value)) : nullptr;
}

} // namespace

void luaRegisterCPlayerCollision(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsEnumRegistration);
    luaRunClassRegistration(scope, g_CPhysicsWorldRegistration);
    luaRunClassRegistration(scope, g_CCollisionSetRegistration);
    luaRunClassRegistration(scope, g_CCharacterSkeletonRegistration);
    luaRunClassRegistration(scope, g_CAttachmentInfoRegistration);
    luaAddEnum(scope.state(), &g_CPlayerCollisionJointClassInfo, "CPlayerCollisionJoint", kJointNames,
               CPlayerCollisionJoint_Count);
    luaRunClassRegistration(scope, g_IJointMatrixSourceRegistration);
    luaBeginClass<PlayerCollision, IJointMatrixSource>(scope, "CPlayerCollision")
        .registerVtable(PlayerCollision(nullptr))
        .ownedConstructor(playerCollisionConstruct, 1)
        .method("readConfig", &readConfig)
        .method("update", &playerCollisionUpdate)
        .method("dispose", &playerCollisionDispose)
        .method("findBodyPartName", &findBodyPartName);
}
