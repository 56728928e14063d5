#pragma once
// A character's skeleton: named joints, each with a world matrix (row-major,
// row vectors: three basis rows, then the translation) in the skeleton's
// matrix array. Its least form: no model is loaded and no animation poses
// it; joints are added by name and posed directly (by tests and the tools),
// and getJoint finds a joint by its name's lower-case FNV-1a hash.
//
// Each skeleton has a serial number of its own, so a cache of joint
// indices can tell a new skeleton from an old one at the same address, and
// records copied as bytes (the actor model) name their skeleton by it: a
// serial finds the skeleton while it lives, and nothing after.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CCharacterSkeleton {
public:
    static constexpr int32_t kMaxJoints = 64;

    CCharacterSkeleton();
    ~CCharacterSkeleton();
    CCharacterSkeleton(const CCharacterSkeleton&) = delete;
    CCharacterSkeleton& operator=(const CCharacterSkeleton&) = delete;

    // The live skeleton of that serial, or null (0, or one that went). The
    // pointer holds until script code runs again.
    static CCharacterSkeleton* findBySerial(uint32_t serial);

    // The new joint's index (an identity matrix), or the existing joint's
    // index for a name already there; -1 when the skeleton is full.
    int32_t addJoint(const char* name);
    // The joint's index, or -1.
    int32_t getJoint(const char* name) const;
    int32_t jointCount() const { return m_count; }
    // index is below jointCount().
    const float* worldMatrix(int32_t index) const { return m_matrices[index]; }
    void setWorldMatrix(int32_t index, const float m[16]);
    uint32_t serial() const { return m_serial; }

private:
    uint32_t m_serial;
    // The live skeletons, for findBySerial.
    CCharacterSkeleton* m_previousLive = nullptr;
    CCharacterSkeleton* m_nextLive = nullptr;
    int32_t m_count = 0;
    uint32_t m_hashes[kMaxJoints] = {};
    float m_matrices[kMaxJoints][16];
};

PA_LUA_CLASS(CCharacterSkeleton, g_CCharacterSkeletonClassInfo);
extern int32_t g_CCharacterSkeletonRegistration;
// "CCharacterSkeleton"(): addJoint(name), setJointFrame(name, frame, scale
// or nil) poses a joint (its basis rows scaled), getJointFrame(name) gives
// its frame; a name the skeleton lacks, or a full skeleton, is an error.
void luaRegisterCCharacterSkeleton(paLuaTableScope& scope);
