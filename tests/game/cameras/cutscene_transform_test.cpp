// Cutscene transforms: the update process that follows the actors' heads,
// and the obstruction test of the cutscene camera (sampling, cuts, the sight
// line and the actors), natively and as scripts call them.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/time/paTime.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "game/cameras/CCutsceneTransform.h"
#include "game/cameras/CCutsceneTransformUpdateProcess.h"
#include "game/cameras/paObstructingView.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/sim/actions/CScaleInfo.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/game/fielding/aligned_pool.h"
#include "tests/support/actor_models.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace cutscene_transform_test {

using fieldingtest::CapabilityPool;

// ---- The process --------------------------------------------------------------------

TEST(CutsceneTransform, TheProcessFollowsEachActorsHead)
{
    // Ids 1 to 4 cover the ways a listed id can turn up: 1 has a model with a head, 2 a transform
    // but no model, 3 a model without a head, and 4 a record in neither pool. The update has to
    // pass over the last three without disturbing the result for 1.
    CIdManager ids;
    CapabilityPool<CCutsceneTransform> transforms;
    CapabilityPool<CActorModel> models;
    tvtest::ScopedActor firstActor, secondActor, headlessActor;
    CCharacterSkeleton& first = firstActor.skeleton();
    CCharacterSkeleton& second = secondActor.skeleton();
    // Joint indices follow the order of adding, so "Head" gets index 1 here and index 0 in the
    // second skeleton. The differing order is what makes an index left over from the first
    // skeleton show up as a wrong answer.
    first.addJoint("Spine");
    // Four values to a row: row 2 is (3, 9, 4) and row 3 holds the position (5, 1.8, 7). On the
    // ground the y value drops out, leaving direction (3, 4) and position (5, 7). The direction
    // has length 5, so a normalising step would give (0.6, 0.8) and fail the test.
    const float head[16] = {1, 0, 0, 0, 0, 1, 0, 0, 3, 9, 4, 0, 5, 1.8f, 7, 1};
    first.setWorldMatrix(first.addJoint("Head"), head);
    const float otherHead[16] = {1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 0, 0, -1, 1.7f, -6, 1};
    second.setWorldMatrix(second.addJoint("Head"), otherHead);
    second.addJoint("Spine"); // where the first skeleton's head index points
    headlessActor.skeleton().addJoint("Spine");

    transforms.add(1, ids);
    transforms.add(2, ids);
    transforms.add(3, ids);
    *models.add(1, ids) = firstActor.record;
    *models.add(3, ids) = headlessActor.record;
    // Id 4 goes into the list although no transform or model was added for it, so the list may
    // name more ids than the pools hold.
    CIdList list;
    for (uint8_t id : {1, 2, 3, 4})
        list.insertSorted(id, ids);

    CCutsceneTransformUpdateProcess::update(transforms.pool, models.pool, list);
    // This pointer is read again after the second update. That works because nothing is added to
    // or removed from the transform pool in between.
    const CCutsceneTransform* one = transforms.find(1);
    EXPECT_EQ(one->pos, vec2(5, 7)) << "the head's ground position";
    EXPECT_EQ(one->dir, vec2(3, 4)) << "row 2's ground part, not normalised";
    EXPECT_EQ(one->headJoint, 1);
    EXPECT_EQ(transforms.find(2)->pos, vec2(0, 0)) << "no actor model: skipped";
    // The direction (0, 1) is what a new transform starts with, so this shows that a skipped
    // record is left as it was, not cleared to zero.
    EXPECT_EQ(transforms.find(2)->dir, vec2(0, 1));
    EXPECT_EQ(transforms.find(3)->pos, vec2(0, 0)) << "no head: skipped";

    *models.find(1) = secondActor.record;
    // The transform still holds head index 1 from the first pass, and in the new skeleton index 1
    // is "Spine". Getting (-1, -6) therefore needs a fresh lookup by name when the skeleton behind
    // an id changes.
    CCutsceneTransformUpdateProcess::update(transforms.pool, models.pool, list);
    EXPECT_EQ(one->pos, vec2(-1, -6)) << "a new skeleton: the head looked up again";
    EXPECT_EQ(one->headJoint, 0);
}

// ---- The obstruction test -----------------------------------------------------------

// Clips that stand still at a translation (a constant channel), one per clip.
struct StillClips {
    // The buffer owns the clips, and the pointers in the next member lead into it. Resizing it
    // after construction, or copying the struct and dropping the source, would leave those
    // pointers dangling.
    std::vector<uint8_t> bytes;
    std::vector<const CAnimation*> clips;

    // Builds a packed animation set in memory with one clip for each place, in the order given, so
    // that clip i stands at places[i].
    explicit StillClips(std::initializer_list<vec3> places)
    {
        animblob::Set set;
        set.nodes = {{"root", 3}};
        int n = 0;
        for (const vec3& p : places) {
            animblob::Clip clip;
            clip.name = "still" + std::to_string(n++);
            clip.duration = 20.0f;
            animblob::Channel channel;
            channel.node = "root";
            channel.kind = kChannelTranslation;
            // A constant channel carries a single value, so the clip gives the same place at
            // whatever time it is sampled. The expected distances in the tests can then be worked
            // out from the objects' motion alone.
            channel.constant = true;
            channel.values = {{p.x, p.y, p.z, 0}};
            clip.channels = {channel};
            set.clips.push_back(clip);
        }
        animblob::SetLayout layout;
        // The writer also reports where each clip begins as a byte offset into the result, and the
        // loop below turns those offsets into pointers.
        bytes = animblob::writeSet(set, &layout);
        char error[256] = "";
        // Validation comes before the casts because they reinterpret plain bytes as clips. It is
        // an EXPECT and not an ASSERT because gtest's fatal assertions return from the function,
        // which a constructor does not permit.
        EXPECT_TRUE(CAnimationSet::validate(bytes.data(), uint32_t(bytes.size()), error, 256)) << error;
        for (uint32_t offset : layout.clips)
            clips.push_back(reinterpret_cast<const CAnimation*>(bytes.data() + offset));
    }
    // Channels are found by node name, so "root" has to match the node written in the constructor.
    int32_t translation(int i) const { return clips[i]->findTranslationChannelId("root"); }
};

// A frame with the identity rotation, (0, 0, 0, 1) having w last, so the frame only moves things
// by t.
frame at(const vec3& t) { return frame::fromQuatPos(quat(0, 0, 0, 1), t); }

// Objects on the ground: positions, velocities and scales by id.
struct Objects {
    // One id manager serves the three pools, so an id means the same object in each of them.
    CIdManager ids;
    CapabilityPool<CPositionInfo> positions;
    CapabilityPool<CVelocityInfo> velocities;
    CapabilityPool<CScaleInfo> scales;
    CIdSet candidates;

    // Writes a record to each of the three pools under the same id. Passing false for candidate
    // keeps the records but leaves the id out of the set, which is how a test places an object
    // that stands in the way and still must not be reported.
    void add(uint8_t id, vec2 position, vec2 velocity = vec2(0, 0), bool candidate = true)
    {
        positions.add(id, ids)->position = position;
        velocities.add(id, ids)->velocity = velocity;
        scales.add(id, ids)->scale = 1.0f;
        if (candidate)
            candidates.insert(id);
    }
};

// Cameras at (-20, 1, 0), (0, 1, 0) and (20, 1, 0), cut at frames 0, 40
// and 90; the target at (0, 1, 100); radius 0.5 (sight line reach 1, actor
// reach 1.1); an actor clip standing at the origin.
class ObstructingView : public ::testing::Test {
protected:
    // The order matters, since the code below refers to clips by index: 0 to 2 are the cameras, 3
    // is the target and 4 is the actor.
    StillClips clips{vec3(-20, 1, 0), vec3(0, 1, 0), vec3(20, 1, 0), vec3(0, 1, 100), vec3(0, 0, 0)};
    Objects objects;
    // The query holds pointers to these arrays, so they are fixture members and outlive the call
    // that fills them. It also means a test can change cuts[0] after building the query and the
    // search will see the change.
    paCameraCut cuts[3];
    paCutsceneSampler actors[2];

    // Refills the cut array each time it is called, so a test that wants its own cut has to store
    // it after this call. Objects are added before it, as the candidates are taken from the
    // fixture here.
    paObstructionQuery query(int64_t duration, int32_t cutCount = 3, int32_t actorCount = 0)
    {
        // At 30 frames a second the second cut starts at about 1.33 s and the third at 3.0 s.
        const int64_t starts[3] = {0, 40, 90};
        // The -1 stands where the rotation channel's id goes: these clips have a translation
        // channel and no rotation. The three entries are filled whatever cutCount says, and the
        // count decides how many are used.
        for (int i = 0; i < 3; ++i)
            cuts[i] = {clips.clips[i], clips.translation(i), -1, starts[i]};
        paObstructionQuery q;
        // The duration is in microseconds, so 200000 is 0.2 s.
        q.duration = Time{duration};
        q.cameraBase = at(vec3(0, 0, 0));
        q.translationScale = 1.0f;
        q.targetHeight = 0.0f;
        q.target = {clips.clips[3], clips.translation(3), -1, at(vec3(0, 0, 0))};
        q.candidates = objects.candidates;
        q.positions = objects.positions.pool;
        q.velocities = objects.velocities.pool;
        q.scales = objects.scales.pool;
        q.cuts = cuts;
        q.cutCount = cutCount;
        q.radius = 0.5f;
        q.actors = actors;
        q.actorCount = actorCount;
        return q;
    }
};

TEST_F(ObstructingView, SamplesEveryFifthOfASecondBeforeTheDuration)
{
    // On the middle camera's sight line (x = 0) only at t = 0.2 s.
    objects.add(7, vec2(-2, 50), vec2(10, 0));
    struct Case {
        int64_t duration;
        bool found;
    };
    // The object is at x = -2, 0 and 2 at 0, 0.2 and 0.4 s, and the line reaches 1 to either side,
    // so only the second sample can find it. The end of the duration is excluded: 200000 samples t
    // = 0 alone, while 200001 also takes in 0.2 s. Zero and negative durations take no sample.
    const Case cases[] = {{0, false}, {-5, false}, {200000, false}, {200001, true}, {400000, true}};
    for (const Case& c : cases) {
        paObstructionQuery q = query(c.duration, 1);
        // With a cut count of 1 the query would look through the first camera, whose line is at x
        // = -10 here. Putting the middle camera in that slot moves the line to x = 0.
        cuts[0] = {clips.clips[1], clips.translation(1), -1, 0};
        EXPECT_EQ(findObstructingObjects(q).contains(7), c.found) << c.duration;
    }
    EXPECT_TRUE(findObstructingObjects(query(1000000, 0)).isEmpty()) << "no cuts, nothing found";
}

TEST_F(ObstructingView, EachSampleUsesTheCutOfItsFrame)
{
    // Each passes the sight line of one cut at one sample only: id 3 the
    // first camera's at 1.0 s (frame 30), id 70 the second's at 2.0 s
    // (frame 60), id 5 the third's at 3.2 s (frame 96).
    // At z = 50 the lines stand at x = -10, 0 and 10; moving at 50 m/s an
    // object is 10 m from any line at every other sample.
    objects.add(3, vec2(-60, 50), vec2(50, 0));
    // Position at a sample is start plus velocity times time: -100 + 50 x 2.0 = 0 for this id, -60
    // + 50 x 1.0 = -10 for id 3, and -150 + 50 x 3.2 = 10 for id 5.
    objects.add(70, vec2(-100, 50), vec2(50, 0));
    objects.add(5, vec2(-150, 50), vec2(50, 0));
    objects.add(9, vec2(-10, 50), vec2(0, 0), false); // on the first line, not a candidate
    // One microsecond past 3.2 s gives 17 samples, from 0 to 3.2 s, and the last is the one id 5
    // depends on.
    const CIdSet found = findObstructingObjects(query(3200001));
    EXPECT_TRUE(found.contains(3));
    EXPECT_TRUE(found.contains(70));
    EXPECT_TRUE(found.contains(5));
    EXPECT_FALSE(found.contains(9)) << "only candidates are judged";
    EXPECT_EQ(found.count(), 3);
    // Here the last sample is at 3.0 s, frame 90. The third camera is already in use, but id 5 is
    // at x = 0, still 10 short of its line.
    EXPECT_FALSE(findObstructingObjects(query(3200000)).contains(5)) << "3.2 s is not sampled";
    // The id is a candidate without a position, velocity or scale, so the search must cope with a
    // set that names more than the pools hold.
    objects.candidates.insert(100);
    EXPECT_FALSE(findObstructingObjects(query(3200001)).contains(100)) << "no records: skipped";
}

TEST_F(ObstructingView, TheSightLineReachesTwiceTheRadiusAndActorsTwoPointTwo)
{
    // The limit itself counts as in the way: 1.0 is found and 1.0001 is not.
    objects.add(1, vec2(1.0f, 50));    // exactly 2 x radius from the middle line
    objects.add(2, vec2(1.0001f, 50)); // just beyond it
    objects.add(11, vec2(31.1f, 30));  // 2.2 x radius from the first actor
    objects.add(12, vec2(31.09f, 30)); // just inside
    objects.add(13, vec2(-31.09f, 30)); // just inside the second actor
    objects.add(15, vec2(5, 0.5f));   // near the clip's own origin only
    // The clip stands at the origin, and the starting frame carries it to (30, 0, 30). At 30 m
    // from the sight line, whatever is found beside an actor was found through the actor.
    actors[0] = {clips.clips[4], clips.translation(4), -1, at(vec3(30, 0, 30))};
    actors[1] = {clips.clips[4], clips.translation(4), -1, at(vec3(-30, 0, 30))};
    // A duration of 1 microsecond gives the single sample at t = 0, so the distances are those of
    // the starting positions.
    paObstructionQuery q = query(1, 1, 2);
    cuts[0] = {clips.clips[1], clips.translation(1), -1, 0};
    const CIdSet found = findObstructingObjects(q);
    EXPECT_TRUE(found.contains(1));
    EXPECT_FALSE(found.contains(2));
    EXPECT_FALSE(found.contains(11));
    EXPECT_TRUE(found.contains(12));
    EXPECT_TRUE(found.contains(13)) << "each actor at its own starting frame";
    EXPECT_FALSE(found.contains(15)) << "no actor stands at the clip's origin";
}

// ---- Scripts ------------------------------------------------------------------------

class LuaCutscene : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterVec3(scope);
        luaRegisterFrame(scope);
        luaRegisterTime(scope);
        luaRegisterQuat(scope);
        // The registration root's, not the list's.
        luaRegisterCIdManager(scope);
        luaRegisterCIdListBase(scope);
        luaRunAllClassRegistrations(scope);
    }
    void SetUp() override
    {
        // The base set-up goes first, because the rest of this function works on the Lua state.
        tvtest::LuaStateTest::SetUp();
        // Scripts see the clips as clip0 to clip4 and their translation channels as id0 to id4,
        // with the same numbering as the fixture's own clips. Each lua_setglobal pops the value
        // just pushed, so the stack ends as it began.
        for (int i = 0; i < 5; ++i) {
            luaPushObjectPointer(L, &g_CAnimationClassInfo, clips.clips[size_t(i)]);
            lua_setglobal(L, ("clip" + std::to_string(i)).c_str());
            lua_pushinteger(L, clips.translation(i));
            lua_setglobal(L, ("id" + std::to_string(i)).c_str());
        }
        // The names are Lua globals because each run() is a separate chunk and would not see
        // another's locals. Object 4 stands at (0.5, 50), half a metre from the middle camera's
        // line and inside its reach of 1. view() fills in whatever a test leaves nil, so a test
        // states just the argument it is about. As a fatal assertion in SetUp, a failure here
        // keeps the test body from running.
        ASSERT_EQ(run(R"lua(
            V2, V3, N = native.vec2, native.vec3, native
            identity = N.frame.fromQuatPos(N.quat(0, 0, 0, 1), V3(0, 0, 0))
            for _, T in ipairs({N.CPositionInfo, N.CVelocityInfo, N.CScaleInfo, N.CCutsceneTransform, N.CActorModel}) do
                N.InitIdPoolType(T)
            end
            ids = N.CIdManager()
            for i = 0, 9 do ids:allocateId(0) end
            positions, velocities, scales = N.CIdPool[N.CPositionInfo](8), N.CIdPool[N.CVelocityInfo](8), N.CIdPool[N.CScaleInfo](8)
            function place(id, p)
                local info = N.CPositionInfo() info:set(p, V2(0, 1))
                positions:insert(id, info, ids)
                velocities:insert(id, N.CVelocityInfo(), ids)
                scales:insert(id, N.CScaleInfo(), ids)
            end
            place(4, V2(0.5, 50)) -- on the middle camera's line
            candidates = N.CIdSet() candidates:insert(4)
            cameras = {middle = {rotation = -1, translation = id1, anim = clip1}}
            cuts = {{camera = "middle", frame = 0}}
            function view(duration, cutList, cameraTable, actorList)
                return N.getGameObjectsObstructingView(duration, identity, 1, 0, identity, clip3, id3, -1, candidates,
                    positions, velocities, scales, cutList or cuts, 0.5, cameraTable or cameras, actorList or {})
            end
        )lua"),
                  "");
    }
    // An empty string means the chunk ran to its end; otherwise the result is the error text,
    // which the tests search.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    StillClips clips{vec3(-20, 1, 0), vec3(0, 1, 0), vec3(20, 1, 0), vec3(0, 1, 100), vec3(0, 0, 0)};
};

TEST_F(LuaCutscene, ScriptsFindWhatStandsInTheWay)
{
    // Object 4 has no velocity of its own, so it is on the line at each sample. Ten minutes is the
    // longest duration accepted and comes to 3000 samples, far past the clips' 20 seconds. In the
    // last call the actor stands at the origin, about 50 m from the object, so the object is still
    // found by the sight line and the call shows that a well-formed actor table is accepted.
    ASSERT_EQ(run(R"lua(
        local found = view(N.Time.FromSeconds(1))
        assert(found:contains(4) and found:count() == 1, "on the sight line")
        assert(view(N.Time.FromSeconds(0)):count() == 0, "no time, no samples")
        assert(view(N.Time.FromSeconds(600)):contains(4), "ten minutes is allowed")
        local actors = {{anim = clip4, idTranslation = id4, idRotation = -1, startingFrame = identity}}
        assert(view(N.Time.FromSeconds(1), nil, nil, actors):contains(4))
    )lua"),
              "");
}

TEST_F(LuaCutscene, BadTablesAndLongDurationsAreErrorsNamingWhatIsWrong)
{
    struct Case {
        const char* code;
        const char* message;
    };
    // Each row spoils one thing and leaves the rest to the defaults of view(). The messages give
    // the path to the bad value, with list positions counted from 1 as in Lua: a cut without a
    // frame is reported as cuts[1].frame. 601 seconds is one past the limit.
    const Case cases[] = {
        {"view(N.Time.FromSeconds(601))", "10 minutes"},
        {"view(N.Time.FromSeconds(1), {{camera = 'wide', frame = 0}})", "cameras.wide"},
        {"view(N.Time.FromSeconds(1), {{camera = 'middle'}})", "cuts[1].frame"},
        {"view(N.Time.FromSeconds(1), {{frame = 0}})", "cuts[1].camera"},
        {"view(N.Time.FromSeconds(1), nil, {middle = {rotation = -1, anim = clip1}})", "cameras.middle.translation"},
        {"view(N.Time.FromSeconds(1), nil, {middle = {rotation = -1, translation = 0, anim = 3}})", "cameras.middle.anim must be a CAnimation"},
        {"view(N.Time.FromSeconds(1), nil, nil, {{anim = clip4, idTranslation = id4, idRotation = -1}})",
         "actors[1].startingFrame"},
        {"view(N.Time.FromSeconds(1), nil, nil, {3})", "actors[1] must be a table"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        // A call that wrongly succeeds returns an empty string, which contains none of the
        // messages, so it fails here too.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
    }
}

TEST_F(LuaCutscene, TheProcessIsBuiltOnAnIdManagerAndHoldsTwoPools)
{
    // From a script the pools are properties of the process and update takes just the list,
    // whereas the native call is handed both pools. The pools are typed: assigning one of
    // CScaleInfo where actor models belong raises an error, which pcall catches. An identity head
    // frame has row 2 (0, 0, 1), hence the ground direction (0, 1).
    ASSERT_EQ(run(R"lua(
        local process = N.CCutsceneTransformUpdateProcess(ids)
        assert(not pcall(N.CCutsceneTransformUpdateProcess, 3), "an id manager is required")
        process.cutsceneTransformPool = N.CIdPool[N.CCutsceneTransform](4)
        process.actorModelPool = N.CIdPool[N.CActorModel](4)
        local model = N.CActorModel()
        model.skeleton:addJoint("Head")
        model.skeleton:setJointFrame("Head", identity, nil)
        process.actorModelPool:insert(2, model, ids)
        process.cutsceneTransformPool:insert(2, N.CCutsceneTransform(), ids)
        local list = N.CIdList(ids) list:insert(2)
        process:update(list)
        local t = process.cutsceneTransformPool:get(2)
        assert(t.pos.x == 0 and t.pos.y == 0 and t.dir.x == 0 and t.dir.y == 1, "the head at the origin, facing z")
        t:setTransform(V2(1, 2), V2(3, 4))
        assert(t:getPosition().y == 2 and t.dir.x == 3)
        assert(not pcall(function() process.actorModelPool = N.CIdPool[N.CScaleInfo](4) end), "a pool of actor models")
    )lua"),
              "");
}

} // namespace cutscene_transform_test
