// Foot-fall matching: feet from clip events, the state of a foot at a time,
// the start fraction that continues a stride, and which foot lands next.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/paFootFalls.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "tests/engine/animation/anim_set_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// Checks foot-fall matching on clips and sets that are built in memory. The state query and the
// start match work on lists of landings and lifts for each foot, which feet() fills by hand and
// extractFootFalls fills from a clip's events. Event positions are in frames, 30 to the second,
// while queries use seconds and matches return a fraction of the destination's length. OneClip
// writes a set blob and points into it, so it must outlive every use of its clip, and a copy would
// still point into the first one's bytes.
struct OneClip {
    std::vector<uint8_t> bytes;
    const CAnimation* clip = nullptr;
    OneClip(std::vector<animblob::Event> events, bool looping = false)
    {
        animblob::Clip c = animtest::clip("step", 2.0f, std::move(events));
        c.metadata.looping = looping;
        animblob::SetLayout layout;
        bytes = animblob::writeSet(animtest::set({c}), &layout);
        // A fatal ASSERT returns from the function it is in, which a constructor does not allow,
        // so this has to be an EXPECT.
        EXPECT_TRUE(CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), nullptr, 0));
        // The layout holds the clip's offset from the start of the blob. The pointer is good only
        // while the vector keeps this buffer, so bytes must not be resized afterwards.
        clip = reinterpret_cast<const CAnimation*>(bytes.data() + layout.clips[0]);
    }
};

// Each pair is a time in seconds and whether the foot lands (true) or lifts (false). The count
// doubles as the next free index, so both counts have to start at zero.
paFootFalls feet(std::vector<std::pair<float, bool>> left, std::vector<std::pair<float, bool>> right)
{
    paFootFalls f;
    for (const auto& [time, down] : left)
        f.events[kFoot_Left][f.count[kFoot_Left]++] = {time, uint8_t(down)};
    for (const auto& [time, down] : right)
        f.events[kFoot_Right][f.count[kFoot_Right]++] = {time, uint8_t(down)};
    return f;
}

TEST(FootFalls, EventsNameTheirFootAndWhetherItLands)
{
    // Five events give three foot falls: "lefthand" is no foot, and "RightFoot" differs in case.
    // Frame 15 becomes 15 / 30 = 0.5 s, and "leftfootplant" counts as a landing just as "leftfoot"
    // does.
    const OneClip c({{"rightfootup", 15}, {"leftfoot", 3}, {"leftfootplant", 9}, {"lefthand", 4}, {"RightFoot", 5}});
    paFootFalls falls;
    extractFootFalls(c.clip, &falls);
    ASSERT_EQ(falls.count[kFoot_Right], 1) << "names are matched as written";
    EXPECT_FLOAT_EQ(falls.events[kFoot_Right][0].time, 0.5f);
    EXPECT_EQ(falls.events[kFoot_Right][0].down, 0);
    ASSERT_EQ(falls.count[kFoot_Left], 2);
    EXPECT_EQ(falls.events[kFoot_Left][0].down, 1);
    EXPECT_EQ(falls.events[kFoot_Left][1].down, 1);

    // Fifty events all belong to the left foot, two more than are kept, with lifts and landings
    // taking turns.
    std::vector<animblob::Event> many;
    for (int i = 0; i < 50; ++i)
        many.push_back({i % 2 ? "leftfootup" : "leftfoot", int16_t(i)});
    const OneClip crowded(many);
    extractFootFalls(crowded.clip, &falls);
    EXPECT_EQ(falls.count[kFoot_Left], 48) << "the first 48 are kept";
}

TEST(FootFalls, QueriesBeforeBetweenAndAfterEvents)
{
    // Left lands at 0.5 and lifts at 1.5 in a 2 s clip.
    const paFootFalls f = feet({{0.5f, true}, {1.5f, false}}, {});
    CAnimFootFallInfo info;
    // The second argument says whether the clip loops and the fourth is its length. It matters
    // only outside the events: at 0.2 s there is no earlier event, so a clip that does not loop
    // reports 0 as the previous time.
    ASSERT_TRUE(queryFoot(f, false, 0.2f, 2.0f, kFoot_Left, &info));
    EXPECT_EQ(info.down, 0) << "before the first event: the opposite of it";
    EXPECT_EQ(info.previousTime, 0.0f);
    EXPECT_EQ(info.nextTime, 0.5f);
    ASSERT_TRUE(queryFoot(f, true, 0.2f, 2.0f, kFoot_Left, &info));
    // The lift at 1.5 s belongs to the previous pass: 1.5 - 2.0 = -0.5.
    EXPECT_FLOAT_EQ(info.previousTime, -0.5f) << "looping: the last event less the duration";
    ASSERT_TRUE(queryFoot(f, false, 1.0f, 2.0f, kFoot_Left, &info));
    EXPECT_EQ(info.down, 1);
    EXPECT_EQ(info.previousTime, 0.5f);
    EXPECT_EQ(info.nextTime, 1.5f);
    ASSERT_TRUE(queryFoot(f, false, 1.8f, 2.0f, kFoot_Left, &info));
    // Nothing follows the lift at 1.5 s when the clip does not loop, so FLT_MAX stands for "no
    // next event".
    EXPECT_EQ(info.nextTime, FLT_MAX);
    ASSERT_TRUE(queryFoot(f, true, 1.8f, 2.0f, kFoot_Left, &info));
    // The landing at 0.5 s comes round again at 0.5 + 2.0 = 2.5, past the clip's end.
    EXPECT_FLOAT_EQ(info.nextTime, 2.5f) << "looping: the first event one duration on";
    EXPECT_FALSE(queryFoot(f, false, 1.0f, 2.0f, kFoot_Right, &info)) << "no events";
}

struct MatchRow {
    const char* why;
    paFootFalls source;
    float sourceTime;
    paFootFalls destination;
    // The start to use when no match is found or the match is refused, as a fraction of the
    // destination's length, whereas sourceTime is in seconds.
    float defaultFraction;
    float latest;
    // With looping set, a match earlier than the default can stand: the last row expects 0.5 with
    // a default of 0.55, while the row with default 0.65 refuses 0.6 without it.
    bool looping;
    float expected;
};

class FootFallMatch : public testing::TestWithParam<MatchRow> {};

TEST_P(FootFallMatch, StartsTheDestinationInStep)
{
    const MatchRow& row = GetParam();
    // Both lengths are 2 s. The source is passed as not looping, and the row with a swing of
    // length 0 relies on that: a looping source would place the previous event at 0 - 2 = -2 s.
    EXPECT_FLOAT_EQ(matchFootFallTime(row.source, row.sourceTime, 2.0f, false, row.destination, row.defaultFraction,
                                      2.0f, row.latest, row.looping),
                    row.expected)
        << row.why;
}

// Source: left swings from 0 to 1.0, right planted at 0 until 1.5; at 0.5 the
// left is halfway through its swing. Destination: left swings from 1.0 to
// 1.4, right planted from 0.5 to 1.8.
const paFootFalls kSwingSource = feet({{0.0f, false}, {1.0f, true}}, {{0.0f, true}, {1.5f, false}});
// Halfway through the source swing maps to 1.0 + 0.5 * (1.4 - 1.0) = 1.2 s, which is 1.2 / 2.0 =
// 0.6. The limits in the table lie on either side of that value: 0.58 and 0.75 for the latest,
// 0.55 and 0.65 for the default.
const paFootFalls kSwingDestination = feet({{1.0f, false}, {1.4f, true}}, {{0.5f, true}, {1.8f, false}});

INSTANTIATE_TEST_SUITE_P(
    Table, FootFallMatch,
    testing::Values(
        MatchRow{"halfway through the left swing: 1.2 s", kSwingSource, 0.5f, kSwingDestination, 0.55f, 0.75f, false,
                 0.6f},
        MatchRow{"past the latest fraction: the default", kSwingSource, 0.5f, kSwingDestination, 0.55f, 0.58f, false,
                 0.55f},
        MatchRow{"a negative latest fraction means 0.75", kSwingSource, 0.5f, kSwingDestination, 0.55f, -1.0f, false,
                 0.6f},
        MatchRow{"before the default: the default", kSwingSource, 0.5f, kSwingDestination, 0.65f, 0.75f, false, 0.65f},
        MatchRow{"a foot without events: the default", kSwingSource, 0.5f, feet({{1.0f, false}}, {}), 0.3f, 0.75f,
                 false, 0.3f},
        MatchRow{"both source feet down: the default", feet({{0.0f, true}}, {{0.0f, true}}), 0.5f, kSwingDestination,
                 0.55f, 0.75f, false, 0.55f},
        // Before the left's only event (a landing at 0) it is up over [0, 0]:
        // its phase is 0, so the destination's left lift at 1.0 s.
        MatchRow{"a swing of length 0: phase 0, no NaN", feet({{0.0f, true}}, {{-1.0f, true}}), -0.5f,
                 kSwingDestination, 0.55f, 0.75f, true, 0.5f}));

TEST(FootFalls, ClipsMatchThroughTheProvider)
{
    animblob::Clip walk = animtest::clip("walk", 2.0f, {{"leftfootup", 0}, {"leftfoot", 30}, {"rightfoot", 0}});
    animblob::Clip still = animtest::clip("still", 0.0f);
    const std::vector<uint8_t> bytes = animblob::writeSet(animtest::set({walk, still}));
    CAnimationSet* set = static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString("feet")));
    ASSERT_TRUE(set->acceptBlob(bytes.data(), uint32_t(bytes.size())));
    set->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    {
        // The inner block ends the provider's life before the set is destroyed below, so the
        // provider never holds a set that is gone.
        CAnimationProvider provider;
        provider.addAnimationSet(set);
        const int32_t h = provider.getAnimationHandle("walk");
        const int32_t zero = provider.getAnimationHandle("still");
        // Both times go in as seconds and a fraction comes out: 0.5 / 2.0 = 0.25 here, and the
        // default 1.0 / 2.0 = 0.5 when there is no source.
        EXPECT_FLOAT_EQ(matchClipFootFall(&provider, h, 0.5f, 1.0f, h), 0.25f) << "the same clip continues";
        EXPECT_FLOAT_EQ(matchClipFootFall(&provider, -1, 0.5f, 1.0f, h), 0.5f) << "no source: the default time";
        EXPECT_EQ(matchClipFootFall(&provider, h, 0.5f, 1.0f, -1), 0.0f);
        // A clip of length 0 has no fraction to divide out, so the answer is 0, the same as for a
        // missing destination.
        EXPECT_EQ(matchClipFootFall(&provider, h, 0.5f, 1.0f, zero), 0.0f) << "a clip of no length";
    }
    set->destroy();
}

TEST(FootFalls, MotionsWithoutAnEventSourceTakeTheDefault)
{
    animblob::Motion a, b;
    a.clip = "a";
    b.clip = "b";
    a.frames = 60;
    b.frames = 30;
    const std::vector<uint8_t> bytes = animblob::writeMotionSet({a, b});
    const CMotionSet* set = CMotionSet::fromBlob(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(set);
    // With a null event source there are no feet to compare, so the default comes back unchanged.
    EXPECT_FLOAT_EQ(matchMotionFootFall(set, 0, 0.4f, 1, 0.25f, nullptr), 0.25f);
    // Source and destination are the same motion, so its position of 0.4 is kept and the default
    // is not used.
    EXPECT_FLOAT_EQ(matchMotionFootFall(set, 1, 0.4f, 1, 0.25f, nullptr), 0.4f);
    // The set holds only motions 0 and 1; a destination index outside it gives 0.
    EXPECT_EQ(matchMotionFootFall(set, 0, 0.4f, 7, 0.25f, nullptr), 0.0f);
}

struct NextFootRow {
    const char* why;
    std::vector<animblob::Event> events;
    float time;
    CFootEnum expected;
};

class NextFootDown : public testing::TestWithParam<NextFootRow> {};

// A foot in the air lands before one that is down. With both down, the foot that landed earlier is
// named, as it has stood longest; with both up, the one whose next landing comes sooner.
TEST_P(NextFootDown, NamesTheFootThatLandsNext)
{
    const NextFootRow& row = GetParam();
    const OneClip c(row.events);
    EXPECT_EQ(getNextFootDown(c.clip, row.time), row.expected) << row.why;
}

// The query time of 0.5 s is frame 15, so events at frames 3 and 6 are past and those at 30 and 40
// are still to come.
INSTANTIATE_TEST_SUITE_P(
    Table, NextFootDown,
    testing::Values(
        NextFootRow{"a foot without events", {{"leftfoot", 3}}, 0.5f, kFoot_Left},
        NextFootRow{"both down, right landed later", {{"leftfoot", 3}, {"rightfoot", 6}}, 0.5f, kFoot_Left},
        NextFootRow{"both down, left landed later", {{"leftfoot", 6}, {"rightfoot", 3}}, 0.5f, kFoot_Right},
        NextFootRow{"left down, right up", {{"leftfoot", 3}, {"rightfootup", 6}}, 0.5f, kFoot_Right},
        NextFootRow{"left up, right down", {{"leftfootup", 3}, {"rightfoot", 6}}, 0.5f, kFoot_Left},
        NextFootRow{"both up, right's next later",
                    {{"leftfootup", 3}, {"leftfoot", 30}, {"rightfootup", 3}, {"rightfoot", 40}}, 0.5f, kFoot_Left},
        NextFootRow{"both up, left's next later",
                    {{"leftfootup", 3}, {"leftfoot", 40}, {"rightfootup", 3}, {"rightfoot", 30}}, 0.5f, kFoot_Right}));

} // namespace
