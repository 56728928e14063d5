#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"

#include "engine/animation/blob/paPackedVec3.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "game/physics/scene/CPhysicsState.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- the pose dictionaries

int32_t CPhysicsPoseDictionary::find(const CPhysicsPoseEntry& entry) const
{
    for (int32_t i = 0; i < m_entries.getCount(); ++i)
        if (std::memcmp(&m_entries[i], &entry, sizeof entry) == 0)
            return i;
    return -1;
}

int32_t CPhysicsPoseDictionary::add(const CPhysicsPoseEntry& entry)
{
    const int32_t found = find(entry);
    if (found >= 0)
        return found;
    // Indices travel in 4 bits.
    if (m_entries.getCount() >= kCapacity)
        return -1;
    CPhysicsPoseEntry* slot = m_entries.pushBack();
    if (!slot)
        return -1;
    *slot = entry;
    return m_entries.getCount() - 1;
}

void CPhysicsPoseDictionary::swap(CPhysicsPoseDictionary& other)
{
    paGrowArray<CPhysicsPoseEntry> held(4);
    for (const CPhysicsPoseEntry& e : m_entries)
        *held.pushBack() = e;
    m_entries.clear();
    for (const CPhysicsPoseEntry& e : other.m_entries)
        *m_entries.pushBack() = e;
    other.m_entries.clear();
    for (const CPhysicsPoseEntry& e : held)
        *other.m_entries.pushBack() = e;
}

CPhysicsPoseDictionary& knownPositions()
{
    static CPhysicsPoseDictionary* dictionary = new CPhysicsPoseDictionary();
    return *dictionary;
}

CPhysicsPoseDictionary& knownOrientations()
{
    static CPhysicsPoseDictionary* dictionary = new CPhysicsPoseDictionary();
    return *dictionary;
}

namespace {
CPhysicsPoseEntry positionEntry(const vec3& p) { return CPhysicsPoseEntry{{p.x, p.y, p.z, 0.0f}}; }
CPhysicsPoseEntry orientationEntry(const quat& q) { return CPhysicsPoseEntry{{q.x, q.y, q.z, q.w}}; }
} // namespace

int32_t addKnownPosition(const vec3& position) { return knownPositions().add(positionEntry(position)); }
int32_t addKnownOrientation(const quat& orientation) { return knownOrientations().add(orientationEntry(orientation)); }

// ---------------------------------------------------------------- unit values

uint16_t packUnitValue(float v)
{
    if (!(v > 0.0f))
        return 0; // also a NaN
    if (v > 1.0f)
        v = 1.0f;
    return uint16_t(v * 65535.0f);
}

float unpackUnitValue(uint16_t u) { return float(double(u) * 65537.0 / 4294967296.0); }

// ---------------------------------------------------------------- the record

CPhysicsObjectStateSerialisable::~CPhysicsObjectStateSerialisable() = default;

paString CPhysicsObjectStateSerialisable::typeName() const
{
    static const paString name = paString::makePermanent("paPhysicsObjectStateSerialisable");
    return name;
}

void CPhysicsObjectStateSerialisable::readFromState(const CPhysicsObjectState& state)
{
    position = vec3(state.position.x, state.position.y, state.position.z);
    orientation = state.orientation;
    linearVelocity = packVec3(state.linearVelocity, kLinearVelocityScale);
    angularVelocity = packVec3(state.angularVelocity, kAngularVelocityScale);
    centerOfMass = packVec3(state.localCenterOfMass, kCenterOfMassScale);
    linearDamping = packUnitValue(state.linearDamping);
    angularDamping = packUnitValue(state.angularDamping);
    gravityMult = packUnitValue(state.gravityMult * 0.5f);
    collisionMask = state.collisionMask;
}

void CPhysicsObjectStateSerialisable::writeToState(CPhysicsObjectState* state) const
{
    const auto keepFourth = [](vec3* to, const vec3& from) {
        to->x = from.x;
        to->y = from.y;
        to->z = from.z;
    };
    keepFourth(&state->position, position);
    state->orientation = orientation;
    keepFourth(&state->linearVelocity, unpackVec3(linearVelocity, kLinearVelocityScale));
    keepFourth(&state->angularVelocity, unpackVec3(angularVelocity, kAngularVelocityScale));
    keepFourth(&state->localCenterOfMass, unpackVec3(centerOfMass, kCenterOfMassScale));
    state->linearDamping = unpackUnitValue(linearDamping);
    state->angularDamping = unpackUnitValue(angularDamping);
    state->gravityMult = unpackUnitValue(gravityMult) * 2.0f;
    state->collisionMask = collisionMask;
}

namespace {

// The packed zero vector: only the three sign bits.
constexpr uint32_t kPackedZero = 0xE0000000u;

void codeWord(paSerialiser& s, uint32_t* word)
{
    uint16_t low = uint16_t(*word & 0xFFFFu);
    uint16_t high = uint16_t(*word >> 16);
    serialiseUInt16(s, &low);
    serialiseUInt16(s, &high);
    if (s.isReading())
        *word = uint32_t(low) | (uint32_t(high) << 16);
}

bool finite(const float* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

bool serialiseObjectState(CPhysicsObjectStateSerialisable* r, paSerialiser& s)
{
    using R = CPhysicsObjectStateSerialisable;
    uint8_t flags = 0;
    uint8_t indices = 0;
    if (s.isWriting()) {
        const CPhysicsPoseEntry p{{r->position.x, r->position.y, r->position.z, 0.0f}};
        const CPhysicsPoseEntry q{{r->orientation.x, r->orientation.y, r->orientation.z, r->orientation.w}};
        const int32_t i = knownPositions().find(p);
        const int32_t j = knownOrientations().find(q);
        if (i >= 0) {
            flags |= R::kKnownPosition;
            indices |= uint8_t(i & 15);
        }
        if (j >= 0) {
            flags |= R::kKnownOrientation;
            indices |= uint8_t((j & 15) << 4);
        }
        if (r->linearVelocity != kPackedZero)
            flags |= R::kHasLinearVelocity;
        if (r->angularVelocity != kPackedZero)
            flags |= R::kHasAngularVelocity;
        if (r->centerOfMass != kPackedZero)
            flags |= R::kHasCenterOfMass;
        if (r->gravityMult == 0)
            flags |= R::kGravityZero;
        if (r->gravityMult == 0x7FFF)
            flags |= R::kGravityOne;
    }
    serialiseUInt8(s, &flags);
    if (flags & (R::kKnownPosition | R::kKnownOrientation))
        serialiseUInt8(s, &indices);
    if (!s.isOk())
        return false;

    if (flags & R::kKnownPosition) {
        if (s.isReading()) {
            const int32_t i = indices & 15;
            // The sender's dictionary is larger than ours: nothing to read it from.
            if (i >= knownPositions().count()) {
                s.setFailed();
                return false;
            }
            const CPhysicsPoseEntry& e = knownPositions().at(i);
            r->position = vec3(e.v[0], e.v[1], e.v[2]);
        }
    } else {
        vec3 p = r->position;
        serialiseVec3(s, &p);
        if (s.isReading())
            r->position = vec3(p.x, p.y, p.z);
    }
    if (flags & R::kKnownOrientation) {
        if (s.isReading()) {
            const int32_t j = indices >> 4;
            if (j >= knownOrientations().count()) {
                s.setFailed();
                return false;
            }
            const CPhysicsPoseEntry& e = knownOrientations().at(j);
            r->orientation = quat(e.v[0], e.v[1], e.v[2], e.v[3]);
        }
    } else {
        vec4 q(r->orientation.x, r->orientation.y, r->orientation.z, r->orientation.w);
        serialiseVec4(s, &q);
        if (s.isReading())
            r->orientation = quat(q.x, q.y, q.z, q.w);
    }

    uint32_t* words[3] = {&r->linearVelocity, &r->angularVelocity, &r->centerOfMass};
    const uint8_t bits[3] = {R::kHasLinearVelocity, R::kHasAngularVelocity, R::kHasCenterOfMass};
    for (int32_t k = 0; k < 3; ++k) {
        if (flags & bits[k])
            codeWord(s, words[k]);
        else if (s.isReading())
            *words[k] = kPackedZero;
    }
    if (flags & R::kGravityZero) {
        if (s.isReading())
            r->gravityMult = 0;
    } else if (flags & R::kGravityOne) {
        if (s.isReading())
            r->gravityMult = 0x7FFF;
    } else {
        serialiseUInt16(s, &r->gravityMult);
    }
    serialiseUInt16(s, &r->linearDamping);
    serialiseUInt16(s, &r->angularDamping);
    serialiseUInt16(s, &r->collisionMask);
    if (!s.isOk())
        return false;
    // No NaN or infinity reaches a state from a peer.
    if (s.isReading() && (!finite(&r->position.x, 3) || !finite(&r->orientation.x, 4))) {
        s.setFailed();
        return false;
    }
    return true;
}

bool CPhysicsObjectStateSerialisable::serialiseFields(paSerialiser& s) { return serialiseObjectState(this, s); }

bool CPhysicsObjectStateSerialisable::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CPhysicsObjectStateSerialisable>(context, &g_CPhysicsObjectStateSerialisableClassInfo);
}

// ---------------------------------------------------------------- Lua class "CPhysicsObjectStateSerialisable"

paLuaClassInfo g_CPhysicsObjectStateSerialisableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsObjectStateSerialisable, g_CPhysicsObjectStateSerialisableRegistration);

namespace {

using S = CPhysicsObjectStateSerialisable;

vec3 physicsObjectStateSerialisableGetPosition(const S* r) { return vec3(r->position.x, r->position.y, r->position.z); }
void setPosition(S* r, vec3 v) { r->position = vec3(v.x, v.y, v.z); }
quat getOrientation(const S* r) { return r->orientation; }
void setOrientation(S* r, quat q) { r->orientation = q; }
vec3 getLinear(const S* r) { return unpackVec3(r->linearVelocity, S::kLinearVelocityScale); }
void setLinear(S* r, vec3 v) { r->linearVelocity = packVec3(v, S::kLinearVelocityScale); }
vec3 getAngular(const S* r) { return unpackVec3(r->angularVelocity, S::kAngularVelocityScale); }
void setAngular(S* r, vec3 v) { r->angularVelocity = packVec3(v, S::kAngularVelocityScale); }
vec3 getCentre(const S* r) { return unpackVec3(r->centerOfMass, S::kCenterOfMassScale); }
void setCentre(S* r, vec3 v) { r->centerOfMass = packVec3(v, S::kCenterOfMassScale); }
float getLinearDamping(const S* r) { return unpackUnitValue(r->linearDamping); }
void setLinearDamping(S* r, float v) { r->linearDamping = packUnitValue(v); }
float getAngularDamping(const S* r) { return unpackUnitValue(r->angularDamping); }
void setAngularDamping(S* r, float v) { r->angularDamping = packUnitValue(v); }
float getGravity(const S* r) { return unpackUnitValue(r->gravityMult) * 2.0f; }
void setGravity(S* r, float v) { r->gravityMult = packUnitValue(v * 0.5f); }
int32_t getMask(const S* r) { return r->collisionMask; }
void setMask(S* r, paLuaInteger mask) { r->collisionMask = uint16_t(uint64_t(mask.value) & 0xFFFFu); }
void readFromState(S* r, const CPhysicsObjectState& state) { r->readFromState(state); }

} // namespace

void luaRegisterCPhysicsObjectStateSerialisable(paLuaTableScope& scope)
{
    luaBeginClass<S>(scope, "CPhysicsObjectStateSerialisable")
        .handleConstructor<>()
        .method("readFromState", &readFromState)
        .property("position", &physicsObjectStateSerialisableGetPosition, &setPosition)
        .property("orientation", &getOrientation, &setOrientation)
        .property("linearVelocity", &getLinear, &setLinear)
        .property("angularVelocity", &getAngular, &setAngular)
        .property("centerOfMass", &getCentre, &setCentre)
        .property("linearDamping", &getLinearDamping, &setLinearDamping)
        .property("angularDamping", &getAngularDamping, &setAngularDamping)
        .property("gravityMult", &getGravity, &setGravity)
        .property("collisionMask", &getMask, &setMask);
}
