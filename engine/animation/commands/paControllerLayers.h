#pragma once
// What the body animation controllers share: the layer stack of a command
// (its play state's context clips, index 0 the newest, with their blends and
// count), the selection helpers over sorted tables, angle buckets and clip
// rows, the play-rate clamp, the blended drive vector and the two root-motion
// rules. A missing required field of a controller's table goes through
// paLuaTable::getRequiredField (logged, then the script's Lua error).
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

class CAnimation;
class CAnimationProvider;
struct lua_State;

namespace paControllerLayers {

constexpr int32_t kLayerCount = CBodyCommandPlayState::kContextCount;
constexpr int32_t kBucketCount = 9; // -180, -135, ..., 180 degrees

// The channel record's numbered 32-bit values: 0-1 the pose position, 2-3
// the pose direction, 4-5 the anim drive direction (the strafe and turn
// controllers move along it), 6-13 the configuring controller's own, 14 whose
// first byte holds the locomotion layer flags the movement states write.
constexpr int32_t kControllerDataFirstValue = 4; // controllerData holds values 4 to 15
constexpr int32_t kAnimDriveDirectionValue = 4;
constexpr int32_t kFirstControllerValue = 6;
constexpr int32_t kLastControllerValue = 13;
constexpr int32_t kLocoLayerFlagsValue = 14;
enum LocoLayerFlag : uint8_t {
    kLocoStarting = 1, // the player is starting to move
    kLocoSlowing = 2,  // the player is slowing down
};
// The value's float in the controller data (values 4 to 15), else null.
float* channelValue(CBodyCommandChannels& channels, int32_t value);
vec2 animDriveDirection(const CBodyCommandChannels& channels);
void setAnimDriveDirection(CBodyCommandChannels& channels, const vec2& direction);
uint8_t locoLayerFlags(const CBodyCommandChannels& channels);
void setLocoLayerFlags(CBodyCommandChannels& channels, uint8_t flags);

// The tuning keys several controllers read from their construction table,
// with their defaults: layerBlendTime (kept as its reciprocal, the ramp's
// rate), minPlayrate, maxPlayrate and maxAnimDriveRate.
struct Tuning {
    float blendRate = 1.0f / 0.2f;
    float minPlayrate = 0.8f;
    float maxPlayrate = 1.2f;
    float maxAnimDriveRate = 3.0f;
};
// The keys present in the table at that stack index (a number each).
Tuning readTuning(lua_State* L, int table);

// A value every layer has blended from the oldest occupied layer to the
// newest: r = oldest; r += (v(i) - r) * blend(i). Layers with a negative
// clip are skipped; with none, `none`.
template <class T>
T blendLayers(const CBodyCommandPlayState& play, const T* values, T none)
{
    int32_t i = kLayerCount - 1;
    while (i >= 0 && play.contextHandles[i] < 0)
        --i;
    if (i < 0)
        return none;
    T result = values[i];
    for (--i; i >= 0; --i)
        if (play.contextHandles[i] >= 0)
            result = result + (values[i] - result) * play.contextWeights[i];
    return result;
}

// Pushes a clip as the newest layer: nothing when it already is, or (unless
// the stack is empty) when three layers are occupied; onto an empty stack
// with blend 1, else with blend 0 above the others moved down. True when the
// clip was taken.
bool pushLayer(CBodyCommandPlayState& play, int32_t handle);
// The cross-fade: from the newest layer down, blend(i) += (i + 1)^2 * rate *
// dt up to 1; the first layer to reach 1 ends the walk, the count becomes
// its index + 1 and the layers below it are cleared.
void rampLayers(CBodyCommandPlayState& play, float rate, float dt);
// Three clips with barycentric weights: clip 0 pushed with blend 1, clip 1
// with w1 / (w0 + w1) (1 for a zero sum), clip 2 with w2, so that the layered
// blend is the weighted sum.
void pushWeightedLayers(CBodyCommandPlayState& play, const int32_t* handles, const float* weights);
// The command's duration: the layered blend of the layers' clip durations
// (a clip the provider lacks counts 0).
float layerDuration(const CAnimationProvider& provider, const CBodyCommandPlayState& play);

// The entry of n ascending values nearest x (a tie to the upper); -1 for n 0.
int32_t nearestIndex(float x, const float* values, int32_t n);
// The first clip other than -1 in the row from start upward, wrapping round
// to start; -1 when the row has none.
int32_t firstValidFrom(const int32_t* row, int32_t n, int32_t start);
// The bucket of an integer angle in degrees: (a + 180) / 45, truncated.
int32_t angleBucket(int32_t degrees);
// The nearest of the nine bucket angles to the signed angle from a to b.
int32_t nearestBucket(const vec2& a, const vec2& b);
// speed / (|drive| * animdriveRate), at most maxRate, then at least minRate.
float clampPlayrate(const vec2& drive, float speed, float animdriveRate, float minRate, float maxRate);
// The layers' drive vectors (drives[i] for layer i's clip) blended: a layer
// without a clip (negative) gives (0, 0), a zero vector (0, 0.05).
vec2 blendDrives(const CBodyCommandPlayState& play, const vec2* drives);
// The row's average speed after a clip of speed s joins n usable clips.
float averageSpeed(float rowSpeed, int32_t usable, float s);

// The root joint's ground displacement (x, z) between two fractions of one
// clip; zero without the clip or the joint's translation.
vec2 clipDisplacement(const CAnimation* clip, const char* rootJoint, float from, float to);
// The root joint's blended ground displacement (x, z) between two fractions
// of each layer's clip (zero for a clip without the joint's translation).
vec2 layerDisplacement(const CAnimationProvider& provider, const char* rootJoint, float from, float to,
                       const CBodyCommandPlayState& play);
// That displacement turned into the world by the pose direction.
vec2 rootMotionToPose(const CAnimationProvider& provider, const char* rootJoint, float from, float to,
                      const CBodyCommandPlayState& play, const vec2& poseDirection);
// That displacement turned from the newest clip's own drive direction (the
// drive node's ground movement from the clip's start to its end, normalised)
// to the command's drive direction; (0, 0) without a newest clip.
vec2 rootMotionAlongDrive(const CAnimationProvider& provider, const char* rootJoint, const char* driveNode,
                          float from, float to, const CBodyCommandPlayState& play, const vec2& driveDirection);

// The index of a gait name in the table's array `field` of at most allowed
// entries: exact, the first equal entry; within, the last entry that occurs
// in text. -1 when none; an entry past allowed is the script's Lua error
// (the arrays come from scripts).
int32_t gaitIndexExact(lua_State* L, int table, const char* field, int32_t allowed, const char* text);
int32_t gaitIndexWithin(lua_State* L, int table, const char* field, int32_t allowed, const char* text);

} // namespace paControllerLayers
