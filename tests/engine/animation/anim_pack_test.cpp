// The readable description of animation blobs: it packs to the same bytes
// as the writer's structures, and a malformed line is named.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "tests/engine/animation/anim_set_fixture.h"

#include <gtest/gtest.h>

namespace {

// Serialises animation data by two routes and compares the bytes: a text description goes through
// parseDescription and writeDescription, and hand-built structures go through writeSet, writeUnits
// or writeMotionSet. The first word of the text picks the kind of blob. One Description serves
// three parses in a row, so a successful parse has to replace what the one before left in it. A
// second test feeds broken text and looks for the message that names the bad line or channel.
TEST(AnimPack, DescriptionsPackAsTheirStructures)
{
    const char* text = R"(set   # a skeleton and one clip
        node root rotation translation scale
        node spine rotation
        clip walk duration 0.1 rate 30 keys 2
          reference 0 0 0 0 0 1
          channel root translation format 6 range 2
            key 0 0 0
            key 0.5 0 -1
          channel spine rotation format 1
            param 0x40000000
            rawkey 10
            rawkey 20
          constant spine scale 1 1 1
          event foot_left 1
          alias steps
          meta transitionFrames -10 startHand 1 jointClass upper blendCancel 0.5
    )";
    animblob::Description description;
    std::string error;
    ASSERT_TRUE(animblob::parseDescription(text, &description, &error)) << error;

    // The text gives rate 30 while sampleRate is not set here, so equal bytes also hold the
    // structure's default to 30.
    animblob::Clip walk;
    walk.name = "walk";
    walk.duration = 0.1f;
    walk.keyCount = 2;
    walk.referenceB = {0, 0, 1};
    animblob::Channel move;
    move.node = "root";
    move.kind = animblob::Translation;
    move.format = 6;
    move.range = 2;
    // A vector key has three numbers in the text and four components here; the fourth stays 0.
    move.values = {{0, 0, 0, 0}, {0.5f, 0, -1, 0}};
    animblob::Channel turn;
    turn.node = "spine";
    turn.kind = animblob::Rotation;
    turn.format = 1;
    turn.parameter = 0x40000000u;
    // A rawkey is read as hexadecimal without a prefix: "10" is the byte 0x10, which is 16, not
    // ten.
    turn.rawKeys = {{0x10}, {0x20}};
    animblob::Channel scale;
    scale.node = "spine";
    scale.kind = animblob::Scale;
    scale.constant = true;
    scale.values = {{1, 1, 1, 0}};
    walk.channels = {move, turn, scale};
    walk.metadata.events = {{"foot_left", 1}};
    walk.metadata.groupAliases = {"steps"};
    walk.metadata.transitionFrames = -10;
    walk.metadata.startHand = 1;
    walk.metadata.jointClass = "upper";
    walk.metadata.blendLayerCancellation = 0.5f;
    const std::vector<uint8_t> packed = animblob::writeDescription(description);
    // The second number of a node is a mask of its channel kinds: root's rotation, translation and
    // scale make 7, spine's rotation alone makes 1.
    EXPECT_EQ(packed, animblob::writeSet(animtest::set({walk}, {{"root", 7}, {"spine", 1}})));
    // Equal bytes show just that both routes agree, so the engine's own check has to accept them
    // too.
    EXPECT_TRUE(CAnimationSet::validate(packed.data(), uint32_t(packed.size()), nullptr, 0));

    ASSERT_TRUE(animblob::parseDescription(R"(units
        unit turn
          entry turn_90 key 90 tagA 1 speed 40 motion 0 value 1.5
        unit any
          member 0
    )",
                                           &description, &error))
        << error;
    animblob::UnitEntry entry;
    entry.clip = "turn_90";
    entry.keyValue = 90;
    entry.tagA = 1;
    entry.speed = 40;
    entry.motionIndex = 0;
    entry.value = 1.5f;
    animblob::UnitEntry member;
    member.motionIndex = animblob::variantMember(0);
    EXPECT_EQ(animblob::writeDescription(description), animblob::writeUnits({{"turn", {entry}}, {"any", {member}}}));

    ASSERT_TRUE(animblob::parseDescription("motions\nmotion turn_90 end 0 2 speed 100 out 0 1 facing 0 frames 15 "
                                           "flags 1\n",
                                           &description, &error))
        << error;
    animblob::Motion motion;
    motion.clip = "turn_90";
    motion.endMovementZ = 2;
    motion.entrySpeed = 100;
    motion.outVelocityZ = 1;
    motion.endFacing = 0;
    motion.frames = 15;
    motion.flags = 1;
    EXPECT_EQ(animblob::writeDescription(description), animblob::writeMotionSet({motion}));
}

TEST(AnimPack, MalformedLinesAreNamed)
{
    const struct {
        const char* text;
        const char* error;
    } rows[] = {
        {"", "the description is empty"},
        {"node root rotation", "line 1: the first statement"},
        {"set\nchannel root rotation format 16", "line 2: channel outside a clip"},
        {"set\nnode root sideways", "line 2: \"sideways\" is no channel kind"},
        {"set\nclip a keys 2\nchannel r rotation format 16\nkey 0 0 0 1", "channel r has 1 keys of 2"},
        {"set\nclip a keys 1\nchannel r rotation format 16\nkey 0 x 0 1", "line 4: \"x\" is no number"},
        {"units\nentry a key 1", "line 2: entry outside a unit"},
        {"motions\nmotion a speed", "line 2: too few numbers"},
    };
    for (const auto& row : rows) {
        // Fresh for each row, so that a message left by the row before cannot satisfy the search.
        animblob::Description description;
        std::string error;
        EXPECT_FALSE(animblob::parseDescription(row.text, &description, &error)) << row.text;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.text << " gave " << error;
    }
}

} // namespace
