#include "game/physics/scene/CPhysicsState.h"

#include "engine/core/text/paHash.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "engine/physics/paTextSink.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsSceneParams.h"

#include <cstdio>
#include <cstring>

namespace {

vec3 xyzOf(const vec3& v, uint32_t fourth)
{
    vec3 r(v.x, v.y, v.z);
    r.pad = fourth;
    return r;
}

void copyObject(CPhysicsObjectState& to, const CPhysicsObjectState& from, bool zeroFourth)
{
    to.position = xyzOf(from.position, zeroFourth ? 0 : to.position.pad);
    to.orientation = from.orientation;
    to.linearVelocity = xyzOf(from.linearVelocity, zeroFourth ? 0 : to.linearVelocity.pad);
    to.angularVelocity = xyzOf(from.angularVelocity, zeroFourth ? 0 : to.angularVelocity.pad);
    to.localCenterOfMass = xyzOf(from.localCenterOfMass, zeroFourth ? 0 : to.localCenterOfMass.pad);
    to.linearDamping = from.linearDamping;
    to.angularDamping = from.angularDamping;
    to.gravityMult = from.gravityMult;
    to.collisionMask = from.collisionMask;
}

void copyState(CPhysicsState& to, const CPhysicsState& from, bool zeroFourth)
{
    for (int32_t i = 0; i < CPhysicsState::kSlotCount; ++i) {
        copyObject(to.objectStates[i], from.objectStates[i], zeroFourth);
        to.objectKeys[i] = from.objectKeys[i];
    }
    to.time = from.time;
    to.timeScale = from.timeScale;
    to.targetTimeScale = from.targetTimeScale;
    to.targetTimeScaleChangeRate = from.targetTimeScaleChangeRate;
    to.ballState.copyFrom(from.ballState);
    to.stumpConstraintsEnabled = from.stumpConstraintsEnabled;
    std::memcpy(to.stumpTopConstraintAllowableDisplacement, from.stumpTopConstraintAllowableDisplacement,
                sizeof to.stumpTopConstraintAllowableDisplacement);
    to.jointNameHash = from.jointNameHash;
    to.ownerId = from.ownerId;
    to.reserved = from.reserved;
}

const uint32_t* namedKeys()
{
    static const uint32_t* keys = [] {
        static uint32_t table[CPhysicsState::kNamedSlots];
        for (int32_t i = 0; i < CPhysicsState::kNamedSlots; ++i)
            table[i] = CPhysicsState::keyOf(CPhysicsState::kBodyNames[i]);
        return table;
    }();
    return keys;
}

float fourth(const vec3& v)
{
    float f;
    std::memcpy(&f, &v.pad, sizeof f);
    return f;
}

} // namespace

// ---------------------------------------------------------------- CPhysicsObjectState

void CPhysicsObjectState::readFromRigidBody(const paRigidBody* body)
{
    position = xyzOf(body->m_bodyToWorldPosition, position.pad);
    orientation = body->m_bodyToWorldOrientation;
    linearVelocity = xyzOf(body->m_linearVelocity, linearVelocity.pad);
    angularVelocity = xyzOf(body->m_angularVelocity, angularVelocity.pad);
    localCenterOfMass = xyzOf(body->m_localCenterOfMass, localCenterOfMass.pad);
    linearDamping = body->m_linearDamping;
    angularDamping = body->m_angularDamping;
    gravityMult = body->m_gravityMult;
    collisionMask = body->m_shape ? uint16_t(body->m_shape->m_collisionMask & 0xFFFFu) : 0;
}

void CPhysicsObjectState::writeToRigidBody(paRigidBody* body) const
{
    bodySetPose(body, orientation, vec3(position.x, position.y, position.z));
    bodySetLinearVelocity(body, vec3(linearVelocity.x, linearVelocity.y, linearVelocity.z));
    bodySetAngularVelocity(body, vec3(angularVelocity.x, angularVelocity.y, angularVelocity.z));
    bodySetLocalCenterOfMass(body, vec3(localCenterOfMass.x, localCenterOfMass.y, localCenterOfMass.z));
    body->m_linearDamping = linearDamping;
    body->m_angularDamping = angularDamping;
    body->m_gravityMult = gravityMult;
    if (body->m_shape)
        body->m_shape->m_collisionMask = collisionMask;
}

void CPhysicsObjectState::copyFrom(const CPhysicsObjectState& other) { copyObject(*this, other, false); }

void CPhysicsBallState::copyFrom(const CPhysicsBallState& other)
{
    swingStartTime = other.swingStartTime;
    lastBounceTime = other.lastBounceTime;
    ddy = other.ddy;
    friction = other.friction;
    restitution = other.restitution;
    swingDirection = other.swingDirection;
    magnusScale = other.magnusScale;
    enableDrag = other.enableDrag;
    bounceCount = other.bounceCount;
    disposalType = other.disposalType;
}

// ---------------------------------------------------------------- CPhysicsState

const char* const CPhysicsState::kBodyNames[kNamedSlots] = {
    "ball",   "stump00", "stump01", "stump02", "stump10", "stump11",
    "stump12", "bail00", "bail01",  "bail10",  "bail11"};

CPhysicsState::CPhysicsState()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    for (CPhysicsObjectState& object : objectStates)
        object = CPhysicsObjectState();
    const uint32_t* keys = namedKeys();
    for (int32_t i = 0; i < kNamedSlots; ++i)
        objectKeys[i] = keys[i];
    timeScale = 1.0f;
    targetTimeScale = 1.0f;
    ballState.restitution = 0.5f;
    ownerId = 128;
}

CPhysicsState::CPhysicsState(const CPhysicsState& other) { copyBytes(other); }

CPhysicsState& CPhysicsState::operator=(const CPhysicsState& other)
{
    if (this != &other)
        copyState(*this, other, false);
    return *this;
}

void CPhysicsState::copyBytes(const CPhysicsState& other)
{
    if (this != &other)
        std::memcpy(static_cast<void*>(this), &other, sizeof *this);
}

void CPhysicsState::cloneFrom(const CPhysicsState& other) { copyState(*this, other, true); }

uint32_t CPhysicsState::keyOf(const char* name)
{
    const size_t length = std::strlen(name);
    // The interned record hashes at most the first 128 bytes.
    return murmurHash2(name, int32_t(length < 128 ? length : 128));
}

uint32_t CPhysicsState::keyOf(const paString& name) { return name.hash(); }

CPhysicsObjectState* CPhysicsState::findObjectState(uint32_t key)
{
    if (key == 0)
        return nullptr; // the key of an unused slot
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (objectKeys[i] == key)
            return &objectStates[i];
    return nullptr;
}

const CPhysicsObjectState* CPhysicsState::findObjectState(uint32_t key) const
{
    return const_cast<CPhysicsState*>(this)->findObjectState(key);
}

bool CPhysicsState::setBody(const char* name, const CPhysicsBodyState& body)
{
    CPhysicsObjectState* object = findObjectState(name);
    if (!object)
        return false;
    object->position = xyzOf(body.position, object->position.pad);
    object->orientation = body.orientation;
    object->linearVelocity = xyzOf(body.velocity, object->linearVelocity.pad);
    object->angularVelocity = xyzOf(body.angularVelocity, object->angularVelocity.pad);
    return true;
}

void CPhysicsState::dump(paTextSink* sink) const
{
    static const char kRule[] = "----------------------------------------------";
    sink->writeLine(kRule);
    // Named by its time, not its address: two machines' dumps compare line by line.
    sink->printLine("paPhysicsState at %lld us", static_cast<long long>(time.microseconds));
    // Longer than a formatted line may be: written whole.
    char bytes[kFetchSize * 2 + 1];
    const uint8_t* p = reinterpret_cast<const uint8_t*>(this);
    for (int32_t i = 0; i < kFetchSize; ++i)
        std::snprintf(bytes + i * 2, 3, "%02X", p[i]);
    sink->writeLine(bytes);
    for (int32_t i = 0; i < kSlotCount; ++i) {
        const CPhysicsObjectState& s = objectStates[i];
        sink->printLine("state %d: hash 0x%08X", i, objectKeys[i]);
        sink->printLine("  m_position: %g, %g, %g, %g", s.position.x, s.position.y, s.position.z, fourth(s.position));
        sink->printLine("  m_orientation: %g, %g, %g, %g", s.orientation.x, s.orientation.y, s.orientation.z,
                        s.orientation.w);
        sink->printLine("  m_linearVelocity: %g, %g, %g, %g", s.linearVelocity.x, s.linearVelocity.y,
                        s.linearVelocity.z, fourth(s.linearVelocity));
        sink->printLine("  m_angularVelocity: %g, %g, %g, %g", s.angularVelocity.x, s.angularVelocity.y,
                        s.angularVelocity.z, fourth(s.angularVelocity));
        sink->printLine("  m_localCenterOfMass: %g, %g, %g, %g", s.localCenterOfMass.x, s.localCenterOfMass.y,
                        s.localCenterOfMass.z, fourth(s.localCenterOfMass));
        sink->printLine("  m_linearDamping: %g", s.linearDamping);
        sink->printLine("  m_angularDamping: %g", s.angularDamping);
        sink->printLine("  m_collisionMask: %08X", unsigned(s.collisionMask));
    }
    sink->printLine("m_time: %g", Time::toSeconds(time));
    sink->printLine("m_timeScale: %g", timeScale);
    sink->printLine("m_targetTimeScale: %g", targetTimeScale);
    sink->printLine("m_targetTimeScaleChangeRate: %g", targetTimeScaleChangeRate);
    sink->printLine("m_stumpConstraintsEnabled: 0x%02X", stumpConstraintsEnabled);
    for (int32_t end = 0; end < kEnds; ++end)
        for (int32_t stump = 0; stump < kStumpsPerEnd; ++stump)
            sink->printLine("m_stumpTopConstraintAllowableDisplacement: %g",
                            stumpTopConstraintAllowableDisplacement[end][stump]);
    sink->writeLine(kRule);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPhysicsObjectStateClassInfo;
paLuaClassInfo g_CPhysicsBallStateClassInfo;
paLuaClassInfo g_CPhysicsStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsState, g_CPhysicsStateRegistration);

namespace {

vec3 plain(const vec3& v) { return vec3(v.x, v.y, v.z); }

// Object state.
vec3 objPosition(const CPhysicsObjectState& s) { return plain(s.position); }
void setObjPosition(CPhysicsObjectState& s, vec3 v) { s.position = xyzOf(v, s.position.pad); }
vec3 objVelocity(const CPhysicsObjectState& s) { return plain(s.linearVelocity); }
void setObjVelocity(CPhysicsObjectState& s, vec3 v) { s.linearVelocity = xyzOf(v, s.linearVelocity.pad); }
vec3 objSpin(const CPhysicsObjectState& s) { return plain(s.angularVelocity); }
void setObjSpin(CPhysicsObjectState& s, vec3 v) { s.angularVelocity = xyzOf(v, s.angularVelocity.pad); }
vec3 objCentre(const CPhysicsObjectState& s) { return plain(s.localCenterOfMass); }
void setObjCentre(CPhysicsObjectState& s, vec3 v) { s.localCenterOfMass = xyzOf(v, s.localCenterOfMass.pad); }
int32_t objMask(const CPhysicsObjectState& s) { return s.collisionMask; }
// Stored in 16 bits.
void setObjMask(CPhysicsObjectState& s, paLuaInteger mask) { s.collisionMask = uint16_t(uint64_t(mask.value) & 0xFFFFu); }
void objRead(CPhysicsObjectState& s, paRigidBody* body) { s.readFromRigidBody(body); }
void objWrite(const CPhysicsObjectState& s, paRigidBody* body) { s.writeToRigidBody(body); }
void objCopy(CPhysicsObjectState& s, const CPhysicsObjectState& other) { s.copyFrom(other); }
void objFromSerialisable(CPhysicsObjectState& s, const CPhysicsObjectStateSerialisable& record)
{
    record.writeToState(&s);
}

// Ball state.
paString ballDisposal(const CPhysicsBallState& b) { return paDisposalTypes::name(b.disposalType); }
void setBallDisposal(CPhysicsBallState& b, paString name) { b.disposalType = paDisposalTypes::indexOf(name); }
void ballCopy(CPhysicsBallState& b, const CPhysicsBallState& other) { b.copyFrom(other); }

// Physics state.
int32_t physicsStateFetchSize(const CPhysicsState&) { return CPhysicsState::kFetchSize; }
void stateCopy(CPhysicsState& s, const CPhysicsState& other) { s.copyBytes(other); }
paLuaOwned<CPhysicsState> stateClone(const CPhysicsState& s)
{
    paLuaOwned<CPhysicsState> owned;
    owned.value.cloneFrom(s);
    return owned;
}
paLuaOptional<paLuaView<CPhysicsObjectState>> stateObject(CPhysicsState& s, paString name)
{
    paLuaOptional<paLuaView<CPhysicsObjectState>> result;
    result.value.record = s.findObjectState(CPhysicsState::keyOf(name));
    result.present = result.value.record != nullptr;
    return result;
}
vec3 ballPosition(const CPhysicsState& s) { return plain(s.ball().position); }
void setBallPosition(CPhysicsState& s, vec3 v) { setObjPosition(s.ball(), v); }
quat ballOrientation(const CPhysicsState& s) { return s.ball().orientation; }
void setBallOrientation(CPhysicsState& s, quat q) { s.ball().orientation = q; }
vec3 ballVelocity(const CPhysicsState& s) { return plain(s.ball().linearVelocity); }
void setBallVelocity(CPhysicsState& s, vec3 v) { setObjVelocity(s.ball(), v); }
vec3 ballSpin(const CPhysicsState& s) { return plain(s.ball().angularVelocity); }
void setBallSpin(CPhysicsState& s, vec3 v) { setObjSpin(s.ball(), v); }

float& displacement(lua_State* L, CPhysicsState& s, int32_t end, int32_t stump)
{
    if (end < 0 || end >= CPhysicsState::kEnds)
        luaL_argerror(L, 2, "the end is 0 or 1");
    if (stump < 0 || stump >= CPhysicsState::kStumpsPerEnd)
        luaL_argerror(L, 3, "the stump is 0, 1 or 2");
    return s.stumpTopConstraintAllowableDisplacement[end][stump];
}
float getDisplacement(CPhysicsState& s, lua_State* L, int32_t end, int32_t stump) { return displacement(L, s, end, stump); }
void setDisplacement(CPhysicsState& s, lua_State* L, int32_t end, int32_t stump, float value)
{
    displacement(L, s, end, stump) = value;
}

uint32_t checkWord(lua_State* L, paLuaInteger value, const char* name)
{
    if (value.value < 0 || value.value > lua_Integer(0xFFFFFFFFu))
        luaL_error(L, "%s must be a 32-bit unsigned integer", name);
    return uint32_t(value.value);
}

paLuaView<CPhysicsBallState> getBallState(CPhysicsState& s) { return {&s.ballState}; }
paLuaInteger getEnabled(const CPhysicsState& s) { return {lua_Integer(s.stumpConstraintsEnabled)}; }
void setEnabled(CPhysicsState& s, lua_State* L, paLuaInteger v) { s.stumpConstraintsEnabled = checkWord(L, v, "stumpConstraintsEnabled"); }
paLuaInteger getJointHash(const CPhysicsState& s) { return {lua_Integer(s.jointNameHash)}; }
void setJointHash(CPhysicsState& s, lua_State* L, paLuaInteger v) { s.jointNameHash = checkWord(L, v, "jointNameHash"); }
paLuaId getOwner(const CPhysicsState& s) { return paLuaId{s.ownerId}; }
void setOwner(CPhysicsState& s, paLuaId id) { s.ownerId = id.value; }
int32_t getDisposal(const CPhysicsState& s) { return s.ballState.disposalType; }
void setDisposal(CPhysicsState& s, int32_t v) { s.ballState.disposalType = v; }

// setBody(name, position, orientation, angularVelocity [, velocity]): one of
// the eleven names.
void setBody(CPhysicsState& state, const char* name, vec3 position, quat orientation, vec3 angularVelocity,
             paLuaOptional<vec3> velocity, lua_State* L)
{
    CPhysicsBodyState body;
    body.position = position;
    body.orientation = orientation;
    body.angularVelocity = angularVelocity;
    if (velocity.present)
        body.velocity = velocity.value;
    if (!state.setBody(name, body))
        luaL_argerror(L, 2, lua_pushfstring(L, "\"%s\" is not a body of the physics state", name));
}
// The joint holding the ball by name; nil for none.
void setJoint(CPhysicsState& s, paLuaOptional<const char*> name)
{
    s.jointNameHash = name.present ? fnv1aHashLower(name.value, kFnvOffsetBasis) : 0;
}

// The dump's lines as one text, each ending "\n".
class BufferSink final : public paTextSink {
public:
    explicit BufferSink(luaL_Buffer* buffer) : m_buffer(buffer) {}
    void writeLine(const char* text) override
    {
        luaL_addstring(m_buffer, text);
        luaL_addchar(m_buffer, '\n');
    }

private:
    luaL_Buffer* m_buffer;
};
paLuaPushed dumpText(const CPhysicsState& s, lua_State* L)
{
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    BufferSink sink(&buffer);
    s.dump(&sink);
    luaL_pushresult(&buffer);
    return {1};
}

} // namespace

void luaRegisterCPhysicsState(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRigidBodyRegistration);
    luaRunClassRegistration(scope, g_CPhysicsObjectStateSerialisableRegistration);
    luaBeginClass<CPhysicsObjectState>(scope, "CPhysicsObjectState")
        .ownedConstructor<>()
        .property("position", &objPosition, &setObjPosition)
        .field("orientation", &CPhysicsObjectState::orientation)
        .property("velocity", &objVelocity, &setObjVelocity)
        .property("angularVelocity", &objSpin, &setObjSpin)
        .property("localCenterOfMass", &objCentre, &setObjCentre)
        .field("linearDamping", &CPhysicsObjectState::linearDamping)
        .field("angularDamping", &CPhysicsObjectState::angularDamping)
        .field("gravityMult", &CPhysicsObjectState::gravityMult)
        .property("collisionMask", &objMask, &setObjMask)
        .method("readFromRigidBody", &objRead)
        .method("writeToRigidBody", &objWrite)
        .method("copy", &objCopy)
        .method("readFromSerialisable", &objFromSerialisable);
    luaBeginClass<CPhysicsBallState>(scope, "CPhysicsBallState")
        .ownedConstructor<>()
        .field("swingStartTime", &CPhysicsBallState::swingStartTime)
        .field("lastBounceTime", &CPhysicsBallState::lastBounceTime)
        .field("ddy", &CPhysicsBallState::ddy)
        .field("friction", &CPhysicsBallState::friction)
        .field("restitution", &CPhysicsBallState::restitution)
        .field("swingDirection", &CPhysicsBallState::swingDirection)
        .field("magnusScale", &CPhysicsBallState::magnusScale)
        .byteFlag<&CPhysicsBallState::enableDrag>("enableDrag")
        .field("bounceCount", &CPhysicsBallState::bounceCount)
        .property("disposalType", &ballDisposal, &setBallDisposal)
        .method("copy", &ballCopy);
    luaBeginClass<CPhysicsState>(scope, "CPhysicsState")
        .ownedConstructor<>()
        .method("getFetchSize", &physicsStateFetchSize)
        .method("copy", &stateCopy)
        .method("clone", &stateClone)
        .method("getObjectState", &stateObject)
        .method("dump", &dumpText)
        .property("position", &ballPosition, &setBallPosition)
        .property("orientation", &ballOrientation, &setBallOrientation)
        .property("velocity", &ballVelocity, &setBallVelocity)
        .property("angularVelocity", &ballSpin, &setBallSpin)
        .method("getStumpTopConstraintAllowableDisplacement", &getDisplacement)
        .method("setStumpTopConstraintAllowableDisplacement", &setDisplacement)
        .field("time", &CPhysicsState::time)
        .field("timeScale", &CPhysicsState::timeScale)
        .field("targetTimeScale", &CPhysicsState::targetTimeScale)
        .field("targetTimeScaleChangeRate", &CPhysicsState::targetTimeScaleChangeRate)
        .property("ballState", &getBallState)
        .property("stumpConstraintsEnabled", &getEnabled, &setEnabled)
        .property("jointNameHash", &getJointHash, &setJointHash)
        .property("ownerId", &getOwner, &setOwner)
        .property("disposalType", &getDisposal, &setDisposal)
        .method("setBody", &setBody)
        .method("setJoint", &setJoint);
}
