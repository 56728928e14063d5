#pragma once
// One player's pose as collision shapes of the physics world: a capsule (or
// a sphere, where its two joints nearly meet) per configured body part, the
// bat on the first mesh of the bat set at the player's bat joint, and the
// batting pads at "LeftLeg" and "RightLeg". The shapes are static shapes of
// the world, so the moving ball meets them in its ordinary stepping; each
// carries the player's id in bits 0-7 of its user data and the body part's
// name hash in bits 16-31. Every update removes the last shapes and builds
// new ones from the current pose.
//
// Each update also keeps the world matrices of the enum's joints, so marks
// placed on a joint (the hot-spot view's) can follow the body between
// updates.
//
// Main thread only, never while a physics task steps the world.
#include "engine/asset/scene/IJointMatrixSource.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

class CCharacterSkeleton;
class CCollisionSet;
class CIdPool;
class CPhysicsWorld;
struct paCollisionShape;

enum CPlayerCollisionJoint : int32_t {
    CPlayerCollisionJoint_LeftFoot = 0,
    CPlayerCollisionJoint_LeftLeg,
    CPlayerCollisionJoint_LeftUpLeg,
    CPlayerCollisionJoint_LeftArm,
    CPlayerCollisionJoint_LeftForeArm,
    CPlayerCollisionJoint_LeftHand,
    CPlayerCollisionJoint_LeftToeBase,
    CPlayerCollisionJoint_LeftHandMiddle3,
    CPlayerCollisionJoint_RightFoot,
    CPlayerCollisionJoint_RightLeg,
    CPlayerCollisionJoint_RightUpLeg,
    CPlayerCollisionJoint_RightArm,
    CPlayerCollisionJoint_RightForeArm,
    CPlayerCollisionJoint_RightHand,
    CPlayerCollisionJoint_RightToeBase,
    CPlayerCollisionJoint_RightHandMiddle3,
    CPlayerCollisionJoint_Hips,
    CPlayerCollisionJoint_Neck,
    CPlayerCollisionJoint_HatJoint,
    CPlayerCollisionJoint_Count = 19,
};

class CPlayerCollision final : public IJointMatrixSource {
public:
    static constexpr int32_t kSlots = 24;
    // Room is kept for the bat and both pads.
    static constexpr int32_t kMaxBodyParts = kSlots - 3;
    static constexpr float kBodyFriction = 0.9f;
    static constexpr float kBodyRestitution = 0.01f;
    static constexpr float kSphereBelow = 0.01f;
    static constexpr uint32_t kNoSkeleton = 0;

    struct BodyPart {
        uint32_t name; // permanent name id
        uint16_t nameHash;
        uint16_t zero;
        int32_t jointStart;
        int32_t jointEnd;
        float medianRadius;
        int32_t collisionEnum;
    };

    // The world is watched, not owned: once its scene disposes it, an update
    // from a script is a Lua error and a native one builds nothing.
    explicit CPlayerCollision(CPhysicsWorld* world) : m_world(world), m_worldGiven(world != nullptr) {}
    ~CPlayerCollision() override { dispose(); }
    CPlayerCollision(const CPlayerCollision&) = delete;
    CPlayerCollision& operator=(const CPlayerCollision&) = delete;

    // The upper 16 bits of the name's lower-case FNV-1a hash.
    static uint16_t partHash(const char* name);
    // The skeleton's name of a joint of the enum.
    static const char* jointName(int32_t joint);

    void clearBodyParts() { m_partCount = 0; }
    // False when the table is full or a joint or kind is out of range.
    bool addBodyPart(const char* name, int32_t jointStart, int32_t jointEnd, float medianRadius, int32_t kind);
    void setBatSurface(float friction, float restitution, int32_t collisionType);
    int32_t bodyPartCount() const { return m_partCount; }
    const BodyPart& bodyPart(int32_t i) const { return m_parts[i]; }

    // Rebuilds the shapes; attachments is the pool of CAttachmentInfo by
    // player id (may be none). The caller checks that the shape pool and the
    // world have room for kSlots more shapes.
    void update(uint8_t id, const CCharacterSkeleton* skeleton, bool isFirst, bool collisionsOn,
                CCollisionSet* batSet, CCollisionSet* padsSet, CIdPool* attachments);
    // Removes every shape from the world and lets it go; the joints' matrices
    // go with them.
    void dispose();
    // The world matrix the last update found for a joint of the enum; false
    // for a joint outside it, one the skeleton lacks, or after dispose.
    bool getJointMatrix(int32_t joint, float out[16]) const override;
    // A Lua error unless the shape pool and the world take every shape an
    // update could make, and the world files every collider kind.
    void luaCheckUpdateRoom(lua_State* L) const;

    // The first table entry with the hash, else "bat", "leftpad" or
    // "rightpad", else null.
    const char* findBodyPartName(uint32_t nameHash) const;
    // The first held shape whose user data carries the hash gives its
    // shape-to-parent matrix.
    bool findShapeTransform(uint32_t nameHash, float out[16]) const;
    int32_t shapeCount() const { return m_shapeCount; }
    paCollisionShape* shape(int32_t i) const { return m_shapes[i]; }
    CPhysicsWorld* world() const { return m_world.get(); }

private:
    void place(paCollisionShape* shape, uint8_t id, uint16_t hash, int32_t kind, float friction, float restitution);
    void addBodyShape(const BodyPart& part, uint8_t id, int32_t kind, const float* start, const float* end);
    void addMeshShape(paCollisionShape* shape, const float* joint, uint8_t id, uint16_t hash, int32_t kind,
                      float friction, float restitution);

    BodyPart m_parts[kMaxBodyParts] = {};
    int32_t m_partCount = 0;
    float m_friction = 0.0f;
    float m_restitution = 0.0f;
    int32_t m_collisionType = 0;
    paCollisionShape* m_shapes[kSlots] = {};
    int32_t m_shapeCount = 0;
    paLuaWatched<CPhysicsWorld> m_world;
    bool m_worldGiven;
    uint32_t m_lastSkeleton = kNoSkeleton; // the skeleton's serial
    int32_t m_joints[CPlayerCollisionJoint_Count] = {};
    float m_jointMatrices[CPlayerCollisionJoint_Count][16] = {};
    uint32_t m_jointsPosed = 0; // bit j: m_jointMatrices[j] holds the last update's pose
    uint32_t m_batJointName = 0; // permanent name id
    int32_t m_batJoint = -1;
};

PA_LUA_VALUE_CLASS(CPlayerCollisionJoint, g_CPlayerCollisionJointClassInfo);
PA_LUA_CLASS(CPlayerCollision, g_CPlayerCollisionClassInfo);
extern int32_t g_CPlayerCollisionRegistration;
// The enum "CPlayerCollisionJoint" and "CPlayerCollision"(world): readConfig
// (a parts table of more than 21 entries, or an entry missing a member, is
// an error), update, dispose and findBodyPartName.
void luaRegisterCPlayerCollision(paLuaTableScope& scope);
