// Locomotion animations and sequences: loop extension, blending and overlap,
// the budgets' cuts, positions and fractions at a time, the cheap sequence.
#include "engine/animation/commands/CBodyCommand.h"
#include "tests/game/characters/locomotion_fixture.h"

#include <gtest/gtest.h>

namespace {

using tvtest::LocomotionFixture;
using tvtest::microsecondsOf;

TEST(LocomotionSequence, RecordLayouts)
{
    // Checked at compile time: adding or resizing a field stops the build until the expected size
    // is changed too. For the state context, kFetchSize has to move together with the structure.
    static_assert(sizeof(CLocomotionAnimation) == 88);
    static_assert(sizeof(CMovementStateContext) == 112 && CMovementStateContext::kFetchSize == 112);
    // A default record is not all zeros: time and motion index are -1, the name hash has a
    // non-zero start value and the facing is +z. Code that clears a record by zeroing its memory
    // would produce something else.
    const CLocomotionAnimation empty;
    EXPECT_EQ(empty.startTime.microseconds, -1);
    EXPECT_EQ(empty.animNameHash, 2166136261u);
    EXPECT_EQ(empty.motionIndex, -1);
    EXPECT_EQ(empty.effectiveStartFacing.y, 1.0f);
}

// The same looping clip again lengthens the last animation up to 0.1 s; longer, a new one is added.
TEST(LocomotionSequence, LoopExtensionUpToATenth)
{
    // The run covers 3 m/s. Asking for 0.1 s more stretches the first record to 1.1 s. Asking for
    // 0.11 s adds a record whose blend is 0.8 * 0.11 = 0.088 s, so it starts at 0.912 s and ends
    // at 1.022 s.
    struct Case {
        float again;
        int32_t count;
        int64_t lastEnd; // microseconds
    };
    // A new one blends in over the last 0.8 of its length.
    const Case cases[] = {{0.1f, 1, microsecondsOf(1.0) + microsecondsOf(0.1f)},
                          {0.11f, 2, microsecondsOf(1.0) - microsecondsOf(0.8f * 0.11f) + microsecondsOf(0.11f)}};
    for (const Case& c : cases) {
        LocomotionFixture f;
        ASSERT_NE(f.motions, nullptr);
        CLocomotionSequenceAccurate sequence;
        CMotionStateContext k = LocomotionFixture::start();
        ASSERT_NE(sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, 1.0f)), nullptr);
        // A null result does not by itself mean that nothing happened: an extension also returns
        // null, because no record was added, yet it moves the context on. The count and the
        // context's time tell the two apart.
        const CLocomotionAnimation* added =
            sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, c.again));
        EXPECT_EQ(added == nullptr, c.count == 1) << c.again;
        ASSERT_EQ(sequence.getCount(), c.count) << c.again;
        const CLocomotionAnimation& last = sequence.getAnimation(c.count - 1);
        EXPECT_EQ(last.endTime.microseconds, c.lastEnd) << c.again;
        EXPECT_EQ(k.time.microseconds, c.lastEnd) << c.again;
        EXPECT_EQ(k.animation.endTime.microseconds, c.lastEnd) << "the context's animation is the last one";
        if (c.count == 1) {
            // 1.1 s at 3 m/s is 3.3 m. The extension is charged to the distance budget just as a
            // new record would be.
            EXPECT_NEAR(last.endPos.y, 3.3f, 1e-4f);
            EXPECT_NEAR(k.distanceBudget, 100.0f - 3.3f, 1e-4f);
        }
    }
}

// Overlap: a later animation starts blend seconds early unless it is the
// first or its blend time is negative; the blend recorded is the magnitude.
TEST(LocomotionSequence, BlendOverlap)
{
    struct Case {
        const char* what;
        // When set, no run is appended beforehand, so there is nothing to overlap and the recorded
        // blend becomes 0 whatever was asked for.
        bool first;
        float blend;
        double start; // seconds
        float recorded;
    };
    const Case cases[] = {
        {"negative blend: no overlap", false, -0.2f, 1.0, 0.2f},
        {"positive blend: overlap", false, 0.2f, 0.8, 0.2f},
        {"first animation: no overlap", true, 0.2f, 0.0, 0.0f},
    };
    for (const Case& c : cases) {
        LocomotionFixture f;
        CLocomotionSequenceAccurate sequence;
        CMotionStateContext k = LocomotionFixture::start();
        if (!c.first)
            sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, 1.0f));
        // At 0.5 s the step is long enough for its blend: 0.8 of its length is 0.4 s, so the
        // requested 0.2 s is kept and the start moves from 1.0 s back to 0.8 s.
        CLocomotionMotionRequest r = f.request(LocomotionFixture::kStep, 0.5f);
        r.blendTime = c.blend;
        const CLocomotionAnimation* a = sequence.appendMotion(k, f.motions, 1.0f, r);
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->startTime.microseconds, microsecondsOf(c.start)) << c.what;
        EXPECT_FLOAT_EQ(a->blendTime, c.recorded) << c.what;
    }
}

// The new motion's start fraction by mode after a second of the run, which
// the overlap of 0.2 s takes back to 0.8 s into it.
TEST(LocomotionSequence, StartFractionByMode)
{
    struct Case {
        int32_t mode;
        // Left empty for the modes that work the fraction out from the previous animation.
        std::optional<float> given;
        float fraction;
    };
    // The last mode, 5, matches none of the three named ones: the fraction falls back to 0 and the
    // given 0.3 is ignored.
    const Case cases[] = {
        {CLocomotionMotionRequest::kFollowPhase, {}, 0.8f}, // the run's stride phase
        {CLocomotionMotionRequest::kContinue, {}, 0.8f},
        {CLocomotionMotionRequest::kGivenFraction, 0.3f, 0.3f},
        {5, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        LocomotionFixture f;
        CLocomotionSequenceAccurate sequence;
        CMotionStateContext k = LocomotionFixture::start();
        sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, 1.0f));
        CLocomotionMotionRequest r = f.request(LocomotionFixture::kStep);
        r.mode = c.mode;
        r.startFraction = c.given;
        const CLocomotionAnimation* a = sequence.appendMotion(k, f.motions, 1.0f, r);
        ASSERT_NE(a, nullptr) << c.mode;
        EXPECT_NEAR(a->startFraction, c.fraction, 1e-5f) << c.mode;
        // The start time is the same for all modes, so the overlap does not depend on the
        // fraction. With a fraction of 0.8 just 0.2 s of the step remains, and it ends at 1.0 s,
        // together with the run.
        EXPECT_EQ(a->startTime.microseconds, microsecondsOf(1.0) - microsecondsOf(0.2f)) << c.mode;
        EXPECT_NEAR(a->startPos.y, 2.4f, 1e-4f) << "where the run is then";
        // No duration is requested, so what is left of the one-second motion plays at rate 1; from
        // a fraction of 0.3 that is 0.7 s.
        EXPECT_NEAR(float(Time::toSeconds(Time::subtract(a->endTime, a->startTime))), 1.0f - c.fraction, 1e-5f);
    }
}

// Before a non-looping motion's exit frame has passed, the next blend is at most 0.05 s.
TEST(LocomotionSequence, BlendBeforeTheExitFrame)
{
    LocomotionFixture f;
    CLocomotionSequenceAccurate sequence;
    CMotionStateContext k = LocomotionFixture::start();
    sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kStart, 0.5f));
    // Frame 24 of 30 in a one-second motion. The step appended next would blend over the default
    // 0.2 s, but the start has not passed this time yet, so its blend is held to 0.05 s.
    EXPECT_EQ(sequence.getLastExitTime().microseconds, microsecondsOf(0.8f));
    const CLocomotionAnimation* a = sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kStep));
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->blendTime, 0.05f);
}

// A budget cut shortens a moving motion and moves its end play rate toward
// the start rate; start-face motions play whole; a non-looping motion cut
// before its exit frame runs on to 0.1 s past it.
TEST(LocomotionSequence, BudgetCuts)
{
    struct Case {
        const char* what;
        LocomotionFixture::Motion motion;
        CMotionStateEnum state;
        float endRate;
        // Seconds played, the play rate recorded at the end, and metres reached along +z.
        float duration, playedEndRate, endZ;
    };
    // With rates from 1 to 2 the average is 1.5, so the whole one-second step takes 2/3 s. Half a
    // metre of budget is half its distance: the length halves to 1/3 s and the end rate stops half
    // way, at 1.5. The start motion would be cut to 0.5 s, but its exit frame is at 0.8 s, so it
    // runs to 0.9 s and covers 0.9 m.
    const Case cases[] = {
        {"moving is cut", LocomotionFixture::kStep, kMotionState_Moving, 2.0f, 1.0f / 3.0f, 1.5f, 0.5f},
        {"start face plays whole", LocomotionFixture::kStep, kMotionState_StartFace, 2.0f, 2.0f / 3.0f, 2.0f, 1.0f},
        {"turning plays whole", LocomotionFixture::kStep, kMotionState_Turning, 2.0f, 2.0f / 3.0f, 2.0f, 1.0f},
        {"exit frame lengthens", LocomotionFixture::kStart, kMotionState_Moving, 1.0f, 0.9f, 1.0f, 0.9f},
    };
    for (const Case& c : cases) {
        LocomotionFixture f;
        CLocomotionSequenceAccurate sequence;
        CMotionStateContext k = LocomotionFixture::start();
        // Just the distance is limited; the time budget stays at 100 and plays no part in these
        // cuts.
        k.distanceBudget = 0.5f;
        const CLocomotionAnimation* a =
            sequence.appendMotion(k, f.motions, 1.0f, f.request(c.motion, {}, c.state, 1.0f, c.endRate));
        ASSERT_NE(a, nullptr) << c.what;
        // Times are whole microseconds, so a length such as 1/3 s cannot be exact; the tolerance
        // allows two of them.
        EXPECT_NEAR(float(Time::toSeconds(Time::subtract(a->endTime, a->startTime))), c.duration, 2e-6f) << c.what;
        EXPECT_NEAR(a->endPlayRate, c.playedEndRate, 1e-6f) << c.what;
        EXPECT_NEAR(a->endPos.y, c.endZ, 1e-4f) << c.what;
        EXPECT_NEAR(k.position.y, c.endZ, 1e-4f) << c.what;
        // The budget may go below zero: a motion played whole leaves 0.5 - 1.0 = -0.5 and the
        // lengthened start leaves -0.4. Code reading it must not assume that it ends at 0.
        EXPECT_NEAR(k.distanceBudget, 0.5f - c.endZ, 1e-4f) << c.what;
    }
}

TEST(LocomotionSequence, NothingAppended)
{
    LocomotionFixture f;
    CLocomotionSequenceAccurate sequence;
    CMotionStateContext k = LocomotionFixture::start();
    k.distanceBudget = 0.0f;
    EXPECT_EQ(sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun)), nullptr)
        << "a zero distance budget";
    // Raised again so that the next refusal can come from the zero length alone.
    k.distanceBudget = 10.0f;
    EXPECT_EQ(sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, 0.0f)), nullptr)
        << "no length";
    CLocomotionMotionRequest none = f.request(LocomotionFixture::kRun);
    // Both its entry and its motion are null. It is a local because the request stores just its
    // address.
    CMotionQueryEntry empty = {};
    none.candidate = &empty;
    EXPECT_EQ(sequence.appendMotion(k, f.motions, 1.0f, none), nullptr) << "a candidate naming no motion";
    // Refused requests must leave no trace: the list is still empty and the context's clock has
    // not moved.
    EXPECT_EQ(sequence.getCount(), 0);
    EXPECT_EQ(k.time.microseconds, 0);
    // Fills the list with default records directly, which needs no motions or budgets. The context
    // still has 10 m to spend, so the final append is refused for lack of room.
    for (int32_t i = 0; i < CLocomotionSequenceAccurate::kCapacity; ++i)
        ASSERT_NE(sequence.addAnimationRecord(), nullptr);
    EXPECT_EQ(sequence.addAnimationRecord(), nullptr);
    EXPECT_EQ(sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun)), nullptr)
        << "a full list";
}

TEST(LocomotionSequence, PositionAtTime)
{
    LocomotionFixture f;
    CLocomotionSequenceAccurate sequence;
    CMotionStateContext k = LocomotionFixture::start();
    sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, 1.0f));
    CLocomotionMotionRequest second = f.request(LocomotionFixture::kStart, 0.5f);
    // A negative blend gives no overlap, so the second animation starts exactly where the run
    // ends, at 1.0 s. That creates the shared boundary queried below.
    second.blendTime = -0.2f;
    ASSERT_NE(sequence.appendMotion(k, f.motions, 1.0f, second), nullptr);
    CLocomotionPosition at;
    ASSERT_TRUE(sequence.getPositionAtTime(Time::fromSeconds(1.0), f.motions, 1.0f, &at));
    EXPECT_EQ(at.animation, &sequence.getAnimation(1)) << "at a shared boundary the later animation";
    ASSERT_TRUE(sequence.getPositionAtTime(Time::fromSeconds(0.5), f.motions, 1.0f, &at));
    EXPECT_EQ(at.animation, &sequence.getAnimation(0));
    EXPECT_NEAR(at.position.y, 1.5f, 1e-4f);
    // Past the end: the last animation carried on at its exit velocity (2 m/s).
    const CLocomotionAnimation& last = sequence.getAnimation(1);
    // Half a second past the end at 2 m/s adds 1 m to the end position.
    ASSERT_TRUE(sequence.getPositionAtTime(Time::add(last.endTime, Time::fromSeconds(0.5)), f.motions, 1.0f, &at));
    EXPECT_NEAR(at.position.y, last.endPos.y + 1.0f, 1e-4f);
    EXPECT_FALSE(CLocomotionSequenceAccurate().getPositionAtTime(Time(), f.motions, 1.0f, &at)) << "empty";
    // A record of no length stands at its start instead of dividing by zero.
    CLocomotionSequenceAccurate still;
    CLocomotionAnimation* record = still.addAnimationRecord();
    // Start and end time are equal while the two positions differ, so the result shows which end
    // is used. An interpolation would divide by the zero length here.
    record->startTime = record->endTime = Time::fromSeconds(2.0);
    record->startPos = vec2(1, 2);
    record->endPos = vec2(5, 6);
    ASSERT_TRUE(still.getPositionAtTime(Time::fromSeconds(2.0), f.motions, 1.0f, &at));
    EXPECT_EQ(at.position.x, 1.0f);
    EXPECT_EQ(at.position.y, 2.0f);
}

TEST(LocomotionAnimation, FractionAtTime)
{
    LocomotionFixture f;
    struct Case {
        float startFraction;
        double at; // seconds; the animation runs 0 to 1 s at rate 1 over a 1 s motion
        float fraction;
    };
    // Fractions wrap round in both directions and the time is not held to the animation's span.
    // From 0.25, one second on gives 1.25, which wraps to 0.25; from 0.75, one second before the
    // start gives -0.25, which wraps to 0.75. A plain remainder would leave the second one
    // negative.
    const Case cases[] = {{0.25f, 1.0, 0.25f}, {0.75f, -1.0, 0.75f}, {0.0f, 0.5, 0.5f}};
    for (const Case& c : cases) {
        CLocomotionAnimation a;
        a.startTime = Time::fromSeconds(0.0);
        a.endTime = Time::fromSeconds(1.0);
        a.startPlayRate = a.endPlayRate = 1.0f;
        a.motionIndex = LocomotionFixture::kRun;
        a.startFraction = c.startFraction;
        EXPECT_NEAR(a.getFractionAtTime(Time::fromSeconds(c.at), f.motions), c.fraction, 1e-6f) << c.at;
    }
    // With no length there is nothing to advance through, so the start fraction comes back
    // unchanged even for a time two seconds later.
    CLocomotionAnimation still;
    still.startTime = still.endTime = Time::fromSeconds(1.0);
    still.motionIndex = 0;
    still.startFraction = 0.4f;
    EXPECT_EQ(still.getFractionAtTime(Time::fromSeconds(3.0), f.motions), 0.4f);
}

// The cheap sequence keeps nothing: the context holds the animation, and
// every state is cut to the budget.
TEST(LocomotionSequence, CheapAdvancesTheContextOnly)
{
    LocomotionFixture f;
    CLocomotionSequenceCheap sequence;
    CMotionStateContext k = LocomotionFixture::start();
    // Differs from the step's exit speed of 1 m/s, so the checks at the end can tell the old
    // velocity from the new one.
    k.velocity = vec2(0, 0.5f);
    k.distanceBudget = 0.5f;
    // The accurate sequence would play a start-face motion whole. Here the half-metre budget still
    // cuts it, so the clock stops at 0.5 s.
    CLocomotionMotionRequest r = f.request(LocomotionFixture::kStep, {}, kMotionState_StartFace);
    r.blendTime = 0.3f;
    const CLocomotionAnimation* a = sequence.appendMotion(k, f.motions, 1.0f, r);
    // The result points into the context itself, so it lasts no longer than the context and the
    // next append to that context overwrites it.
    ASSERT_EQ(a, &k.animation);
    EXPECT_EQ(a->blendTime, 0.0f);
    EXPECT_EQ(k.time.microseconds, microsecondsOf(0.5f));
    EXPECT_NEAR(k.position.y, 0.5f, 1e-5f);
    EXPECT_EQ(a->endVelocity.y, 0.5f) << "the velocity before the motion";
    EXPECT_NEAR(k.velocity.y, 1.0f, 1e-5f) << "the motion's exit velocity";
}

// A body-animation controller that does nothing, for commands made by hand.
class IdleController final : public CBodyAnimationController {
public:
    void initCommand(CBodyCommandParams&, CBodyCommandChannels&, lua_State*, int) override {}
    void updateAnimations(CAnimationProvider&, CBodyCommandParams&, CBodyCommandParams&, CBodyCommandChannels&,
                          CBodyCommandPlayState&) override
    {
    }
    void advance(float, CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    vec2 getMotion(CAnimationProvider&, const char*, float, float, const CBodyCommandParams&,
                   const CBodyCommandChannels&, const CBodyCommandPlayState&) override
    {
        return {0, 0};
    }
    void updateVelocity(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&) override {}
    void updateControllerVector(CBodyCommandParams&, CBodyCommandChannels&, CBodyCommandPlayState&, vec2*) override {}
};

TEST(LocomotionAnimation, FromBodyCommand)
{
    LocomotionFixture f;
    IdleController* controller = new IdleController();
    // The test takes its own reference to the controller and to the command, and gives both back
    // with drop at the end.
    controller->hold();
    CBodyCommand* command = new CBodyCommand(paString::fromCString("Start"), controller);
    command->hold();
    command->params.playrate = 1.5f;
    command->params.locomotionState = kMotionState_StartFace;
    command->params.looping = 0;
    // Each vector below has its own value so that the checks show where it lands: this position
    // becomes both the start and the end position, the pose direction the effective start facing,
    // and the play facing the end facing.
    command->channels.posePosition = vec2(3, 4);
    command->channels.poseDirection = vec2(1, 0);
    command->channels.play.startTime = Time::fromSeconds(2.0);
    command->channels.play.startFraction = 0.25f;
    command->channels.play.duration = 1.0f;
    command->channels.play.playRate = 1.5f;
    command->channels.play.facing = vec2(0, -1);
    command->channels.play.velocity = vec2(0.5f, 0);

    CLocomotionAnimation a;
    // Set beforehand to show what a failed call leaves alone. The call returns false but still
    // changes the record: position and velocity survive, while the blend time becomes 0 and the
    // start time -1.
    a.startPos = vec2(7, 8);
    a.endVelocity = vec2(9, 9);
    a.blendTime = 0.4f;
    EXPECT_FALSE(a.initFromBodyCommand(*command, nullptr, f.motions)) << "created, not playing";
    EXPECT_EQ(a.startPos.x, 7.0f) << "positions and the velocity stay";
    EXPECT_EQ(a.endVelocity.x, 9.0f);
    EXPECT_EQ(a.blendTime, 0.0f);
    EXPECT_EQ(a.startTime.microseconds, -1);

    command->state = kBodyCommand_Playing;
    ASSERT_TRUE(a.initFromBodyCommand(*command, nullptr, f.motions));
    EXPECT_EQ(a.startTime.microseconds, microsecondsOf(2.0));
    // The motion lasts 1 s and starts a quarter in, so 0.75 s remain, and at rate 1.5 they take
    // 0.5 s.
    EXPECT_EQ(a.endTime.microseconds, microsecondsOf(2.0) + microsecondsOf(0.5f)) << "0.75 of 1 s at rate 1.5";
    EXPECT_EQ(a.startPos.x, 3.0f);
    EXPECT_EQ(a.endPos.y, 4.0f);
    EXPECT_EQ(a.effectiveStartFacing.x, 1.0f);
    EXPECT_EQ(a.endFacing.y, -1.0f);
    EXPECT_EQ(a.endVelocity.x, 0.5f);
    EXPECT_EQ(a.startFraction, 0.25f);
    EXPECT_EQ(a.endPlayRate, 1.5f);
    EXPECT_EQ(a.animNameHash, fnv1aHashLower("start"));
    EXPECT_EQ(a.motionIndex, LocomotionFixture::kStart) << "found by the lower-case name's hash";
    EXPECT_EQ(a.state, kMotionState_StartFace);
    EXPECT_FALSE(a.looped);

    // A name the motion set lacks: the anim unit of that name gives its first
    // entry's motion; neither gives -1.
    animblob::Unit unit;
    unit.name = "StepUnit";
    animblob::UnitEntry entry;
    entry.clip = "step";
    entry.motionIndex = LocomotionFixture::kStep;
    unit.entries = {entry, entry};
    // The second entry names a different motion, so finding the step proves that the first entry
    // was taken. The unit's name is written in mixed case and looked up in lower case, so the
    // lookup has to ignore case.
    unit.entries[1].motionIndex = LocomotionFixture::kRun;
    const std::vector<uint8_t> unitBytes = animblob::writeUnits({unit});
    const CAnimUnits* units = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
    ASSERT_NE(units, nullptr);
    command->params.anim = paString::fromCString("stepunit");
    ASSERT_TRUE(a.initFromBodyCommand(*command, units, f.motions));
    EXPECT_EQ(a.motionIndex, LocomotionFixture::kStep);
    command->params.anim = paString::fromCString("nowhere");
    // An unknown name is not a failure: the call still succeeds and the record is filled, so
    // callers have to check motionIndex for -1 themselves.
    ASSERT_TRUE(a.initFromBodyCommand(*command, units, f.motions));
    EXPECT_EQ(a.motionIndex, -1);
    command->drop();
    controller->drop();
}

} // namespace

namespace {

// A finite number minus itself is 0, while infinity or NaN minus itself is NaN, which equals
// nothing. This relies on ordinary IEEE arithmetic.
bool finite2(const vec2& v) { return v.x - v.x == 0.0f && v.y - v.y == 0.0f; }

bool recordIsFinite(const CLocomotionAnimation& a)
{
    return finite2(a.startPos) && finite2(a.endPos) && finite2(a.startFacing) && finite2(a.endFacing) &&
           a.startFraction - a.startFraction == 0.0f && a.startPlayRate - a.startPlayRate == 0.0f &&
           a.endPlayRate - a.endPlayRate == 0.0f && a.blendTime - a.blendTime == 0.0f;
}

// Random candidates of the fixture with random modes, budgets, blends, rates
// and directions: a sequence's times never run backwards, every value stays
// finite and the list never passes its capacity; and for one unblended
// motion the cheap and the accurate sequences advance the context alike.
TEST(LocomotionSequence, SeededRandomAppendsKeepTheirInvariants)
{
    LocomotionFixture f;
    // The seed is fixed, so a failure repeats and the printed index identifies the request. The
    // draws share one stream, so adding or removing one changes every later request.
    uint32_t seed = 20261215u;
    const auto unit = [&seed] {
        // Unsigned overflow wraps by definition and serves as the modulus. The top 24 bits are
        // kept because a float holds them exactly, which puts the result in [0, 1) and never at 1.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const auto pick = [&unit](int32_t n) { return int32_t(unit() * float(n)) % n; };
    CLocomotionSequenceAccurate sequence;
    CMotionStateContext k = LocomotionFixture::start();
    int32_t appended = 0;
    for (int32_t i = 0; i < 10000; ++i) {
        // Starts over when the list is full, since every later append would be refused, and
        // otherwise about once in 50 rounds. Sequence and context are reset together because the
        // context carries the last animation and its time.
        if (sequence.getCount() == CLocomotionSequenceAccurate::kCapacity || pick(50) == 0) {
            sequence = CLocomotionSequenceAccurate();
            k = LocomotionFixture::start();
        }
        CLocomotionMotionRequest r = f.request(LocomotionFixture::Motion(pick(LocomotionFixture::kMotionCount)));
        r.mode = pick(3);
        // Each optional field is left at its default about half the time, so the defaults are
        // tried in mixture with the random values.
        if (pick(2))
            r.duration = unit() * 2.0f;
        if (pick(2))
            r.blendTime = unit() * 0.6f - 0.3f;
        if (pick(2))
            r.startFraction = unit();
        if (pick(3) == 0)
            r.facing = vec2(unit() * 2.0f - 1.0f, unit() * 2.0f - 1.0f);
        // Not normalised, so lengths from 0 up to about 1.4 reach appendMotion; the facing above
        // is drawn the same way.
        r.direction = vec2(unit() * 2.0f - 1.0f, unit() * 2.0f - 1.0f);
        r.startPlayRate = unit() * 2.0f;
        r.endPlayRate = unit() * 2.0f;
        r.state = CMotionStateEnum(pick(8));
        // Renewed each round so that earlier motions do not use it up; about one round in ten has
        // no distance left and tests the refusal.
        k.distanceBudget = pick(10) == 0 ? 0.0f : unit() * 20.0f;
        k.timeBudget = unit() * 20.0f;
        const Time before = k.time;
        const CLocomotionAnimation* a = sequence.appendMotion(k, f.motions, 0.5f + unit(), r);
        ASSERT_LE(sequence.getCount(), CLocomotionSequenceAccurate::kCapacity);
        // (Within the microsecond a record as long as its overlap may round to.)
        ASSERT_GE(k.time.microseconds, before.microseconds - 1) << "appended " << i << (a ? ": a record" : ": nothing");
        ASSERT_TRUE(finite2(k.position) && finite2(k.facing) && finite2(k.velocity)) << "appended " << i;
        // Null stands for a refusal or for an extension of the last loop. The checks above cover
        // both; those below need a record.
        if (!a)
            continue;
        ++appended;
        ASSERT_TRUE(recordIsFinite(*a)) << "appended " << i;
        ASSERT_GE(a->endTime.microseconds, a->startTime.microseconds) << "appended " << i;
    }
    // Guards against a run in which nearly everything is refused and the record checks hardly ever
    // execute.
    EXPECT_GT(appended, 1000) << "most requests append";

    // One unblended motion: both forms leave the context in the same place.
    for (int32_t m = 0; m < LocomotionFixture::kMotionCount; ++m) {
        CLocomotionMotionRequest r = f.request(LocomotionFixture::Motion(m));
        // A unit vector off both axes, so that errors in x and y both show. The budgets of 100 cut
        // nothing and a first animation has no overlap, which removes the ways in which the two
        // sequences differ.
        r.direction = vec2(0.6f, 0.8f);
        CMotionStateContext accurate = LocomotionFixture::start();
        CMotionStateContext cheap = LocomotionFixture::start();
        CLocomotionSequenceAccurate one;
        CLocomotionSequenceCheap none;
        ASSERT_NE(one.appendMotion(accurate, f.motions, 1.0f, r), nullptr);
        ASSERT_NE(none.appendMotion(cheap, f.motions, 1.0f, r), nullptr);
        EXPECT_EQ(accurate.time.microseconds, cheap.time.microseconds) << m;
        EXPECT_NEAR(accurate.position.x, cheap.position.x, 1e-5f) << m;
        EXPECT_NEAR(accurate.position.y, cheap.position.y, 1e-5f) << m;
        EXPECT_NEAR(accurate.facing.x, cheap.facing.x, 1e-5f) << m;
        EXPECT_NEAR(accurate.facing.y, cheap.facing.y, 1e-5f) << m;
    }
}

} // namespace

namespace {

// A long blend over a short looping animation reaches back no further than
// that animation's start: no record starts before the one it follows.
TEST(LocomotionSequence, OverlapStopsAtThePreviousStart)
{
    LocomotionFixture f;
    ASSERT_NE(f.motions, nullptr);
    CLocomotionSequenceAccurate sequence;
    CMotionStateContext k = LocomotionFixture::start();
    ASSERT_NE(sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kStep, 1.0f)), nullptr);
    ASSERT_NE(sequence.appendMotion(k, f.motions, 1.0f, f.request(LocomotionFixture::kRun, 0.03f)), nullptr);
    CLocomotionMotionRequest late = f.request(LocomotionFixture::kStart, 1.0f);
    // Counted back from the end of a run of just 0.03 s, half a second would land inside the step,
    // before the run began. The new motion lasts 1 s, so 0.8 of its length does not shorten the
    // blend first.
    late.blendTime = 0.5f;
    ASSERT_NE(sequence.appendMotion(k, f.motions, 1.0f, late), nullptr);
    ASSERT_EQ(sequence.getCount(), 3);
    // Equal starts are allowed: the limit is the previous record's start itself.
    EXPECT_GE(sequence.getAnimation(2).startTime.microseconds, sequence.getAnimation(1).startTime.microseconds);
    EXPECT_GE(sequence.getAnimation(1).startTime.microseconds, sequence.getAnimation(0).startTime.microseconds);
}

} // namespace
