#pragma once
// A character's body shape as the joints it changes: one flat record per
// joint, folded from the scripts' body-shape rules and the configuration's
// sliders when the shape is rebuilt. Each frame its local offsets go into
// the posed skeleton before the world matrices are made, and the body-shape
// job works on the rest (skinning offsets, bone growth, in-between joints,
// height constraints, two-bone chains) in place. Indices are the character's
// joint-table entries, so the frame's work does no lookup.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class CCharacterSkeleton;
class CJointTable;
struct CCricketCharacterVisualConfigBodyShape;
struct lua_State;

struct CBodyShapeJointModifier {
    float localOffset[16];
    float skinningOffset[16];
    uint8_t localOffsetIsIdentity = 1;
    uint8_t ikTargetActive = 0;
    int16_t ikTargetJoint = 0;
    uint8_t ikTargetHasJoint = 0;
    vec3 ikTargetPosition{0, 0, 0};
    vec3 ikTargetOffset{0, 0, 0};
    float ikTargetWeight = 0.0f;
    int16_t ikReferenceJoints[2] = {0, 0};
    uint16_t transformSlot = 0;
    int16_t jointIndex = -1;
    int16_t ikMiddleJoint = -1;
    int16_t ikEndJoint = -1;
    paString ikEndName;
    int16_t inBetweenCount[2] = {0, 0};
    int16_t inBetweenJoints[6] = {};
    int16_t constraintCount = 0;
    int16_t constraintJoints[3] = {};
    float constraintLimits[3] = {};
    float boneGrowth[2] = {0.0f, 0.0f};
};

class CBodyShapeModifierList {
public:
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kMaxListNames = 3;

    void clear();
    void setDebugDraw(bool on) { debugDraw = on; }
    // Rebuilds the list from the rules table at `rules` (region -> joint ->
    // joint rule, names case-blind) and the sliders; fixedForehead puts the
    // built-in forehead in place of the forehead sliders. Malformed rules are
    // a Lua error naming the key, raised before the list changes. Joints the
    // table lacks are ignored.
    void build(lua_State* L, const CCharacterSkeleton& skeleton, const CJointTable& joints, int rules,
               const CCricketCharacterVisualConfigBodyShape& sliders, bool fixedForehead);
    // Each non-identity local offset O turns the joint's local matrix L into
    // O * L, carrying its children.
    void applyLocalOffsets(CCharacterSkeleton& skeleton) const;
    // Aims the chain ending at endJoint at the position (in the target
    // joint's frame when one is named) measured from the midpoint of the two
    // reference joints. Before the table is linked it only clears the
    // chain's active flag. False when a name is not in the table.
    bool setIkTarget(const CJointTable* joints, const char* endJoint, const char* referenceA, const char* referenceB,
                     const char* targetJoint, const vec3& position);
    // The modifier whose chain ends at the joint (case-blind), or null.
    CBodyShapeJointModifier* findByEndJoint(const char* endJoint);

    float skeletonScale = 1.0f;
    int32_t count = 0;
    int32_t capacity = kCapacity;
    CBodyShapeJointModifier modifiers[kCapacity];
    bool debugDraw = false;
};

// The legs and forearms with everything below them, then every joint the
// rules at `rules` name (as keys, chains, lists or constraints), into the
// table (before it links). Malformed rules
// are a Lua error naming the key, raised before the table changes.
void addBodyShapeJoints(lua_State* L, CJointTable& joints, int rules);
