/*
 * Drives the crowd's seating code from vertex memory to attendance. A SeatRing describes a ring of
 * seat quads, SeatMemory lays it out in one vertex format, and buildSection turns that into a
 * CCrowdSection whose positions, facings and blocks are compared with the ring's own formulas. The
 * section keeps writing into the memory it was built from, so the tests read jittered vertices and
 * texture columns back out of SeatMemory. Attendance marks sections dirty, and a later refresh or
 * renderPass rewrites their texture coordinates. Smaller tests pin down the facing bytes, the node
 * walk, the flag step, the height threshold and CCrowd's stored value.
 */
#include "crowd_fixture.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/sceneasset/crowd/CCrowd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace tvtest::crowd;

// A seat owns eight half floats, a u and v for each of its four vertices, so seat * 8 is the u of
// its first vertex.
float u0Of(const std::vector<uint16_t>& st, int32_t seat) { return halfToFloat(st[size_t(seat * 8)]); }

// The column a seat's texture coordinates show (0 to 6 a crowd member,
// 7 empty), checking the quad's corners carry one column.
int32_t columnOf(const std::vector<uint16_t>& st, int32_t seat)
{
    // The values run u, v per vertex: q[0] and q[6] are the left edge's u, q[2] and q[4] the right
    // edge's, q[1] the first vertex's v and q[5] the third's.
    const uint16_t* q = &st[size_t(seat * 8)];
    const float left = halfToFloat(q[0]), right = halfToFloat(q[2]);
    EXPECT_EQ(q[0], q[6]);
    EXPECT_EQ(q[2], q[4]);
    EXPECT_EQ(halfToFloat(q[1]), 0.0f);
    EXPECT_EQ(halfToFloat(q[5]), 1.0f);
    EXPECT_EQ(right, left + 1.0f);
    // Columns are 70 units wide and the cast drops the fraction before the division. A left edge
    // of 510 gives 510 / 70 = 7, the empty column.
    return int32_t(left) / 70;
}

struct FixtureCase {
    const char* name;
    paSeatPositionType positions;
    paSeatNormalType normals;
    int32_t primitive;
    int32_t indexSize;
    // The default 70 seats fill two blocks of 32 and leave 6 in a third, so a partly filled block
    // is covered.
    int32_t seats = 70;
};

// Every form of seat data gives the same seats: counts, facings towards the
// centre, blocks that hold their seats, the centroid and jittered vertices.
void checkSeatForm(const FixtureCase& c)
{
    SeatRing ring;
    ring.positions = c.positions;
    ring.normals = c.normals;
    ring.primitive = c.primitive;
    ring.indexSize = c.indexSize;
    ring.seats = c.seats;
    SeatMemory memory(ring);
    // Copied before buildSection, which jitters the positions in place. The last comparison of old
    // and new vertices needs the values from before.
    const std::vector<uint8_t> before = memory.positions;
    auto section = buildSection(memory);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->seatCount, ring.seats);
    ASSERT_EQ(section->blockCount, (c.seats + 31) / 32);
    const float step = 6.2831853f / 255.0f;
    float cx = 0.0f, cy = 0.0f, cz = 0.0f;
    for (int32_t s = 0; s < ring.seats; ++s) {
        const paSeatPoint& p = section->positions[size_t(s)];
        const float a = seatAngle(s);
        // Half floats truncate: one step of a half at the ring's radius (1/32).
        const float tolerance = c.positions == paSeatPositionType::kHalf4 ? 0.032f : 1e-4f;
        // The section must hold the seat's point without jitter: for float3 the tolerance of 1e-4
        // is far below the 0.025 a vertex may move.
        EXPECT_NEAR(p.x, ring.radius * std::cos(a), tolerance) << s;
        EXPECT_NEAR(p.y, seatHeight(s), tolerance) << s;
        EXPECT_NEAR(p.z, ring.radius * std::sin(a), tolerance) << s;
        EXPECT_EQ(p.w, 0.0f);
        cx += p.x, cy += p.y, cz += p.z;
        // The facing byte points at the centre, within its rounding.
        const vec3 f = decodeSeatFacing(section->facings[size_t(s)]);
        // The inward direction at angle a is (-cos a, -sin a), so this dot product is 1 when the
        // seat faces the centre exactly.
        const float along = -(f.x * std::cos(a) + f.z * std::sin(a));
        // One byte step is about 0.0246 radians, and 1.6 steps allow an error of about 0.039. The
        // cast to int makes the message print a number instead of a character.
        EXPECT_GT(along, std::cos(step * 1.6f)) << s << " byte " << int(section->facings[size_t(s)]);
        // Each seat lies within its block's sphere.
        const paSeatPoint& b = section->blocks[size_t(s / 32)];
        const float d = std::sqrt((p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y) + (p.z - b.z) * (p.z - b.z));
        // The block's w is its sphere's radius. The relative slack covers rounding for the seat
        // that lies on the sphere itself.
        EXPECT_LE(d, b.w * (1.0f + 1e-5f));
    }
    EXPECT_NEAR(section->centroid.x, cx / float(c.seats), 1e-3f);
    EXPECT_NEAR(section->centroid.y, cy / float(c.seats), 1e-3f);
    EXPECT_NEAR(section->centroid.z, cz / float(c.seats), 1e-3f);
    // The mean facing is stored as a unit vector in the ground plane, not as the raw average of
    // the seats' facings.
    EXPECT_NEAR(section->meanFacing.x * section->meanFacing.x + section->meanFacing.z * section->meanFacing.z, 1.0f,
                1e-5f);
    // The jitter moves a seat's four vertices together, by little.
    for (int32_t s = 0; s < ring.seats; ++s) {
        float moved[4][3];
        for (int32_t v = 0; v < 4; ++v) {
            for (int32_t k = 0; k < 3; ++k) {
                const size_t vertex = size_t(s * 4 + v);
                // A half4 vertex takes 8 bytes and a seat's four take 32. The old value comes from
                // the seat's first vertex for every v, so all four new vertices must agree
                // exactly.
                if (c.positions == paSeatPositionType::kHalf4) {
                    uint16_t now, was;
                    std::memcpy(&now, &memory.positions[vertex * 8 + size_t(k) * 2], 2);
                    std::memcpy(&was, &before[s * 32 + size_t(k) * 2], 2); // vertex k's, carried to all four
                    moved[v][k] = halfToFloat(now) - halfToFloat(was);
                } else {
                    // A float3 vertex takes 12 bytes, and here each vertex is compared with its
                    // own old value. The memcpy avoids reading floats through a byte pointer.
                    float now, was;
                    std::memcpy(&now, &memory.positions[vertex * 12 + size_t(k) * 4], 4);
                    std::memcpy(&was, &before[vertex * 12 + size_t(k) * 4], 4);
                    moved[v][k] = now - was;
                }
            }
        }
        const float slack = c.positions == paSeatPositionType::kHalf4 ? 0.02f : 1e-4f;
        EXPECT_LE(std::fabs(moved[0][0]), 0.025f + slack);
        EXPECT_LE(std::fabs(moved[0][1]), 0.05f + slack);
        EXPECT_LE(std::fabs(moved[0][2]), 0.025f + slack);
        for (int32_t v = 1; v < 4; ++v)
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(moved[v][k], moved[0][k], c.positions == paSeatPositionType::kHalf4 ? 0.0f : 1e-4f);
    }
    // Built texture coordinates show the empty column until attendance applies.
    for (int32_t s = 0; s < ring.seats; ++s) {
        EXPECT_EQ(memory.texcoords[size_t(s * 8)], floatToHalf(510.0f));
        EXPECT_EQ(columnOf(memory.texcoords, s), 7);
    }
    // A fresh section starts dirty, so its first refresh replaces the empty column written at
    // build.
    EXPECT_TRUE(section->dirty);

    // Attendance 100 fills every seat, 0 empties every seat above height 10,
    // 50 lies between; one seed gives the same bytes.
    std::vector<CCrowdSection*> view{section.get()};
    struct Step {
        int32_t percentage;
        int32_t minOccupied, maxOccupied;
    };
    // Attendance 0 still expects at least one occupied seat, because low seats keep a positive
    // threshold. The bounds for 50 are wide as the columns are drawn at random.
    for (const Step& st : {Step{100, c.seats, c.seats}, Step{0, 1, 30}, Step{50, 20, 50}}) {
        // The returned head count is plain arithmetic, 70 * 50 / 100 = 35, and does not count the
        // seats that end up occupied: at 0 it is 0 while some seats still show people.
        EXPECT_EQ(applyAttendance(view, st.percentage), ring.seats * st.percentage / 100);
        Random random(1234);
        refreshSeatTexcoords(*section, random);
        int32_t occupied = 0;
        for (int32_t s = 0; s < ring.seats; ++s) {
            const int32_t column = columnOf(memory.texcoords, s);
            occupied += column != 7;
            if (st.percentage == 0 && seatHeight(s) > 10.0f)
                EXPECT_EQ(column, 7) << s;
        }
        EXPECT_GE(occupied, st.minOccupied) << st.percentage;
        EXPECT_LE(occupied, st.maxOccupied) << st.percentage;
        const std::vector<uint16_t> first = memory.texcoords;
        Random again(1234);
        // Set by hand so the second refresh has work to do. If a clean section were skipped, the
        // comparison would hold without testing the seed.
        section->dirty = true;
        refreshSeatTexcoords(*section, again);
        EXPECT_EQ(memory.texcoords, first);
    }
    EXPECT_NE(u0Of(memory.texcoords, 0), 510.0f);
}

TEST(CrowdSeating, SeatFormsInMemory)
{
    // The one-byte index case uses 60 seats because 60 * 4 = 240 vertices fit in a byte's 256
    // values, while the default 70 would need 280.
    const FixtureCase cases[] = {
        {"quads, float3, no normals", paSeatPositionType::kFloat3, paSeatNormalType::kNone, kSeatQuads, 2},
        {"triangles, float3, float3", paSeatPositionType::kFloat3, paSeatNormalType::kFloat3, kSeatTriangles, 4},
        {"quads, half4, short4", paSeatPositionType::kHalf4, paSeatNormalType::kShort4, kSeatQuads, 2},
        {"triangles, half4, uchar4", paSeatPositionType::kHalf4, paSeatNormalType::kUchar4, kSeatTriangles, 2},
        {"quads, float3, 11_11_10", paSeatPositionType::kFloat3, paSeatNormalType::kPacked11_11_10, kSeatQuads, 2},
        {"quads, half4, 11_11_10, uchar indices", paSeatPositionType::kHalf4, paSeatNormalType::kPacked11_11_10,
         kSeatQuads, 1, 60},
    };
    for (const FixtureCase& c : cases) {
        // The helper's messages name only a seat or percentage, so the trace adds which form
        // failed.
        SCOPED_TRACE(c.name);
        checkSeatForm(c);
    }
}

TEST(CrowdSeating, FacingBytes)
{
    struct Case {
        float x, z;
        uint8_t byte;
    };
    // The angle runs from +x towards +z and a whole turn is 255 steps, with the fraction dropped:
    // a quarter is 63.75 and gives 63, a half 127.5 gives 127, three quarters 191.25 gives 191.
    for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 63}, Case{-1, 0, 127}, Case{0, -1, 191}})
        EXPECT_EQ(encodeSeatFacing(c.x, c.z), c.byte) << c.x << "," << c.z;
    const vec3 d = decodeSeatFacing(127);
    EXPECT_NEAR(d.x, -1.0f, 1e-3f);
    // Dropping half a step from 127.5 turns the direction by about 0.012 radians. That shows
    // almost in full in z but hardly in x, hence the wider tolerance here.
    EXPECT_NEAR(d.z, 0.0f, 0.02f);
}

// Outside data that is not well-formed seat quads gives a section without
// seats and leaves the model's vertices as they were; a short remainder of
// indices is ignored.
TEST(CrowdSeating, MalformedSeatDataGetsNoSeats)
{
    struct Case {
        const char* name;
        void (*spoil)(SeatMemory&);
    };
    const Case cases[] = {
        {"index past the vertices", [](SeatMemory& m) { m.geometry.vertexCount -= 1; }},
        {"unknown primitive", [](SeatMemory& m) { m.geometry.primitive = 5; }},
        {"no texture coordinates", [](SeatMemory& m) { m.geometry.hasTexcoords = false; }},
        {"unknown position type", [](SeatMemory& m) { m.geometry.positionType = paSeatPositionType::kOther; }},
        {"unknown normal type",
         [](SeatMemory& m) {
             // Supplies a pointer along with the unknown type, so the case does not depend on the
             // ring having normals of its own.
             m.geometry.normals = m.positions.data();
             m.geometry.normalType = paSeatNormalType::kOther;
         }},
        {"index size 3", [](SeatMemory& m) { m.geometry.indexSize = 3; }},
    };
    for (const Case& c : cases) {
        SeatMemory memory(SeatRing{});
        c.spoil(memory);
        const std::vector<uint8_t> before = memory.positions;
        CCrowdSection section;
        paRand15 jitter;
        const char* reason = nullptr;
        EXPECT_FALSE(buildSeats(section, memory.geometry, jitter, &reason)) << c.name;
        EXPECT_NE(reason, nullptr) << c.name;
        EXPECT_EQ(section.seatCount, 0) << c.name;
        EXPECT_TRUE(section.blocks.empty()) << c.name;
        // The whole geometry has to be checked before the first vertex is jittered. A refusal
        // halfway through would leave some seats moved.
        EXPECT_EQ(memory.positions, before) << c.name;
    }
    SeatMemory memory(SeatRing{});
    memory.geometry.indexCount -= 3; // the last seat lacks an index
    CCrowdSection section;
    paRand15 jitter;
    // The reason pointer is optional, and a short tail is not a failure: 70 seats become 69, which
    // still need three blocks.
    EXPECT_TRUE(buildSeats(section, memory.geometry, jitter, nullptr));
    EXPECT_EQ(section.seatCount, 69);
    EXPECT_EQ(section.blockCount, 3);
}

// Blocks of 32: 2048 seats make 64, 2049 make 65 with the last holding one.
TEST(CrowdSeating, BlocksOf32)
{
    for (const int32_t seats : {1, 32, 33, 2048, 2049}) {
        SeatRing ring;
        ring.seats = seats;
        ring.indexSize = 4;
        SeatMemory memory(ring);
        auto section = buildSection(memory);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->blockCount, (seats + 31) / 32) << seats;
        EXPECT_EQ(int32_t(section->blocks.size()), section->blockCount);
    }
}

// The walk is generic over the node type and needs just these two accessors, so plain structs can
// form the tree.
struct Node {
    const char* name;
    Node* sibling = nullptr;
    Node* child = nullptr;
    Node* nextSibling() const { return sibling; }
    Node* firstChild() const { return child; }
};

// A node, then its later siblings with their subtrees, then its children;
// the root's own siblings are not part of the model.
TEST(CrowdSeating, SectionsFollowTheWalkOrder)
{
    Node c1{"c1"}, c2{"c2"}, d1{"d1"}, e1{"e1"}, a{"a"}, b{"b"}, root{"root"}, stranger{"stranger"};
    root.sibling = &stranger;
    root.child = &a;
    a.sibling = &b;
    a.child = &c1;
    c1.sibling = &c2;
    b.child = &d1;
    d1.child = &e1;
    std::string order;
    // From a, the walk first takes its sibling b with d1 and e1, and only then returns for a's own
    // children c1 and c2.
    walkSeatingNodes(&root, [&](Node* n) { order += std::string(n->name) + " "; });
    EXPECT_EQ(order, "root a b d1 e1 c1 c2 ");
}

TEST(CrowdFlags, StepOverAllSeats)
{
    struct Case {
        int32_t seats, step;
    };
    // The values fit seats / 80 in whole numbers with a floor of 10, and 0 for no seats: 879 / 80
    // is 10 and 880 / 80 is 11.
    for (const Case& c : {Case{0, 0}, Case{1, 10}, Case{800, 10}, Case{879, 10}, Case{880, 11}, Case{8000, 100}})
        EXPECT_EQ(flagStep(c.seats), c.step) << c.seats;
}

TEST(CrowdAttendance, ThresholdByHeight)
{
    struct Case {
        float fraction, height;
        int32_t threshold;
    };
    // A full house gives 1000 at both heights. With fraction 0 the values fit (10 - height) * 30,
    // so the threshold crosses zero at height 10 and seats above it stay empty.
    const Case cases[] = {{1.0f, 0.0f, 1000}, {1.0f, 40.0f, 1000}, {0.0f, 5.0f, 150},
                          {0.0f, 0.0f, 300},  {0.0f, 15.0f, -150}, {0.0f, 10.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(seatThreshold(c.fraction, c.height), c.threshold) << c.fraction << " at " << c.height;
    // Heights from outside data saturate instead of overflowing.
    EXPECT_LT(seatThreshold(0.0f, 1e30f), 0);
    EXPECT_GT(seatThreshold(0.0f, -1e30f), 0);
}

// The sections write into a and b later, so both memories must outlive the returned sections.
std::vector<std::unique_ptr<CCrowdSection>> twoSections(SeatMemory& a, SeatMemory& b)
{
    std::vector<std::unique_ptr<CCrowdSection>> sections;
    sections.push_back(buildSection(a));
    sections.push_back(buildSection(b));
    return sections;
}

int32_t seedOf1234() { return 1234; }

TEST(CrowdAttendance, StoredValueAppliedClamped)
{
    SeatRing small;
    small.seats = 40;
    // Declared before the crowd, so they are destroyed after it and its sections.
    SeatMemory a(SeatRing{}), b(small);
    CCrowd crowd(nullptr, nullptr);
    crowd.setSeedSource(&seedOf1234);
    EXPECT_EQ(crowd.attendance(), 0) << "no seating";
    EXPECT_EQ(crowd.headCount(), 0);
    crowd.setAttendance(30); // dropped without a seating
    crowd.beginSeating();
    EXPECT_EQ(crowd.headCount(), CCrowd::kHeadCountWhileLoading);
    EXPECT_EQ(crowd.attendance(), 100);
    crowd.setAttendance(150);
    EXPECT_EQ(crowd.headCount(), CCrowd::kHeadCountWhileLoading) << "stored while loading";
    // Installing applies the value stored while loading, clamped: 150 counts as 100 percent,
    // giving 70 + 40 = 110 heads, while attendance() still returns 150.
    crowd.installSeating(twoSections(a, b));
    EXPECT_EQ(crowd.attendance(), 150);
    EXPECT_EQ(crowd.headCount(), 110);
    crowd.renderPass(nullptr);
    for (int32_t s = 0; s < 70; ++s)
        EXPECT_NE(columnOf(a.texcoords, s), 7) << s;
    EXPECT_FALSE(crowd.section(0).dirty);

    crowd.setAttendance(-5);
    EXPECT_EQ(crowd.attendance(), -5);
    EXPECT_EQ(crowd.headCount(), 0);
    // The applied value went from 100 to 0, so the sections need new columns. Setting 0 after -5
    // leaves the applied value alone and must not mark them again.
    EXPECT_TRUE(crowd.section(0).dirty);
    crowd.renderPass(nullptr);
    const std::vector<uint16_t> empty = a.texcoords;
    crowd.setAttendance(0); // the same applied value changes nothing
    EXPECT_FALSE(crowd.section(0).dirty);
    EXPECT_FALSE(crowd.section(1).dirty);
    crowd.setAttendance(1);
    EXPECT_TRUE(crowd.section(0).dirty);
    EXPECT_EQ(crowd.headCount(), 0); // trunc(70 * 0.01) + trunc(40 * 0.01)
    crowd.setAttendance(50);
    EXPECT_EQ(crowd.headCount(), 35 + 20);
    crowd.dispose();
    EXPECT_EQ(crowd.headCount(), 0);
    crowd.renderPass(nullptr); // nothing left to rewrite
    crowd.kickVisibility();
}

} // namespace
