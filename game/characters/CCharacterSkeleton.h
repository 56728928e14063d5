#pragma once
// A character's skeleton: named joints, each with a world matrix (row-major,
// row vectors: three basis rows, then the translation) in the skeleton's
// matrix array. Its least form: no model is loaded and no animation poses
// it; joints are added by name, each under a parent added before it (or as
// a root), and posed directly (by tests and the tools). getJoint finds a
// joint by its name's lower-case FNV-1a hash. Children keep the order they
// were added in (first child, next sibling).
//
// Each skeleton has a serial number of its own, so a cache of joint
// indices can tell a new skeleton from an old one at the same address, and
// records copied as bytes (the actor model) name their skeleton by it: a
// serial finds the skeleton while it lives, and nothing after.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CCharacterSkeleton {
public:
    static constexpr int32_t kMaxJoints = 256;
    // Longer names are kept cut to this many characters (the hash is of the
    // whole name). Plain characters, not pooled strings: a skeleton may go on
    // the garbage collector's thread.
    static constexpr int32_t kNameCapacity = 47;

    CCharacterSkeleton();
    ~CCharacterSkeleton();
    CCharacterSkeleton(const CCharacterSkeleton&) = delete;
    CCharacterSkeleton& operator=(const CCharacterSkeleton&) = delete;

    // The live skeleton of that serial, or null (0, or one that went). The
    // pointer holds until script code runs again.
    static CCharacterSkeleton* findBySerial(uint32_t serial);

    // The new joint's index (an identity matrix), last child of parent (-1:
    // a root), or the existing joint's index for a name already there; -1
    // when the skeleton is full or parent is not a joint.
    int32_t addJoint(const char* name, int32_t parent = -1);
    // The joint's index, or -1.
    int32_t getJoint(const char* name) const;
    int32_t jointCount() const { return m_count; }
    // These take an index below jointCount(); -1 for none.
    int16_t parent(int32_t index) const { return m_links[index].parent; }
    int16_t firstChild(int32_t index) const { return m_links[index].firstChild; }
    int16_t nextSibling(int32_t index) const { return m_links[index].nextSibling; }
    const char* jointName(int32_t index) const { return m_names[index]; }
    // The joint's name hash; getJoint compares it.
    uint32_t jointHash(int32_t index) const { return m_hashes[index]; }
    // index is below jointCount().
    const float* worldMatrix(int32_t index) const { return m_matrices[index]; }
    void setWorldMatrix(int32_t index, const float m[16]);
    // The matrix array, one matrix per joint index (the root joint's pose).
    float (*matrices())[16] { return m_matrices; }
    // Lengths of the root joint's three basis rows; (1, 1, 1) without joints.
    vec3 scale() const;
    uint32_t serial() const { return m_serial; }

private:
    uint32_t m_serial;
    // The live skeletons, for findBySerial.
    CCharacterSkeleton* m_previousLive = nullptr;
    CCharacterSkeleton* m_nextLive = nullptr;
    struct Links {
        int16_t parent;
        int16_t firstChild;
        int16_t nextSibling;
        int16_t lastChild;
    };
    int32_t m_count = 0;
    uint32_t m_hashes[kMaxJoints] = {};
    Links m_links[kMaxJoints] = {};
    char m_names[kMaxJoints][kNameCapacity + 1] = {};
    float m_matrices[kMaxJoints][16];
};

PA_LUA_CLASS(CCharacterSkeleton, g_CCharacterSkeletonClassInfo);
extern int32_t g_CCharacterSkeletonRegistration;
// "CCharacterSkeleton"(): addJoint(name, parent name or nil), setJointFrame(name, frame, scale
// or nil) poses a joint (its basis rows scaled), getJointFrame(name) gives
// its frame; a name the skeleton lacks, or a full skeleton, is an error.
void luaRegisterCCharacterSkeleton(paLuaTableScope& scope);
