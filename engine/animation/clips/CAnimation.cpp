/*
 * Checks animation clips stored inside a binary blob, looks up their channels by name and samples
 * them, then exposes this to Lua. The accessors read straight from the object's own bytes with no
 * bounds checks of their own, so check has to accept a clip before anything else uses it. Sampling
 * starts with a channel id from a name and kind. The id selects either a constant value or four
 * neighbouring key rows, which are decoded and interpolated. Nothing is cached or written, so each
 * call depends only on the clip, the id and the time.
 */
#include "engine/animation/clips/CAnimation.h"

#include "engine/animation/blob/paBlobBytes.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/clips/paClipInterpolation.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

// ---- The check ----------------------------------------------------------------------------

bool CAnimation::check(const uint8_t* blob, uint32_t size, int64_t offset, int32_t nodeNames, char* error,
                       int32_t capacity)
{
    // The header must lie wholly inside the blob before the reads below touch it, and the clip
    // must start on a multiple of 4.
    if ((offset & 3) || !paBlobRangeInside(offset, kHeaderSize, size))
        return paBlobFail(error, capacity, "clip at %lld lies outside the blob", static_cast<long long>(offset));
    const float duration = paReadBlob<float>(blob, offset);
    const int32_t keyed = paReadBlob<uint16_t>(blob, offset + 4);
    const int32_t constants = paReadBlob<uint16_t>(blob, offset + 6);
    const int32_t keys = paReadBlob<uint16_t>(blob, offset + 8);
    const int32_t stride = paReadBlob<uint16_t>(blob, offset + 10);
    const int32_t rate = blob[offset + 12];
    // Table offsets are stored relative to the clip. This turns one into a 64-bit offset from the
    // blob's start, the form the range tests take.
    const auto at = [&](int32_t field) { return offset + paReadBlob<int32_t>(blob, offset + field); };
    if (!std::isfinite(duration))
        return paBlobFail(error, capacity, "clip at %lld has a duration that is not finite", static_cast<long long>(offset));
    // An id keeps the index in ten bits, so 1023 is the highest index that fits. Index 1024 would
    // be 0x400, which is the constant bit itself.
    if (keyed > kMaxChannels || constants > kMaxChannels)
        return paBlobFail(error, capacity, "clip at %lld has %d keyed and %d constant channels (at most %d each)",
                          static_cast<long long>(offset), keyed, constants, kMaxChannels);
    if (keys > 0 && rate < 1)
        return paBlobFail(error, capacity, "clip at %lld has %d keys at a sample rate of 0", static_cast<long long>(offset),
                          keys);
    // keySampleAt clamps to row 0 even when there are no keys, so a keyed channel without keys
    // would make sampling read a row that does not exist.
    if (keyed > 0 && keys < 1)
        return paBlobFail(error, capacity, "clip at %lld has keyed channels and no keys", static_cast<long long>(offset));
    // Both factors are 16-bit fields, so the product can reach 65535 x 65535, which overflows 32
    // bits. It is widened before the multiplication.
    if (!paBlobRangeInside(at(68), int64_t(keys) * stride, size))
        return paBlobFail(error, capacity, "the %d key rows of %d bytes of clip at %lld lie outside the blob", keys,
                          stride, static_cast<long long>(offset));
    // A constant channel is split over two parallel tables: 16 bytes of value (four floats) and 4
    // bytes of kind and name index. Both are sized by the same count.
    if (!paBlobRangeInside(at(72), int64_t(constants) * 16, size) ||
        !paBlobRangeInside(at(76), int64_t(constants) * 4, size))
        return paBlobFail(error, capacity, "the constant channels of clip at %lld lie outside the blob",
                          static_cast<long long>(offset));
    if (!paBlobRangeInside(at(80), int64_t(keyed) * 16, size))
        return paBlobFail(error, capacity, "the keyed channel table of clip at %lld lies outside the blob",
                          static_cast<long long>(offset));
    // The empty range only proves that the table's start is inside the blob, which keeps size -
    // names from going negative. fromBlock gets that remainder as its limit.
    const int64_t names = at(88);
    const CStringTableU16* table =
        paBlobRangeInside(names, 0, size) ? CStringTableU16::fromBlock(blob + names, int32_t(size - names)) : nullptr;
    if (!table)
        return paBlobFail(error, capacity, "the channel-name table of clip at %lld is malformed",
                          static_cast<long long>(offset));
    // The smaller of the two counts is the bound, so an accepted name index is valid both in the
    // clip's own table and among the node names passed in.
    const int32_t nameCount = table->getCount() < nodeNames ? table->getCount() : nodeNames;
    for (int32_t c = 0; c < keyed; ++c) {
        paKeyedChannel channel;
        std::memcpy(&channel, blob + at(80) + int64_t(c) * 16, sizeof channel);
        // A negative size means the kind and format do not go together. The evaluate functions
        // later index their decoder tables by this format without testing it again.
        const int32_t keySize = keyFormatSize(channel.kind, channel.format);
        if (keySize < 0)
            return paBlobFail(error, capacity, "keyed channel %d of clip at %lld: kind %u has no key format %u", c,
                              static_cast<long long>(offset), unsigned(channel.kind), unsigned(channel.format));
        // The key must end within its row: a 6-byte key at offset 12 needs a stride of at least
        // 18. Otherwise the last row's key could run past the range tested above.
        if (int32_t(channel.keyOffset) + keySize > stride)
            return paBlobFail(error, capacity, "keyed channel %d of clip at %lld: a %d-byte key at %u passes the %d-byte row",
                              c, static_cast<long long>(offset), keySize, unsigned(channel.keyOffset), stride);
        if (channel.nameIndex >= nameCount)
            return paBlobFail(error, capacity, "keyed channel %d of clip at %lld names node %u of %d", c,
                              static_cast<long long>(offset), unsigned(channel.nameIndex), nameCount);
    }
    for (int32_t c = 0; c < constants; ++c) {
        // Each entry is two 16-bit values, the kind first and the name index 2 bytes after it.
        const int32_t kind = paReadBlob<uint16_t>(blob, at(76) + int64_t(c) * 4);
        const int32_t name = paReadBlob<uint16_t>(blob, at(76) + int64_t(c) * 4 + 2);
        if (kind != kChannelRotation && kind != kChannelTranslation && kind != kChannelScale)
            return paBlobFail(error, capacity, "constant channel %d of clip at %lld has kind %d", c,
                              static_cast<long long>(offset), kind);
        if (name >= nameCount)
            return paBlobFail(error, capacity, "constant channel %d of clip at %lld names node %d of %d", c,
                              static_cast<long long>(offset), name, nameCount);
    }
    // The metadata comes last, and its result becomes the result for the whole clip.
    return CAnimationMetadata::check(blob, size, at(84), error, capacity);
}

// ---- Fields ---------------------------------------------------------------------------------

float CAnimation::getDuration() const { return paReadBlob<float>(bytes(), 0); }
int32_t CAnimation::getKeyedChannelCount() const { return paReadBlob<uint16_t>(bytes(), 4); }
int32_t CAnimation::getConstantChannelCount() const { return paReadBlob<uint16_t>(bytes(), 6); }
int32_t CAnimation::getKeyCount() const { return paReadBlob<uint16_t>(bytes(), 8); }
int32_t CAnimation::getKeyStride() const { return paReadBlob<uint16_t>(bytes(), 10); }
// Held in a single byte, so the rate is at most 255 keys a second.
int32_t CAnimation::getSampleRate() const { return bytes()[12]; }

vec3 CAnimation::getOriginalStartPos() const
{
    return vec3(paReadBlob<float>(bytes(), 16), paReadBlob<float>(bytes(), 20), paReadBlob<float>(bytes(), 24));
}

quat CAnimation::getOriginalStartRot() const
{
    return {paReadBlob<float>(bytes(), 28), paReadBlob<float>(bytes(), 32), paReadBlob<float>(bytes(), 36),
            paReadBlob<float>(bytes(), 40)};
}

vec3 CAnimation::getReferenceVelocity() const
{
    // With A at (1, 0, 0), B at (5, 0, 0) and a duration of 2 the result is (2, 0, 0). check only
    // demands a finite duration, so zero and negative values do arrive here and must not be
    // divided by.
    const vec3 d(paReadBlob<float>(bytes(), 56) - paReadBlob<float>(bytes(), 44),
                 paReadBlob<float>(bytes(), 60) - paReadBlob<float>(bytes(), 48),
                 paReadBlob<float>(bytes(), 64) - paReadBlob<float>(bytes(), 52));
    const float duration = getDuration();
    return duration > 0.0f ? vec3(d.x / duration, d.y / duration, d.z / duration) : d;
}

vec3 CAnimation::getReferencePositionA() const
{
    return vec3(paReadBlob<float>(bytes(), 44), paReadBlob<float>(bytes(), 48), paReadBlob<float>(bytes(), 52));
}

vec3 CAnimation::getReferencePositionB() const
{
    return vec3(paReadBlob<float>(bytes(), 56), paReadBlob<float>(bytes(), 60), paReadBlob<float>(bytes(), 64));
}

const CStringTableU16* CAnimation::getChannelNames() const
{
    // The offset is relative to the clip, and the result points into the same blob, so it is valid
    // only as long as the blob is. idTag hashes this same offset.
    return reinterpret_cast<const CStringTableU16*>(bytes() + paReadBlob<int32_t>(bytes(), 88));
}

const CAnimationMetadata* CAnimation::getMetadata() const
{
    return reinterpret_cast<const CAnimationMetadata*>(bytes() + paReadBlob<int32_t>(bytes(), 84));
}

paKeyedChannel CAnimation::getKeyedChannel(int32_t index) const
{
    paKeyedChannel channel;
    // Copies the record out of the blob. Records are 16 bytes apart, and the index is not tested,
    // so callers must keep it below getKeyedChannelCount().
    std::memcpy(&channel, bytes() + paReadBlob<int32_t>(bytes(), 80) + int64_t(index) * 16, sizeof channel);
    return channel;
}

int32_t CAnimation::getConstantKind(int32_t index) const
{
    // Entries are 4 bytes: constant channel 3 has its kind at byte 12 of the table and its name
    // index at byte 14. The index is not tested here.
    return paReadBlob<uint16_t>(bytes(), paReadBlob<int32_t>(bytes(), 76) + int64_t(index) * 4);
}

int32_t CAnimation::getConstantNameIndex(int32_t index) const
{
    return paReadBlob<uint16_t>(bytes(), paReadBlob<int32_t>(bytes(), 76) + int64_t(index) * 4 + 2);
}

const uint8_t* CAnimation::getKeyRows() const { return bytes() + paReadBlob<int32_t>(bytes(), 68); }
const uint8_t* CAnimation::getKeyedChannelTable() const { return bytes() + paReadBlob<int32_t>(bytes(), 80); }
const uint8_t* CAnimation::getConstantValues() const { return bytes() + paReadBlob<int32_t>(bytes(), 72); }

// ---- Channels --------------------------------------------------------------------------------

uint32_t CAnimation::idTag() const
{
    // The clip's offset to its set's name table, not its address: ids then
    // have the same bits on every machine and run, and still differ by clip.
    return (hashInt32(paReadBlob<int32_t>(bytes(), 88)) >> 5) & 0x7FFF800u;
}

// Resolves the name to an index once, then scans the channels comparing integers. The cost grows
// with the channel count, so callers that sample often should keep the id.
int32_t CAnimation::findChannelId(const char* name, int32_t kind) const
{
    if (!name || !name[0])
        return -1;
    // A name missing from the table cannot belong to any channel, so the scans are skipped.
    const int32_t index = getChannelNames()->find(name);
    if (index < 0)
        return -1;
    const int32_t keyed = getKeyedChannelCount();
    // Keyed channel 3 gets 0x003 in its low eleven bits, constant channel 3 gets 0x403. The tag
    // stops at bit 26, so a found id is never negative and cannot be confused with -1.
    for (int32_t c = 0; c < keyed; ++c) {
        const paKeyedChannel channel = getKeyedChannel(c);
        if (channel.nameIndex == index && channel.kind == kind)
            return int32_t(uint32_t(c) | idTag());
    }
    const int32_t constants = getConstantChannelCount();
    for (int32_t c = 0; c < constants; ++c)
        if (getConstantNameIndex(c) == index && getConstantKind(c) == kind)
            return int32_t(uint32_t(c) | uint32_t(kConstantBit) | idTag());
    return -1;
}

// Splits the time into a whole key and a fraction. With 10 keys at 30 per second, time 0.25 gives
// e = 7.5, so u = 0.5 and k0 to k3 are 6, 7, 8, 9. At time 1.0, e = 30 is past the last key, so k0
// = 8 and the others are 9.
paKeySample keySampleAt(int32_t keyCount, int32_t sampleRate, float time)
{
    const int32_t last = keyCount - 1;
    const float e = float(sampleRate) * time;
    const float whole = std::trunc(e);
    // trunc rounds toward zero, so a negative time leaves a negative fraction. It becomes 0 below,
    // and together with f = 0 this gives the first key exactly.
    float u = e - whole;
    if (!(u > 0.0f))
        u = 0.0f; // also a NaN
    else if (u > 1.0f)
        u = 1.0f;
    // The whole part, clamped before it becomes an integer.
    int32_t f = 0;
    // Converting a float outside the integer's range is undefined in C++, so the comparison is
    // made in float. A NaN fails both tests and leaves f at 0.
    if (whole >= float(last))
        f = last;
    else if (whole > 0.0f)
        f = int32_t(whole);
    // With no keys last is -1, and the inner test turns that into 0, so the indices never go
    // negative.
    const auto clamp = [last](int32_t k) { return k > last ? (last > 0 ? last : 0) : (k < 0 ? 0 : k); };
    paKeySample s;
    s.k1 = clamp(f);
    s.k2 = clamp(f + 1);
    // The outer keys are taken from the clamped inner ones, so at either end of the clip the edge
    // key is repeated.
    s.k0 = clamp(s.k1 - 1);
    s.k3 = clamp(s.k2 + 1);
    s.u = u;
    return s;
}

// Shared by translation and scale, which differ only in the fallback. The channel's kind is not
// compared, so the id should come from the find function for the same kind.
vec3 CAnimation::evaluateVector(int32_t id, float time, const vec3& fallback) const
{
    if (id < 0)
        return fallback;
    // Drops the tag and the constant bit. The tag is not compared with this clip, so an id found
    // on another clip picks whichever channel has the same index here.
    const int32_t index = id & (kMaxChannels - 1);
    if (id & kConstantBit) {
        if (index >= getConstantChannelCount())
            return fallback;
        // Values are 16 bytes apart for every kind: index 5 starts at byte 80. A vector uses the
        // first 12 bytes, a rotation all 16.
        const int64_t at = paReadBlob<int32_t>(bytes(), 72) + int64_t(index) * 16;
        return vec3(paReadBlob<float>(bytes(), at), paReadBlob<float>(bytes(), at + 4), paReadBlob<float>(bytes(), at + 8));
    }
    if (index >= getKeyedChannelCount())
        return fallback;
    const paKeyedChannel channel = getKeyedChannel(index);
    const paVectorKeyDecoder decode = g_vectorKeyDecoders[channel.format];
    if (!decode)
        return fallback; // a rotation format asked for as a vector
    const paKeySample s = keySampleAt(getKeyCount(), getSampleRate(), time);
    // Points at this channel's key in row 0. Adding k strides reaches the same channel's key in
    // row k.
    const uint8_t* rows = getKeyRows() + channel.keyOffset;
    const int32_t stride = getKeyStride();
    // The curve runs from k1 at u = 0 to k2 at u = 1, while k0 and k3 only shape its slopes. The
    // channel record goes to the decoder with each key.
    return catmullRomVec3(s.u, decode(rows + int64_t(s.k0) * stride, channel), decode(rows + int64_t(s.k1) * stride, channel),
                          decode(rows + int64_t(s.k2) * stride, channel), decode(rows + int64_t(s.k3) * stride, channel));
}

vec3 CAnimation::evaluateTranslation(int32_t id, float time) const { return evaluateVector(id, time, vec3(0, 0, 0)); }

vec3 CAnimation::evaluateScale(int32_t id, float time) const { return evaluateVector(id, time, vec3(1, 1, 1)); }

// Takes the same path as evaluateVector, with the rotation decoders, the identity as fallback and
// a quaternion interpolation over the four keys.
quat CAnimation::evaluateRotation(int32_t id, float time) const
{
    if (id < 0)
        return quat::identity();
    const int32_t index = id & (kMaxChannels - 1);
    if (id & kConstantBit) {
        if (index >= getConstantChannelCount())
            return quat::identity();
        const int64_t at = paReadBlob<int32_t>(bytes(), 72) + int64_t(index) * 16;
        return {paReadBlob<float>(bytes(), at), paReadBlob<float>(bytes(), at + 4), paReadBlob<float>(bytes(), at + 8),
                paReadBlob<float>(bytes(), at + 12)};
    }
    if (index >= getKeyedChannelCount())
        return quat::identity();
    const paKeyedChannel channel = getKeyedChannel(index);
    const paRotationKeyDecoder decode = g_rotationKeyDecoders[channel.format];
    if (!decode)
        return quat::identity(); // a vector format asked for as a rotation
    const paKeySample s = keySampleAt(getKeyCount(), getSampleRate(), time);
    const uint8_t* rows = getKeyRows() + channel.keyOffset;
    const int32_t stride = getKeyStride();
    return squadKeys(s.u, decode(rows + int64_t(s.k0) * stride, channel), decode(rows + int64_t(s.k1) * stride, channel),
                     decode(rows + int64_t(s.k2) * stride, channel), decode(rows + int64_t(s.k3) * stride, channel));
}

// The three ids are independent. Passing -1 for one leaves that part at its default, so a node
// with only a rotation channel still gets a complete frame.
frame CAnimation::evaluate(int32_t translationId, int32_t rotationId, int32_t scaleId, float time) const
{
    frame f;
    f.q = evaluateRotation(rotationId, time);
    f.t = evaluateTranslation(translationId, time);
    f.s = evaluateScale(scaleId, time);
    return f;
}

vec3 CAnimation::getFrameTranslation(const char* name, int32_t frame) const
{
    // Frames are a fixed thirtieth of a second whatever the clip's sample rate: frame 10 of a clip
    // with 60 keys a second lands at about key 20. An unknown name gives id -1 and so the zero
    // vector.
    return evaluateTranslation(findTranslationChannelId(name), float(frame) * 0.033333335f);
}

quat CAnimation::getFrameOrientation(const char* name, int32_t frame) const
{
    return evaluateRotation(findRotationChannelId(name), float(frame) * 0.033333335f);
}

vec3 getKeyDiffOverTime(const CAnimation* clip, const char* name, float from, float to)
{
    const int32_t id = clip->findTranslationChannelId(name);
    if (id < 0)
        return vec3(0, 0, 0);
    // With a duration of 2, a time of -0.5 becomes 1.5. One further back than the start, such as
    // -3, stays negative: it samples the first key, but span still counts the unclamped time.
    const float duration = clip->getDuration();
    if (from < 0.0f)
        from = duration + from;
    if (to < 0.0f)
        to = duration + to;
    const vec3 a = clip->evaluateTranslation(id, from);
    const vec3 b = clip->evaluateTranslation(id, to);
    const float span = to - from;
    return vec3((b.x - a.x) / span, (b.y - a.y) / span, (b.z - a.z) / span);
}

// ---------------------------------------------------------------- Lua class "CAnimation"

paLuaClassInfo g_CAnimationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimation, g_CAnimationRegistration);

namespace {

// The metadata lies inside the clip's blob: its view keeps the clip's userdata alive.
paLuaView<CAnimationMetadata> clipGetMetadata(const CAnimation& clip)
{
    return {const_cast<CAnimationMetadata*>(clip.getMetadata())};
}

} // namespace

void luaRegisterCAnimation(paLuaTableScope& scope)
{
    // getMetadata returns a view of the metadata class, so that class is registered ahead of this
    // one.
    luaRunClassRegistration(scope, g_CAnimationMetadataRegistration);
    luaBeginClass<CAnimation>(scope, "CAnimation")
        .method("getDuration", &CAnimation::getDuration)
        .method("evaluateTranslation", &CAnimation::evaluateTranslation)
        .method("evaluateRotation", &CAnimation::evaluateRotation)
        .method("evaluateScale", &CAnimation::evaluateScale)
        .method("evaluate", &CAnimation::evaluate)
        .method("findTranslationChannelId", &CAnimation::findTranslationChannelId)
        .method("findRotationChannelId", &CAnimation::findRotationChannelId)
        .method("findScaleChannelId", &CAnimation::findScaleChannelId)
        .method("getFrameTranslation", &CAnimation::getFrameTranslation)
        .method("getFrameOrientation", &CAnimation::getFrameOrientation)
        .method("getMetadata", &clipGetMetadata)
        .property("originalStartPos", &CAnimation::getOriginalStartPos)
        .property("originalStartRot", &CAnimation::getOriginalStartRot);
    luaAddFunctions(scope, {PA_LUA_FUNCTION(getKeyDiffOverTime)});
}
