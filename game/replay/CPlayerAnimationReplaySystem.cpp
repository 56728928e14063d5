#include "game/replay/CPlayerAnimationReplaySystem.h"

#include "engine/animation/blob/paReplayQuantise.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/graph/CAnimationNode.h"
#include "engine/animation/player/CAnimationSnapshot.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/replay/paReplayBind.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace pa = paPlayerAnimationReplay;

// Snapshot layout: per unit u16 marker, u8 weight byte (0: absent), then
// u32 unit id, u8 blend order and three sources; u8 blend and emotion layer
// weights, u32 each layer's joint class, then each layer's two sources when
// its weight byte is not 0. A source is s16 clip handle (-1: absent, 2
// bytes in all), or the handle, u8 rate, u8 weight, u8 blend order and the
// f32 time (9 bytes). Root: u16 facing angle, then x and z as two f32 for
// the precise player or two u16 over +-100. IK block per hand: u8 target
// id, s16 target joint, and unless the hand has no target at all two s16
// reference joints; then u8 presence flags (left hand, right hand, left
// foot, right foot) and each present position as three 16-bit
// sign-and-magnitude components over +-100.
namespace {

constexpr int16_t kNoJoint = -1;

void writeU32(CReplayRecordWriter& writer, uint32_t v)
{
    uint8_t b[4];
    paReplayFrame::writeU32(b, v);
    writer.write(b, 4);
}

uint32_t readU32(CReplayRecordReader& reader)
{
    uint8_t b[4] = {};
    reader.read(b, 4);
    return paReplayFrame::readU32(b);
}

void writeS16(CReplayRecordWriter& writer, int16_t v) { writer.writeU16(uint16_t(v)); }
int16_t readS16(CReplayRecordReader& reader) { return int16_t(reader.readU16()); }

void writeSource(CReplayRecordWriter& writer, const CDataSourceSnapshot& s)
{
    const uint8_t w = weightByte(s.weight);
    // A handle past 16 bits cannot be written and records as none.
    const bool present = w != 0 && s.animationId >= 0 && s.animationId <= INT16_MAX;
    writeS16(writer, present ? int16_t(s.animationId) : int16_t(-1));
    if (!present)
        return;
    writer.writeU8(CAnimationSampleNode::rateByte(s.playRate));
    writer.writeU8(w);
    writer.writeU8(uint8_t(int8_t(s.blendOrder)));
    writer.writeF32(s.time);
}

void readSource(CReplayRecordReader& reader, CDataSourceSnapshot* s)
{
    *s = CDataSourceSnapshot();
    const int16_t id = readS16(reader);
    if (id < 0)
        return;
    s->animationId = id;
    s->playRate = CAnimationSampleNode::rateFromByte(reader.readU8());
    s->weight = float(reader.readU8()) / 255.0f;
    s->blendOrder = int8_t(reader.readU8());
    s->time = reader.readF32();
}

struct AnimRoot {
    vec2 position{0.0f, 0.0f};
    vec2 facing{0.0f, 1.0f};
};

// Names as skeleton indices: -1 for an absent name or one the skeleton lacks.
int16_t jointIndex(const CCharacterSkeleton* skeleton, uint32_t name)
{
    if (!skeleton || name == 0)
        return kNoJoint;
    const int32_t index = skeleton->getJoint(paPermanentNames::textOf(name));
    return index < 0 || index > INT16_MAX ? kNoJoint : int16_t(index);
}

// And back: an index outside the skeleton is no joint.
uint32_t jointName(const CCharacterSkeleton* skeleton, int16_t index)
{
    if (!skeleton || index < 0 || index >= skeleton->jointCount())
        return 0;
    const char* text = skeleton->jointName(index);
    uint32_t id = 0;
    return paPermanentNames::tryIdOf(text, int32_t(std::strlen(text)), &id) ? id : 0;
}

// An IK block as recorded: joint indices in place of names.
struct IKHandCode {
    uint8_t targetId = CIKTargetHand::kNoTarget;
    int16_t target = kNoJoint;
    int16_t referenceA = kNoJoint;
    int16_t referenceB = kNoJoint;
    bool present = false;
    vec3 position{0.0f, 0.0f, 0.0f};
};
struct IKCode {
    IKHandCode hands[2];
    bool footPresent[2] = {};
    vec3 feet[2] = {};
};

IKCode encodeIK(const CIKTargetInfo* info, const CCharacterSkeleton* skeleton)
{
    IKCode code;
    if (!info)
        return code;
    const CIKTargetHand* hands[2] = {&info->leftHand, &info->rightHand};
    for (int32_t h = 0; h < 2; ++h) {
        code.hands[h].targetId = hands[h]->targetId;
        code.hands[h].target = jointIndex(skeleton, hands[h]->targetJointName);
        code.hands[h].referenceA = jointIndex(skeleton, hands[h]->referenceAJointName);
        code.hands[h].referenceB = jointIndex(skeleton, hands[h]->referenceBJointName);
        code.hands[h].present = hands[h]->hasTargetPosition();
        code.hands[h].position = hands[h]->targetPosition;
    }
    code.footPresent[0] = info->leftFootTargetPositionPresent != 0;
    code.footPresent[1] = info->rightFootTargetPositionPresent != 0;
    code.feet[0] = info->leftFootTargetPosition;
    code.feet[1] = info->rightFootTargetPosition;
    return code;
}

void writeIK(CReplayRecordWriter& writer, const IKCode& code)
{
    for (const IKHandCode& hand : code.hands) {
        writer.writeU8(hand.targetId);
        writeS16(writer, hand.target);
        if (hand.targetId != CIKTargetHand::kNoTarget || hand.target >= 0) {
            writeS16(writer, hand.referenceA);
            writeS16(writer, hand.referenceB);
        }
    }
    const bool present[4] = {code.hands[0].present, code.hands[1].present, code.footPresent[0], code.footPresent[1]};
    const vec3* positions[4] = {&code.hands[0].position, &code.hands[1].position, &code.feet[0], &code.feet[1]};
    uint8_t flags = 0;
    for (int32_t k = 0; k < 4; ++k)
        flags |= present[k] ? uint8_t(1u << k) : 0;
    writer.writeU8(flags);
    for (int32_t k = 0; k < 4; ++k)
        if (present[k]) {
            uint16_t c[3];
            quantizeSignedVec3(c, *positions[k], pa::kRange);
            for (uint16_t v : c)
                writer.writeU16(v);
        }
}

void readIK(CReplayRecordReader& reader, IKCode* code)
{
    *code = IKCode();
    for (IKHandCode& hand : code->hands) {
        hand.targetId = reader.readU8();
        hand.target = readS16(reader);
        if (hand.targetId != CIKTargetHand::kNoTarget || hand.target >= 0) {
            hand.referenceA = readS16(reader);
            hand.referenceB = readS16(reader);
        }
    }
    const uint8_t flags = reader.readU8();
    bool* present[4] = {&code->hands[0].present, &code->hands[1].present, &code->footPresent[0], &code->footPresent[1]};
    vec3* positions[4] = {&code->hands[0].position, &code->hands[1].position, &code->feet[0], &code->feet[1]};
    for (int32_t k = 0; k < 4; ++k) {
        *present[k] = (flags >> k) & 1u;
        if (*present[k]) {
            uint16_t c[3];
            for (uint16_t& v : c)
                v = reader.readU16();
            *positions[k] = dequantizeSignedVec3(c, pa::kRange);
        }
    }
}

// A pool's animation instance of the id, or null.
CPlayerAnimation* animationOf(lua_State* L, const CReplayHeld& pool, uint8_t id)
{
    const CPlayerAnimationRecord* record = replayPoolRecord<CPlayerAnimationRecord>(L, pool, id);
    CPlayerAnimation* animation = record ? record->resolve() : nullptr;
    return animation && animation->getInstance() ? animation : nullptr;
}

const CCharacterSkeleton* skeletonOf(lua_State* L, const CReplayHeld& pool, uint8_t id)
{
    const CActorModel* model = replayPoolRecord<CActorModel>(L, pool, id);
    return model ? model->skeleton() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- encodings

uint16_t pa::facingCode(const vec2& facing)
{
    const float fz = facing.y < -1.0f ? -1.0f : facing.y > 1.0f ? 1.0f : facing.y;
    float degrees = paAcos(std::isnan(fz) ? 1.0f : fz) * (180.0f / 3.14159265f);
    if (!(facing.x < 0.0f))
        degrees = -degrees;
    float v = degrees / 360.0f + 0.5f;
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint16_t(v * 65535.0f);
}

vec2 pa::facingOf(uint16_t code)
{
    const float radians = (float(code) / 65535.0f * 360.0f - 180.0f) * (3.14159265f / 180.0f);
    return {-paSin(radians), paCos(radians)};
}

uint16_t pa::positionCode(float v)
{
    float u = v + kRange;
    u = u > 0.0f ? (u < 2.0f * kRange ? u : 2.0f * kRange) : 0.0f; // NaN reads 0
    return uint16_t(u / (2.0f * kRange) * 65535.0f);
}

float pa::positionOf(uint16_t code) { return float(code) / 65535.0f * (2.0f * kRange) - kRange; }

void pa::writeSnapshot(CReplayRecordWriter& writer, const CAnimationSnapshot& s)
{
    for (const CAnimUnitSnapshot& unit : s.animUnits) {
        writer.writeU16(kUnitMarker);
        const uint8_t w = unit.uniqueId == 0 ? 0 : weightByte(unit.weight);
        writer.writeU8(w);
        if (w == 0)
            continue;
        writeU32(writer, unit.uniqueId);
        writer.writeU8(uint8_t(int8_t(unit.blendOrder)));
        for (const CDataSourceSnapshot& source : unit.dataSource)
            writeSource(writer, source);
    }
    const uint8_t blend = weightByte(s.blendAnimWeight);
    const uint8_t emotion = weightByte(s.emotionAnimWeight);
    writer.writeU8(blend);
    writer.writeU8(emotion);
    writeU32(writer, s.jointClassBlend);
    writeU32(writer, s.jointClassEmotion);
    if (blend != 0)
        for (const CDataSourceSnapshot& source : s.blendAnims)
            writeSource(writer, source);
    if (emotion != 0)
        for (const CDataSourceSnapshot& source : s.emotionAnim)
            writeSource(writer, source);
}

bool pa::readSnapshot(CReplayRecordReader& reader, CAnimationSnapshot* s)
{
    *s = CAnimationSnapshot();
    for (CAnimUnitSnapshot& unit : s->animUnits) {
        reader.readU16(); // the marker is not checked
        const uint8_t w = reader.readU8();
        if (w == 0)
            continue;
        unit.weight = float(w) / 255.0f;
        unit.uniqueId = readU32(reader);
        unit.blendOrder = int8_t(reader.readU8());
        for (CDataSourceSnapshot& source : unit.dataSource)
            readSource(reader, &source);
    }
    const uint8_t blend = reader.readU8();
    const uint8_t emotion = reader.readU8();
    s->blendAnimWeight = float(blend) / 255.0f;
    s->emotionAnimWeight = float(emotion) / 255.0f;
    s->jointClassBlend = readU32(reader);
    s->jointClassEmotion = readU32(reader);
    if (blend != 0)
        for (CDataSourceSnapshot& source : s->blendAnims)
            readSource(reader, &source);
    if (emotion != 0)
        for (CDataSourceSnapshot& source : s->emotionAnim)
            readSource(reader, &source);
    return !reader.failed;
}

// ---------------------------------------------------------------- recording

int32_t CPlayerAnimationReplaySystem::beginRecording(const CIdList* idList, uint8_t id)
{
    m_ids = idList ? *idList : CIdList();
    m_hasPreciseId = id != pa::kNoPreciseId;
    m_preciseId = id;
    return 0;
}

void CPlayerAnimationReplaySystem::endRecording(int32_t)
{
    m_ids = CIdList();
    m_hasPreciseId = false;
    m_preciseId = pa::kNoPreciseId;
}

void CPlayerAnimationReplaySystem::record(CReplayRecordWriter& writer, int32_t)
{
    lua_State* L = currentLuaState;
    const int32_t count = m_ids.usedCount();
    writer.writeU8(m_hasPreciseId ? 1 : 0);
    if (m_hasPreciseId)
        writer.writeU8(m_preciseId);
    writer.writeU8(uint8_t(count));
    // A player missing from a pool records the empty snapshot, a root at
    // the origin and no IK targets, so the record keeps the list's order.
    for (int32_t i = 0; i < count; ++i) {
        CAnimationSnapshot snapshot;
        if (const CPlayerAnimation* animation = animationOf(L, playerAnimationPool, m_ids.ids[i]))
            snapshot.captureInstance(*animation->getInstance());
        pa::writeSnapshot(writer, snapshot);
    }
    for (int32_t i = 0; i < count; ++i) {
        const CPositionInfo* info = replayPoolRecord<CPositionInfo>(L, positionInfoPool, m_ids.ids[i]);
        AnimRoot root;
        if (info) {
            root.position = info->position;
            root.facing = info->facing;
        }
        writer.writeU16(pa::facingCode(root.facing));
        if (m_hasPreciseId && m_ids.ids[i] == m_preciseId) {
            writer.writeF32(root.position.x);
            writer.writeF32(root.position.y);
        } else {
            writer.writeU16(pa::positionCode(root.position.x));
            writer.writeU16(pa::positionCode(root.position.y));
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = m_ids.ids[i];
        writeIK(writer, encodeIK(replayPoolRecord<CIKTargetInfo>(L, ikTargetInfoPool, id),
                                 skeletonOf(L, actorModelPool, id)));
    }
}

// ---------------------------------------------------------------- playback

namespace {

struct AnimFrame {
    bool hasPrecise = false;
    uint8_t preciseId = pa::kNoPreciseId;
    std::vector<CAnimationSnapshot> snapshots;
    std::vector<AnimRoot> roots;
    std::vector<IKCode> ik;
};

// False for a record that is short or lists another number of players.
bool decodeFrame(CReplayRecordReader& reader, const CIdList& ids, AnimFrame* out)
{
    const int32_t count = ids.usedCount();
    out->hasPrecise = reader.readU8() != 0;
    if (out->hasPrecise)
        out->preciseId = reader.readU8();
    if (reader.readU8() != count || reader.failed)
        return false;
    out->snapshots.resize(size_t(count));
    out->roots.resize(size_t(count));
    out->ik.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        if (!pa::readSnapshot(reader, &out->snapshots[size_t(i)]))
            return false;
    for (int32_t i = 0; i < count; ++i) {
        AnimRoot& root = out->roots[size_t(i)];
        root.facing = pa::facingOf(reader.readU16());
        if (out->hasPrecise && ids.ids[i] == out->preciseId) {
            root.position.x = reader.readF32();
            root.position.y = reader.readF32();
            if (!std::isfinite(root.position.x) || !std::isfinite(root.position.y))
                root.position = {0.0f, 0.0f};
        } else {
            root.position.x = pa::positionOf(reader.readU16());
            root.position.y = pa::positionOf(reader.readU16());
        }
    }
    for (int32_t i = 0; i < count; ++i)
        readIK(reader, &out->ik[size_t(i)]);
    return !reader.failed;
}

// A rotation, translation and scale: p goes to rotation (p * scale) + translation.
struct Xform {
    quat rotation = quat::identity();
    vec3 translation{0.0f, 0.0f, 0.0f};
    vec3 scale{1.0f, 1.0f, 1.0f};
};

vec3 mul3(const vec3& a, const vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// a after b: b in a's frame.
Xform compose(const Xform& a, const Xform& b)
{
    return {a.rotation * b.rotation, a.translation + a.rotation.rotate(mul3(b.translation, a.scale)),
            mul3(a.scale, b.scale)};
}

Xform inverse(const Xform& x)
{
    const quat c = x.rotation.conj();
    const vec3 t = c.rotate(x.translation);
    return {c, {-t.x, -t.y, -t.z}, {1.0f / x.scale.x, 1.0f / x.scale.y, 1.0f / x.scale.z}};
}

Xform blendTowards(const Xform& from, const Xform& to, float w)
{
    return {slerpQ(w, from.rotation, to.rotation), from.translation + (to.translation - from.translation) * w,
            from.scale + (to.scale - from.scale) * w};
}

Xform sampleAt(const CBodyJointSamples& s, int32_t k) { return {s.rotation[k], s.translation[k], s.scale[k]}; }

// The clip's root at its end, its translation scaled to the player.
Xform clipEnd(const CAnimation& clip, float scale)
{
    Xform e;
    const char* root = CPlayerAnimationInstance::kRootJoint;
    const float end = clip.getDuration();
    const int32_t r = clip.findRotationChannelId(root);
    const int32_t t = clip.findTranslationChannelId(root);
    const int32_t s = clip.findScaleChannelId(root);
    if (r >= 0)
        e.rotation = clip.evaluateRotation(r, end);
    if (t >= 0)
        e.translation = clip.evaluateTranslation(t, end) * scale;
    if (s >= 0)
        e.scale = clip.evaluateScale(s, end);
    return e;
}

// Inputs above this weight count for root motion.
constexpr float kMotionWeight = 0.01f;

// Lists indices 0..n-1 whose weight is above kMotionWeight, lowest priority first.
template <class Node>
int32_t heavyByPriority(const Node& node, int32_t n, int32_t* out)
{
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!(node.getWeight(i) > kMotionWeight))
            continue;
        int32_t k = count++;
        while (k > 0 && node.getPriority(out[k - 1]) > node.getPriority(i)) {
            out[k] = out[k - 1];
            --k;
        }
        out[k] = i;
    }
    return count;
}

// The root's motion from one sampled buffer to another, as the network now weighs its inputs.
Xform rootMotion(const CBodyAnimationChannel& body, const CAnimationProvider* provider, float scale,
                 const CBodyJointSamples& from, const CBodyJointSamples& to)
{
    constexpr int32_t kSamplers = CBodyAnimationChannel::kSamplerCount;
    Xform slotMotion[CBodyAnimationChannel::kSlotCount];
    for (int32_t b = 0; b < CBodyAnimationChannel::kSlotCount; ++b) {
        Xform change[kSamplers];
        for (int32_t s = 0; s < kSamplers; ++s) {
            const int32_t k = b * kSamplers + s;
            const CAnimation* clip = provider ? provider->getAnimationByHandle(from.handle[k]) : nullptr;
            if (!clip)
                continue;
            Xform f = sampleAt(from, k);
            Xform t = sampleAt(to, k);
            // The clip wrapped between the two samples.
            if (std::fabs(to.time[k] - from.time[k]) > clip->getDuration() * 0.5f) {
                const Xform e = clipEnd(*clip, scale);
                if (from.time[k] > to.time[k])
                    t = compose(e, t);
                else
                    f = compose(e, f);
            }
            change[s] = compose(inverse(f), t);
        }
        int32_t order[kSamplers];
        const int32_t count = heavyByPriority(body.getBlockNode(b), kSamplers, order);
        Xform acc;
        for (int32_t i = 0; i < count; ++i)
            acc = blendTowards(acc, change[order[i]], i == 0 ? 1.0f : to.weight[b * kSamplers + order[i]]);
        slotMotion[b] = acc;
    }
    const CBodySlotBlendNode& slots = *body.getNetworkNode();
    int32_t order[CBodyAnimationChannel::kSlotCount];
    const int32_t count = heavyByPriority(slots, CBodyAnimationChannel::kSlotCount, order);
    Xform acc;
    for (int32_t i = 0; i < count; ++i)
        acc = blendTowards(acc, slotMotion[order[i]], i == 0 ? 1.0f : slots.getWeight(order[i]));
    return acc;
}

Xform groundFrame(const AnimRoot& root)
{
    Xform x;
    x.rotation = quat::fromDir2(root.facing);
    x.translation = {root.position.x, 0.0f, root.position.y};
    return x;
}

void copyHand(const IKHandCode& code, const CCharacterSkeleton* skeleton, CIKTargetHand* out)
{
    out->targetId = code.targetId;
    out->targetJointName = jointName(skeleton, code.target);
    out->referenceAJointName = jointName(skeleton, code.referenceA);
    out->referenceBJointName = jointName(skeleton, code.referenceB);
    out->targetPositionPresent = code.present ? 1 : 0;
    out->targetPosition = code.present ? code.position : vec3{0.0f, 0.0f, 0.0f};
}

} // namespace

int32_t CPlayerAnimationReplaySystemPlaybackInstance::beginPlayback(const CIdList* idList)
{
    m_ids = idList ? *idList : CIdList();
    return 0;
}

void CPlayerAnimationReplaySystemPlaybackInstance::endPlayback(int32_t) { m_ids = CIdList(); }

void CPlayerAnimationReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0,
                                                                 const uint8_t* record0,
                                                                 CReplayRecordReader& reader1,
                                                                 const uint8_t* record1, float t, int32_t)
{
    lua_State* L = currentLuaState;
    const int32_t count = m_ids.usedCount();
    AnimFrame a, b;
    if (!decodeFrame(reader0, m_ids, &a) || !decodeFrame(reader1, m_ids, &b)) {
        if (!m_skipLogged)
            paLogLine("CPlayerAnimationReplaySystemPlaybackInstance \"%s\": a malformed record is skipped",
                      systemName().c_str());
        m_skipLogged = true;
        return;
    }
    const float f = std::isfinite(t) ? (t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t) : 0.0f;
    float span = 0.0f;
    if (record0 && record1)
        span = float(Time::toSeconds(paReplayFrame::readTime(record1)) - Time::toSeconds(paReplayFrame::readTime(record0)));
    if (!std::isfinite(span))
        span = 0.0f;

    std::vector<CBodyJointSamples> buffers(size_t(count) * 3);
    std::vector<uint8_t> cut(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        CPlayerAnimation* animation = animationOf(L, playerAnimationPool, m_ids.ids[i]);
        if (!animation)
            continue;
        CPlayerAnimationInstance& instance = *animation->getInstance();
        const float fractions[3] = {0.0f, 1.0f, f};
        for (int32_t k = 0; k < 3; ++k) {
            CAnimationSnapshot blended;
            if (CAnimationSnapshot::interpolate(fractions[k], span, animation->getProvider(), a.snapshots[size_t(i)],
                                                b.snapshots[size_t(i)], &blended))
                cut[size_t(i)] = 1;
            blended.apply(instance);
            instance.getBody().sampleJoint(CPlayerAnimationInstance::kRootJoint, &buffers[size_t(i) * 3 + size_t(k)]);
        }
    }

    for (int32_t i = 0; i < count; ++i) {
        CPositionInfo* info = replayPoolRecord<CPositionInfo>(L, positionInfoPool, m_ids.ids[i]);
        if (!info)
            continue;
        const AnimRoot& ra = a.roots[size_t(i)];
        const AnimRoot& rb = b.roots[size_t(i)];
        CPlayerAnimation* animation = animationOf(L, playerAnimationPool, m_ids.ids[i]);
        if (cut[size_t(i)] || !animation) {
            info->position = ra.position + (rb.position - ra.position) * f;
            info->facing = slerp2(f, ra.facing, rb.facing);
            continue;
        }
        const CBodyAnimationChannel& body = animation->getInstance()->getBody();
        const CBodyJointSamples* s = &buffers[size_t(i) * 3];
        const float scale = animation->getScale();
        const Xform m1 = rootMotion(body, animation->getProvider(), scale, s[0], s[2]);
        const Xform m2 = rootMotion(body, animation->getProvider(), scale, s[2], s[1]);
        const Xform r1 = compose(groundFrame(ra), m1);
        const Xform r2 = compose(groundFrame(rb), inverse(m2));
        const vec3 p = r1.translation + (r2.translation - r1.translation) * f;
        const vec3 at = slerpQ(f, r1.rotation, r2.rotation).at();
        const float length = std::sqrt(at.x * at.x + at.z * at.z);
        if (!std::isfinite(p.x) || !std::isfinite(p.z) || !(length > 0.0f) || !std::isfinite(length)) {
            info->position = ra.position + (rb.position - ra.position) * f;
            info->facing = slerp2(f, ra.facing, rb.facing);
            continue;
        }
        info->position = {p.x, p.z};
        info->facing = {at.x / length, at.z / length};
    }

    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = m_ids.ids[i];
        CIKTargetInfo* info = replayPoolRecord<CIKTargetInfo>(L, ikTargetInfoPool, id);
        if (!info)
            continue;
        const CCharacterSkeleton* skeleton = skeletonOf(L, actorModelPool, id);
        const IKCode& ia = a.ik[size_t(i)];
        const IKCode& ib = b.ik[size_t(i)];
        CIKTargetHand* hands[2] = {&info->leftHand, &info->rightHand};
        for (int32_t h = 0; h < 2; ++h) {
            copyHand(ia.hands[h], skeleton, hands[h]);
            if (ia.hands[h].present && ib.hands[h].present)
                hands[h]->targetPosition = ia.hands[h].position * (1.0f - f) + ib.hands[h].position * f;
        }
        info->leftFootTargetPositionPresent = ia.footPresent[0] ? 1 : 0;
        info->rightFootTargetPositionPresent = ia.footPresent[1] ? 1 : 0;
        info->leftFootTargetPosition = ia.footPresent[0] ? ia.feet[0] : vec3{0.0f, 0.0f, 0.0f};
        info->rightFootTargetPosition = ia.footPresent[1] ? ia.feet[1] : vec3{0.0f, 0.0f, 0.0f};
        info->leftFootStickStarted = 0;
        info->rightFootStickStarted = 0;
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPlayerAnimationReplaySystemClassInfo;
paLuaClassInfo g_CPlayerAnimationReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationReplaySystem, g_CPlayerAnimationReplaySystemRegistration);

namespace {

using AnimS = CPlayerAnimationReplaySystem;
using AnimP = CPlayerAnimationReplaySystemPlaybackInstance;

template <class C>
void addAnimationPools(paLuaClass<C>& builder)
{
    luaAddHeldPoolProperty<C, CPlayerAnimationRecord, &C::playerAnimationPool>(builder, "playerAnimationPool");
    luaAddHeldPoolProperty<C, CPositionInfo, &C::positionInfoPool>(builder, "positionInfoPool");
    luaAddHeldPoolProperty<C, CActorModel, &C::actorModelPool>(builder, "actorModelPool");
    luaAddHeldPoolProperty<C, CIKTargetInfo, &C::ikTargetInfoPool>(builder, "ikTargetInfoPool");
}

} // namespace

void luaRegisterCPlayerAnimationReplaySystem(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaRunClassRegistration(scope, g_CIKTargetInfoRegistration);
    luaRunClassRegistration(scope, g_CAnimationProviderRegistration);
    {
        auto system = luaBeginClass<AnimS, CReplaySystem>(scope, "CPlayerAnimationReplaySystem");
        system.ownedConstructor(luaConstructReplay<AnimS>, 2);
        addAnimationPools(system);
    }
    auto playback =
        luaBeginClass<AnimP, CReplaySystemPlaybackInstance>(scope, "CPlayerAnimationReplaySystemPlaybackInstance");
    playback.ownedConstructor(luaConstructReplay<AnimP>, 2);
    addAnimationPools(playback);
    luaAddHeldProperty<AnimP, CAnimationProvider, &AnimP::animationProvider>(playback, "animationProvider");
}
