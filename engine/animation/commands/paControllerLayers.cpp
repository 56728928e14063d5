/*
 * Keeps up to three clips of a command cross-fading and derives its duration, drive vector and
 * root motion from them. pushLayer puts a clip on top of the play state's stack, and rampLayers
 * raises the blends over time until a full one hides what lies below. layerDuration, blendDrives
 * and layerDisplacement each fill one value per layer and fold them with blendLayers, so they
 * agree on how much a clip counts. The drive direction and locomotion flags live apart, in the
 * channel record's raw bytes.
 */
#include "engine/animation/commands/paControllerLayers.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"

#include <cstring>
#include <lua.hpp>

namespace paControllerLayers {

namespace {

uint8_t* valueBytes(CBodyCommandChannels& channels, int32_t value)
{
    // Value 4 sits at offset 0 and value 14 at offset 40; value 3 gives -4 and so null. Only this
    // value's four bytes are checked, not those of a second one read along with it.
    const int32_t offset = (value - kControllerDataFirstValue) * 4;
    return offset >= 0 && offset + 4 <= CBodyCommandChannels::kControllerDataSize ? channels.controllerData + offset
                                                                                   : nullptr;
}

} // namespace

float* channelValue(CBodyCommandChannels& channels, int32_t value)
{
    return reinterpret_cast<float*>(valueBytes(channels, value));
}

vec2 animDriveDirection(const CBodyCommandChannels& channels)
{
    vec2 direction;
    // The cast only lets a reader share valueBytes; nothing is written through it. The copy takes
    // values 4 and 5 together.
    std::memcpy(&direction, valueBytes(const_cast<CBodyCommandChannels&>(channels), kAnimDriveDirectionValue),
                sizeof(direction));
    return direction;
}

void setAnimDriveDirection(CBodyCommandChannels& channels, const vec2& direction)
{
    std::memcpy(valueBytes(channels, kAnimDriveDirectionValue), &direction, sizeof(direction));
}

uint8_t locoLayerFlags(const CBodyCommandChannels& channels)
{
    return *valueBytes(const_cast<CBodyCommandChannels&>(channels), kLocoLayerFlagsValue);
}

void setLocoLayerFlags(CBodyCommandChannels& channels, uint8_t flags)
{
    *valueBytes(channels, kLocoLayerFlagsValue) = flags;
}

Tuning readTuning(lua_State* L, int table)
{
    Tuning tuning;
    struct Key {
        const char* name;
        float* out;
    };
    float blendTime = 0.2f;
    const Key keys[] = {{"layerBlendTime", &blendTime},
                        {"minPlayrate", &tuning.minPlayrate},
                        {"maxPlayrate", &tuning.maxPlayrate},
                        {"maxAnimDriveRate", &tuning.maxAnimDriveRate}};
    for (const Key& key : keys) {
        // An absent key keeps its default. The field is popped in each round, so a table index
        // relative to the top stays right.
        lua_getfield(L, table, key.name);
        if (!lua_isnil(L, -1)) {
            const double number = luaL_checknumber(L, -1);
            // A tuning that is not finite would spread through every command.
            if (!(number - number == 0.0))
                luaL_error(L, "\"%s\" is not a finite number", key.name);
            *key.out = float(number);
        }
        lua_settop(L, -2);
    }
    // The default 0.2 s gives a rate of 5, so the newest layer needs 0.2 s to rise from 0 to 1.
    tuning.blendRate = 1.0f / blendTime;
    return tuning;
}

bool pushLayer(CBodyCommandPlayState& play, int32_t handle)
{
    int32_t* clips = play.contextHandles;
    float* blends = play.contextWeights;
    // The newest clip keeps its blend, so pushing the same choice again does not restart its fade.
    if (clips[0] == handle)
        return false;
    if (clips[0] == -1) {
        clips[0] = handle;
        blends[0] = 1.0f;
        if (play.contextCount < 1)
            play.contextCount = 1;
        return true;
    }
    // A full stack refuses the clip rather than drop a layer that may still show; a later push
    // succeeds once rampLayers has freed one.
    if (play.contextCount >= kLayerCount)
        return false;
    // Runs from the bottom up so that no layer is overwritten before it is copied. Pushing 9 on
    // clips 7, -1, -1 with blends 1, 0, 0 gives 9, 7, -1 with 0, 1, 0.
    for (int32_t i = kLayerCount - 1; i > 0; --i) {
        clips[i] = clips[i - 1];
        blends[i] = blends[i - 1];
    }
    clips[0] = handle;
    blends[0] = 0.0f;
    ++play.contextCount;
    return true;
}

void rampLayers(CBodyCommandPlayState& play, float rate, float dt)
{
    for (int32_t i = 0; i < kLayerCount; ++i) {
        // Older layers rise faster, by factors of 1, 4 and 9: at rate 5 and dt 0.02 the steps are
        // 0.1, 0.4 and 0.9.
        const float step = float((i + 1) * (i + 1)) * rate * dt;
        const float blend = play.contextWeights[i] + step;
        play.contextWeights[i] = blend < 1.0f ? blend : 1.0f;
        if (play.contextWeights[i] < 1.0f)
            continue;
        // At blend 1 blendLayers yields this layer's value whatever lies below, so clearing the
        // rest changes no result and makes room for pushLayer.
        play.contextCount = i + 1;
        for (int32_t below = i + 1; below < kLayerCount; ++below) {
            play.contextHandles[below] = -1;
            play.contextWeights[below] = 0.0f;
        }
        return;
    }
}

void pushWeightedLayers(CBodyCommandPlayState& play, const int32_t* handles, const float* weights)
{
    const float sum = weights[0] + weights[1];
    // Weights 0.2, 0.3 and 0.5 give blends 1, 0.6 and 0.5, which fold back to 0.4 * 0.5 = 0.2, 0.6
    // * 0.5 = 0.3 and 0.5. This holds for weights that sum to 1, pushed on an empty stack.
    const float blends[kLayerCount] = {1.0f, sum == 0.0f ? 1.0f : weights[1] / sum, weights[2]};
    // Only a clip the push took gets its blend.
    for (int32_t k = 0; k < kLayerCount; ++k)
        if (pushLayer(play, handles[k]))
            play.contextWeights[0] = blends[k];
}

float layerDuration(const CAnimationProvider& provider, const CBodyCommandPlayState& play)
{
    float durations[kLayerCount];
    for (int32_t i = 0; i < kLayerCount; ++i) {
        const CAnimation* clip =
            play.contextHandles[i] >= 0 ? provider.getAnimationByHandle(play.contextHandles[i]) : nullptr;
        durations[i] = clip ? clip->getDuration() : 0.0f;
    }
    return blendLayers(play, durations, 0.0f);
}

int32_t nearestIndex(float x, const float* values, int32_t n)
{
    int32_t i = 0;
    // The negated test also steps past every value for a NaN, which therefore ends at the last
    // index.
    while (i < n && !(x <= values[i]))
        ++i;
    if (i == n)
        return n - 1;
    if (i == 0)
        return 0;
    // For x = 20 between 0 and 45 the gaps are 25 and 20, so the lower index is taken.
    return values[i] - x > x - values[i - 1] ? i - 1 : i;
}

int32_t firstValidFrom(const int32_t* row, int32_t n, int32_t start)
{
    if (n <= 0)
        return -1;
    // A start outside the row counts as 0. For the row -1, 5, -1 and start 2, the entries 2, 0 and
    // 1 are tried and 5 is returned.
    if (start < 0 || start >= n)
        start = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t clip = row[(start + k) % n];
        if (clip != -1)
            return clip;
    }
    return -1;
}

// Angles from -180 to 180 give 0 to 8; nothing is clamped, so 225 would give 9, past the last
// bucket. 44 gives 4 here, while nearestBucket rounds it to 5.
int32_t angleBucket(int32_t degrees) { return (degrees + 180) / 45; }

int32_t nearestBucket(const vec2& a, const vec2& b)
{
    static constexpr float kBuckets[kBucketCount] = {-180, -135, -90, -45, 0, 45, 90, 135, 180};
    return nearestIndex(angle_signed2(a, b), kBuckets, kBucketCount);
}

float clampPlayrate(const vec2& drive, float speed, float animdriveRate, float minRate, float maxRate)
{
    // Speed 3 over a drive of length 2 at rate 1 gives 1.5, cut to 1.2 by the default limit. A
    // positive speed over a zero drive gives infinity and so maxRate.
    float rate = speed / (length2(drive) * animdriveRate);
    // A NaN (a zero speed over a zero drive) takes the lower limit.
    if (!(rate <= maxRate))
        rate = rate > maxRate ? maxRate : minRate;
    return rate < minRate ? minRate : rate;
}

vec2 blendDrives(const CBodyCommandPlayState& play, const vec2* drives)
{
    // The 0.05 below keeps the result from being zero when a clip without drive plays alone, so
    // clampPlayrate has a length to divide by.
    vec2 values[kLayerCount];
    for (int32_t i = 0; i < kLayerCount; ++i) {
        // Handle 0 is a clip (the set's first); only a negative one is empty.
        if (play.contextHandles[i] < 0)
            values[i] = vec2{0.0f, 0.0f};
        else if (drives[i].x == 0.0f && drives[i].y == 0.0f)
            values[i] = vec2{0.0f, 0.05f};
        else
            values[i] = drives[i];
    }
    return blendLayers(play, values, vec2{0.0f, 0.0f});
}

float averageSpeed(float rowSpeed, int32_t usable, float s)
{
    // Three clips averaging 2, joined by one of speed 4, give (3 * 2 + 4) / 4 = 2.5.
    return (float(usable) * rowSpeed + s) / float(usable + 1);
}

vec2 clipDisplacement(const CAnimation* clip, const char* rootJoint, float from, float to)
{
    const int32_t id = clip ? clip->findTranslationChannelId(rootJoint) : -1;
    if (id < 0)
        return vec2{0.0f, 0.0f};
    const float duration = clip->getDuration();
    // The fractions become seconds here. The positions are simply subtracted, so 0.9 to 0.1 gives
    // the way back, not the way round a loop.
    const vec3 a = clip->evaluateTranslation(id, from * duration);
    const vec3 b = clip->evaluateTranslation(id, to * duration);
    return vec2{b.x - a.x, b.z - a.z};
}

vec2 layerDisplacement(const CAnimationProvider& provider, const char* rootJoint, float from, float to,
                       const CBodyCommandPlayState& play)
{
    vec2 moves[kLayerCount];
    for (int32_t i = 0; i < kLayerCount; ++i)
        moves[i] = clipDisplacement(
            play.contextHandles[i] >= 0 ? provider.getAnimationByHandle(play.contextHandles[i]) : nullptr, rootJoint,
            from, to);
    return blendLayers(play, moves, vec2{0.0f, 0.0f});
}

vec2 rootMotionToPose(const CAnimationProvider& provider, const char* rootJoint, float from, float to,
                      const CBodyCommandPlayState& play, const vec2& poseDirection)
{
    return rotateByHeading(layerDisplacement(provider, rootJoint, from, to, play), poseDirection);
}

vec2 rootMotionAlongDrive(const CAnimationProvider& provider, const char* rootJoint, const char* driveNode,
                          float from, float to, const CBodyCommandPlayState& play, const vec2& driveDirection)
{
    const CAnimation* clip =
        play.contextHandles[0] >= 0 ? provider.getAnimationByHandle(play.contextHandles[0]) : nullptr;
    // Without the newest clip there is no direction to turn from, even if older layers still hold
    // clips.
    if (!clip)
        return vec2{0.0f, 0.0f};
    // Measured over the whole clip, not from `from` to `to`, so the clip's own direction stays the
    // same as it plays.
    const vec2 own = safenormalize2(clipDisplacement(clip, driveNode, 0.0f, 1.0f), vec2{0.0f, 1.0f});
    vec2 out;
    rotateVec2Degrees(&out, layerDisplacement(provider, rootJoint, from, to, play), angle_signed2(own, driveDirection));
    return out;
}

namespace {

// The index the test picks among the array's entries; an entry past allowed
// is the script's Lua error.
template <class Match>
int32_t gaitIndex(lua_State* L, int table, const char* field, int32_t allowed, bool lastFirst, Match match)
{
    lua_getfield(L, table, field);
    const int array = lua_gettop(L);
    int32_t found = -1;
    if (lua_istable(L, array)) {
        // Lua arrays start at 1, so this is the first slot past the limit, and the only one
        // probed.
        lua_rawgeti(L, array, allowed + 1);
        if (!lua_isnil(L, -1))
            luaL_error(L, "the array \"%s\" holds more than %d entries", field, int(allowed));
        lua_settop(L, array);
        for (int32_t k = 0; k < allowed; ++k) {
            const int32_t index = lastFirst ? allowed - 1 - k : k;
            lua_rawgeti(L, array, index + 1);
            // Numbers are not taken as names, though lua_tostring would convert them; gaps are
            // passed over as well.
            const char* entry = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            const bool hit = entry && match(entry);
            lua_settop(L, array);
            if (hit) {
                found = index;
                break;
            }
        }
    }
    // Drops the field too, leaving the stack as high as it was on entry.
    lua_settop(L, array - 1);
    return found;
}

} // namespace

int32_t gaitIndexExact(lua_State* L, int table, const char* field, int32_t allowed, const char* text)
{
    return gaitIndex(L, table, field, allowed, false,
                     [text](const char* entry) { return std::strcmp(entry, text) == 0; });
}

int32_t gaitIndexWithin(lua_State* L, int table, const char* field, int32_t allowed, const char* text)
{
    // Searching from the end lets a later, more specific name win: with "walk" at 0 and
    // "walk_fast" at 1, the text "walk_fast_left" gives 1.
    return gaitIndex(L, table, field, allowed, true,
                     [text](const char* entry) { return std::strstr(text, entry) != nullptr; });
}

} // namespace paControllerLayers
