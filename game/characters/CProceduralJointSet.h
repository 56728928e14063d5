#pragma once
// A character's procedural points and springy joints, as one plain record
// the body-shape job reads and writes: locators (points fixed to a parent
// joint), spring joints (joints that lag and swing back) and the inputs that
// drive the springs (distances between pairs of points). The character
// visual fills it from the scripts' tables when it sets up its skeleton,
// entering the joints it names into the character's joint table, and
// refreshes the skeleton values every frame.
//
// A point is a joint-table index when zero or positive, the complement of a
// locator index when negative. Lists are fixed in size: a table holding more
// than a list's room is a Lua error.
#include "engine/core/math/paQuat.h"

#include <cstdint>

class CCharacterSkeleton;
class CJointTable;
struct lua_State;

template <class T, int32_t N>
struct paFixedList {
    int32_t count = 0;
    int32_t capacity = N;
    int32_t reserved[2] = {};
    T items[N] = {};

    bool isFull() const { return count >= capacity; }
};

struct CProceduralLocator {
    vec3 translation{0, 0, 0}; // in the parent joint's space
    uint32_t reserved = 0;
    int16_t parentJoint = -1; // joint-table index
    int16_t reserved16 = 0;
    uint32_t nameHash = 0;
    uint32_t state[2] = {};
};

struct CSpringJointInput {
    int32_t pointA = 0;
    int32_t pointB = 0;
    float distance = 0.0f;
    bool invert = false;
    vec3 rotationModifier{0, 0, 0};
    vec3 translationModifier{0, 0, 0};
    vec3 scaleModifier{0, 0, 0};
};

struct CSpringJoint {
    static constexpr int32_t kMaxInputs = 10;

    vec3 referenceRotation{0, 0, 0};
    vec3 referenceTranslation{0, 0, 0};
    vec3 springState[2] = {};
    float maxSpringDist = 0.0f;
    float springStiffness = 0.0f;
    float springDamping = 0.0f;
    paFixedList<int16_t, kMaxInputs> inputs;
    uint32_t nameHash = 0;
    int16_t joint = -1; // joint-table index
};

class CProceduralJointSet {
public:
    static constexpr int32_t kMaxLocators = 32;
    static constexpr int32_t kMaxInputs = 256;
    static constexpr int32_t kMaxSprings = 64;

    // Clears the set and fills it from the tables at the three stack
    // indices, adding the joints they name to the table. Missing required
    // values, names neither locator nor joint and lists overflowing are Lua
    // errors; the set is then left partly filled.
    void setUpFromLua(lua_State* L, CJointTable& joints, int settings, int locators, int springs);
    // skeletonScale from the skeleton's root, the step value, and the name's
    // hash (the FNV-1a offset basis without a name).
    void setSkeletonValues(const CCharacterSkeleton& skeleton, float stepValue, const char* name);
    void clear();
    void copyFrom(const CProceduralJointSet& other);

    paFixedList<CProceduralLocator, kMaxLocators> locators;
    paFixedList<CSpringJointInput, kMaxInputs> inputs;
    paFixedList<CSpringJoint, kMaxSprings> springs;
    float skeletonScale = 1.0f;
    float stepValue = 0.0f;
    uint32_t nameHash = 0;
};

// qx * qy * qz for the angles (radians) about x, y and z: about z first.
quat quatFromEulerXYZ(const vec3& radians);

// The spring pass of the body-shape job: places each spring joint from its
// reference transform, corrected by how far its inputs' distances stray from
// their rest lengths, relative to its parent, then lets its position follow
// through the damped spring. Writes the world matrices bound to the table
// (children of a driven joint are not moved) and the springs' carried state.
// Relies on the builder's indices; allocates nothing.
void updateLocatorSprings(CJointTable& joints, CProceduralJointSet& set);
