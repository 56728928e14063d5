// The cricketers' rig and clips as the game's data holds them: the rig loads
// as a skeleton with every joint the code looks up; the set loads through
// the animation manager; the fielders' starts and turns end where their
// motion records say; every clip the over's scripts name is there; the gaits
// loop at their speeds; the deliveries' events come in order; the gather
// and catch clips hold the hand where the fielders' libraries say; the build's
// blobs are the baker's; texts that do not hold together are refused.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/asset/paAssetManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "game/characters/CCharacterSkeleton.h"
#include "tests/support/fake_blob_source.h"
#include "tools/animbake/animbake.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dataText(const char* name) { return readText(std::string(TV_ANIM_DATA_DIR) + "/" + name); }

struct Texts {
    std::string rig = dataText("cricketer_rig.txt");
    std::string clips = dataText("cricketer_clips.txt");
    std::string motions = dataText("fielder_motions.txt");
};

const animbake::Baked& baked()
{
    static const animbake::Baked b = [] {
        const Texts t;
        animbake::Baked out;
        std::string error;
        EXPECT_TRUE(animbake::bake(t.rig, t.clips, t.motions, &out, &error)) << error;
        return out;
    }();
    return b;
}

// The set loaded through its manager from the baked bytes.
class CricketerSet : public testing::Test {
protected:
    void SetUp() override
    {
        loader.setObjectFactory(&CAnimationSet::create);
        source.add("animation/cricketer.set", {baked().setBlob, {}, 0});
        set = static_cast<CAnimationSet*>(loader.load("animation/cricketer.set"));
        for (int i = 0; i < 100 && !set->isLoaded(); ++i)
            loader.update();
        ASSERT_TRUE(set->isLoaded()) << "the set was refused";
    }
    void TearDown() override { loader.unload(set); }
    const CAnimation* clip(const std::string& name) const
    {
        const int32_t i = set->getAnimationIndex(name.c_str());
        return i >= 0 ? set->getAnimationByIndex(i) : nullptr;
    }
    // The root's (x, z) and heading (x, z of the turned z axis) at t.
    static vec2 rootPlace(const CAnimation* c, float t)
    {
        const vec3 p = c->evaluateTranslation(c->findTranslationChannelId(animbake::kRootNode), t);
        return {p.x, p.z};
    }
    static vec2 rootHeading(const CAnimation* c, float t)
    {
        const vec3 z = c->evaluateRotation(c->findRotationChannelId(animbake::kRootNode), t).transform(vec3(0, 0, 1));
        return {z.x, z.z};
    }

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"cricketer set test"};
    CAnimationManager loader{&source, &notifier};
    CAnimationSet* set = nullptr;
};

// Every joint the game looks up by name: the head look-at, the character
// visual, the player collision, the actor's IK limbs, the cameras, the replay
// of the bat's joints, the root-motion node.
const char* const kLookedUp[] = {
    "worldroot", "Hips", "Spine2", "Neck", "Head", "Head_HatJoint", "Head_HairJoint", "Head_EyewearJoint",
    "FJ_EyeBalls_L_", "FJ_EyeLidUpper_L_", "FJ_EyeLidLower_L_", "FJ_EyeBalls_R_", "FJ_EyeLidUpper_R_",
    "FJ_EyeLidLower_R_", "LeftArm", "RightArm", "HJ_LeftArmRoll", "HJ_RightArmRoll", "LeftForeArm", "RightForeArm",
    "LeftHand", "RightHand", "LeftHandMiddle3", "RightHandMiddle3", "BatJoint", "batjoint", "lefthand_batjoint",
    "righthand_batjoint", "LeftUpLeg", "LeftLeg", "LeftFoot", "LeftToeBase", "RightUpLeg", "RightLeg", "RightFoot",
    "RightToeBase", "leftfoot", "rightfoot"};

TEST(CricketerRig, LoadsAsASkeletonWithEveryJointTheCodeLooksUp)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    PDatabase* database = PDatabase::find(PDatabase::create("characters", nullptr));
    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    auto* manager = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
    source.add("rigs/cricketer.rig", {baked().rig, {}, 0});
    {
        CCharacterSkeleton s;
        ASSERT_TRUE(s.load(manager, database, "cricketer"));
        manager->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(s.isLoaded());
        EXPECT_EQ(s.jointCount(), int32_t(baked().joints.size()) + 1) << "the rig's joints under the root";
        for (const char* name : kLookedUp)
            EXPECT_GE(s.getJoint(name), 0) << name;
        // A body 1.8 m tall standing on the ground, its left side at +x.
        const auto y = [&s](const char* name) { return s.worldMatrix(s.getJoint(name))[13]; };
        const auto x = [&s](const char* name) { return s.worldMatrix(s.getJoint(name))[12]; };
        EXPECT_NEAR(y("Head_HatJoint"), 1.79f, 0.03f);
        EXPECT_NEAR(y("LeftToeBase"), 0.02f, 0.03f);
        EXPECT_NEAR(y("RightFoot"), y("LeftFoot"), 1e-6f);
        EXPECT_GT(x("LeftHand"), 0.1f);
        EXPECT_LT(x("RightHand"), -0.1f);
        EXPECT_EQ(s.parent(s.getJoint("Hips")), s.getJoint("worldroot"));
        s.dispose();
    }
    manager->unloadAll(true);
    delete manager;
    PDatabase::destroy(database->getHandle());
    PSceneLibrary::shutdown();
}

TEST_F(CricketerSet, HoldsTheRigsJointsAsItsNodes)
{
    EXPECT_EQ(set->getNodeCount(), int32_t(baked().joints.size()));
    for (const animbake::RigJoint& j : baked().joints) {
        const int32_t node = set->getNodeIndex(j.name.c_str());
        ASSERT_GE(node, 0) << j.name;
        EXPECT_EQ(set->getNodeChannelFlags(node), j.translation ? 3 : 1) << j.name;
    }
    EXPECT_GE(set->getNodeIndex(animbake::kRootNode), 0);
}

// Each clip fielder_units.txt names: its root ends where its motion record
// says, facing as it says, after the record's frames.
TEST_F(CricketerSet, StartsAndTurnsEndWhereTheirMotionRecordsSay)
{
    animblob::Description units, motions;
    std::string error;
    ASSERT_TRUE(animblob::parseDescription(dataText("fielder_units.txt"), &units, &error)) << error;
    ASSERT_TRUE(animblob::parseDescription(dataText("fielder_motions.txt"), &motions, &error)) << error;
    const std::vector<uint8_t> motionBlob = animblob::writeMotionSet(motions.motions);
    const CMotionSet* records = CMotionSet::fromBlob(motionBlob.data(), uint32_t(motionBlob.size()));
    ASSERT_NE(records, nullptr);
    std::set<std::string> names;
    for (const animblob::Unit& u : units.units)
        for (const animblob::UnitEntry& e : u.entries)
            names.insert(e.clip);
    ASSERT_GE(names.size(), 12u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const CAnimation* c = clip(name);
        const CAnimationMotion* m = records->findAnimationMotion(name.c_str());
        ASSERT_NE(c, nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(c->getDuration(), m->getDuration(), 1e-4f);
        EXPECT_EQ(c->getKeyCount(), m->frames + 1);
        const vec2 start = rootPlace(c, 0.0f);
        const vec2 end = rootPlace(c, c->getDuration());
        EXPECT_NEAR(start.x, 0.0f, 1e-6f);
        EXPECT_NEAR(start.y, 0.0f, 1e-6f);
        EXPECT_NEAR(end.x, m->getEndMovement().x, 0.01f);
        EXPECT_NEAR(end.y, m->getEndMovement().y, 0.01f);
        const vec2 h = rootHeading(c, c->getDuration());
        const vec2 f = m->getEndFacing();
        const float degrees = std::atan2(h.x * f.y - h.y * f.x, h.x * f.x + h.y * f.y) * 57.29578f;
        EXPECT_NEAR(degrees, 0.0f, 1.0f) << "heading " << h.x << " " << h.y << ", record " << f.x << " " << f.y;
        EXPECT_EQ(c->getMetadata()->drivesRotation(), std::fabs(m->getEndFacingAngle()) > 1e-3f);
    }
}

// The names of the over's idle, emotion and signal clips, read from the
// script so that a rename there shows here.
std::vector<std::string> overClipNames()
{
    const std::string text = readText(std::string(TV_GAME_SCRIPTS) + "/game/over/over_idles.lua");
    std::vector<std::string> names;
    const std::regex anim("([A-Za-z_0-9]+) = \\{frequency");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), anim); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    const size_t from = text.find("local kSignalClips");
    const size_t to = text.find('}', from);
    EXPECT_NE(from, std::string::npos);
    const std::string signals = text.substr(from, to - from);
    const std::regex clip("= \"([A-Za-z_0-9]+)\"");
    for (auto it = std::sregex_iterator(signals.begin(), signals.end(), clip); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST_F(CricketerSet, HoldsEveryClipTheOverNamesStandingInPlace)
{
    const std::vector<std::string> names = overClipNames();
    ASSERT_GE(names.size(), 30u) << "the script's tables were not read";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const CAnimation* c = clip(name);
        ASSERT_NE(c, nullptr) << "no clip";
        EXPECT_GE(c->getDuration(), 1.5f);
        EXPECT_LE(c->getDuration(), 4.0f);
        const vec2 end = rootPlace(c, c->getDuration());
        EXPECT_EQ(end.x, 0.0f);
        EXPECT_EQ(end.y, 0.0f);
    }
}

TEST_F(CricketerSet, GaitsLoopAtTheirSpeeds)
{
    struct Case {
        const char* clip;
        float speed;
    };
    for (const Case& g : {Case{"walk", 1.5f}, Case{"jog", 3.0f}, Case{"run", 5.5f}, Case{"sprint", 6.5f},
                          Case{"bowl_runup", 5.5f}}) {
        SCOPED_TRACE(g.clip);
        const CAnimation* c = clip(g.clip);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->getMetadata()->isLooping());
        EXPECT_TRUE(c->getMetadata()->matchesFootFalls());
        const float d = c->getDuration();
        const vec2 end = rootPlace(c, d);
        EXPECT_NEAR(end.y / d, g.speed, 0.01f);
        EXPECT_NEAR(end.x, 0.0f, 1e-6f);
        EXPECT_NEAR(c->getReferenceVelocity().z, g.speed, 0.01f);
        // The pose at the end is the pose at the start: the loop has no seam.
        for (const char* joint : {"leftupleg", "rightleg", "leftarm", "hips"}) {
            const int32_t id = c->findRotationChannelId(joint);
            ASSERT_GE(id, 0) << joint;
            const quat a = c->evaluateRotation(id, 0.0f);
            const quat b = c->evaluateRotation(id, d);
            EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-4f) << joint;
        }
        // Both feet land once a loop.
        const CAnimationMetadata* m = c->getMetadata();
        EXPECT_GE(m->findEventByName("leftfoot"), 0);
        EXPECT_GE(m->findEventByName("stickrightfoot"), 0);
    }
    for (const char* stop : {"AnimU_WalkStop_L", "AnimU_WalkStop_R", "stand", "keep_crouch", "bat_stance"})
        EXPECT_NE(clip(stop), nullptr) << stop;
}

// The delivery stride: the back foot lands, then the front foot, then the
// ball goes; the bowler runs on through.
TEST_F(CricketerSet, DeliveriesReleaseAfterTheFrontFootLands)
{
    for (const char* name : {"bowl_delivery_fast", "bowl_delivery_spin"}) {
        SCOPED_TRACE(name);
        const CAnimation* c = clip(name);
        ASSERT_NE(c, nullptr);
        const CAnimationMetadata* m = c->getMetadata();
        EXPECT_FALSE(m->isLooping());
        const auto frame = [m](const char* event) {
            const int32_t e = m->findEventByName(event);
            EXPECT_GE(e, 0) << event;
            return e >= 0 ? m->getEventFrame(e) : -1;
        };
        const int32_t back = frame("stickrightfoot");
        const int32_t front = frame("stickleftfoot");
        const int32_t release = frame("release");
        EXPECT_LT(back, front);
        EXPECT_LT(front, release);
        EXPECT_EQ(frame("rightfoot"), back);
        EXPECT_GT(rootPlace(c, c->getDuration()).y, 2.0f);
    }
}

// A batter's run's end: it starts where the over starts it, 0.6 m short of
// the popping crease (game.over.over_runners), grounds the bat over the line
// and leaves him turned about, standing, to set off back down the pitch.
TEST_F(CricketerSet, ARunsEndGroundsTheBatOverTheCreaseAndTurnsHimAbout)
{
    const CAnimation* c = clip("bat_run_turn");
    ASSERT_NE(c, nullptr);
    const CAnimationMetadata* m = c->getMetadata();
    EXPECT_FALSE(m->isLooping());
    EXPECT_TRUE(m->drivesRotation());
    const int32_t ground = m->findEventByName("ground");
    ASSERT_GE(ground, 0);
    const float groundAt = float(m->getEventFrame(ground)) / 30.0f;
    // Past the line by the time the bat is grounded, still facing on.
    EXPECT_GT(rootPlace(c, groundAt).y, 0.6f);
    EXPECT_GT(rootHeading(c, groundAt).y, 0.9f);
    // Turned about at the end, and all but still: the root's last frame moves
    // under 0.15 m/s (its smooth path settles).
    const float d = c->getDuration();
    EXPECT_LT(rootHeading(c, d).y, -0.99f);
    EXPECT_NEAR(rootHeading(c, d).x, 0.0f, 0.05f);
    const vec2 last = rootPlace(c, d), before = rootPlace(c, d - 1.0f / 30.0f);
    EXPECT_NEAR(last.y - before.y, 0.0f, 5e-3f);
    EXPECT_NEAR(last.x, 0.0f, 1e-3f);
}

// The striker's strokes: each stroke's clips at five heights of his hands
// and the leave, standing in place, whose "contact" event comes at frame 9
// (what the stroke's contact blender samples); a stroke's comes inside a
// hold from 0.2 s to 0.4 s in which no joint moves, so that his hands are
// still while the bat turns in them about the contact.
TEST_F(CricketerSet, StrokesHoldStillAboutTheirContactFrame)
{
    std::vector<std::string> names = {"stroke_leave"};
    for (const char* stroke : {"stroke_defence", "stroke_drive", "stroke_cut", "stroke_pull", "stroke_back_defence"})
        for (const char* height : {"_ground", "_low", "_mid", "_high", "_top"})
            names.push_back(std::string(stroke) + height);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const CAnimation* c = clip(name);
        ASSERT_NE(c, nullptr);
        const CAnimationMetadata* m = c->getMetadata();
        EXPECT_FALSE(m->isLooping());
        const int32_t contact = m->findEventByName("contact");
        ASSERT_GE(contact, 0);
        EXPECT_EQ(m->getEventFrame(contact), 9);
        const vec2 end = rootPlace(c, c->getDuration());
        EXPECT_EQ(end.x, 0.0f);
        EXPECT_EQ(end.y, 0.0f);
        int moving = 0;
        for (const animbake::RigJoint& j : baked().joints) {
            // The set names its channels in lower case.
            std::string channel = j.name;
            for (char& ch : channel)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            const int32_t r = c->findRotationChannelId(channel.c_str());
            ASSERT_GE(r, 0) << j.name;
            const quat a = c->evaluateRotation(r, 0.2f), b = c->evaluateRotation(r, 0.4f);
            const quat start = c->evaluateRotation(r, 0.0f);
            moving += std::fabs(start.x * a.x + start.y * a.y + start.z * a.z + start.w * a.w) < 0.9999f ? 1 : 0;
            if (name == "stroke_leave")
                continue;
            EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f, 1e-5f) << j.name;
            if (j.translation) {
                const int32_t t = c->findTranslationChannelId(channel.c_str());
                ASSERT_GE(t, 0) << j.name;
                const vec3 p = c->evaluateTranslation(t, 0.2f), q = c->evaluateTranslation(t, 0.4f);
                EXPECT_NEAR(p.x, q.x, 1e-5f) << j.name;
                EXPECT_NEAR(p.y, q.y, 1e-5f) << j.name;
                EXPECT_NEAR(p.z, q.z, 1e-5f) << j.name;
            }
        }
        EXPECT_GE(moving, 4) << "a stroke that hardly moves from his stance";
    }
}

// The gather and reflex libraries' animations, read from the scripts so that
// a change there shows here: name, the hand's point at the event frame (x to
// the fielder's right), the hand (1 left, 2 right, 0 whichever is nearer)
// and the event frame.
struct TakeClip {
    std::string name;
    vec3 hand;
    int32_t side = 0;
    int32_t event = -1;
};

std::vector<TakeClip> takeClips()
{
    std::vector<TakeClip> out;
    const std::regex entry("\\{name = \"([A-Za-z_0-9]+)\"[^{]*hand = \\{([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\\}"
                           "([^{]*)frames = \\{event = ([0-9]+)");
    const std::regex side("side = ([0-9])");
    for (const char* file : {"over_gathers.lua", "over_reflexes.lua"}) {
        const std::string text = readText(std::string(TV_GAME_SCRIPTS) + "/game/over/" + file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            TakeClip c;
            c.name = m[1];
            c.hand = vec3(std::stof(m[2]), std::stof(m[3]), std::stof(m[4]));
            const std::string rest = m[5];
            std::smatch s;
            if (std::regex_search(rest, s, side))
                c.side = std::stoi(s[1]);
            c.event = std::stoi(m[6]);
            out.push_back(c);
        }
    }
    return out;
}

// A joint's place in the clip's own space at t (the root left where it
// stands): the rig's offsets turned by each joint's channel up the chain.
vec3 jointAt(const CAnimation* c, const std::string& name, float t)
{
    const std::vector<animbake::RigJoint>& joints = baked().joints;
    std::vector<quat> turn(joints.size(), quat::identity());
    std::vector<vec3> place(joints.size(), vec3(0, 0, 0));
    for (size_t j = 0; j < joints.size(); ++j) {
        std::string lower = joints[j].name;
        for (char& ch : lower)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == animbake::kRootNode)
            continue;
        const int32_t r = c->findRotationChannelId(lower.c_str());
        const quat q = r >= 0 ? c->evaluateRotation(r, t) : quat::identity();
        const int32_t m = joints[j].translation ? c->findTranslationChannelId(lower.c_str()) : -1;
        const vec3 offset = m >= 0 ? c->evaluateTranslation(m, t)
                                   : vec3(joints[j].offset[0], joints[j].offset[1], joints[j].offset[2]);
        const int32_t p = joints[j].parent;
        if (p < 0) {
            turn[j] = q;
            place[j] = offset;
        } else {
            const vec3 d = turn[size_t(p)].transform(offset);
            turn[j] = turn[size_t(p)] * q;
            place[j] = vec3(place[size_t(p)].x + d.x, place[size_t(p)].y + d.y, place[size_t(p)].z + d.z);
        }
        if (joints[j].name == name)
            return place[j];
    }
    ADD_FAILURE() << "no joint " << name;
    return vec3(0, 0, 0);
}

// Each gather and catch clip the libraries name plays its "take" event at
// the library's event frame, with the gathering hand's joint where the
// library says it is then (within a few centimetres), standing in place.
TEST_F(CricketerSet, GatherAndCatchClipsHoldTheHandWhereTheirLibrariesSay)
{
    const std::vector<TakeClip> takes = takeClips();
    ASSERT_GE(takes.size(), 13u) << "the libraries were not read";
    for (const TakeClip& take : takes) {
        SCOPED_TRACE(take.name);
        const CAnimation* c = clip(take.name);
        ASSERT_NE(c, nullptr) << "no clip";
        const CAnimationMetadata* m = c->getMetadata();
        const int32_t e = m->findEventByName("take");
        ASSERT_GE(e, 0) << "no take event";
        EXPECT_EQ(m->getEventFrame(e), take.event);
        const float t = float(take.event) / float(animbake::kSampleRate);
        // The library's x is to his right; the rig's left is +x.
        const vec3 want(-take.hand.x, take.hand.y, take.hand.z);
        const auto gap = [&](const char* joint) {
            const vec3 p = jointAt(c, joint, t);
            return std::sqrt((p.x - want.x) * (p.x - want.x) + (p.y - want.y) * (p.y - want.y) +
                             (p.z - want.z) * (p.z - want.z));
        };
        const float left = gap("LeftHand"), right = gap("RightHand");
        const float hand = take.side == 1 ? left : take.side == 2 ? right : std::min(left, right);
        EXPECT_LT(hand, 0.03f) << "left hand " << left << " m away, right " << right;
        const vec2 end = rootPlace(c, c->getDuration());
        EXPECT_EQ(end.x, 0.0f);
        EXPECT_EQ(end.y, 0.0f);
    }
}

// Where the striker's feet are as his strokes meet the ball: his body is
// placed so that the bat joint is where the swing wants his hands, his pads
// being the shins of that body. A front-foot stroke has strided his front
// (left) ankle level with his hands toward the bowler and just to their leg
// side, where the bat comes down beside the pad, his back foot far enough
// behind to stay behind the popping crease (0.54 m behind where he meets the
// ball); a back-foot stroke has both feet back behind his hands. No ankle is
// under the ground. (The clip's +x is his left, toward the bowler; its +z
// ahead of him, the off side.)
TEST_F(CricketerSet, StrokesPlaceTheFeetAboutTheBatAtContact)
{
    const float contact = 9.0f / float(animbake::kSampleRate);
    for (const char* stroke : {"stroke_defence", "stroke_drive", "stroke_cut", "stroke_pull", "stroke_back_defence"}) {
        const bool forward = std::string(stroke) == "stroke_defence" || std::string(stroke) == "stroke_drive";
        for (const char* height : {"_ground", "_low", "_mid", "_high", "_top"}) {
            const std::string name = std::string(stroke) + height;
            SCOPED_TRACE(name);
            const CAnimation* c = clip(name);
            ASSERT_NE(c, nullptr);
            const vec3 bat = jointAt(c, "BatJoint", contact);
            const vec3 front = jointAt(c, "LeftFoot", contact), back = jointAt(c, "RightFoot", contact);
            EXPECT_GE(front.y, 0.05f) << "the front ankle under the ground";
            EXPECT_GE(back.y, 0.05f) << "the back ankle under the ground";
            EXPECT_LE(back.x - bat.x, -0.6f) << "the back foot over the crease";
            if (forward) {
                EXPECT_NEAR(front.x - bat.x, 0.05f, 0.1f) << "the front foot not level with his hands";
                EXPECT_GE(bat.z - front.z, 0.05f) << "the front pad not on the bat's leg side";
                EXPECT_LE(bat.z - front.z, 0.3f) << "the front pad away from the bat";
                EXPECT_LE(front.y, 0.25f) << "the front foot in the air";
            } else {
                EXPECT_LE(front.x - bat.x, -0.2f) << "the front foot not back";
            }
        }
    }
}

// A fielder's throw stands in place; at its "release" event the ball leaves
// his right hand, which is then high and ahead of him on his right, and
// further ahead than as he drew it back.
TEST_F(CricketerSet, AThrowReleasesFromTheRightHandHighAndAhead)
{
    const CAnimation* c = clip("throw");
    ASSERT_NE(c, nullptr);
    const CAnimationMetadata* m = c->getMetadata();
    EXPECT_FALSE(m->isLooping());
    const int32_t e = m->findEventByName("release");
    ASSERT_GE(e, 0);
    const float at = float(m->getEventFrame(e)) / float(animbake::kSampleRate);
    EXPECT_GT(at, 0.2f);
    EXPECT_LT(at, c->getDuration() - 0.2f);
    const vec3 hand = jointAt(c, "RightHand", at), drawn = jointAt(c, "RightHand", 0.2667f);
    const vec3 shoulder = jointAt(c, "RightArm", at);
    EXPECT_GT(hand.y, shoulder.y) << "the hand is not above his shoulder";
    EXPECT_GT(hand.z, 0.1f) << "the hand is not ahead of him";
    EXPECT_LT(hand.x, 0.0f) << "the hand is not on his right";
    EXPECT_GT(hand.z, drawn.z + 0.3f) << "the arm came no way forward";
    const vec2 end = rootPlace(c, c->getDuration());
    EXPECT_EQ(end.x, 0.0f);
    EXPECT_EQ(end.y, 0.0f);
}

TEST(CricketerData, TheBuildsBlobsAreTheBakersAndSmall)
{
    const std::string dir = TV_GAME_BLOBS;
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::vector<uint8_t> rig = bytes(readText(dir + "/rigs/cricketer.rig"));
    const std::vector<uint8_t> set = bytes(readText(dir + "/animation/cricketer.set"));
    EXPECT_TRUE(rig == baked().rig);
    EXPECT_TRUE(set == baked().setBlob);
    EXPECT_LT(set.size(), size_t(4) << 20);
}

// Texts that do not hold together are refused with the line at fault.
TEST(CricketerData, BrokenTextsAreRefusedWithTheirLine)
{
    const Texts t;
    struct Case {
        const char* what;
        std::string rig, clips, motions;
        const char* message;
    };
    const std::string rig = "rig\njoint worldroot - 0 0 0 translation\njoint Hips worldroot 0 1 0 translation\n";
    const Case cases[] = {
        {"an unknown parent", "rig\njoint Hips Pelvis 0 1 0\n", "clips\n", t.motions, "rig line 2: no earlier joint"},
        {"no root-motion node", "rig\njoint Hips - 0 1 0 translation\n", "clips\n", t.motions, "worldroot"},
        {"an unknown joint", rig, "clips\nclip a length 1\n at 0\n  Elbow 0 0 0\n", t.motions,
         "clips line 4: no joint"},
        {"a shift of a turning joint", rig + "joint Spine Hips 0 0.1 0\n",
         "clips\nclip a length 1\n at 0\n  Spine shift 0 0 0\n", t.motions, "not a translation joint"},
        {"an unknown motion record", rig, "clips\nclip a\n root motion nothing\n", t.motions,
         "no motion record \"nothing\""},
        {"a length against the record", rig, "clips\nclip a length 2\n root motion field_start_fwd\n", t.motions,
         "differs from its motion record"},
        {"like of a later clip", rig, "clips\nclip a length 1\n like b\nclip b length 1\n", t.motions,
         "clips line 3: no earlier clip"},
        {"an event after the end", rig, "clips\nclip a length 1\n event release 1.5\n", t.motions,
         "after the clip's end"},
        {"a clip twice", rig, "clips\nclip a length 1\nclip a length 1\n", t.motions, "a second clip"},
        {"no motion set", rig, "clips\n", "units\n", "motions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        animbake::Baked out;
        std::string error;
        EXPECT_FALSE(animbake::bake(c.rig, c.clips, c.motions, &out, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
