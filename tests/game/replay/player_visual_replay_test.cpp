// The player visual replay: the batters' bat joints, found through the rule
// dictionary and the attachment pool, recorded every 1/30 s and applied from
// the earlier record of a bracket.
#include "tests/game/replay/replay_fixture.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/characters/CActorModel.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/replay/CPlayerVisualReplaySystem.h"
#include "game/replay/CReplayRingBuffer.h"
#include "game/sim/state/CGameEntityManager.h"
#include "engine/core/serial/CDataBuffer.h"
#include "game/rules/match/detail/CMatchStateSaveable.h"
#include "tests/game/rules/match_state_support.h"
#include "tests/support/extra_names.h"
#include "tests/support/spawn_self.h"
#include "tests/support/temp_dir.h"
#include "tests/support/actor_models.h"
#include "tests/support/wait.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

class PlayerVisualReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        tvtest::addStubVisualGlobal(L);
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
        run(R"lua(
            ids = CIdManager()
            InitIdPoolType(CAttachmentInfo)
            InitIdPoolType(CActorModel)
            attachments = CIdPool[CAttachmentInfo](8)
            models = CIdPool[CActorModel](8)
            for _, id in ipairs({3, 5, 7}) do
                attachments:insert(id, CAttachmentInfo(), ids)
                local model = CActorModel()
                for _, joint in ipairs({'batjoint', 'lefthand_batjoint', 'righthand_batjoint'}) do
                    model.skeleton:addJoint(joint)
                end
                giveStubVisual(model)
                models:insert(id, model, ids)
            end
            local offset = CGameEntityManager.allocFromGameState(CRuleDict, state, 'ruleEntity')
            CGameEntityManager.decorate({}, state, CRuleDict, nil, 'rules', offset)
            rules = state:getObject('ruleEntity')
            -- Writes a batter's attachment through the pool (records cross by value).
            function attach(id, joint)
                local a = attachments:get(id)
                a.batJointName = joint
                attachments:set(id, a)
            end

            ring = CReplayRingBuffer()
            ring:initialise(64, 4096)
            visual = CPlayerVisualReplaySystem(ring, 'visual')
            visual.actorModelPool, visual.attachmentInfoPool, visual.gamestate = models, attachments, state
            manager = CReplayManager()
            manager:addFrameEndReplaySystem(visual)
            context = CReplayRecordingContext()
            function frame(micros)
                local t = Time.FromMicroseconds(micros)
                manager:frameStartRecord(context, t)
                manager:frameEndRecord(context, t)
            end

            playback = CPlayerVisualReplaySystemPlaybackInstance(ring, 'visual')
            playback.actorModelPool, playback.attachmentInfoPool = models, attachments
            player = CReplayManagerPlaybackInstance(manager)
            player:addReplaySystemPlaybackInstance(playback)
            pcontext = CReplayPlaybackContext()
            function play(micros)
                return player:playbackFrame(pcontext, CReplaySystemPlaybackLocation.BeforeAnimation,
                                            Time.FromMicroseconds(micros))
            end
        )lua");
        ring = global<CReplayRingBuffer>("ring");
        systemId = global<CPlayerVisualReplaySystem>("visual")->systemId();
    }
    void TearDown() override
    {
        delete state;
        ReplayLuaTest::TearDown();
    }

    // The payload of the newest record.
    std::vector<uint8_t> newestPayload()
    {
        const CReplayRingBuffer::Entry& e = ring->entry(ring->headIndex() - 1);
        CReplayRecordReader r;
        if (!paReplayFrame::findPayload(e.record, e.length, systemId, &r))
            return {};
        std::vector<uint8_t> bytes(size_t(r.size));
        r.read(bytes.data(), r.size);
        return bytes;
    }
    // A frame record of one entry under the system's id, as a peer or a file
    // might hold it.
    void appendPayload(int64_t micros, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> record(size_t(paReplayFrame::kHeaderBytes) + payload.size());
        paReplayFrame::writeTime(record.data(), Time{micros});
        paReplayFrame::writeU32(record.data() + 8, 1);
        paReplayFrame::writeU16(record.data() + 12, systemId);
        paReplayFrame::writeU16(record.data() + 14, uint16_t(paReplayFrame::kHeaderBytes));
        paReplayFrame::writeU16(record.data() + 16, uint16_t(payload.size()));
        std::copy(payload.begin(), payload.end(), record.begin() + paReplayFrame::kHeaderBytes);
        ASSERT_NE(ring->append(record.data(), int32_t(record.size())), nullptr);
    }
    template <class T>
    T* record(const char* pool, uint8_t id)
    {
        return static_cast<T*>(static_cast<CIdPool*>(global<CIdPoolBase>(pool))->find(id));
    }
    std::string batJoint(uint8_t id) { return paPermanentNames::textOf(record<CAttachmentInfo>("attachments", id)->batJointName); }
    std::string modelJoint(uint8_t id)
    {
        const char* joint = record<CActorModel>("models", id)->batAttachmentJointName();
        return joint ? joint : "";
    }

    CGameEntityManager* state = nullptr;
    CReplayRingBuffer* ring = nullptr;
    uint16_t systemId = 0;
};

TEST_F(PlayerVisualReplay, RecordsEachBattersIdAndBatJoint)
{
    struct Case {
        const char* setup;
        std::array<uint8_t, 4> payload;
    };
    const Case cases[] = {
        {"", {128, 255, 128, 255}},
        {"rules:set('strikerId', 3) rules:set('nonStrikerId', 7)", {3, 255, 7, 255}},
        {"rules:set('strikerId', 3) attach(3, 'righthand_batjoint') rules:set('nonStrikerId', 7) attach(7, 'batjoint')",
         {3, 2, 7, 0}},
        // The joint's name is compared folded to lower case.
        {"rules:set('strikerId', 5) attach(5, 'LeftHand_BatJoint')", {5, 1, 128, 255}},
        // Attached, but to no bat joint, or to an empty name.
        {"rules:set('strikerId', 3) attach(3, 'spine') rules:set('nonStrikerId', 5) attach(5, '')", {3, 255, 5, 255}},
        // Ids: truncated, their low 8 bits; negative, not a number or absent is none.
        {"rules:set('strikerId', 7.9) attach(7, 'batjoint') rules:set('nonStrikerId', -1)", {7, 0, 128, 255}},
        {"rules:set('strikerId', 256 + 3) attach(3, 'batjoint') rules:set('nonStrikerId', 'five')", {3, 0, 128, 255}},
        {"rules:set('strikerId', 1/0) rules:set('nonStrikerId', -1/0)", {128, 255, 128, 255}},
        // A batter without an attachment record.
        {"rules:set('strikerId', 9)", {9, 255, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        run("rules:reset() for _, id in ipairs({3, 5, 7}) do attach(id, nil) end ring:reset()");
        run(c.setup);
        run("frame(0)");
        ASSERT_EQ(ring->count(), 1);
        EXPECT_EQ(newestPayload(), std::vector<uint8_t>(c.payload.begin(), c.payload.end()));
    }
}

TEST_F(PlayerVisualReplay, WithoutAGameStateOrPoolsNoBatterIsFound)
{
    run("rules:set('strikerId', 3) attach(3, 'batjoint') visual.attachmentInfoPool = nil frame(0)");
    EXPECT_EQ(newestPayload(), (std::vector<uint8_t>{3, 255, 128, 255}));
    run("visual.gamestate = nil frame(40000)");
    EXPECT_EQ(newestPayload(), (std::vector<uint8_t>{128, 255, 128, 255}));
}

TEST_F(PlayerVisualReplay, RecordsEveryThirtiethOfASecond)
{
    run("for i = 0, 59 do frame(i * 16667) end");
    EXPECT_EQ(ring->count(), 30);
}

TEST_F(PlayerVisualReplay, PlaybackAppliesTheEarlierRecordUnblended)
{
    run(R"lua(
        rules:set('strikerId', 3) rules:set('nonStrikerId', 7)
        attach(3, 'righthand_batjoint') attach(7, 'batjoint')
        frame(0)
        attach(3, 'lefthand_batjoint')
        frame(40000)
        attach(3, nil) attach(7, nil)
    )lua");
    // t 0.99 of the bracket: still the earlier record.
    run("play(39600)");
    EXPECT_EQ(batJoint(3), "righthand_batjoint");
    EXPECT_EQ(modelJoint(3), "righthand_batjoint");
    EXPECT_EQ(batJoint(7), "batjoint");
    EXPECT_EQ(modelJoint(7), "batjoint");
    run("assert(attachments:get(3).batJointName == 'righthand_batjoint')");
    // The change shows once the bracket starts at the later record.
    run("play(40000)");
    EXPECT_EQ(batJoint(3), "lefthand_batjoint");
    EXPECT_EQ(modelJoint(3), "lefthand_batjoint");
}

TEST_F(PlayerVisualReplay, ABatterRecordedWithoutABatJointIsLeftAsHeIs)
{
    run("rules:set('strikerId', 3) attach(3, 'spine') frame(0) attach(3, 'chosen_by_the_script') play(0)");
    EXPECT_EQ(batJoint(3), "chosen_by_the_script");
    EXPECT_EQ(record<CActorModel>("models", 3)->batAttachmentJointName(), nullptr);
}

TEST_F(PlayerVisualReplay, PlaybackReadsOnlyWhatThePayloadHolds)
{
    // Payloads from elsewhere: each entry is applied only when it names a
    // batter in the pool and a joint of the table.
    struct Case {
        std::vector<uint8_t> payload;
        const char* joint3;
        const char* joint5;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{3}, "", ""},
        {{3, 1, 5}, "lefthand_batjoint", ""},
        {{3, 3, 5, 127}, "", ""},      // past the table of three joints
        {{3, 128, 5, 254}, "", ""},    // any index of 128 or more is none
        {{128, 0, 200, 0}, "", ""},    // no id, an id outside the pools
        {{5, 2, 3, 0, 3, 1}, "batjoint", "righthand_batjoint"}, // two entries only
    };
    int64_t micros = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        run("attach(3, nil) attach(5, nil)");
        appendPayload(micros, c.payload);
        run("play(" + std::to_string(micros) + ")");
        EXPECT_EQ(batJoint(3), c.joint3);
        EXPECT_EQ(batJoint(5), c.joint5);
        micros += 40000;
    }
}

TEST_F(PlayerVisualReplay, ABatterWithoutAnActorModelStillGetsHisAttachment)
{
    run("models:remove(3)");
    appendPayload(0, {3, 2, 128, 255});
    run("play(0)");
    EXPECT_EQ(batJoint(3), "righthand_batjoint");
}

TEST_F(PlayerVisualReplay, PropertiesTakeOnlyTheirPoolsAndHoldThem)
{
    run("assert(visual.actorModelPool == models and playback.attachmentInfoPool == attachments)");
    run("assert(visual.gamestate == state)");
    EXPECT_NE(tvtest::runLua(L, "visual.actorModelPool = attachments").find("pool of CActorModel"), std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "playback.attachmentInfoPool = models").find("pool of CAttachmentInfo"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "visual.attachmentInfoPool = ring"), "");
    EXPECT_NE(tvtest::runLua(L, "visual.gamestate = ring"), "");
    // The script lets go of its pool: the system's reference keeps it.
    run(R"lua(
        local kept = CIdPool[CAttachmentInfo](2)
        kept:insert(3, CAttachmentInfo(), ids)
        local a = kept:get(3) a.batJointName = 'batjoint' kept:set(3, a)
        visual.attachmentInfoPool = kept
        kept = nil
        collectgarbage() collectgarbage()
        rules:set('strikerId', 3)
        frame(0)
    )lua");
    EXPECT_EQ(newestPayload(), (std::vector<uint8_t>{3, 0, 128, 255}));
}

// A save and a replay written here and read by a second process that interned
// hundreds of other names first, in another order: what each reads back (the
// replay's played-back attachment records, byte for byte, and the match
// state saved again) must equal what this process reads back from the same
// files.
class NamesAcrossProcesses : public PlayerVisualReplay {
protected:
    static constexpr const char* kDirVariable = "TV_NAMES_ACROSS_DIR";

    // The replay's records, each as a length and its bytes.
    void writeReplay(const std::string& path)
    {
        std::ofstream out(path, std::ios::binary);
        for (int32_t i = ring->headIndex() - ring->count(); i < ring->headIndex(); ++i) {
            const CReplayRingBuffer::Entry& e = ring->entry(i);
            out.write(reinterpret_cast<const char*>(&e.length), sizeof e.length);
            out.write(reinterpret_cast<const char*>(e.record), e.length);
        }
    }
    void readReplay(const std::string& path)
    {
        run("ring:reset()");
        const std::string bytes = tvtest::readText(path);
        size_t at = 0;
        int32_t length = 0;
        while (at + sizeof length <= bytes.size()) {
            std::memcpy(&length, bytes.data() + at, sizeof length);
            at += sizeof length;
            ASSERT_LE(at + size_t(length), bytes.size());
            ASSERT_NE(ring->append(bytes.data() + at, length), nullptr);
            at += size_t(length);
        }
    }
    // Plays the replay back from `path` onto cleared batters and writes, per
    // frame, the batters' attachment records' bytes and the models' joints.
    std::string playedBack(const std::string& path)
    {
        run("attach(3, nil) attach(7, nil)");
        readReplay(path);
        std::string out;
        for (int64_t micros : {0, 40000, 80000}) {
            run("play(" + std::to_string(micros) + ")");
            for (uint8_t id : {3, 7}) {
                const CAttachmentInfo* info = record<CAttachmentInfo>("attachments", id);
                out.append(reinterpret_cast<const char*>(info), sizeof *info);
                out += modelJoint(id) + '\n';
            }
        }
        return out;
    }
    // On the heap (the record is large), made at a fixed time.
    static std::unique_ptr<CMatchStateSaveable> newSaveable()
    {
        const matchstatetest::FixedClock clock;
        return std::make_unique<CMatchStateSaveable>();
    }
    // The match state read back from the save at `path`, saved again.
    static std::string savedAgain(const std::string& path)
    {
        const std::string bytes = tvtest::readText(path);
        CDataBuffer buffer(int32_t(bytes.size()));
        std::memcpy(buffer.data, bytes.data(), bytes.size());
        const auto saveable = newSaveable();
        EXPECT_TRUE(saveable->processSavedData(&buffer));
        CDataBuffer again(CMatchStateSaveable::getSaveSize());
        saveable->writeSave(&again);
        return std::string(reinterpret_cast<const char*>(again.data), size_t(again.size));
    }
};

TEST_F(NamesAcrossProcesses, ASaveAndAReplayReadBackEqualInAProcessThatInternedOtherNames)
{
    tvtest::TempDir dir("tv_names_across");
    run(R"lua(
        rules:set('strikerId', 3) rules:set('nonStrikerId', 7)
        attach(3, 'righthand_batjoint') attach(7, 'batjoint') frame(0)
        attach(3, 'lefthand_batjoint') frame(40000)
        attach(7, 'RightHand_BatJoint') frame(80000)
    )lua");
    writeReplay(dir / "replay.bin");
    {
        const auto saveable = newSaveable();
        CMatchState& state = saveable->matchState;
        state.matchType.setName("Two Day");
        std::strcpy(state.registerUmpire(0)->name, "Dickie");
        std::strcpy(state.trophyModel, "cup");
        state.strikerAssetId = 15;
        CDataBuffer buffer(CMatchStateSaveable::getSaveSize());
        saveable->writeSave(&buffer);
        tvtest::writeText(dir / "match.sav", std::string(reinterpret_cast<const char*>(buffer.data), size_t(buffer.size)));
    }
    const std::string log = dir / "child.log";
    const pid_t child = tvtest::spawnSelf("NamesAcrossProcesses.DISABLED_ReadsTheSaveAndTheReplay", "TV_NAMES_ACROSS_",
                                          {std::string(kDirVariable) + "=" + dir.path(), tvtest::extraNamesForSecondProcess()},
                                          log);
    ASSERT_GT(child, 0) << "the second process did not start";
    const std::string replay = playedBack(dir / "replay.bin");
    const std::string save = savedAgain(dir / "match.sav");
    EXPECT_EQ(save, tvtest::readText(dir / "match.sav"));
    int status = 0;
    ASSERT_TRUE(tvtest::waitChild(child, status, tvtest::kDeadline)) << "the second process did not end";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tvtest::readText(log);
    EXPECT_TRUE(tvtest::readText(dir / "replay.out") == replay) << "the replay read back differently";
    EXPECT_TRUE(tvtest::readText(dir / "save.out") == save) << "the save read back differently";
}

// The second process of the test above.
TEST_F(NamesAcrossProcesses, DISABLED_ReadsTheSaveAndTheReplay)
{
    const char* dir = std::getenv(kDirVariable);
    ASSERT_NE(dir, nullptr);
    const std::string folder(dir);
    tvtest::writeText(folder + "/replay.out", playedBack(folder + "/replay.bin"));
    tvtest::writeText(folder + "/save.out", savedAgain(folder + "/match.sav"));
}

class AttachmentInfoLua : public tvtest::ReplayLuaTest {};

TEST_F(AttachmentInfoLua, NamesAreAbsentUntilSetAndPresentEvenWhenEmpty)
{
    run(R"lua(
        local a = CAttachmentInfo()
        assert(a.batJointName == nil and a.ballJointName == nil and a.batAttachmentTime == Time())
        a.batJointName = 'righthand_batjoint'
        a.ballJointName = ''
        a.batAttachmentTime = Time.FromMicroseconds(5)
        assert(a.batJointName == 'righthand_batjoint' and a.ballJointName == '')
        assert(a.batAttachmentTime == Time.FromMicroseconds(5))
        a.batJointName = nil
        assert(a.batJointName == nil)
        assert(CReplaySystemPlaybackLocation.BeforeAnimation:toInt() == 0)
    )lua");
    EXPECT_NE(tvtest::runLua(L, "CAttachmentInfo().batJointName = {}"), "");
}

TEST(PlayerVisualJoints, TheTableAndItsHashes)
{
    EXPECT_EQ(paPlayerVisualReplay::jointIndex(fnv1aHashLower("RightHand_BatJoint")), 2);
    EXPECT_EQ(paPlayerVisualReplay::jointIndex(fnv1aHashLower("balljoint")), paPlayerVisualReplay::kNoJoint);
    EXPECT_STREQ(paPlayerVisualReplay::jointName(0), "batjoint");
    EXPECT_EQ(paPlayerVisualReplay::jointName(3), nullptr);
}

} // namespace
