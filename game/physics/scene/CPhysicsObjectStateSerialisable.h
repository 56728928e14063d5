#pragma once
// The compact network form of one body's state, and the two process-wide
// pose dictionaries that let a body at rest travel as two 4-bit indices.
//
// Registered under the registry's name "CPhysicsObjectStateSerialisable" (its
// wire place); the object's type name is "paPhysicsObjectStateSerialisable".
// Velocities, angular velocity and centre of mass travel packed (scales 50,
// 1000 and 2), dampings as unit values, gravityMult as the unit value of its
// half (0 to 2).
//
// The dictionaries hold the rest poses of the stumps and bails the scenes
// created, in creation order, so both ends of a match must create the same
// ones in the same order. Each holds at most 16 entries (the index is 4
// bits): a pose past that is refused and travels in full. A received index
// beyond the receiving program's dictionary, or a pose that is not finite,
// fails the block.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

struct CPhysicsObjectState;
class CPhysicsObjectStateSerialisable;
PA_LUA_CLASS(CPhysicsObjectStateSerialisable, g_CPhysicsObjectStateSerialisableClassInfo);

// 16 bytes compared as bytes: x, y, z and a zero word for a position;
// x, y, z, w for an orientation.
struct alignas(16) CPhysicsPoseEntry {
    float v[4];
};

class CPhysicsPoseDictionary {
public:
    static constexpr int32_t kCapacity = 16;

    // The index of an entry with the same 16 bytes, or -1.
    int32_t find(const CPhysicsPoseEntry& entry) const;
    // The index of the entry, adding it when absent; -1 when the dictionary
    // is full (the pose then travels in full).
    int32_t add(const CPhysicsPoseEntry& entry);
    int32_t count() const { return m_entries.getCount(); }
    const CPhysicsPoseEntry& at(int32_t index) const { return m_entries[index]; }
    // Exchanges the entries with another dictionary (tests run on their own).
    void swap(CPhysicsPoseDictionary& other);

private:
    paGrowArray<CPhysicsPoseEntry> m_entries{4};
};

CPhysicsPoseDictionary& knownPositions();
CPhysicsPoseDictionary& knownOrientations();
// The entry's index, after adding it when there was none; -1 when refused.
int32_t addKnownPosition(const vec3& position);
int32_t addKnownOrientation(const quat& orientation);

// trunc(clamp(v, 0, 1) x 65535); not a number gives 0.
uint16_t packUnitValue(float v);
// u x 65537 / 2^32.
float unpackUnitValue(uint16_t u);

class CPhysicsObjectStateSerialisable final : public paLuaRefCountedHandle,
                                              public paSerialisable<CPhysicsObjectStateSerialisable> {
public:
    static constexpr const char* kRegisteredName = "CPhysicsObjectStateSerialisable";
    static constexpr float kLinearVelocityScale = 50.0f;
    static constexpr float kAngularVelocityScale = 1000.0f;
    static constexpr float kCenterOfMassScale = 2.0f;
    // Flags of the coded form.
    static constexpr uint8_t kKnownPosition = 1;
    static constexpr uint8_t kKnownOrientation = 2;
    static constexpr uint8_t kHasLinearVelocity = 4;
    static constexpr uint8_t kHasAngularVelocity = 8;
    static constexpr uint8_t kHasCenterOfMass = 16;
    static constexpr uint8_t kGravityZero = 32;
    static constexpr uint8_t kGravityOne = 64;

    CPhysicsObjectStateSerialisable() : paLuaRefCountedHandle(this) {}
    ~CPhysicsObjectStateSerialisable() override;

    // "paPhysicsObjectStateSerialisable".
    paString typeName() const;

    PA_LUA_HANDLE_CLASS_TABLE(g_CPhysicsObjectStateSerialisableClassInfo)
    void addRef() override { paLuaRefCountedHandle::addRef(); }
    bool release() override { return paLuaRefCountedHandle::release(); }
    void destroy() override { paLuaRefCountedHandle::destroy(); }
    using paLuaRefCountedHandle::operator new;
    using paLuaRefCountedHandle::operator delete;

    void readFromState(const CPhysicsObjectState& state);
    // Into a state; its fourth vector components stay.
    void writeToState(CPhysicsObjectState* state) const;

    // The coded form (serialiseObjectState); false when the block failed.
    bool serialiseFields(paSerialiser& s);
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    vec3 position; // x, y, z and the zero word
    quat orientation = quat::identity();
    uint32_t linearVelocity = 0;
    uint32_t angularVelocity = 0;
    uint32_t centerOfMass = 0;
    uint16_t linearDamping = 0;
    uint16_t angularDamping = 0;
    uint16_t gravityMult = 0;
    uint16_t collisionMask = 0;
};

bool serialiseObjectState(CPhysicsObjectStateSerialisable* record, paSerialiser& s);

extern int32_t g_CPhysicsObjectStateSerialisableRegistration;
void luaRegisterCPhysicsObjectStateSerialisable(paLuaTableScope& scope);
