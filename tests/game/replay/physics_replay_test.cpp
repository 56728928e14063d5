// The physics replay: what recordSnapshot records, and how its playback
// places the ball, a held ball and the stumps and bails.
#include "tests/game/replay/replay_fixture.h"

#include "engine/animation/blob/paReplayQuantise.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/players/CBallPlayerCollisionProcess.h"
#include "game/physics/flight/CBallPosition.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/replay/CPhysicsReplaySystem.h"
#include "game/replay/CReplayManagerPlaybackInstance.h"
#include "game/replay/CReplayRingBuffer.h"
#include "tests/support/scene_nodes.h"

#include <cmath>

namespace {

using namespace paPhysicsReplay;

class PhysicsReplay : public tvtest::ReplayLuaTest {
protected:
    void SetUp() override
    {
        ReplayLuaTest::SetUp();
        run(tvtest::kPhysicsReplayRecordingLua);
        hand = scene.add("hand", scene.add("body"));
        tvtest::SceneNodes::publish(L, "hand", hand);
        run(R"lua(
            objects = CGameObjectManager()
            physics.gameObjectManager = objects
            state = CPhysicsState()
            -- Player 5 holds his right hand, a child of his body.
            joints = {righthand_balljoint = hand}
            jointCalls = 0
            player = {}
            CGameObject.init(player, 5)
            function player:getJoint(name) jointCalls = jointCalls + 1 return joints[name] end
            objects:addGameObject(5, player)

            ball = CBallObject()
            position = CBallPosition()
            scene = CPhysicsScene()
            collisions = CBallPlayerCollisionProcess()
            collisions:setCollidable(9)
            playback = CPhysicsReplaySystemPlaybackInstance(ring, 'physics')
            playback.ballObject = ball
            playback.ballPosition = position
            playback.physicsScene = scene
            playback.gameObjectManager = objects
            playback.ballPlayerCollisionProcess = collisions
            player2 = CReplayManagerPlaybackInstance(manager)
            player2:addReplaySystemPlaybackInstance(playback)
            pcontext = CReplayPlaybackContext()

            function snapshot(micros, x, owner, joint)
                state.time = Time.FromMicroseconds(micros)
                state.ownerId = owner
                state:setJoint(joint)
                state:setBody('ball', vec3(x, 1, 0), quat(0, 0, 0, 1), vec3(0, 0, 0))
                physics:recordSnapshot(state)
            end
            function play(micros)
                return player2:playbackFrame(pcontext, CReplaySystemPlaybackLocation.AfterAnimation,
                                             Time.FromMicroseconds(micros))
            end
        )lua");
        ring = global<CReplayRingBuffer>("ring");
        physics = global<CPhysicsReplaySystem>("physics");
    }
    void begin() { run("manager:beginRecording(context, ids)"); }
    Payload payload(int32_t index)
    {
        const CReplayRingBuffer::Entry& e = ring->entry(index);
        EXPECT_EQ(e.length, kRecordBytes);
        CReplayRecordReader r;
        Payload p{};
        EXPECT_TRUE(paReplayFrame::findPayload(e.record, e.length, physics->systemId(), &r));
        EXPECT_EQ(paReplayFrame::readU16(e.record + 14), kPayloadOffset);
        EXPECT_TRUE(readPayload(r, &p));
        return p;
    }
    void setHand(const vec3& at, const quat& q)
    {
        float m[16];
        frame::fromQuatPos(q, at).toMatrix(m);
        hand->setLocalMatrix(m);
    }

    tvtest::SceneNodes scene{"replayJoints"};
    PNode* hand = nullptr;

    CReplayRingBuffer* ring = nullptr;
    CPhysicsReplaySystem* physics = nullptr;
};

TEST_F(PhysicsReplay, RecordsOnlyBetweenBeginAndEndRecording)
{
    run("snapshot(0, 1, nil, nil)");
    EXPECT_TRUE(ring->isEmpty());
    begin();
    run("snapshot(0, 1, nil, nil)");
    EXPECT_EQ(ring->count(), 1);
    run("manager:endRecording(context) snapshot(1000, 1, nil, nil)");
    EXPECT_EQ(ring->count(), 1);
}

TEST_F(PhysicsReplay, SinceReleaseStartsAtTenAndRestartsWhenTheBallLeavesTheHand)
{
    begin();
    run("snapshot(1000000, 0, 5, 'righthand_balljoint')");
    Payload p = payload(0);
    EXPECT_FLOAT_EQ(p.sinceRelease, 10.0f);
    EXPECT_EQ(p.owner, 5);
    EXPECT_EQ(p.joint, 2);
    run("snapshot(1500000, 0, 5, 'righthand_balljoint')");
    EXPECT_FLOAT_EQ(payload(1).sinceRelease, 10.5f);
    // Released: 0, and the hand's joint was looked up for its cache slot.
    run("snapshot(1600000, 0, nil, nil)");
    p = payload(2);
    EXPECT_FLOAT_EQ(p.sinceRelease, 0.0f);
    EXPECT_EQ(p.owner, 128);
    EXPECT_EQ(p.joint, kNoJoint);
    EXPECT_EQ(tvtest::globalNumber(L, "jointCalls"), 1);
    run("snapshot(1850000, 0, nil, nil)");
    EXPECT_NEAR(payload(3).sinceRelease, 0.25f, 1e-6f);
    // An equal time replaces the newest record.
    run("snapshot(1850000, 7, nil, nil)");
    EXPECT_EQ(ring->count(), 4);
    EXPECT_NEAR(payload(3).bodies[0].position.x, 7.0f, 0.01f);
    EXPECT_NEAR(payload(3).sinceRelease, 0.25f, 1e-6f);
    // Emptied, the next record starts at 10 again.
    run("ring:reset() snapshot(2000000, 0, nil, nil)");
    EXPECT_FLOAT_EQ(payload(ring->tailIndex()).sinceRelease, 10.0f);
}

TEST_F(PhysicsReplay, TimeScaleIsABytePlayedBackAsSimulatedTime)
{
    begin();
    run("state.timeScale = 0.5 snapshot(0, 0, nil, nil) snapshot(1000000, 10, nil, nil)");
    EXPECT_EQ(payload(0).timeScale, 63);
    run("state.timeScale = 9 snapshot(2000000, 10, nil, nil)");
    EXPECT_EQ(payload(2).timeScale, 255);
    // 10 m over one real second at a recorded scale of 63: the ball's
    // velocity is 10 / (63 x 2 / 255) m/s.
    run("play(500000)");
    const CBallPosition* position = global<CBallPosition>("position");
    EXPECT_NEAR(position->velocity.x, 10.0f / (63.0f * 2.0f / 255.0f), 0.05f);
    EXPECT_NEAR(position->position.x, 5.0f, 0.01f);
    EXPECT_EQ(global<CBallPlayerCollisionProcess>("collisions")->updateCount, 1);
    EXPECT_EQ(global<CBallPlayerCollisionProcess>("collisions")->lastPlayers[0], 9);
}

TEST_F(PhysicsReplay, AHeldBallPlaysBackAtTheHandJoint)
{
    begin();
    run("snapshot(0, 3, 5, 'RightHand_BallJoint') snapshot(100000, 4, 5, 'righthand_balljoint')");
    EXPECT_EQ(payload(0).joint, 2) << "joint names are matched without regard to case";
    const quat turned = normalizeQ(quat::fromAxisRot(vec3{0, 0, 1}, 0.5f));
    setHand(vec3{20, 1.5f, -3}, turned);
    run("play(50000)");
    const CBallObject* ball = global<CBallObject>("ball");
    EXPECT_NEAR(ball->position().x, 20.0f, 1e-4f);
    EXPECT_NEAR(ball->position().y, 1.5f, 1e-4f);
    EXPECT_NEAR(ball->position().z, -3.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(ball->orientation().z), std::fabs(turned.z), 1e-4f);
    EXPECT_NEAR(std::fabs(ball->orientation().w), std::fabs(turned.w), 1e-4f);
    EXPECT_EQ(ball->visual().transformCount(), 1);
    EXPECT_EQ(ball->visual().scale(), 1.0f);
}

TEST_F(PhysicsReplay, AGetJointThatEndsTheObjectsLeavesThePlaybackClean)
{
    // Both records hold the ball in player 5's hand: the playback asks the
    // player's getJoint for each, and the first call ends what the second
    // would be found through.
    struct Case {
        const char* name;
        const char* end;
    };
    const Case cases[] = {
        {"the game object manager's dispose", "objects:dispose() objects = nil collectgarbage()"},
        {"the player's dispose", "player.__cinstance:dispose() collectgarbage()"},
    };
    for (const Case& c : cases) {
        run(R"lua(
            ring:reset()
            objects = CGameObjectManager()
            physics.gameObjectManager = objects
            playback.gameObjectManager = objects
            player = {raiseEvent = function() end}
            CGameObject.init(player, 5)
            objects:addGameObject(5, player)
        )lua");
        run(std::string("function player:getJoint(name) jointCalls = jointCalls + 1 if jointCalls == 1 then ") +
            c.end + " end return joints[name] end");
        begin();
        run("jointCalls = 0 snapshot(0, 3, 5, 'righthand_balljoint') snapshot(100000, 4, 5, 'righthand_balljoint')");
        run("play(50000)");
        EXPECT_EQ(tvtest::globalNumber(L, "jointCalls"), 1) << c.name;
        run("manager:endRecording(context)");
    }
}

TEST_F(PhysicsReplay, AFreeSpinningBallTurnsByItsSpinAcrossTheBracket)
{
    begin();
    // 300 rad/s about y over 1/60 s of simulated time: 5 rad, more than the
    // shortest arc between the two recorded orientations would turn.
    const float dtSim = (1.0f / 60.0f) * 127.0f * 2.0f / 255.0f;
    const float spin = 300.0f;
    const quat q0 = quat::identity();
    const quat q1 = normalizeQ(quat::fromAxisRot(vec3{0, 1, 0}, spin * dtSim));
    CPhysicsState* state = global<CPhysicsState>("state");
    state->timeScale = 1.0f;
    for (int i = 0; i < 2; ++i) {
        state->time = Time{i * 16667};
        CPhysicsBodyState body;
        body.orientation = i == 0 ? q0 : q1;
        body.angularVelocity = vec3{0, spin, 0};
        state->setBody("ball", body);
        physics->recordSnapshot(L, *state);
    }
    const float realDt = float(Time::toSeconds(Time{16667}));
    const float simDt = realDt * 127.0f * 2.0f / 255.0f;
    for (float t : {0.25f, 0.5f, 0.75f}) {
        run("play(" + std::to_string(int64_t(std::lround(16667 * t))) + ")");
        const quat expected = normalizeQ(quat::fromAxisRot(vec3{0, 1, 0}, spin * simDt * t));
        const quat got = normalizeQ(global<CBallObject>("ball")->orientation());
        const float dot = std::fabs(expected.x * got.x + expected.y * got.y + expected.z * got.z + expected.w * got.w);
        EXPECT_GT(dot, 0.999f) << t;
    }
}

TEST_F(PhysicsReplay, StumpAndBailModelsFollowTheirBodies)
{
    CModel* stump = new CModel();
    CModel* bail = new CModel();
    CPhysicsScene* scene = global<CPhysicsScene>("scene");
    scene->getStump(1, 1)->model = stump;
    scene->getBail(1, 0)->model = bail;
    begin();
    run(R"lua(
        state:setBody('stump11', vec3(0, 0.5, 10), quat(0, 0, 0, 1), vec3(0, 0, 0))
        state:setBody('bail10', vec3(2, 0.7, 10), quat(0, 0, 0, 1), vec3(0, 0, 0))
        snapshot(0, 0, nil, nil)
        state:setBody('stump11', vec3(0, 0.5, 12), quat(0, 0, 0, 1), vec3(0, 0, 0))
        state:setBody('bail10', vec3(4, 0.7, 10), quat(0, 0, 0, 1), vec3(0, 0, 0))
        snapshot(100000, 0, nil, nil)
        play(50000)
    )lua");
    EXPECT_NEAR(stump->getMatrix()[14], 11.0f, 0.01f);
    EXPECT_NEAR(bail->getMatrix()[12], 3.0f, 0.01f);
    scene->getStump(1, 1)->model = nullptr;
    scene->getBail(1, 0)->model = nullptr;
    stump->destroy();
    bail->destroy();
}

TEST_F(PhysicsReplay, ARecordOfAnotherSizeIsSkipped)
{
    // A record under the physics system's id whose payload is not 212 bytes.
    uint8_t record[64] = {};
    paReplayFrame::writeU32(record + 8, 1);
    paReplayFrame::writeU16(record + 12, physics->systemId());
    paReplayFrame::writeU16(record + 14, 24);
    paReplayFrame::writeU16(record + 16, 40);
    ring->append(record, 64);
    run("assert(play(10) == true)");
    EXPECT_EQ(global<CBallObject>("ball")->visual().transformCount(), 0);
    EXPECT_EQ(global<CBallPlayerCollisionProcess>("collisions")->updateCount, 0);
}

TEST_F(PhysicsReplay, PropertiesHoldLiveObjectsOnly)
{
    run("assert(playback.ballObject == ball) playback.ballObject = nil assert(playback.ballObject == nil)");
    EXPECT_NE(tvtest::runLua(L, "playback.ballObject = scene").find("CBallObject"), std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "physics.gameObjectManager = 5"), "");
}

} // namespace
