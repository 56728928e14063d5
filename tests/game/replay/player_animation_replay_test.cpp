// The player animation replay's record: quantised roots and weights, the
// snapshot's bytes, IK blocks with joints as skeleton indices, and playback
// of roots and hands for players without an animation (the straight line)
// and of damaged records (skipped).
#include "tests/game/replay/replay_fixture.h"

#include "engine/animation/player/CAnimationSnapshot.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/replay/CPlayerAnimationReplaySystem.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <vector>

namespace {

namespace pa = paPlayerAnimationReplay;

struct CodeCase {
    const char* why;
    float value;
    uint16_t code;
    float back;
};

TEST(PlayerAnimationReplayCodes, PositionsClampToTheRange)
{
    const CodeCase cases[] = {
        {"the low end", -100.0f, 0, -100.0f},
        {"past the high end", 150.0f, 65535, 100.0f},
        {"past the low end", -250.0f, 0, -100.0f},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(pa::positionCode(c.value), c.code) << c.why;
        EXPECT_FLOAT_EQ(pa::positionOf(c.code), c.back) << c.why;
    }
}

TEST(PlayerAnimationReplayCodes, FacingAsAnAngle)
{
    EXPECT_EQ(pa::facingCode({0.0f, 1.0f}), 32767);
    const vec2 back = pa::facingOf(32767);
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.y, 1.0f, 1e-4f);
    // A quarter turn each way comes back the same way round.
    for (const vec2 f : {vec2{1.0f, 0.0f}, vec2{-1.0f, 0.0f}, vec2{0.6f, -0.8f}}) {
        const vec2 r = pa::facingOf(pa::facingCode(f));
        EXPECT_NEAR(r.x, f.x, 1e-3f);
        EXPECT_NEAR(r.y, f.y, 1e-3f);
    }
}

TEST(PlayerAnimationReplayCodes, AWeightlessSourceIsTwoBytes)
{
    CAnimationSnapshot s;
    s.animUnits[0].uniqueId = 4;
    s.animUnits[0].weight = 1.0f;
    s.animUnits[0].dataSource[0].animationId = 3; // weight 0: not written
    std::vector<uint8_t> bytes(256);
    CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
    pa::writeSnapshot(writer, s);
    // marker, weight byte, id, order, then the first source.
    EXPECT_EQ(bytes[0], 666 & 0xff);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[8], 0xff);
    EXPECT_EQ(bytes[9], 0xff);
}

TEST(PlayerAnimationReplayCodes, ASnapshotRoundTripsToItsQuantisedValues)
{
    CAnimationSnapshot s;
    CAnimUnitSnapshot& u = s.animUnits[2];
    u.uniqueId = 0x12345678;
    u.weight = 0.5f;
    u.blendOrder = -3;
    u.dataSource[1] = {7, 1.3f, 0.4321f, 0.8f, 2};
    s.blendAnimWeight = 1.0f;
    s.jointClassBlend = 0xdeadbeef;
    s.blendAnims[0] = {9, -2.0f, 1.5f, 0.25f, 1};
    std::vector<uint8_t> bytes(512);
    CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
    pa::writeSnapshot(writer, s);
    CReplayRecordReader reader(bytes.data(), writer.used);
    CAnimationSnapshot r;
    ASSERT_TRUE(pa::readSnapshot(reader, &r));
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_EQ(r.animUnits[2].uniqueId, 0x12345678u);
    EXPECT_FLOAT_EQ(r.animUnits[2].weight, 127.0f / 255.0f);
    EXPECT_EQ(r.animUnits[2].blendOrder, -3);
    const CDataSourceSnapshot& d = r.animUnits[2].dataSource[1];
    EXPECT_EQ(d.animationId, 7);
    EXPECT_FLOAT_EQ(d.playRate, CAnimationSampleNode::rateFromByte(CAnimationSampleNode::rateByte(1.3f)));
    EXPECT_FLOAT_EQ(d.weight, 204.0f / 255.0f);
    EXPECT_EQ(d.time, 0.4321f) << "times keep all their bits";
    EXPECT_EQ(d.blendOrder, 2);
    EXPECT_FALSE(r.animUnits[2].dataSource[0].isActive());
    EXPECT_EQ(r.animUnits[2].dataSource[0].blendOrder, CDataSourceSnapshot::kAbsentOrder);
    EXPECT_FALSE(r.animUnits[0].isActive());
    EXPECT_EQ(r.jointClassBlend, 0xdeadbeefu);
    EXPECT_EQ(r.blendAnims[0].animationId, 9);
    EXPECT_FALSE(r.emotionAnim[0].isActive());
}

class PlayerAnimationReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(R"lua(
            ids = CIdManager()
            for _ = 0, 1 do ids:allocateId(0) end
            list = CIdList(ids)
            for i = 0, 1 do list:insert(i) end
            for _, c in ipairs({CPositionInfo, CIKTargetInfo, CActorModel}) do InitIdPoolType(c) end
            positions = CIdPool[CPositionInfo](2)
            iks = CIdPool[CIKTargetInfo](2)
            models = CIdPool[CActorModel](2)
            for i = 0, 1 do
                positions:insert(i, CPositionInfo(), ids)
                iks:insert(i, CIKTargetInfo(), ids)
                models:insert(i, CActorModel(), ids)
            end
            ring = CReplayRingBuffer()
            recorder = CPlayerAnimationReplaySystem(ring, "animation")
            player = CPlayerAnimationReplaySystemPlaybackInstance(ring, "animation")
            for _, s in ipairs({recorder, player}) do
                s.positionInfoPool = positions
                s.ikTargetInfoPool = iks
                s.actorModelPool = models
            end
        )lua");
        recorder = global<CPlayerAnimationReplaySystem>("recorder");
        playback = global<CPlayerAnimationReplaySystemPlaybackInstance>("player");
        list = global<CIdList>("list");
        for (uint8_t id = 0; id < 2; ++id) {
            CCharacterSkeleton& skeleton = *record<CActorModel>("models", id)->body()->ownSkeleton();
            skeleton.addJoint("pelvis");
            skeleton.addJoint("hand_l", 0);
            skeleton.addJoint("hand_r", 0);
        }
        playback->beginPlayback(list);
    }
    void run(const std::string& code) { ASSERT_EQ(tvtest::runLua(L, code), ""); }

    template <class T>
    T* record(const char* pool, uint8_t id)
    {
        lua_getglobal(L, pool);
        auto* p = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
        lua_settop(L, -2);
        return static_cast<T*>(p->find(id));
    }
    std::vector<uint8_t> take()
    {
        std::vector<uint8_t> bytes(paReplayFrame::kMaxRecordBytes);
        CReplayRecordWriter writer(bytes.data(), int32_t(bytes.size()));
        recorder->record(writer, 0);
        EXPECT_FALSE(writer.failed);
        bytes.resize(size_t(writer.used));
        return bytes;
    }
    void play(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float t)
    {
        CReplayRecordReader ra(a.data(), int32_t(a.size()));
        CReplayRecordReader rb(b.data(), int32_t(b.size()));
        playback->playbackFrame(ra, nullptr, rb, nullptr, t, 0);
    }

    CPlayerAnimationReplaySystem* recorder = nullptr;
    CPlayerAnimationReplaySystemPlaybackInstance* playback = nullptr;
    CIdList* list = nullptr;
};

TEST_F(PlayerAnimationReplay, RootsAndHandsPlayBackBetweenTheRecords)
{
    recorder->beginRecording(list, 1); // player 1 precise
    CPositionInfo* p0 = record<CPositionInfo>("positions", 0);
    CPositionInfo* p1 = record<CPositionInfo>("positions", 1);
    CIKTargetInfo* ik = record<CIKTargetInfo>("iks", 0);
    p0->set({-100.0f, 10.0f}, {0.0f, 1.0f});
    p1->set({0.123456f, 150.0f}, {1.0f, 0.0f});
    ik->leftHand.targetId = 1;
    ik->leftHand.targetJointName = paPermanentNames::idOf("HAND_R");
    ik->leftHand.referenceAJointName = paPermanentNames::idOf("no_such_joint");
    ik->leftHand.targetPositionPresent = 1;
    ik->leftHand.targetPosition = {1.0f, 2.0f, 3.0f};
    ik->rightHand.targetPositionPresent = 1;
    ik->rightHand.targetPosition = {4.0f, 4.0f, 4.0f};
    const std::vector<uint8_t> a = take();
    p0->set({-80.0f, 10.0f}, {0.0f, 1.0f});
    ik->leftHand.targetPosition = {3.0f, 2.0f, 1.0f};
    ik->rightHand.targetPositionPresent = 0; // A-only: copied unblended
    const std::vector<uint8_t> b = take();

    play(a, b, 0.5f);
    EXPECT_NEAR(p0->position.x, -90.0f, 0.01f) << "no animation: the straight line";
    EXPECT_NEAR(p0->position.y, 10.0f, 0.01f);
    EXPECT_FLOAT_EQ(p1->position.x, 0.123456f) << "the precise player keeps every bit";
    EXPECT_FLOAT_EQ(p1->position.y, 150.0f);
    EXPECT_NEAR(ik->leftHand.targetPosition.x, 2.0f, 0.01f);
    EXPECT_NEAR(ik->rightHand.targetPosition.x, 4.0f, 0.01f);
    EXPECT_EQ(ik->rightHand.targetPositionPresent, 1);
    EXPECT_STREQ(paPermanentNames::textOf(ik->leftHand.targetJointName), "hand_r") << "the skeleton's spelling";
    EXPECT_EQ(ik->leftHand.referenceAJointName, 0u) << "a joint the skeleton lacks";
}

TEST_F(PlayerAnimationReplay, DamagedRecordsAreSkipped)
{
    recorder->beginRecording(list, 128);
    CPositionInfo* p0 = record<CPositionInfo>("positions", 0);
    p0->set({5.0f, 5.0f}, {0.0f, 1.0f});
    const std::vector<uint8_t> good = take();
    p0->set({7.0f, 7.0f}, {0.0f, 1.0f});
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<uint8_t> shortened(good.begin(), good.begin() + long(cut));
        play(shortened, good, 0.0f);
        ASSERT_EQ(p0->position.x, 7.0f) << "cut at " << cut;
    }
    std::vector<uint8_t> otherCount = good;
    otherCount[1] = 3; // three players, where the playback lists two
    play(otherCount, good, 0.0f);
    EXPECT_EQ(p0->position.x, 7.0f);
    play(good, good, 0.0f);
    EXPECT_NEAR(p0->position.x, 5.0f, 0.01f);
}

} // namespace
