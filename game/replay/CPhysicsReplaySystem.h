#pragma once
// The physics replay: the ball, the six stumps and the four bails at every
// physics step, quantised, in frame records of its own (one entry, payload at
// 24, 212 bytes), appended by recordSnapshot rather than by the manager. Its
// playback runs after the characters' animation, since a held ball follows a
// hand joint of the animated player; a free ball keeps spinning across a
// bracket instead of taking the shortest arc.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "game/replay/CReplaySystem.h"

class CGameObjectManager;
class CPhysicsState;
class PTransformCache;

namespace paPhysicsReplay {
constexpr int32_t kPayloadOffset = 24;
constexpr int32_t kPayloadBytes = 212;
constexpr int32_t kRecordBytes = kPayloadOffset + kPayloadBytes;
constexpr int32_t kBodyBytes = 18;
constexpr int32_t kBodies = 11; // the ball, six stumps, four bails
constexpr float kPositionRange = 100.0f;
constexpr float kSpinRange = 1000.0f;
constexpr uint8_t kNoJoint = 255;
constexpr int32_t kJointCount = 3;
// "balljoint", "lefthand_balljoint", "righthand_balljoint".
const char* jointName(int32_t index);
// The index whose lower-case FNV-1a hash is nameHash, or kNoJoint.
uint8_t jointIndex(uint32_t nameHash);

struct Body {
    vec3 position;
    quat orientation;
    vec3 angularVelocity;
};
struct Payload {
    uint8_t timeScale;
    uint8_t owner;
    uint8_t disposal;
    uint8_t joint;
    vec3 releaseOffset;
    float sinceRelease;
    Body bodies[kBodies];
};
// Reads a 212-byte payload; false (nothing read) for any other size.
bool readPayload(CReplayRecordReader& reader, Payload* out);
// Rotates q by the angular velocity w over dt seconds (applied on the left).
quat rotate(const quat& q, const vec3& w, float dt);

// The joint's transform cache and slot, found through the owner's game
// object and its Lua method getJoint; null when any step is missing. The
// cache's slot is brought up to date.
PTransformCache* findJoint(lua_State* L, CGameObjectManager* objects, int32_t joint, uint8_t owner, int32_t* slot);
} // namespace paPhysicsReplay

class CPhysicsReplaySystem : public CReplaySystem {
public:
    using CReplaySystem::CReplaySystem;

    int32_t beginRecording(const CIdList* idList, uint8_t id) override;
    void endRecording(int32_t value) override;

    // Appends the state's record when recording; L runs the joint lookup.
    void recordSnapshot(lua_State* L, const CPhysicsState& state);

    bool recording() const { return m_recording; }

    CReplayHeld ballObject;
    CReplayHeld gameObjectManager;

private:
    bool m_recording = false;
};

class CPhysicsReplaySystemPlaybackInstance : public CReplaySystemPlaybackInstance {
public:
    using CReplaySystemPlaybackInstance::CReplaySystemPlaybackInstance;

    void playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0, CReplayRecordReader& reader1,
                       const uint8_t* record1, float t, int32_t value) override;
    CReplaySystemPlaybackLocation getPlaybackLocation() const override { return kReplayAfterAnimation; }

    CReplayHeld physicsScene;
    CReplayHeld ballObject;
    CReplayHeld ballPosition;
    CReplayHeld gameObjectManager;
    CReplayHeld ballPlayerCollisionProcess;
};

PA_LUA_CLASS(CPhysicsReplaySystem, g_CPhysicsReplaySystemClassInfo);
PA_LUA_CLASS(CPhysicsReplaySystemPlaybackInstance, g_CPhysicsReplaySystemPlaybackInstanceClassInfo);
extern int32_t g_CPhysicsReplaySystemRegistration;
void luaRegisterCPhysicsReplaySystem(paLuaTableScope& scope);

class paReplayService;
// The recorder a ball object's simulation records through
// (game/physics/ball/paBallServices.h).
const paReplayService& physicsReplayService();
