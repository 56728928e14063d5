// The backup kernel: where a fielder stands behind each end's stumps, run
// through the job system on byte copies at the records' fetch sizes; the
// same answers on 1, 2 and 4 workers; the previous record never counts; a
// buffer of the wrong size stops the program; and scripts bind and read it.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/luabind/paLuaClass.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/detail/paBackupKnowledgeJob.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/plays/CBackupKnowledge.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"
#include "tests/support/fetch_padded.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kPitchLength = 20.12f;
// The stumps stand 10.06 m either side of the pitch's centre, on its long axis.
constexpr float kHalf = kPitchLength / 2.0f;
constexpr float kCloseInfield = 15.0f; // r1
constexpr float kInfield = 27.43f;     // r2

// Gives the byte copies 16-byte alignment, which a vector of plain bytes would not promise.
struct alignas(16) KnowledgeBlock {
    unsigned char bytes[16];
};

// One step's inputs as records.
struct Step {
    tvtest::FetchPadded<CBoundaryConfig> field;
    CFielderSelectionKnowledge selection;
    CBallInfo ball;
    CBallKnowledge path;
    CRuleDict rules;
    CBackupKnowledge previous;

    // Every step starts with fielding active, the striker's stumps at the positive end, and no
    // holder, throw, path or target. Each case adds only what it is about.
    Step()
    {
        field.pitchLength = kPitchLength;
        field.pitchWidth = 3.05f;
        field.closeInfieldDistance = kCloseInfield;
        field.infieldDistance = kInfield;
        rules.set("strikerEnd", CRuleValue::number(1));
        rules.set("fieldingActive", CRuleValue::boolean(true));
    }
    // The setters return the step so that a case can chain them.
    Step& owner(uint8_t id, vec2 at)
    {
        ball.ownerId = id;
        ball.position = at;
        return *this;
    }
    // In flight after a disposal, nobody holding it.
    Step& thrown(vec2 at)
    {
        ball.disposalId = CGuid(0x123456700000ull);
        ball.position = at;
        return *this;
    }
    Step& pathTo(vec2 end)
    {
        // Only the last of the three nodes is set, because the path's end is what counts. The
        // field is flat in x and z, so end.y goes into the node's z, and 0.4 is its height.
        path.count = 3;
        path.nodes[2].position = vec3(end.x, 0.4f, end.y);
        return *this;
    }
    Step& target(CStump stump)
    {
        ball.stumpTarget.present = true;
        ball.stumpTarget.value = stump;
        return *this;
    }
};

// A record's bytes in a 16-byte aligned buffer of `size` bytes, the tail zero.
std::vector<KnowledgeBlock> copyOf(const void* record, size_t recordSize, int32_t size)
{
    // Rounds up to whole blocks: 184 bytes become (184 + 15) / 16 = 12 blocks, or 192 bytes. New
    // blocks are zeroed, which gives the zero tail.
    std::vector<KnowledgeBlock> blocks(size_t(size + 15) / 16);
    // Copies the smaller of the two sizes, so it neither reads past the record nor writes past the
    // stated size.
    memcpy(blocks.data(), record, recordSize < size_t(size) ? recordSize : size_t(size));
    return blocks;
}

// A step bound to a job as the scripts bind it: copies at the fetch sizes.
struct BoundStep {
    std::vector<KnowledgeBlock> inputs[kBackupKnowledgeInputs];
    // Indexed like inputs, in the order the kernel expects: field, selection, ball, path, rules,
    // previous record.
    int32_t sizes[kBackupKnowledgeInputs] = {paFetchSizeOf<CBoundaryConfig>(), CFielderSelectionKnowledge::kFetchSize,
                                             CBallInfo::kFetchSize,       CBallKnowledge::kFetchSize,
                                             CRuleDict::kFetchSize,       CBackupKnowledge::kFetchSize};
    CBackupKnowledge out;

    // ballInfoSize is there for the death test, which attaches the ball information at a size that
    // is not its fetch size.
    explicit BoundStep(const Step& s, int32_t ballInfoSize = CBallInfo::kFetchSize)
    {
        sizes[2] = ballInfoSize;
        inputs[0] = copyOf(&s.field, sizeof s.field, sizes[0]);
        inputs[1] = copyOf(&s.selection, sizeof s.selection, sizes[1]);
        inputs[2] = copyOf(&s.ball, sizeof s.ball, sizes[2]);
        inputs[3] = copyOf(&s.path, sizeof s.path, sizes[3]);
        inputs[4] = copyOf(&s.rules, sizeof s.rules, sizes[4]);
        inputs[5] = copyOf(&s.previous, sizeof s.previous, sizes[5]);
        // A field the kernel failed to write would keep this pattern and show up in the
        // comparisons.
        memset(&out, 0xCD, sizeof out); // whatever the output held before
    }
    // The job keeps pointers to the buffers and to out, so the BoundStep must stay alive and in
    // place until the job is done. The tests that queue jobs hold it through a unique_ptr for that
    // reason.
    void bind(CJob* job)
    {
        for (int i = 0; i < kBackupKnowledgeInputs; ++i)
            job->addInput(inputs[i].data(), sizes[i]);
        job->addOutput(&out, CBackupKnowledge::kFetchSize);
    }
};

std::unique_ptr<CJobManager> makeManager(int32_t workers)
{
    // Only the first queue's worker count varies, and runAll pushes to that queue.
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 128, 64));
    paJobType::registerAll();
    return manager;
}

// Runs every step as its own job and waits for all of them.
void runAll(CJobManager& manager, std::vector<std::unique_ptr<BoundStep>>& steps)
{
    const paJobType* type = paJobType::find(kBackupKnowledgeJobName);
    // A failed ASSERT returns from this helper only, and the calling test continues.
    ASSERT_NE(type, nullptr);
    std::vector<CJob*> jobs;
    for (size_t i = 0; i < steps.size(); ++i) {
        CJob* job = manager.createJob();
        job->setType(type);
        steps[i]->bind(job);
        jobs.push_back(job);
        // The second argument runs through 0 to 3, so the steps are not all queued alike.
        manager.getDefaultJobQueue(0)->pushJob(job, int32_t(i % 4));
    }
    // Waiting starts only after every job is pushed, so with several workers the steps can run
    // side by side. Each job is deleted only once it is done.
    for (CJob* job : jobs) {
        ASSERT_TRUE(tvtest::waitUntil([&] { return job->getState() == CJob::kDone; })) << "a job never ran";
        manager.deleteJob(job);
    }
}

// Points at one distance from the segment between the stumps form a capsule: straight sides along
// the pitch and a half circle round each end. The backup radii are measured this way, not from a
// single set of stumps.
float distanceToSegment(vec2 p, vec2 a, vec2 b)
{
    vec2 closest;
    lineSegmentClosestPoint(&closest, a, b, p);
    return vec2Length(p - closest);
}

// p lies on the ray from `from` in the direction away from `behind`.
void expectBeyond(vec2 p, vec2 from, vec2 behind)
{
    const vec2 ray = from - behind;
    const vec2 out = p - from;
    // The cross product is zero when the two directions are parallel. Scaling the tolerance by
    // both lengths makes it a limit on the angle, about 0.001 radians at any distance.
    EXPECT_NEAR(ray.x * out.y - ray.y * out.x, 0.0f, 1e-3f * vec2Length(ray) * vec2Length(out)) << "off the ray";
    // A parallel direction could still point back towards the ball, and the sign of the dot
    // product rules that out.
    EXPECT_GT(ray.x * out.x + ray.y * out.y, 0.0f) << "not past the stumps";
}

// A stump-line segment for stumps a (other stumps b) seen from p: it starts
// `inner` from the capsule's axis and ends `outer` from it, on the ray from p
// through a.
void expectStumpLine(const CBackupSegment& s, vec2 a, vec2 b, vec2 p, float inner, float outer)
{
    expectBeyond(s.start, a, p);
    expectBeyond(s.finish, a, p);
    // The distance is to the whole segment a to b. For a ball at (0, 40) and the far stumps at
    // -10.06, a start at -25.06 is 15 m from it.
    EXPECT_NEAR(distanceToSegment(s.start, a, b), inner, 1e-3f);
    EXPECT_NEAR(distanceToSegment(s.finish, a, b), outer, 1e-3f);
}

// Named for the default strikerEnd of 1. With a negative strikerEnd the two swap, and the case for
// that passes them the other way round.
const vec2 kStrikerStumps(0.0f, kHalf);
const vec2 kNonStrikerStumps(0.0f, -kHalf);

// make and check are plain function pointers, so the lambdas in the table can capture nothing.
// check gets the step back in order to work out its expected points.
struct Case {
    const char* name;
    Step (*make)();
    bool striker, nonStriker, reference;
    void (*check)(const Step&, const CBackupKnowledge&); // null: the flags say it all
};

// The worker test reuses this table for its steps, so a case added here runs there as well.
const Case kCases[] = {
    {"fielding inactive: no segments, the holder's position kept",
     [] {
         // The holder, path and target would be enough to build segments, so only the inactive
         // flag can hold them back.
         Step s;
         s.owner(3, vec2(30, 40)).pathTo(vec2(0, 12)).target(kStump_StrikerEnd);
         s.rules.set("fieldingActive", CRuleValue::boolean(false));
         return s;
     },
     false, false, true,
     [](const Step& s, const CBackupKnowledge& k) { EXPECT_EQ(k.referencePosition, s.ball.position); }},
    {"fieldingActive absent is inactive",
     [] {
         Step s;
         // A fresh dictionary drops both rules the constructor set, and strikerEnd is put back so
         // that fieldingActive alone is missing.
         s.rules = CRuleDict();
         s.rules.set("strikerEnd", CRuleValue::number(1));
         s.owner(3, vec2(30, 40));
         return s;
     },
     false, false, true, nullptr},
    {"fieldingActive held as nil is inactive",
     [] {
         Step s;
         // Replaces the constructor's true with nil, which leaves the name in use but without a
         // value.
         s.rules.set("fieldingActive", CRuleValue::nil());
         s.owner(3, vec2(30, 40));
         return s;
     },
     false, false, true, nullptr},
    {"a throw from the outfield at the striker's stumps",
     [] {
         Step s;
         // The path goes from (30, 45) to (2, 12), 43.3 m long, which is enough to give the throw
         // a direction.
         s.thrown(vec2(30, 45)).pathTo(vec2(2, 12)).target(kStump_StrikerEnd);
         return s;
     },
     true, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         const vec2 p = s.ball.position;
         const vec2 d = (vec2(2, 12) - p) / vec2Length(vec2(2, 12) - p);
         // Level with the stumps on the throw's line, then r1 and r2 on.
         const vec2 level = p + d * ((kStrikerStumps.x - p.x) * d.x + (kStrikerStumps.y - p.y) * d.y);
         // The throw's direction is (-0.647, -0.763). It is level with the stumps at about (0.21,
         // 9.89), so 15 m further on is (-9.50, -1.55) and 27.43 m further on is (-17.54, -11.03).
         EXPECT_NEAR(k.strikerEndBackup.start.x, (level + d * kCloseInfield).x, 1e-3f);
         EXPECT_NEAR(k.strikerEndBackup.start.y, (level + d * kCloseInfield).y, 1e-3f);
         EXPECT_NEAR(k.strikerEndBackup.finish.x, (level + d * kInfield).x, 1e-3f);
         EXPECT_NEAR(k.strikerEndBackup.finish.y, (level + d * kInfield).y, 1e-3f);
         EXPECT_EQ(k.referencePosition, p);
         // The other end is not the target: its stump line from the ball.
         expectStumpLine(k.nonStrikerEndBackup, kNonStrikerStumps, kStrikerStumps, p, kCloseInfield, kInfield);
     }},
    {"a path ending within 5 m falls back to the stump line",
     [] {
         Step s;
         // From (25, 30) to (22, 27) is 4.24 m, under the 5 m needed for a direction, so the
         // target makes no difference.
         s.owner(4, vec2(25, 30)).pathTo(vec2(22, 27)).target(kStump_StrikerEnd);
         return s;
     },
     true, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         expectStumpLine(k.strikerEndBackup, kStrikerStumps, kNonStrikerStumps, s.ball.position, kCloseInfield,
                         kInfield);
     }},
    {"a throw with no path falls back to the stump line",
     [] {
         Step s;
         // The target is set but there is no path to take a direction from, so the targeted end is
         // built like an end that is not the target.
         s.thrown(vec2(-30, 0)).target(kStump_NonStrikerEnd);
         return s;
     },
     true, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         expectStumpLine(k.nonStrikerEndBackup, kNonStrikerStumps, kStrikerStumps, s.ball.position,
                         kCloseInfield, kInfield);
     }},
    {"at rest on the pitch with nobody and no fielded position",
     [] {
         Step s;
         // With no holder, throw or fielded position there is no point to measure from, so both
         // ends and the reference stay absent although fielding is active.
         s.ball.position = vec2(0.5f, 3);
         return s;
     },
     false, false, false, nullptr},
    {"a throw inside the close infield is no reference",
     [] {
         Step s;
         // (3, 8) is beside the pitch and 3 m from the line between the stumps, well inside 15 m.
         // The path and target are usable, so the distance alone rules the throw out.
         s.thrown(vec2(3, 8)).pathTo(vec2(0, 10)).target(kStump_StrikerEnd);
         return s;
     },
     false, false, false, nullptr},
    {"the fielded position stands in, not stored",
     [] {
         Step s;
         s.ball.position = vec2(0.5f, 3);
         s.selection.ballFieldedX = 25;
         s.selection.ballFieldedZ = -30;
         // The position counts because this flag is set along with the coordinates.
         s.selection.ballFieldedValid = true;
         return s;
     },
     true, true, false,
     [](const Step&, const CBackupKnowledge& k) {
         expectStumpLine(k.strikerEndBackup, kStrikerStumps, kNonStrikerStumps, vec2(25, -30), kCloseInfield,
                         kInfield);
         // The fielded position serves as the point to measure from, but the record's reference
         // stays absent and zero.
         EXPECT_EQ(k.referencePosition, vec2(0, 0));
     }},
    {"strikerEnd absent: both ends at +h, built alike",
     [] {
         Step s;
         s.rules = CRuleDict();
         // Only fieldingActive is put back, so strikerEnd stays missing.
         s.rules.set("fieldingActive", CRuleValue::boolean(true));
         s.owner(2, vec2(20, 30));
         return s;
     },
     true, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         // Both ends stand at the same point, so the segment between them shrinks to it and the
         // radii become plain distances from those stumps.
         expectStumpLine(k.strikerEndBackup, kStrikerStumps, kStrikerStumps, s.ball.position, kCloseInfield,
                         kInfield);
         EXPECT_EQ(memcmp(&k.strikerEndBackup, &k.nonStrikerEndBackup, sizeof k.strikerEndBackup), 0);
     }},
    {"strikerEnd negative: the striker's stumps at -h",
     [] {
         Step s;
         // The striker's stumps are now at -10.06, the position the constant kNonStrikerStumps
         // holds, so the checks below use the two constants swapped.
         s.rules.set("strikerEnd", CRuleValue::number(-1));
         s.owner(2, vec2(20, -30)).pathTo(vec2(1, -12)).target(kStump_StrikerEnd);
         return s;
     },
     true, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         const vec2 p = s.ball.position;
         const vec2 d = (vec2(1, -12) - p) / vec2Length(vec2(1, -12) - p);
         const vec2 level = p + d * ((kNonStrikerStumps.x - p.x) * d.x + (kNonStrikerStumps.y - p.y) * d.y);
         // The throw's direction is about (-0.726, 0.688) and it is level with the stumps at y =
         // -10.58, so 15 m further on y is about -0.27.
         EXPECT_NEAR(k.strikerEndBackup.start.y, (level + d * kCloseInfield).y, 1e-3f);
         expectStumpLine(k.nonStrikerEndBackup, kStrikerStumps, kNonStrikerStumps, p, kCloseInfield, kInfield);
     }},
    {"along the pitch's axis the near end is absent after the retry",
     [] {
         Step s;
         // From (0, 40) the line through the near stumps runs down the pitch and leaves past the
         // far stumps, at 15 m and at the retry's 5 m alike. The far end has no stumps behind it
         // and is built as usual.
         s.owner(5, vec2(0, 40));
         return s;
     },
     false, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         expectStumpLine(k.nonStrikerEndBackup, kNonStrikerStumps, kStrikerStumps, s.ball.position,
                         kCloseInfield, kInfield);
         // On the axis the distance is easy to read: 10.06 + 15 puts the start at y = -25.06.
         EXPECT_NEAR(k.nonStrikerEndBackup.start.y, -kHalf - kCloseInfield, 1e-3f);
     }},
    {"a successful retry keeps r1 as the outer radius",
     [] {
         // Two along the pitch for one across: at r1 the ray leaves beyond
         // the other stumps, at r1 / 3 through the side.
         Step s;
         // Puts the ball at (-10, 30.06). The ray through the stumps is 5 m to the side at (5,
         // 0.06), still between the two ends. By 15 m to the side it would be at y = -19.94, past
         // the other stumps.
         s.owner(6, kStrikerStumps - vec2(1, -2) * 10.0f);
         return s;
     },
     true, true, true,
     [](const Step& s, const CBackupKnowledge& k) {
         // The retry's 5 m becomes the inner radius and the first try's 15 m the outer one, so
         // this segment ends where an ordinary one starts.
         expectStumpLine(k.strikerEndBackup, kStrikerStumps, kNonStrikerStumps, s.ball.position,
                         kCloseInfield * 0.33333334f, kCloseInfield);
     }},
    {"an exit on a pitch this wide is absent",
     [] {
         Step s;
         s.field.pitchWidth = 16;
         // From (30, 12.06) the ray crosses the pitch almost squarely, falling only 1 m in y for
         // every 15 m across. It passes (-5, 9.73) and (-15, 9.06), and at this width neither
         // gives the striker's end a start.
         s.owner(6, vec2(30, kHalf + 2));
         return s;
     },
     false, true, true, nullptr},
    {"a position that is not a number builds nothing",
     [] {
         Step s;
         // The ball has a holder, so the reference is still marked present. There is no check
         // function because NaN does not equal itself and comparing the position would fail.
         s.owner(6, vec2(NAN, 30)).pathTo(vec2(0, 12)).target(kStump_StrikerEnd);
         return s;
     },
     false, false, true, nullptr},
};

TEST(BackupKnowledgeJob, EachEndFromTheStepsRecords)
{
    std::unique_ptr<CJobManager> manager = makeManager(1);
    std::vector<std::unique_ptr<BoundStep>> bound;
    std::vector<Step> steps;
    for (const Case& c : kCases) {
        steps.push_back(c.make());
        // BoundStep copies the step's bytes, so it does not matter that steps may move its
        // elements as it grows.
        bound.push_back(std::make_unique<BoundStep>(steps.back()));
    }
    runAll(*manager, bound);
    // The results are read only after runAll has waited for every job.
    for (size_t i = 0; i < steps.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        const CBackupKnowledge& k = bound[i]->out;
        EXPECT_EQ(k.strikerEndBackupPresent, c.striker ? 1 : 0);
        EXPECT_EQ(k.nonStrikerEndBackupPresent, c.nonStriker ? 1 : 0);
        EXPECT_EQ(k.referencePositionPresent, c.reference ? 1 : 0);
        // The reserved fields must be written as zero too, since the output buffer started out
        // filled with another pattern.
        EXPECT_EQ(k.reservedPresent, 0);
        EXPECT_EQ(k.reserved, vec2(0, 0));
        // An absent segment is zero, so the record is the same bytes
        // whatever the output buffer held before.
        if (!c.striker)
            EXPECT_EQ(k.strikerEndBackup.finish, vec2(0, 0));
        if (!c.nonStriker)
            EXPECT_EQ(k.nonStrikerEndBackup.start, vec2(0, 0));
        if (c.check)
            c.check(steps[i], k);
    }
}

// The record passed in from the previous step is only checked for its size:
// whatever it holds, and also when it is the output itself, the result is
// this step's alone. Carrying its reference position forward would keep a
// position from before the ball was last held or thrown.
TEST(BackupKnowledgeJob, ThePreviousRecordNeverCounts)
{
    Step thisStep;
    thisStep.ball.position = vec2(0.5f, 3); // no holder, no throw, no fielded position
    CBackupKnowledge fresh;
    // The expected result, computed with no previous record involved at all.
    computeBackupKnowledge(thisStep.field, thisStep.selection, thisStep.ball, thisStep.path, thisStep.rules, &fresh);

    Step lastStep;
    lastStep.owner(3, vec2(30, 40));
    CBackupKnowledge previous;
    computeBackupKnowledge(lastStep.field, lastStep.selection, lastStep.ball, lastStep.path, lastStep.rules,
                           &previous);
    // Makes sure the previous record really holds a reference and a segment. If it were empty, the
    // test would pass even if the kernel carried it forward.
    ASSERT_EQ(previous.referencePositionPresent, 1);
    ASSERT_EQ(previous.strikerEndBackupPresent, 1);

    thisStep.previous = previous;
    // Two copies of the same step: one keeps its output apart from the previous record, the other
    // is redirected to write over it.
    BoundStep separate(thisStep);
    BoundStep inPlace(thisStep);
    CJob job;
    job.reset();
    separate.bind(&job);
    backupKnowledgeKernel(job.inputs, job.inputCount, job.outputs, job.outputCount);
    EXPECT_EQ(memcmp(&separate.out, &fresh, sizeof fresh), 0);
    EXPECT_EQ(separate.out.referencePositionPresent, 0);

    CJob same;
    same.reset();
    inPlace.bind(&same);
    // Only the pointer changes. The size stays the record's fetch size, which is also the size of
    // the buffer the previous record was copied into.
    same.outputs[0].data = same.inputs[5].data; // the previous record is the output
    backupKnowledgeKernel(same.inputs, same.inputCount, same.outputs, same.outputCount);
    EXPECT_EQ(memcmp(same.outputs[0].data, &fresh, sizeof fresh), 0);
}

// Many steps of varied records on worker pools of 1, 2 and 4 threads: each
// output is the same bytes as the computation called directly.
class BackupKnowledgeWorkers : public ::testing::TestWithParam<int> {};

TEST_P(BackupKnowledgeWorkers, MatchTheComputationCalledDirectly)
{
    std::vector<Step> steps;
    // The table has 15 cases, so 48 steps go through it three times and start a fourth round.
    for (int n = 0; n < 48; ++n) {
        const Case& c = kCases[size_t(n) % (sizeof kCases / sizeof kCases[0])];
        // The shift below can carry a step over one of the case's limits, so the flags and check
        // of the case no longer apply. Only the direct computation says what to expect.
        Step s = c.make();
        // Moved about, so no two steps are alike.
        s.ball.position = s.ball.position + vec2(0.37f * float(n % 7), -0.53f * float(n % 5));
        // The outer radius varies as well: 27.43, 27.68 or 27.93 m.
        s.field.infieldDistance = kInfield + 0.25f * float(n % 3);
        steps.push_back(s);
    }
    std::unique_ptr<CJobManager> manager = makeManager(GetParam());
    std::vector<std::unique_ptr<BoundStep>> bound;
    for (const Step& s : steps)
        bound.push_back(std::make_unique<BoundStep>(s));
    runAll(*manager, bound);
    int present = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        CBackupKnowledge expected;
        computeBackupKnowledge(s.field, s.selection, s.ball, s.path, s.rules, &expected);
        // Equal bytes cover the flags, the zeroed absent segments and the last bit of every float,
        // so the number of workers can have no effect on a result.
        EXPECT_EQ(memcmp(&bound[i]->out, &expected, sizeof expected), 0) << "step " << i;
        present += expected.strikerEndBackupPresent + expected.nonStrikerEndBackupPresent;
    }
    // Both ends count, so 48 steps could give up to 96. Without this limit the comparison could
    // pass on records that are mostly empty.
    EXPECT_GT(present, 24) << "the steps should mostly build segments";
}

INSTANTIATE_TEST_SUITE_P(Workers, BackupKnowledgeWorkers, ::testing::Values(1, 2, 4));

TEST(BackupKnowledgeJobDeathTest, ABufferOfTheWrongSizeStops)
{
    Step s;
    s.owner(3, vec2(30, 40));
    // The ball information at its fields' 184 bytes, not its fetch size.
    BoundStep shortBall(s, 184);
    CJob job;
    job.reset();
    shortBall.bind(&job);
    EXPECT_DEATH(backupKnowledgeKernel(job.inputs, job.inputCount, job.outputs, job.outputCount),
                 "the ball information has 184 bytes where its fetch size is 192");

    BoundStep output(s);
    CJob wide;
    wide.reset();
    output.bind(&wide);
    // Only the stated size grows. The kernel asks for exactly 64 bytes, so an output that is too
    // large is refused like one that is too small.
    wide.outputs[0].size = 80;
    EXPECT_DEATH(backupKnowledgeKernel(wide.inputs, wide.inputCount, wide.outputs, wide.outputCount),
                 "the backup knowledge output has 80 bytes where its fetch size is 64");
    // The output size is still wrong here, yet the message is about the counts, so the number of
    // buffers is checked before their sizes.
    EXPECT_DEATH(backupKnowledgeKernel(wide.inputs, 5, wide.outputs, 1), "5 inputs and 1 outputs");
}

TEST(BackupKnowledgeRecord, NewIsAllZeroAtItsLayout)
{
    const CBackupKnowledge k;
    // Comparing against zero bytes covers any padding too, which matters because other tests
    // compare whole records with memcmp.
    unsigned char zero[sizeof k] = {};
    EXPECT_EQ(memcmp(&k, zero, sizeof k), 0);
}

// A script binds the step's records by their fetch sizes, pushes the job and
// reads the segments: nil when absent.
using BackupKnowledgeLua = fieldingtest::FieldingJobsLuaTest;

TEST_F(BackupKnowledgeLua, ScriptsQueueTheJobAndReadBothEnds)
{
    // The script passes out both as the sixth input and as the output, so the job works in place.
    // With a pitch of 20 the stumps are at 10 and -10, and from a ball at (0, 40) the far segment
    // runs from -10 - 15 = -25 to -10 - 27 = -37. waitJob must return before the script reads out
    // or deletes the job.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local out = CBackupKnowledge()
        assert(CBackupKnowledge.getFetchSize() == 64)
        assert(out.strikerEndBackup == nil and out.nonStrikerEndBackup == nil)

        local field = CBoundaryConfig()
        field.pitchLength = 20
        field.pitchWidth = 3
        field.closeInfieldDistance = 15
        field.infieldDistance = 27
        local info = CBallInfo()
        info.ownerId = 4
        info.position = vec2(0, 40)
        local rules = CRuleDict()
        rules:set("strikerEnd", 1)
        rules:set("fieldingActive", true)

        local job = manager:createJob()
        job:bind("paBackupKnowledge_job_")
        job:addInputs({field, CFielderSelectionKnowledge(), info, CBallKnowledge(), rules, out})
        job:addOutput(out)
        job:push(manager:getDefaultJobQueue(0), 1)
        job:waitJob()
        manager:deleteJob(job)

        -- Behind the striker's stumps on the pitch's axis: that end has none;
        -- the other end lies straight on beyond the non-striker's stumps.
        assert(out.strikerEndBackup == nil)
        local s = out.nonStrikerEndBackup
        assert(s.start.x == 0 and math.abs(s.start.y + 25) < 1e-4, tostring(s.start.y))
        assert(s.finish.x == 0 and math.abs(s.finish.y + 37) < 1e-4, tostring(s.finish.y))
        assert(not pcall(function() s.start = vec2(1, 1) end), "a segment is read-only")
        assert(not pcall(function() return CBackupSegment() end), "segments come from a record")
    )lua"),
              "");
}

} // namespace
