#include "game/replay/CPhysicsReplaySystem.h"

#include "engine/animation/blob/paReplayQuantise.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paFrame.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/flight/CBallPosition.h"
#include "game/physics/players/CBallPlayerCollisionProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/replay/CPhysicsReplayRecorder.h"
#include "game/replay/CReplayRingBuffer.h"
#include "game/replay/paReplayBind.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"

#include <cmath>
#include <cstring>

namespace paPhysicsReplay {

namespace {
// ORDER: the payload's body order and the physics state's names.
const char* const kJointNames[kJointCount] = {"balljoint", "lefthand_balljoint", "righthand_balljoint"};

void writeBody(CReplayRecordWriter& w, const CPhysicsObjectState* body)
{
    const CPhysicsObjectState none;
    const CPhysicsObjectState& b = body ? *body : none;
    uint16_t code[3];
    quantizeSignedVec3(code, b.position, kPositionRange);
    for (uint16_t c : code)
        w.writeU16(c);
    quantizeOrientation(code, b.orientation);
    for (uint16_t c : code)
        w.writeU16(c);
    quantizeSignedVec3(code, b.angularVelocity, kSpinRange);
    for (uint16_t c : code)
        w.writeU16(c);
}

vec3 readVec3(CReplayRecordReader& r, float range)
{
    const uint16_t code[3] = {r.readU16(), r.readU16(), r.readU16()};
    return dequantizeSignedVec3(code, range);
}

} // namespace

const char* jointName(int32_t index) { return replayJointName(kJointNames, kJointCount, index); }

uint8_t jointIndex(uint32_t nameHash) { return replayJointIndex(kJointNames, kJointCount, nameHash, kNoJoint); }

bool readPayload(CReplayRecordReader& r, Payload* out)
{
    if (r.size - r.position != kPayloadBytes)
        return false;
    out->timeScale = r.readU8();
    out->owner = r.readU8();
    out->disposal = r.readU8();
    out->joint = r.readU8();
    out->releaseOffset = readVec3(r, kPositionRange);
    out->sinceRelease = r.readF32();
    for (Body& b : out->bodies) {
        b.position = readVec3(r, kPositionRange);
        const uint16_t code[3] = {r.readU16(), r.readU16(), r.readU16()};
        b.orientation = dequantizeOrientation(code);
        b.angularVelocity = readVec3(r, kSpinRange);
    }
    return !r.failed;
}

quat rotate(const quat& q, const vec3& w, float dt)
{
    const float n = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    const vec3 axis = n > 0.01f ? vec3{w.x / n, w.y / n, w.z / n} : vec3{1.0f, 0.0f, 0.0f};
    const float half = n * dt * 0.5f;
    const float s = paSin(half);
    const quat delta{axis.x * s, axis.y * s, axis.z * s, paCos(half)};
    return delta * q;
}

PTransformCache* findJoint(lua_State* L, CGameObjectManager* objects, int32_t joint, uint8_t owner, int32_t* slot)
{
    const char* name = jointName(joint);
    CGameObject* object = objects && name ? objects->getGameObject(owner) : nullptr;
    if (!object)
        return nullptr;
    const int top = lua_gettop(L);
    object->push(L);
    lua_getfield(L, -1, "getJoint");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return nullptr;
    }
    lua_insert(L, -2);
    lua_pushstring(L, name);
    lua_call(L, 2, 1);
    // Resolved after the script's getJoint ran: a joint whose node or
    // database went is no joint.
    const CNode* value = static_cast<const CNode*>(luaToClassInstance(L, &g_CNodeClassInfo, -1));
    const PNode* node = value ? value->resolve() : nullptr;
    PTransformCache* cache = node ? node->getTransformCache() : nullptr;
    if (cache) {
        *slot = node->getTransformSlot();
        cache->update(*slot);
    }
    lua_settop(L, top);
    return cache;
}

} // namespace paPhysicsReplay


int32_t CPhysicsReplaySystem::beginRecording(const CIdList*, uint8_t)
{
    m_recording = true;
    return 0;
}

void CPhysicsReplaySystem::endRecording(int32_t) { m_recording = false; }

void CPhysicsReplaySystem::recordSnapshot(lua_State* L, const CPhysicsState& state)
{
    if (!m_recording)
        return;
    CReplayRingBuffer* ring = ringBuffer(L);
    if (!ring)
        return;
    ring->dropFrom(state.time);
    float sinceRelease = 10.0f;
    CReplayRecordReader newest;
    if (!ring->isEmpty()) {
        const CReplayRingBuffer::Entry& e = ring->entry(ring->headIndex() - 1);
        // A newest record that is not this system's counts as none. Only its
        // holder, joint and sinceRelease are read.
        if (paReplayFrame::findPayload(e.record, e.length, systemId(), &newest) && newest.size == paPhysicsReplay::kPayloadBytes) {
            const uint8_t owner = newest.data[1];
            const uint8_t joint = newest.data[3];
            newest.position = 10;
            const float previousSince = newest.readF32();
            const Time previousTime = paReplayFrame::readTime(e.record);
            if (owner == 128 || state.ownerId != 128) {
                sinceRelease = previousSince + float(Time::toSeconds(Time::subtract(state.time, previousTime)));
            } else {
                // The ball has just left the hand that held it: bring the
                // hand's joint up to date for the frames that follow.
                sinceRelease = 0.0f;
                int32_t slot;
                paPhysicsReplay::findJoint(L, gameObjectManager.get<CGameObjectManager>(L), int8_t(joint), owner, &slot);
            }
        }
    }
    uint8_t record[paPhysicsReplay::kRecordBytes] = {};
    paReplayFrame::writeTime(record, state.time);
    paReplayFrame::writeU32(record + 8, 1);
    paReplayFrame::writeU16(record + 12, systemId());
    paReplayFrame::writeU16(record + 14, uint16_t(paPhysicsReplay::kPayloadOffset));
    paReplayFrame::writeU16(record + 16, uint16_t(paPhysicsReplay::kPayloadBytes));
    CReplayRecordWriter w(record + paPhysicsReplay::kPayloadOffset, paPhysicsReplay::kPayloadBytes);
    const float scale = state.timeScale * 0.5f;
    w.writeU8(uint8_t((scale > 0.0f ? (scale < 1.0f ? scale : 1.0f) : 0.0f) * 255.0f));
    w.writeU8(state.ownerId);
    w.writeU8(uint8_t(state.ballState.disposalType));
    w.writeU8(paPhysicsReplay::jointIndex(state.jointNameHash));
    for (int i = 0; i < 3; ++i)
        w.writeU16(0x8000);
    w.writeF32(sinceRelease);
    for (const char* name : CPhysicsState::kBodyNames)
        paPhysicsReplay::writeBody(w, state.findBody(name));
    // The joint lookup ran script code: the ring buffer is found again.
    if (CReplayRingBuffer* target = ringBuffer(L))
        target->append(record, paPhysicsReplay::kRecordBytes);
}

void CPhysicsReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0,
                                                         CReplayRecordReader& reader1, const uint8_t* record1, float t,
                                                         int32_t)
{
    lua_State* L = currentLuaState;
    // Both payloads are read before any script code runs (getJoint), which
    // could change the ring buffer they lie in.
    paPhysicsReplay::Payload a, b;
    if (!paPhysicsReplay::readPayload(reader0, &a) || !paPhysicsReplay::readPayload(reader1, &b))
        return;
    const Time time0 = paReplayFrame::readTime(record0);
    const Time time1 = paReplayFrame::readTime(record1);
    if (CBallPlayerCollisionProcess* process = ballPlayerCollisionProcess.get<CBallPlayerCollisionProcess>(L))
        process->update(L, process->collidable(), process->collidable(), true, false, false);

    const float dtSim = float(Time::toSeconds(Time::subtract(time1, time0))) * float(a.timeScale) * 2.0f / 255.0f;
    const float dtA = dtSim * t;
    const float dtB = dtSim - dtA;
    paPhysicsReplay::Body ball0 = a.bodies[0];
    paPhysicsReplay::Body ball1 = b.bodies[0];
    const vec3 velocity =
        dtSim > 0.0001f ? (ball1.position - ball0.position) * (1.0f / dtSim) : vec3{};
    const int8_t joint0 = int8_t(a.joint);
    const int8_t joint1 = int8_t(b.joint);
    vec3 position;
    quat orientation;
    if ((a.owner != 128 && joint0 >= 0) || (b.owner != 128 && joint1 >= 0)) {
        struct Held {
            const paPhysicsReplay::Payload& payload;
            int8_t joint;
            paPhysicsReplay::Body& ball;
        };
        for (const Held& h : {Held{a, joint0, ball0}, Held{b, joint1, ball1}}) {
            if (h.payload.owner == 128)
                continue;
            int32_t slot;
            // Found again for each joint: the last getJoint may have
            // disposed the manager.
            CGameObjectManager* objects = gameObjectManager.get<CGameObjectManager>(L);
            if (PTransformCache* cache = paPhysicsReplay::findJoint(L, objects, h.joint, h.payload.owner, &slot)) {
                const frame world = frame::fromMatrix(cache->worldMatrix(slot));
                h.ball.position = world.t;
                h.ball.orientation = world.q;
            }
        }
        position = lerp3(t, ball0.position, ball1.position);
        orientation = slerpQ(t, ball0.orientation, ball1.orientation);
    } else {
        position = lerp3(t, ball0.position, ball1.position);
        orientation = slerpQ(t, paPhysicsReplay::rotate(ball0.orientation, ball0.angularVelocity, dtA),
                             paPhysicsReplay::rotate(ball1.orientation, ball1.angularVelocity * -1.0f, dtB));
    }
    const float k0 = a.sinceRelease < 0.3f ? (0.3f - a.sinceRelease) * 3.3333333f : 0.0f;
    const float k1 = b.sinceRelease < 0.3f ? (0.3f - b.sinceRelease) * 3.3333333f : 0.0f;
    const vec3 offset = lerp3(t, a.releaseOffset * k0, b.releaseOffset * k1);
    position = {position.x + offset.x, position.y + offset.y, position.z + offset.z};

    // What the script code found again after the joint lookups.
    if (CBallObject* ball = ballObject.get<CBallObject>(L)) {
        ball->visual().setTransform(position, orientation, 1.0f);
        ball->setTransform(position, orientation);
    }
    if (CBallPosition* record = ballPosition.get<CBallPosition>(L)) {
        record->position = position;
        record->velocity = velocity;
    }
    CPhysicsScene* scene = physicsScene.get<CPhysicsScene>(L);
    for (int32_t i = 1; i < paPhysicsReplay::kBodies; ++i) {
        const paPhysicsReplay::Body& p0 = a.bodies[i];
        const paPhysicsReplay::Body& p1 = b.bodies[i];
        const int32_t piece = i - 1;
        CPhysicsObject* target = nullptr;
        if (scene)
            target = piece < 6 ? static_cast<CPhysicsObject*>(scene->getStump(piece / 3, piece % 3))
                               : scene->getBail((piece - 6) / 2, (piece - 6) % 2);
        if (!target || !target->model)
            continue;
        const frame f = frame::fromQuatPos(
            slerpQ(t, paPhysicsReplay::rotate(p0.orientation, p0.angularVelocity, dtA),
                   paPhysicsReplay::rotate(p1.orientation, p1.angularVelocity * -1.0f, dtB)),
            lerp3(t, p0.position, p1.position));
        float m[16];
        f.toMatrix(m);
        target->model->setMatrix(m);
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPhysicsReplaySystemClassInfo;
paLuaClassInfo g_CPhysicsReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsReplaySystem, g_CPhysicsReplaySystemRegistration);

namespace {

void recordSnapshot(CPhysicsReplaySystem& system, lua_State* L, const CPhysicsState& state)
{
    system.recordSnapshot(L, state);
}

class PhysicsReplayService final : public paReplayService {
public:
    paPhysicsStateRecorder* newRecorder(lua_State* L, int index) const override
    {
        luaCheckClassArgument(L, &g_CPhysicsReplaySystemClassInfo, index);
        auto* recorder = new CPhysicsReplayRecorder();
        recorder->assign(L, index);
        return recorder;
    }
    FreeRecorder freeRecorder() const override
    {
        return [](paPhysicsStateRecorder* r) { delete static_cast<CPhysicsReplayRecorder*>(r); };
    }
};

} // namespace

const paReplayService& physicsReplayService()
{
    static const PhysicsReplayService service;
    return service;
}

void luaRegisterCPhysicsReplaySystem(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    luaRunClassRegistration(scope, g_CBallObjectRegistration);
    luaRunClassRegistration(scope, g_CBallPositionRegistration);
    luaRunClassRegistration(scope, g_CPhysicsSceneRegistration);
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_CBallPlayerCollisionProcessRegistration);
    using S = CPhysicsReplaySystem;
    using P = CPhysicsReplaySystemPlaybackInstance;
    {
        auto system = luaBeginClass<S, CReplaySystem>(scope, "CPhysicsReplaySystem");
        system.ownedConstructor(luaConstructReplay<S>, 2).method("recordSnapshot", &recordSnapshot);
        luaAddHeldProperty<S, CBallObject, &S::ballObject>(system, "ballObject");
        luaAddHeldProperty<S, CGameObjectManager, &S::gameObjectManager>(system, "gameObjectManager");
    }
    auto playback = luaBeginClass<P, CReplaySystemPlaybackInstance>(scope, "CPhysicsReplaySystemPlaybackInstance");
    playback.ownedConstructor(luaConstructReplay<P>, 2);
    luaAddHeldProperty<P, CPhysicsScene, &P::physicsScene>(playback, "physicsScene");
    luaAddHeldProperty<P, CBallObject, &P::ballObject>(playback, "ballObject");
    luaAddHeldProperty<P, CBallPosition, &P::ballPosition>(playback, "ballPosition");
    luaAddHeldProperty<P, CGameObjectManager, &P::gameObjectManager>(playback, "gameObjectManager");
    luaAddHeldProperty<P, CBallPlayerCollisionProcess, &P::ballPlayerCollisionProcess>(playback,
                                                                                        "ballPlayerCollisionProcess");
}
