#pragma once
// An animation clip: one skeleton motion read in place inside its set's blob.
// Each animated quantity of a node is a channel (rotation, translation or
// scale), either constant or keyed: one quantised key per sample, all keys of
// a time step in one row. The object is the block (offsets from its first
// byte): +0 duration, +4 keyed and +6 constant channel counts, +8 key count,
// +10 key row stride, +12 sample rate, +16 recorded start position, +28 start
// rotation, +44 and +56 the reference positions, then the offsets (from the
// clip) of +68 the key rows, +72 the constant values, +76 the constant
// channel table, +80 the keyed channel table, +84 the metadata and +88 the
// channel-name table (the set's node names).
//
// A clip is checked whole with its set (check); sampling then trusts it.
// Channel ids: bits 0-9 the index, bit 10 set for a constant channel, bits
// 11-26 a tag of the clip (bits 16-31 of hashInt32 of the clip's offset to
// its name table: the same on every machine); sampling uses the low eleven
// bits only; -1 none.
#include "engine/animation/clips/paKeyDecoders.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimationMetadata;
class CStringTableU16;

class CAnimation {
public:
    static constexpr int32_t kHeaderSize = 92;
    static constexpr int32_t kMaxChannels = 1024;
    static constexpr int32_t kConstantBit = 0x400;

    // Checks the clip at offset inside a blob of size bytes whose node-name
    // table has nodeNames names: header, tables and key rows inside, channel
    // counts, kinds, key formats and their fit in the row, name indices, the
    // duration, the sample rate and the metadata.
    static bool check(const uint8_t* blob, uint32_t size, int64_t offset, int32_t nodeNames, char* error,
                      int32_t capacity);

    float getDuration() const;
    int32_t getKeyedChannelCount() const;
    int32_t getConstantChannelCount() const;
    int32_t getKeyCount() const;
    int32_t getKeyStride() const;
    int32_t getSampleRate() const;
    vec3 getOriginalStartPos() const;
    quat getOriginalStartRot() const;
    // (second reference position - first) / duration; the plain difference
    // when the duration is not above 0.
    vec3 getReferenceVelocity() const;
    // The first and second reference positions: where the root stands at the
    // clip's start and end, for whole loops of root motion.
    vec3 getReferencePositionA() const;
    vec3 getReferencePositionB() const;
    const CStringTableU16* getChannelNames() const;
    const CAnimationMetadata* getMetadata() const;

    paKeyedChannel getKeyedChannel(int32_t index) const;
    int32_t getConstantKind(int32_t index) const;
    int32_t getConstantNameIndex(int32_t index) const;
    const uint8_t* getKeyRows() const;
    // The tables the network job reads in place: keyed channels (16 bytes
    // each) and constant values (16 bytes each).
    const uint8_t* getKeyedChannelTable() const;
    const uint8_t* getConstantValues() const;

    // The keyed channel of that name and kind first, then the constant one; -1 none.
    int32_t findChannelId(const char* name, int32_t kind) const;
    int32_t findTranslationChannelId(const char* name) const { return findChannelId(name, kChannelTranslation); }
    int32_t findRotationChannelId(const char* name) const { return findChannelId(name, kChannelRotation); }
    int32_t findScaleChannelId(const char* name) const { return findChannelId(name, kChannelScale); }

    // At a time in seconds. A negative id, or one whose index lies outside
    // this clip, gives the default: (0, 0, 0), the identity, (1, 1, 1).
    vec3 evaluateTranslation(int32_t id, float time) const;
    quat evaluateRotation(int32_t id, float time) const;
    vec3 evaluateScale(int32_t id, float time) const;
    frame evaluate(int32_t translationId, int32_t rotationId, int32_t scaleId, float time) const;
    // The named channel at frame x 0.033333335 s.
    vec3 getFrameTranslation(const char* name, int32_t frame) const;
    quat getFrameOrientation(const char* name, int32_t frame) const;

    CAnimation() = delete;
    CAnimation(const CAnimation&) = delete;
    CAnimation& operator=(const CAnimation&) = delete;

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint32_t idTag() const;
    vec3 evaluateVector(int32_t id, float time, const vec3& fallback) const;
};

// The key indices and fraction of a sample at a time: four clamped indices.
struct paKeySample {
    int32_t k0, k1, k2, k3;
    float u;
};
paKeySample keySampleAt(int32_t keyCount, int32_t sampleRate, float time);

// (translation at to - at from) / (to - from) of the named channel; a
// negative time counts back from the clip's end; (0, 0, 0) without the channel.
vec3 getKeyDiffOverTime(const CAnimation* clip, const char* name, float from, float to);

PA_LUA_CLASS(CAnimation, g_CAnimationClassInfo);
extern int32_t g_CAnimationRegistration;
// "CAnimation" and the free function getKeyDiffOverTime.
void luaRegisterCAnimation(paLuaTableScope& scope);
