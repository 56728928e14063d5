// Clips: the key decoders, sampling (clamped keys, Catmull-Rom, squad), the
// channel lookups, and a seeded comparison with a double-precision
// reference written here from the format description.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/paClipInterpolation.h"
#include "engine/animation/clips/paKeyDecoders.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/math/paQuat.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using animblob::Channel;
using animblob::Clip;

// ---- Decoders: hand-made keys, each exact to the clip constants.

struct DecodeRow {
    const char* why;
    int32_t kind;
    int32_t format;
    std::vector<uint8_t> key;
    // The meaning depends on the kind and format of the row: the bits of the float range for
    // vector formats 4 and 6, a packed axis for rotation format 1, packed base angles for rotation
    // format 3. Rows whose format carries the whole value in its key pass 0.
    uint32_t parameter;
    float expected[4];
    float tolerance; // 0: bit-exact
};

// Least significant byte first, the order in which the packed keys are stored.
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> le16x3(uint16_t a, uint16_t b, uint16_t c)
{
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8), uint8_t(c), uint8_t(c >> 8)};
}
uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// Each float goes in as its bit pattern, four bytes low first: 1.5f is 0x3FC00000 and gives 00 00
// C0 3F.
std::vector<uint8_t> floats(std::initializer_list<float> fs)
{
    std::vector<uint8_t> out;
    for (float f : fs) {
        const std::vector<uint8_t> b = le32(floatBits(f));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

class AnimDecode : public testing::TestWithParam<DecodeRow> {};

TEST_P(AnimDecode, DecodesTheHandMadeKey)
{
    const DecodeRow& row = GetParam();
    paKeyedChannel channel{};
    channel.parameter = row.parameter;
    channel.kind = uint16_t(row.kind);
    channel.format = uint8_t(row.format);
    // The decoders take a bare pointer without a length, so the key size is asserted first; a row
    // with too few bytes stops here instead of being read past its end.
    ASSERT_EQ(keyFormatSize(row.kind, row.format), int32_t(row.key.size())) << row.why;
    float got[4];
    if (row.kind == kChannelRotation) {
        const quat q = g_rotationKeyDecoders[row.format](row.key.data(), channel);
        const float v[4] = {q.x, q.y, q.z, q.w};
        std::memcpy(got, v, sizeof got);
    } else {
        const vec3 p = g_vectorKeyDecoders[row.format](row.key.data(), channel);
        // The fourth word is compared as well, so a vector decoder that leaves something in the
        // padding fails its row.
        const float v[4] = {p.x, p.y, p.z, float(p.pad)};
        std::memcpy(got, v, sizeof got);
    }
    for (int i = 0; i < 4; ++i) {
        if (row.tolerance == 0.0f)
            EXPECT_EQ(got[i], row.expected[i]) << row.why << " component " << i;
        else
            EXPECT_NEAR(got[i], row.expected[i], row.tolerance) << row.why << " component " << i;
    }
}

// A set sign bit means positive throughout. In the 16-bit row with range 3, 0xFFFF is +32767/32767
// x 3 = 3, 16384 has its top bit clear and gives -16384/32767 x 3 = -1.50005, and 0x8001 gives
// +1/32767 x 3. In the spherical 48 row the top two bits of the third word are the signs of y and
// x, and its gamma bits are 0.
INSTANTIATE_TEST_SUITE_P(
    Table, AnimDecode,
    testing::Values(
        // x 511 positive, y 100 positive (times 0.0009775171, not / 1023), z 0 negative.
        DecodeRow{"packed vector", kChannelTranslation, 4, le32((3u << 30) | (511u << 20) | (100u << 10)),
                  floatBits(2.0f), {2.0f, 0.19550341367721558f, -0.0f, 0.0f}, 0},
        DecodeRow{"16-bit vector", kChannelScale, 6, le16x3(0xFFFF, 16384, 0x8001), floatBits(3.0f),
                  {3.0f, -1.5000457763671875f, 9.155552834272385e-05f, 0.0f}, 0},
        DecodeRow{"f32 vector", kChannelTranslation, 16, floats({1.5f, -2.0f, 0.25f}), 0, {1.5f, -2.0f, 0.25f, 0}, 0},
        // Axis y (10-bit 1023, positive), a half turn: (0, sin pi/2 ... ) with h = 255 x 2pi / 255 / 2 = pi.
        DecodeRow{"axis angle", kChannelRotation, 1, {255}, (1u << 30) | (1023u << 10), {0, 0, 0, -1}, 1e-6f},
        DecodeRow{"axis angle, quarter", kChannelRotation, 1, {0}, (1u << 30) | (1023u << 10), {0, 0, 0, 1}, 0},
        // Base 0, a quarter turn about x: (sin 45, 0, 0, cos 45).
        DecodeRow{"euler offsets", kChannelRotation, 3, {255, 0, 0}, 0, {0.70710677f, 0, 0, 0.70710677f}, 1e-6f},
        // Spherical 32: alpha 0 gives w = 1, signs all set.
        DecodeRow{"spherical 32 identity", kChannelRotation, 4, le32(0xF0000000u), 0, {0, 0, 0, 1}, 0},
        // alpha pi/2, beta 0: (0, 0, 1, cos pi/2) with z positive.
        DecodeRow{"spherical 32 about z", kChannelRotation, 4, le32(0xF0000000u | (1023u << 18)), 0,
                  {0, 0, 1, -4.371139e-08f}, 1e-7f},
        // alpha pi/2, beta pi/2, gamma 0: y = 1.
        DecodeRow{"spherical 48 about y", kChannelRotation, 6, le16x3(0x8000 | 32767, 0x8000 | 32767, 0xC000), 0,
                  {0, 1, 0, 0}, 1e-6f},
        DecodeRow{"f32 rotation", kChannelRotation, 16, floats({0.5f, 0.5f, 0.5f, -0.5f}), 0,
                  {0.5f, 0.5f, 0.5f, -0.5f}, 0}));

// Formats 1 and 3 exist for rotations but are refused for vectors. Format 4 suits both, so the
// pair {3, 4} is refused for its kind alone. The formats 17, 18 and -1 check that the lookup is
// bounded at both ends.
TEST(AnimDecode, FormatsWithoutADecoderHaveNoSize)
{
    const int32_t none[][2] = {{kChannelRotation, 0}, {kChannelRotation, 2}, {kChannelTranslation, 1},
                               {kChannelScale, 3},    {kChannelRotation, 17}, {kChannelTranslation, 18},
                               {3, 4},                {kChannelRotation, -1}};
    for (const auto& pair : none)
        EXPECT_EQ(keyFormatSize(pair[0], pair[1]), -1) << pair[0] << " " << pair[1];
}

// ---- Sampling

struct Loaded {
    // Owns the memory that clip points into. A copied Loaded would still point into the buffer of
    // the first one, so clip is usable for as long as the original object lives.
    std::vector<uint8_t> bytes;
    const CAnimation* clip = nullptr;
    explicit Loaded(const animblob::Set& set)
    {
        animblob::SetLayout layout;
        bytes = animblob::writeSet(set, &layout);
        char error[256] = "";
        // A fatal gtest assertion returns from its function and can't be used in a constructor,
        // hence EXPECT here.
        EXPECT_TRUE(CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), error, 256)) << error;
        // The clip is read in place from the written bytes at the offset the writer reported;
        // nothing is unpacked.
        clip = reinterpret_cast<const CAnimation*>(bytes.data() + layout.clips.at(0));
    }
};

// Fields not set here keep the Channel defaults. The comparison test below passes no values and
// then fills in range, parameter, values or rawKeys itself.
Channel keyed(const char* node, int32_t kind, int32_t format, std::vector<std::array<float, 4>> values)
{
    Channel c;
    c.node = node;
    c.kind = kind;
    c.format = format;
    c.values = std::move(values);
    return c;
}

// Two nodes are enough, since the clips built in these tests name their channels after root or
// spine.
animblob::Set oneClip(Clip clip)
{
    animblob::Set set;
    set.nodes = {{"root", 7}, {"spine", 1}};
    set.clips = {std::move(clip)};
    return set;
}

// For unit quaternions an absolute value of 1 means the same rotation, as q and -q turn alike.
float quatDot(const quat& a, const quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

TEST(AnimClip, SamplingEdgeCases)
{
    // Translation keys 0, 1, 4, 9 along x at 2 keys a second; rotations about y.
    Clip clip;
    clip.name = "walk";
    // Four keys at 2 a second span (4 - 1) / 2 = 1.5 seconds.
    clip.duration = 1.5f;
    clip.sampleRate = 2;
    clip.keyCount = 4;
    std::vector<std::array<float, 4>> moves, turns;
    for (int k = 0; k < 4; ++k) {
        moves.push_back({float(k * k), 0, 0, 0});
        // The half angle that goes into the quaternion, so neighbouring keys lie 0.6 radians
        // apart.
        const float h = 0.3f * float(k);
        turns.push_back({0, std::sin(h), 0, std::cos(h)});
    }
    clip.channels = {keyed("root", kChannelTranslation, 16, moves), keyed("root", kChannelRotation, 16, turns)};
    Channel constant;
    constant.node = "root";
    constant.kind = kChannelTranslation;
    constant.constant = true;
    constant.values = {{7, 7, 7, 0}};
    // Copied from the root channel so that it stays constant; the node, kind and value are then
    // replaced.
    Channel onlyConstant = constant;
    onlyConstant.node = "spine";
    onlyConstant.kind = kChannelScale;
    onlyConstant.values = {{2, 3, 4, 0}};
    // Root now has both a keyed and a constant translation, which sets up the precedence check
    // below.
    clip.channels.push_back(constant);
    clip.channels.push_back(onlyConstant);
    const Loaded loaded(oneClip(clip));
    const CAnimation* c = loaded.clip;

    const int32_t move = c->findTranslationChannelId("root");
    const int32_t turn = c->findRotationChannelId("root");
    ASSERT_GE(move, 0);
    // The low 11 bits of an id are the channel index, so the mask strips the tag and flag bits
    // before comparing.
    EXPECT_EQ(move & 0x7FF, 0) << "the keyed channel wins over the constant one";
    EXPECT_EQ(c->findRotationChannelId("spine"), -1) << "spine has only a scale";
    EXPECT_EQ(c->findTranslationChannelId(""), -1);
    EXPECT_EQ(c->findTranslationChannelId("Root"), -1) << "channel names are case-sensitive";
    const int32_t scale = c->findScaleChannelId("spine");
    ASSERT_GE(scale, 0);
    EXPECT_NE(scale & CAnimation::kConstantBit, 0);
    // A constant channel ignores the time: 123 seconds is far past the end and still gives the
    // stored z.
    EXPECT_EQ(c->evaluateScale(scale, 123.0f).z, 4.0f);

    // t = k / r gives key k.
    for (int k = 0; k < 4; ++k) {
        // Exact equality holds because these times and products have exact float values: u is 0,
        // and the curve reduces to half of twice the key.
        EXPECT_EQ(c->evaluateTranslation(move, float(k) / 2.0f).x, float(k * k)) << k;
        const quat q = c->evaluateRotation(turn, float(k) / 2.0f);
        EXPECT_NEAR(std::fabs(quatDot(q, quat(0, std::sin(0.3f * k), 0, std::cos(0.3f * k)))), 1.0f, 1e-6f) << k;
    }
    // A negative time gives key 0; frame 15 is 0.5 s, i.e. key 1.
    EXPECT_EQ(c->evaluateTranslation(move, -3.0f).x, 0.0f);
    // Frames count 30 to the second whatever the sample rate of the clip, which is 2 here.
    EXPECT_EQ(c->getFrameTranslation("root", 15).x, 1.0f);
    // Between keys 1 and 2: Catmull-Rom through 0, 1, 4, 9 at u = 0.5 gives 2.25.
    EXPECT_FLOAT_EQ(c->evaluateTranslation(move, 0.75f).x, 2.25f);
    // Defaults for no channel and for an index past the clip's channels.
    EXPECT_EQ(c->evaluateTranslation(-1, 0.2f).x, 0.0f);
    // The default depends on the kind: a missing scale gives 1, a missing translation 0 and a
    // missing rotation the identity, so a pose without that channel is left unchanged.
    EXPECT_EQ(c->evaluateScale(-1, 0.2f).y, 1.0f);
    // 900 fits in the 11 index bits, so it is the comparison with the channel count that has to
    // catch it.
    EXPECT_EQ(c->evaluateRotation(900, 0.2f).w, 1.0f);
    EXPECT_EQ(c->getFrameOrientation("nothing", 3).w, 1.0f);
}

// Sampled vectors feed the simulation, so the interpolation must give the
// bits of the per-component formula in its written order on every build,
// whatever lanes the compiler or the code uses; a zero fourth word too.
TEST(AnimClip, CatmullRomGivesTheFormulasBits)
{
    // A fixed seed repeats the sequence of the engine, so a failing index can be run again.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f), unit(0.0f, 1.0f);
    // The brackets are part of the contract, since float addition isn't associative and another
    // grouping may round differently. For 0, 1, 4, 9 at u = 0.5: linear is 2 + 4 x 0.5 = 4, square
    // is -5 + 16 - 9 = 2, cube is 3 - 12 + 9 = 0, and the result is 0.5 x (4 + 2 x 0.25) = 2.25.
    const auto formula = [](float u, float a, float b, float c, float d) {
        const float u2 = u * u;
        const float u3 = u2 * u;
        const float twoB = 2.0f * b;
        const float linear = twoB + (c - a) * u;
        const float square = ((2.0f * a - 5.0f * b) + 4.0f * c) - d;
        const float cube = ((3.0f * b - a) - 3.0f * c) + d;
        return 0.5f * ((linear + square * u2) + cube * u3);
    };
    for (int i = 0; i < 2000; ++i) {
        vec3 p[4];
        for (vec3& v : p)
            v = vec3(value(random), value(random), value(random));
        // The first two rounds pin u to the ends of the segment, which random draws would hardly
        // hit.
        const float u = i == 0 ? 0.0f : i == 1 ? 1.0f : unit(random);
        const vec3 got = catmullRomVec3(u, p[0], p[1], p[2], p[3]);
        const float want[3] = {formula(u, p[0].x, p[1].x, p[2].x, p[3].x), formula(u, p[0].y, p[1].y, p[2].y, p[3].y),
                               formula(u, p[0].z, p[1].z, p[2].z, p[3].z)};
        const float have[3] = {got.x, got.y, got.z};
        // Comparing bytes also tells -0 from +0, which a float comparison would let pass.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::memcmp(&have[k], &want[k], sizeof(float)), 0) << i << " " << k << ": " << have[k] << " " << want[k];
        EXPECT_EQ(got.pad, 0u) << i;
    }
}

// An id may be looked up once and used with another load of the same clip, so it must depend on
// the contents and not on where they lie in memory.
TEST(AnimClip, ChannelIdsAreTheSameForEveryCopyOfAClip)
{
    Clip a;
    a.name = "a";
    a.keyCount = 1;
    a.channels = {keyed("root", kChannelTranslation, 16, {{1, 2, 3, 0}})};
    Clip b = a;
    b.name = "b";
    // Serves both buffers below, because identical bytes have identical clip offsets.
    animblob::SetLayout layout;
    animblob::Set two = oneClip(a);
    two.clips.push_back(b);
    const std::vector<uint8_t> first = animblob::writeSet(two, &layout);
    const std::vector<uint8_t> second = first; // another address, the same bytes
    const auto id = [&](const std::vector<uint8_t>& bytes, size_t clip) {
        return reinterpret_cast<const CAnimation*>(bytes.data() + layout.clips[clip])->findTranslationChannelId("root");
    };
    EXPECT_EQ(id(first, 0), id(second, 0)) << "no address in an id";
    EXPECT_NE(id(first, 0), id(first, 1)) << "the clips' tags differ";
    // Both clips have root as their first keyed channel, so the index part agrees although the
    // tags do not.
    EXPECT_EQ(id(first, 0) & 0x7FF, id(first, 1) & 0x7FF);
}

// With a single key the four curve points are the same key. For y = 2 the square term is 4 - 10 +
// 8 - 2 = 0 and the cube term 6 - 2 - 6 + 2 = 0, leaving 0.5 x 4 = 2 for any u, before, at or
// after the key.
TEST(AnimClip, OneKeyGivesItAtEveryTime)
{
    Clip clip;
    clip.name = "pose";
    clip.keyCount = 1;
    clip.channels = {keyed("root", kChannelTranslation, 16, {{1, 2, 3, 0}}),
                     keyed("root", kChannelRotation, 16, {{0, 0.6f, 0, 0.8f}})};
    const Loaded loaded(oneClip(clip));
    for (float t : {-1.0f, 0.0f, 0.01f, 0.5f, 100.0f}) {
        // A bare channel index is accepted here in place of a looked-up id; 0 and 1 follow the
        // order of the channels above.
        EXPECT_EQ(loaded.clip->evaluateTranslation(0, t).y, 2.0f) << t;
        EXPECT_NEAR(loaded.clip->evaluateRotation(1, t).y, 0.6f, 1e-6f) << t;
    }
}

TEST(AnimClip, OppositeHemispheresTakeTheShortArc)
{
    // Keys 10 degrees apart about y, the second stored negated.
    const float h = 0.0872665f; // 5 degrees
    Clip clip;
    clip.name = "turn";
    clip.keyCount = 2;
    clip.sampleRate = 1;
    // The stored pair has a dot product of -cos(5 degrees), about -0.996, so an interpolation that
    // doesn't flip one side travels the long way.
    clip.channels = {keyed("root", kChannelRotation, 16, {{0, 0, 0, 1}, {0, -std::sin(h), 0, -std::cos(h)}})};
    const Loaded loaded(oneClip(clip));
    // The long way would pass the middle with an absolute w of cos(87.5 degrees), about 0.044, far
    // from the 0.999 of the short one.
    const quat mid = loaded.clip->evaluateRotation(0, 0.5f);
    // Halfway along the short arc: 5 degrees about y (up to sign), not 175.
    EXPECT_NEAR(std::fabs(mid.w), std::cos(h / 2), 1e-4f);
}

TEST(AnimClip, SlerpBlendsLinearlyFromACosineOf0999)
{
    const quat a(0, 0, 0, 1);
    // Makes b a unit quaternion whose dot product with a is exactly its w, just above the switch
    // to linear blending.
    const float s = std::sqrt(1.0f - 0.9995f * 0.9995f);
    const quat b(s, 0, 0, 0.9995f);
    const quat m = slerpQ(0.5f, a, b);
    EXPECT_FLOAT_EQ(m.x, 0.5f * s);
    // The linear blend gives 0.99975, while a true slerp or a renormalised blend gives about
    // 0.999875, so the check tells them apart.
    EXPECT_FLOAT_EQ(m.w, 0.5f * (1.0f + 0.9995f)); // not renormalised
}

// ---- Reference: double precision, from the format description.

struct DQ {
    double x, y, z, w;
};

double dot(const DQ& a, const DQ& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// The Hamilton product: as a rotation, b acts first and a second, so swapping the arguments
// changes the result.
DQ mul(const DQ& a, const DQ& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
DQ slerpD(double t, DQ a, const DQ& b)
{
    double d = dot(a, b);
    if (d < 0) {
        // Flipping a and not b puts the result on the side of b. The comparison at the end checks
        // signed components, so the choice shows.
        a = {-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    double wa = 1 - t, wb = t;
    // Close to a cosine of 1 the sine in the divisor goes to zero, so the weights stay linear, at
    // the same threshold as in the slerp test above.
    if (d < 0.999) {
        const double th = std::acos(d);
        wa = std::sin((1 - t) * th) / std::sin(th);
        wb = std::sin(t * th) / std::sin(th);
    }
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}
// The logarithm of the rotation from q1 to q, as an axis times a half angle. The vector part of p
// has length sin(th), so scaling by th / sin(th) gives it length th. The conjugate stands for the
// inverse, which needs a unit q1.
std::array<double, 3> logRel(const DQ& q1, const DQ& q)
{
    const DQ p = mul({-q1.x, -q1.y, -q1.z, q1.w}, q);
    // The lower limit is 0 and not -1: a neighbour on the other hemisphere counts as th = pi / 2,
    // where the factor k is about 1.571.
    const double cw = std::min(std::max(p.w, 0.0), 1.0);
    const double th = std::acos(cw);
    if (std::fabs(std::sin(th)) < 0.001)
        return {0, 0, 0};
    const double k = th / std::sin(th);
    return {p.x * k, p.y * k, p.z * k};
}
// The inner squad point at q1: q1 times the exponential of minus a quarter of the summed
// logarithms towards both neighbours. Where the neighbours lie symmetrically around q1 the
// logarithms cancel, and the point is q1 itself.
DQ control(const DQ& q0, const DQ& q1, const DQ& q2)
{
    const auto a = logRel(q1, q2), b = logRel(q1, q0);
    const double v[3] = {-0.25 * (a[0] + b[0]), -0.25 * (a[1] + b[1]), -0.25 * (a[2] + b[2])};
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    DQ e{0, 0, 0, std::cos(l)};
    // Below this length the vector part stays zero, which avoids dividing by an l that is 0 for
    // equal keys.
    if (std::fabs(l) >= 0.001)
        e = {v[0] * std::sin(l) / l, v[1] * std::sin(l) / l, v[2] * std::sin(l) / l, std::cos(l)};
    return mul(q1, e);
}
// Sign and magnitude, not two's complement. With 100 of 1023 steps and factor 2 a positive value
// is 0.1955; a clear sign bit negates it.
double packed(uint32_t bits, double steps, bool positive, double factor)
{
    return (positive ? 1 : -1) * double(bits) / steps * factor;
}
std::array<double, 3> decodeVectorD(const uint8_t* key, int format, double range)
{
    // Three sign bits on top leave 29 for the magnitudes, so x has 9 bits and y and z have 10
    // each.
    if (format == 4) {
        uint32_t w;
        std::memcpy(&w, key, 4);
        return {packed((w >> 20) & 511, 511, w >> 31, range), packed((w >> 10) & 1023, 1023, (w >> 30) & 1, range),
                packed(w & 1023, 1023, (w >> 29) & 1, range)};
    }
    if (format == 6) {
        uint16_t c[3];
        std::memcpy(c, key, 6);
        return {packed(c[0] & 0x7FFF, 32767, c[0] >> 15, range), packed(c[1] & 0x7FFF, 32767, c[1] >> 15, range),
                packed(c[2] & 0x7FFF, 32767, c[2] >> 15, range)};
    }
    // Plain floats, to which the range doesn't apply.
    float f[3];
    std::memcpy(f, key, 12);
    return {f[0], f[1], f[2]};
}
// The angles run from 0 to pi / 2, where no sine or cosine is negative, so the four flags alone
// decide the octant. The squares of the parts add up to 1 for any angles, so decoded keys need no
// normalising.
DQ spherical(double a, double b, double g, bool sx, bool sy, bool sz, bool sw)
{
    const double x = std::sin(g) * std::sin(a) * std::sin(b), y = std::cos(g) * std::sin(a) * std::sin(b);
    const double z = std::cos(b) * std::sin(a), w = std::cos(a);
    return {sx ? x : -x, sy ? y : -y, sz ? z : -z, sw ? w : -w};
}
DQ decodeRotationD(const uint8_t* key, int format, uint32_t parameter)
{
    const double hp = M_PI / 2;
    if (format == 1) {
        // The parameter is packed like a format 4 vector key, so the same decoder reads it, with
        // range 1 for an axis.
        const auto axis = decodeVectorD(reinterpret_cast<const uint8_t*>(&parameter), 4, 1.0);
        // The byte spans a full turn in 255 steps, and the last division gives the half angle: 51
        // is a fifth of a turn, 72 degrees, so h is 36 degrees.
        const double h = key[0] * 2 * M_PI / 255 / 2;
        return {axis[0] * std::sin(h), axis[1] * std::sin(h), axis[2] * std::sin(h), std::cos(h)};
    }
    if (format == 3) {
        // The base angles reach a full turn either way, and the key bytes add up to a quarter turn
        // on top of them.
        const auto base = decodeVectorD(reinterpret_cast<const uint8_t*>(&parameter), 4, 2 * M_PI);
        const double X = key[0] * hp / 255 + base[0], Y = key[1] * hp / 255 + base[1], Z = key[2] * hp / 255 + base[2];
        const DQ qx{std::sin(X / 2), 0, 0, std::cos(X / 2)}, qy{0, std::sin(Y / 2), 0, std::cos(Y / 2)},
            qz{0, 0, std::sin(Z / 2), std::cos(Z / 2)};
        // The rotation about x acts first, then y, then z.
        return mul(mul(qz, qy), qx);
    }
    if (format == 4) {
        uint32_t w;
        std::memcpy(&w, key, 4);
        return spherical(((w >> 18) & 1023) / 1023.0 * hp, ((w >> 9) & 511) / 511.0 * hp, (w & 511) / 511.0 * hp,
                         w >> 31, (w >> 30) & 1, (w >> 29) & 1, (w >> 28) & 1);
    }
    if (format == 6) {
        uint16_t c[3];
        std::memcpy(c, key, 6);
        // The third word gives up two bits for the signs of x and y, leaving 14 for gamma; z and w
        // have theirs on top of the second and first words.
        return spherical((c[0] & 0x7FFF) / 32767.0 * hp, (c[1] & 0x7FFF) / 32767.0 * hp, (c[2] & 0x3FFF) / 16383.0 * hp,
                         (c[2] >> 14) & 1, c[2] >> 15, c[1] >> 15, c[0] >> 15);
    }
    float f[4];
    std::memcpy(f, key, 16);
    return {f[0], f[1], f[2], f[3]};
}

TEST(AnimClip, AgreesWithADoublePrecisionReference)
{
    std::mt19937 random(20261215);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int32_t vectorFormats[] = {4, 6, 16};
    const int32_t rotationFormats[] = {1, 3, 4, 6, 16};
    Clip clip;
    clip.name = "random";
    clip.keyCount = 9;
    clip.sampleRate = 30;
    clip.duration = 8.0f / 30.0f;
    for (int32_t f : vectorFormats) {
        Channel c = keyed("root", kChannelTranslation, f, {});
        // The values drawn below stay within 2 either way, so they fit the range and are not cut
        // off when packed.
        c.range = 2.5f;
        for (int k = 0; k < clip.keyCount; ++k)
            c.values.push_back({2 * unit(random), 2 * unit(random), 2 * unit(random), 0});
        clip.channels.push_back(c);
    }
    for (int32_t f : rotationFormats) {
        Channel c = keyed("spine", kChannelRotation, f, {});
        c.parameter = uint32_t(random());
        for (int k = 0; k < clip.keyCount; ++k) {
            if (f == 1 || f == 3) {
                // For these two formats the number equals the key size, 1 and 3 bytes. Their keys
                // are random raw bytes, combined with the random parameter above.
                std::vector<uint8_t> raw(static_cast<size_t>(f), 0);
                for (uint8_t& b : raw)
                    b = uint8_t(random());
                c.rawKeys.push_back(raw);
                continue;
            }
            float q[4] = {unit(random), unit(random), unit(random), unit(random)};
            // The spherical formats can express unit quaternions only, and the reference logarithm
            // assumes them too.
            const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            c.values.push_back({q[0] / l, q[1] / l, q[2] / l, q[3] / l});
        }
        clip.channels.push_back(c);
    }
    const Loaded loaded(oneClip(clip));
    const CAnimation* a = loaded.clip;
    const uint8_t* rows = a->getKeyRows();
    for (int32_t ch = 0; ch < a->getKeyedChannelCount(); ++ch) {
        const paKeyedChannel channel = a->getKeyedChannel(ch);
        // The times run from just below 0 to about 0.6 seconds, past the 0.267 of the clip, so
        // clamping at both ends is exercised along with the inside.
        for (int step = -3; step < 300; ++step) {
            const float t = float(step) * 0.001f + float(std::uniform_real_distribution<float>(0, 0.3f)(random));
            // The key choice and u come from the engine, so the reference checks decoding and
            // interpolation at those keys; how a time maps to keys is covered by the edge case
            // test.
            const paKeySample s = keySampleAt(a->getKeyCount(), a->getSampleRate(), t);
            const int32_t ks[4] = {s.k0, s.k1, s.k2, s.k3};
            const double u = s.u;
            if (channel.kind != kChannelRotation) {
                std::array<double, 3> p[4];
                for (int i = 0; i < 4; ++i)
                    p[i] = decodeVectorD(rows + ks[i] * a->getKeyStride() + channel.keyOffset, channel.format,
                                         channel.range());
                const vec3 got = a->evaluateTranslation(ch, t);
                const float g[3] = {got.x, got.y, got.z};
                for (int i = 0; i < 3; ++i) {
                    const double want = 0.5 * (2 * p[1][i] + (p[2][i] - p[0][i]) * u +
                                               (2 * p[0][i] - 5 * p[1][i] + 4 * p[2][i] - p[3][i]) * u * u +
                                               (3 * p[1][i] - p[0][i] - 3 * p[2][i] + p[3][i]) * u * u * u);
                    ASSERT_NEAR(g[i], want, 1e-5) << "format " << int(channel.format) << " t " << t;
                }
            } else {
                DQ q[4];
                for (int i = 0; i < 4; ++i)
                    q[i] = decodeRotationD(rows + ks[i] * a->getKeyStride() + channel.keyOffset, channel.format,
                                           channel.parameter);
                const DQ s1 = control(q[0], q[1], q[2]), s2 = control(q[1], q[2], q[3]);
                // The outer weight is 0 at both ends of the segment, so the curve passes through
                // q1 and q2, and rises to 0.5 in the middle, where the inner points pull most.
                const DQ want = slerpD(2 * u * (1 - u), slerpD(u, q[1], q[2]), slerpD(u, s1, s2));
                const quat got = a->evaluateRotation(ch, t);
                // The signs must match as well, so the engine has to flip the same operand as the
                // reference.
                ASSERT_NEAR(got.x, want.x, 1e-5) << "format " << int(channel.format) << " t " << t;
                ASSERT_NEAR(got.y, want.y, 1e-5);
                ASSERT_NEAR(got.z, want.z, 1e-5);
                ASSERT_NEAR(got.w, want.w, 1e-5);
            }
        }
    }
}

} // namespace
