#pragma once
// Contact blenders: for a set of authored clips of one movement, where a
// joint of the player (the bat joint of a stroke, the hand of a catch) is,
// relative to the clip's root, at the contact frame; and, for a contact
// target, the one to three clips that bracket it with their weights. Set 0
// holds the clips as named, set 1 their mirrored "_m" twins (the other
// hand). The one-axis blender interpolates along one axis of the contact
// positions, the two-axis blender in a plane through a Delaunay
// triangulation. Main thread.
#include "engine/animation/blending/CDelaunayBlender.h"
#include "engine/animation/player/CAnimationPose.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaHeld.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CAnimationProvider;
class CContactBlender;
struct CBodyCommandParams;
struct CBodyCommandPlayState;

// One clip's sample in one set.
struct CBlendSample {
    int32_t animationIndex = -1;
    quat jointOrientation{0.0f, 0.0f, 0.0f, 1.0f}; // at the contact frame, relative to the clip's root
    vec3 jointPosition{0.0f, 0.0f, 0.0f};          // the same
    vec3 contactPosition{0.0f, 0.0f, 0.0f};        // the point that must meet the target; each selection rewrites it
};

// Where iterAnimationSamples stands.
struct CSampleLookupDataStruct {
    int32_t sampleIndex = 0;
    int32_t setIndex = 0;
};

// What a selection chooses: up to three clips (-1 none) and their weights.
struct CContactSelection {
    int32_t clips[3] = {-1, -1, -1};
    float weights[3] = {0.0f, 0.0f, 0.0f};
};

// The clip's mirrored twin: without its "_m" ending (either letter case)
// when it has one, else with "_m" appended.
paString mirroredClipName(const char* clip);

// The one-axis look-up over n samples' values sorted ascending: below the
// first value its clip alone, at or beyond the last value the last clip
// alone, else the two values around x with linear weights.
void lookupOneAxis(const float* values, const int32_t* clips, int32_t n, float x, CContactSelection& out);

PA_LUA_CLASS(CContactBlender, g_CContactBlenderClassInfo);

class CContactBlender : public paLuaRefCountedHandle {
public:
    static constexpr int32_t kSetCount = 2;
    static constexpr int32_t kMaxSamples = 64;

    // Axes 0 x, 1 y, 2 z; axis2 is used by the two-axis blender only.
    CContactBlender(uint32_t contactFrame, const paString& jointName, const paString& mirrorJointName, int32_t axis1,
                    int32_t axis2);
    ~CContactBlender() override = default;

    virtual const paLuaClassInfo* getClassInfo() const { return &g_CContactBlenderClassInfo; }
    const paLuaClassInfo* pushClassTable(lua_State* L) override { return luaPushHandleClassTable(L, getClassInfo()); }

    // The clip's joint sample into set 0 and, with mirror, its twin's mirror
    // joint sample into set 1, both evaluated by the pose at the contact
    // frame. A clip the provider or the pose cannot give is logged and left
    // out. Answers set 0's count.
    virtual int32_t addClipSamples(const char* clip, bool mirror);
    // The clips and weights for the target (command values as the contact
    // controller reads them); also writes the command's contact record. The
    // shared steps (prepareSelection), then the kind's look-up in the hand's
    // set; nothing for a hand that names no set or an empty set.
    virtual void selectSamples(CAnimationProvider& clips, CContactSelection& out, const vec2& posePosition,
                               const vec2& poseDirection, const vec3& target, int32_t hand,
                               const CBodyCommandParams& params, CBodyCommandPlayState& play,
                               const vec3& jointOffset);

    // False (nothing added) when the set is full.
    bool appendSample(int32_t set, const CBlendSample& sample);
    void clearSamples();
    int32_t getSampleCount(int32_t set) const { return m_counts[set]; }
    CBlendSample& getSample(int32_t set, int32_t index) { return m_samples[set][index]; }

    uint32_t contactFrame;
    paString jointName;
    paString mirrorJointName;
    int32_t axis1;
    int32_t axis2;
    bool hasTargetOverride = false;
    vec3 targetOverride{0.0f, 0.0f, 0.0f};
    float meanAngle = 0.0f; // degrees: how far the last one-axis selection turned the samples
    paLuaHeld<CAnimationProvider> provider;
    paLuaHeld<CAnimationPose> pose;
    paLuaHeld<CJobManager> jobs;

protected:
    // The steps both blenders share: the set's contact positions, the drive
    // travelled so far turned into the world, the command's contact record,
    // and the target brought into the start pose's frame (localTarget). The
    // set's index, or -1 for a hand that names no set. clipSpaceDrive: the
    // record's blend drive is the clip-space drive, else the world drive.
    int32_t prepareSelection(CAnimationProvider& clips, const vec2& posePosition, const vec2& poseDirection,
                             const vec3& target, int32_t hand, const CBodyCommandParams& params,
                             CBodyCommandPlayState& play, const vec3& jointOffset, bool clipSpaceDrive,
                             vec3& localTarget);

    // The kind's look-up over the set's n (> 0) samples and the local
    // target; the one-axis kind turns and re-orders both.
    virtual void lookUp(CBlendSample* samples, int32_t n, vec3& local, CContactSelection& out) = 0;
    // Whether the record's blend drive is the clip-space drive (else the world one).
    virtual bool usesClipSpaceDrive() const = 0;

    CBlendSample m_samples[kSetCount][kMaxSamples];
    int32_t m_counts[kSetCount] = {0, 0};
};

class COneAxisContactBlender;
PA_LUA_CLASS(COneAxisContactBlender, g_COneAxisContactBlenderClassInfo);

class COneAxisContactBlender final : public CContactBlender {
public:
    COneAxisContactBlender(uint32_t frame, const paString& joint, const paString& mirrorJoint, int32_t axis)
        : CContactBlender(frame, joint, mirrorJoint, axis, axis)
    {
    }
    const paLuaClassInfo* getClassInfo() const override { return &g_COneAxisContactBlenderClassInfo; }

protected:
    // Turns the set and the target so the samples' mean lies on +z, sorts
    // the set by axis 1 and looks the target up along it.
    void lookUp(CBlendSample* samples, int32_t n, vec3& local, CContactSelection& out) override;
    bool usesClipSpaceDrive() const override { return false; }
};

class CTwoAxisContactBlender;
PA_LUA_CLASS(CTwoAxisContactBlender, g_CTwoAxisContactBlenderClassInfo);

class CTwoAxisContactBlender final : public CContactBlender {
public:
    using CContactBlender::CContactBlender;
    const paLuaClassInfo* getClassInfo() const override { return &g_CTwoAxisContactBlenderClassInfo; }

protected:
    // Triangulates the set's (axis 1, axis 2) points and weighs the target in
    // the containing or nearest triangle, weights clamped to [0, 1]. A set
    // the triangulation refuses (fewer than three points off one line, more
    // than it holds) chooses the sample nearest in the plane, whole.
    void lookUp(CBlendSample* samples, int32_t n, vec3& local, CContactSelection& out) override;
    bool usesClipSpaceDrive() const override { return true; }

private:
    // The last triangulation and the points it was built from (-1: none).
    CDelaunayBlender m_cachedSpace;
    float m_cachedPoints[CDelaunayBlender::kMaxPoints][2] = {};
    int32_t m_cachedCount = -1;
    bool m_cachedBuilt = false;
};

PA_LUA_CLASS(CBlendSample, g_CBlendSampleClassInfo);
PA_LUA_CLASS(CSampleLookupDataStruct, g_CSampleLookupDataStructClassInfo);
extern int32_t g_CContactBlenderRegistration;
// "CContactBlender", "COneAxisContactBlender", "CTwoAxisContactBlender",
// "CBlendSample", "CSampleLookupDataStruct".
void luaRegisterCContactBlender(paLuaTableScope& scope);
