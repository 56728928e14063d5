#pragma once
// A player animation's network inputs as a plain record: the body channel's
// four units with their three clip sources each, the blend and emotion
// layers' two sources, the layer weights and joint classes. It is captured
// from an instance, written back into one, and blended between two records
// for a time between them; the player animation replay stores these.
//
// Unit ids are the body channel's block numbers and joint classes their
// name hashes: numbers of the running program, never addresses.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimationProvider;
class CPlayerAnimationInstance;

struct CDataSourceSnapshot {
    static constexpr int32_t kAbsentOrder = -127;

    int32_t animationId = -1; // a clip handle of the provider
    float playRate = 1.0f;
    float time = 0.0f; // seconds
    float weight = 0.0f;
    int32_t blendOrder = kAbsentOrder;

    bool isActive() const { return animationId >= 0 && weight > 0.0f; }
};

struct CAnimUnitSnapshot {
    static constexpr int32_t kSourceCount = 3;

    CDataSourceSnapshot dataSource[kSourceCount];
    uint32_t uniqueId = 0; // 0: none
    float weight = 0.0f;
    int32_t blendOrder = CDataSourceSnapshot::kAbsentOrder;

    bool isActive() const { return uniqueId != 0 && weight > 0.0f; }
};

class CAnimationSnapshot {
public:
    static constexpr int32_t kUnitCount = 4;
    static constexpr int32_t kLayerSourceCount = 2;

    CAnimUnitSnapshot animUnits[kUnitCount];
    CDataSourceSnapshot blendAnims[kLayerSourceCount];
    CDataSourceSnapshot emotionAnim[kLayerSourceCount];
    float blendAnimWeight = 0.0f;
    float emotionAnimWeight = 0.0f;
    uint32_t jointClassBlend = 0; // name hash, 0: none
    uint32_t jointClassEmotion = 0;

    void captureInstance(const CPlayerAnimationInstance& instance);
    // Sets the network's inputs; the channels' commands are left as they are.
    void apply(CPlayerAnimationInstance& instance) const;
    // The record at fraction f of the span seconds from a to b (out may be
    // neither). Clip durations and looping come from the provider. True when
    // the result is a cut: an item of one side had no match in the other,
    // items were dropped for room, or a clip time jumped by more than half
    // its duration.
    static bool interpolate(float f, float span, const CAnimationProvider* provider, const CAnimationSnapshot& a,
                            const CAnimationSnapshot& b, CAnimationSnapshot* out);
};

PA_LUA_CLASS(CDataSourceSnapshot, g_CDataSourceSnapshotClassInfo);
PA_LUA_CLASS(CAnimUnitSnapshot, g_CAnimUnitSnapshotClassInfo);
PA_LUA_CLASS(CAnimationSnapshot, g_CAnimationSnapshotClassInfo);
extern int32_t g_CAnimationSnapshotRegistration;
// "CAnimationSnapshot" (constructible; read-only fields, units and sources
// as views into it, and capture) with the view classes "CAnimUnitSnapshot"
// and "CDataSourceSnapshot".
void luaRegisterCAnimationSnapshot(paLuaTableScope& scope);
