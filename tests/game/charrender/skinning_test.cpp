// The skinning state over a skeleton loaded from a rig: the job's palette
// against a double-precision reference, special joints, the job's reuse and
// its world pointers, and what skinned render instances receive: the skin
// textures and, through the "SkinningMatrices" constants of their draws,
// the palette entries of their joints.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/paSkinnedRenderInstance.h"
#include "engine/sceneasset/paSkinningParameters.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/charrender/skinning/CCharacterSkinning.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"
#include "tools/charpack/paRigWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tvtest::FakeBlobSource;
using tvtest::render::FrameTrace;
using tvtest::render::GroupDesc;
using tvtest::render::HeadlessBackEnd;
using tvtest::render::SceneKit;

// The tests also use an index below this as the place in the binding, which is not the skeleton's
// own joint index. getJoint translates from a name to the latter.
constexpr int32_t kJoints = 4;
// Both the order of the rig's joints and the order in which bind() binds them. So palette entry 0
// belongs to Hips, 2 to Head and 3 to Hand_R.
const char* const kNames[kJoints] = {"Hips", "Spine", "Head", "Hand_R"};

// Loads a four-joint rig without Lua and provides the job manager that the skinning job runs on. A
// test binds joints first, changes poses next, then calls run() and reads the palette.
class SkinningJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        // The skeleton's nodes are created in this database; it is destroyed by its handle in
        // TearDown.
        database = PDatabase::find(PDatabase::create("characters", nullptr));
        ASSERT_NE(database, nullptr);
        assets = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
        // Spine is the parent of both Head and Hand_R, so moving Hips or Spine also moves the
        // joints below them.
        source.add("rigs/batter.rig", {writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Spine", 0, 0, 0.5f, 0),
                                                 rigJoint("Head", 1, 0, 0.3f, 0),
                                                 rigJoint("Hand_R", 1, 0.4f, 0, 0)}),
                                       {},
                                       0});
        // load only starts the work. The skeleton has joints to bind once waitForAll has returned,
        // which is checked before going on.
        ASSERT_TRUE(skeleton.load(assets, database, "batter"));
        assets->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(skeleton.isLoaded());
        const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
        jobs = new CJobManager(configs, 1024, 256);
    }
    // Roughly the reverse of SetUp. The skinning goes first because reset() returns its job record
    // to the job manager, which therefore must still exist. The skeleton lets go of its rig before
    // the assets are unloaded, and the library shuts down last.
    void TearDown() override
    {
        skinning.reset();
        delete jobs;
        skeleton.dispose();
        assets->unloadAll(true);
        delete assets;
        PDatabase::destroy(database->getHandle());
        PSceneLibrary::shutdown();
    }
    // Binds the four joints with the given bind matrices.
    void bind(const float (*bindMatrices)[16])
    {
        // Pairs each name with a pointer to its matrix. The array is gone when this function
        // returns, so the binding may not keep pointers into it.
        paSkinBindingEntry entries[kJoints];
        for (int32_t i = 0; i < kJoints; ++i)
            entries[i] = {kNames[i], bindMatrices[i]};
        // An ASSERT in a helper leaves the helper alone. The test that called it goes on, with a
        // failure recorded.
        ASSERT_TRUE(skinning.bindJoints(skeleton, entries, kJoints));
    }
    // One frame of skinning. The palette may be read after uploadPalette, not straight after the
    // kick. The parity of frame also chooses which of the two skin textures is written.
    void run(int32_t frame)
    {
        skinning.kickSkinning(jobs);
        skinning.uploadPalette(frame);
    }

    // The asset manager holds pointers to these two, so they have to outlive it; TearDown deletes
    // it while the fixture's members are still alive.
    FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* assets = nullptr;
    PDatabase* database = nullptr;
    CCharacterSkeleton skeleton;
    CJobManager* jobs = nullptr;
    CCharacterSkinning skinning;
};

// A random rotation scaled per axis, translated.
void randomAffine(std::mt19937& random, float m[16], float scaleLow, float scaleHigh, float reach)
{
    // Every value comes from the caller's seeded generator, so a run can be repeated exactly.
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(scaleLow, scaleHigh);
    vec3 axis{unit(random), unit(random), unit(random)};
    // Adding 2 puts z between 1 and 3, so the axis is at least 1 long and normalising cannot
    // divide by a length near 0.
    axis = normalize3({axis.x, axis.y, axis.z + 2.0f});
    // An angle between -3 and 3 radians, nearly the full circle.
    makeAxisAngleMatrix(m, axis, 3.0f * unit(random));
    for (int32_t row = 0; row < 3; ++row) {
        // Each row is one of the joint's axes, so every axis gets its own factor. Passing 1 for
        // both limits leaves a pure rotation.
        const float s = scale(random);
        for (int32_t k = 0; k < 3; ++k)
            m[row * 4 + k] *= s;
    }
    // Matrices are stored with the translation in values 12 to 14. A reach of 0 gives none.
    m[12] = reach * unit(random);
    m[13] = reach * unit(random);
    m[14] = reach * unit(random);
}

// Gauss-Jordan elimination with row pivoting. m has to be invertible, as the rotations with a
// translation used here are; a singular matrix would divide by 0.
void invertDouble(double out[16], const double m[16])
{
    // m on the left and the identity on the right. The row operations that turn the left half into
    // the identity turn the right half into the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i * 4 + j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        // Takes the row with the largest value in this column, from the diagonal down, because
        // dividing by a small pivot would magnify rounding errors.
        int pivot = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::fabs(a[i][col]) > std::fabs(a[pivot][col]))
                pivot = i;
        // When the pivot is already in place this swaps the row with itself and changes nothing.
        for (int j = 0; j < 8; ++j)
            std::swap(a[col][j], a[pivot][j]);
        // Copied first, since the loop overwrites a[col][col] with 1 and the rest of the row still
        // needs the old value.
        const double p = a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] /= p;
        for (int i = 0; i < 4; ++i)
            if (i != col) {
                // Copied for the same reason: the loop turns a[i][col] into 0 on its way through
                // the row.
                const double f = a[i][col];
                for (int j = 0; j < 8; ++j)
                    a[i][j] -= f * a[col][j];
            }
    }
    // The left half is the identity by now, so the answer is read from columns 4 to 7.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = a[i][j + 4];
}

// The palette entry in doubles: W' = W with its 3x3 part times A's, B' the
// bind matrix with its translation times 0.01, R = inverse(B') W', the first
// three rows of R's transpose.
void referenceEntry(const float world[16], const float adjustment[12], const float bindMatrix[16], double out[12])
{
    // Widening to double before any arithmetic keeps the rounding of the reference far below the
    // tolerance that the float palette is held to.
    double w[16], b[16], inverse[16], r[16];
    for (int k = 0; k < 16; ++k) {
        w[k] = world[k];
        b[k] = bindMatrix[k];
    }
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) {
            // Reads from world and writes to w, so no product uses an entry that has already been
            // replaced. The adjustment has three rows of four floats, and the fourth float of a
            // row is not used.
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += double(world[row * 4 + k]) * double(adjustment[k * 4 + c]);
            w[row * 4 + c] = sum;
        }
    // Bind translations are in centimetres and world ones in metres: a bind offset of 100 becomes
    // 1.
    for (int k = 12; k < 15; ++k)
        b[k] *= 0.01;
    // Takes a vertex from the model's space into the joint's own space at bind time.
    invertDouble(inverse, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Vectors are rows here, so the left factor applies first: out of the bind pose, then
            // into the current world pose.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += inverse[i * 4 + k] * w[k * 4 + j];
            r[i * 4 + j] = sum;
        }
    // After the transpose, each group of four holds one output coordinate with its translation
    // last. The translation thus sits in values 3, 7 and 11 of an entry.
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k)
            out[j * 4 + k] = r[k * 4 + j];
}

// Twenty rounds of random bind poses, world poses and adjustments, with every palette value
// compared to the reference.
TEST_F(SkinningJob, MatchesReference)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        float binds[kJoints][16];
        // Rotations without scale, and offsets of up to 100 centimetres.
        for (float* b : binds)
            randomAffine(random, b, 1.0f, 1.0f, 100.0f);
        // Drops the binding and the job of the round before, so that each round starts from a new
        // binding.
        skinning.reset();
        bind(binds);
        for (int32_t i = 0; i < kJoints; ++i) {
            const int32_t joint = skeleton.getJoint(kNames[i]);
            float world[16];
            randomAffine(random, world, 0.5f, 2.0f, 2.0f);
            skeleton.setWorldMatrix(joint, world);
            float adjustment[16];
            // A reach of 0, because an adjustment has no translation to offer: the copy below sets
            // the fourth float of each row to 0.
            randomAffine(random, adjustment, 0.8f, 1.2f, 0.0f);
            float* a = skeleton.adjustmentMatrix(joint);
            for (int32_t row = 0; row < 3; ++row)
                for (int32_t k = 0; k < 4; ++k)
                    a[row * 4 + k] = k < 3 ? adjustment[row * 4 + k] : 0.0f;
        }
        // The root's pose moved every child's world matrix; read them last.
        run(round);
        for (int32_t i = 0; i < kJoints; ++i) {
            const int32_t joint = skeleton.getJoint(kNames[i]);
            double expected[12];
            // Asks the skeleton for the matrices again and does not reuse the random ones, since
            // setting a parent may have changed them.
            referenceEntry(skeleton.worldMatrix(joint), skeleton.adjustmentMatrix(joint), binds[i], expected);
            // The tolerance is absolute up to a magnitude of 1 and relative beyond: an expected
            // 0.2 may be off by 0.00001, an expected 3 by 0.00003.
            for (int32_t k = 0; k < 12; ++k)
                ASSERT_NEAR(skinning.palette()[i][k], expected[k], 1e-5 * std::max(1.0, std::fabs(expected[k])))
                    << "round " << round << " joint " << kNames[i] << " value " << k;
        }
    }
}

// If a joint stands exactly where it was bound, leaving the bind pose and entering the world pose
// cancel out, and vertices must stay where they are. No adjustment is set, so this also needs the
// default one to be neutral.
TEST_F(SkinningJob, AJointAtItsBindPoseGivesTheIdentity)
{
    std::mt19937 random(99);
    float binds[kJoints][16];
    for (int32_t i = 0; i < kJoints; ++i) {
        const int32_t joint = skeleton.getJoint(kNames[i]);
        // Uses the pose the rig was loaded in as the bind pose.
        memcpy(binds[i], skeleton.worldMatrix(joint), sizeof binds[i]);
        // The bind pose is stored in centimetres.
        for (int32_t k = 12; k < 15; ++k)
            binds[i][k] *= 100.0f;
    }
    bind(binds);
    run(0);
    // Three rows of four, the form of a palette entry, not a full 4x4 matrix.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int32_t i = 0; i < kJoints; ++i)
        for (int32_t k = 0; k < 12; ++k)
            EXPECT_NEAR(skinning.palette()[i][k], identity[k], 1e-6f) << kNames[i] << " " << k;
    // 64 bytes are the 16 floats of a matrix. The state matrices keep the world pose before the
    // bind pose is taken out, and with a neutral adjustment they equal it bit for bit.
    for (int32_t i = 0; i < kJoints; ++i)
        EXPECT_EQ(memcmp(skinning.stateMatrices()[i], skeleton.worldMatrix(skeleton.getJoint(kNames[i])), 64), 0);
}

TEST_F(SkinningJob, BoundJointsStartAsIdentityAndAMissingJointBindsNothing)
{
    float binds[kJoints][16];
    for (float* b : binds)
        setIdentityMatrix(b);
    bind(binds);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // No job has run yet. The palette is usable from the moment of binding and shows the mesh
    // undeformed.
    EXPECT_EQ(memcmp(skinning.palette()[3], identity, sizeof identity), 0);
    // Hips exists and Tail does not. One unknown name refuses the whole binding, and the four
    // joints bound before are gone as well, as the count of 0 shows.
    const paSkinBindingEntry missing[2] = {{"Hips", binds[0]}, {"Tail", binds[1]}};
    EXPECT_FALSE(skinning.bindJoints(skeleton, missing, 2));
    EXPECT_EQ(skinning.jointCount(), 0);
    // With nothing bound, a kick must not take a job record.
    skinning.kickSkinning(jobs);
    EXPECT_EQ(skinning.job(), nullptr);
    // The same valid joint one time too often, so that the number of entries is the sole reason
    // for the refusal.
    std::vector<paSkinBindingEntry> tooMany(CCharacterSkinning::kJointCapacity + 1, paSkinBindingEntry{"Hips", binds[0]});
    EXPECT_FALSE(skinning.bindJoints(skeleton, tooMany.data(), int32_t(tooMany.size())));
    EXPECT_EQ(skinning.jointCount(), 0);
}

// A special joint loses its x and z extent, so that every vertex bound to it lands somewhere on
// the line through the joint along its y axis.
TEST_F(SkinningJob, ASpecialJointCollapsesOntoItsYAxis)
{
    std::mt19937 random(7);
    float binds[kJoints][16];
    for (float* b : binds)
        randomAffine(random, b, 1.0f, 1.0f, 100.0f);
    bind(binds);
    for (int32_t i = 0; i < kJoints; ++i) {
        float world[16];
        randomAffine(random, world, 0.5f, 2.0f, 2.0f);
        skeleton.setWorldMatrix(skeleton.getJoint(kNames[i]), world);
    }
    // Names match whatever their case, so the second call is a duplicate and is dropped. Tail is
    // not bound and is ignored, which leaves a count of 1.
    skinning.addSpecialJoint("HAND_R");
    skinning.addSpecialJoint("hand_r");
    skinning.addSpecialJoint("Tail");
    ASSERT_EQ(skinning.specialJointCount(), 1);
    // The list stores the place in the binding, 3 for Hand_R, not the skeleton's joint index.
    EXPECT_EQ(skinning.specialJoints()[0], 3);
    run(0);
    // Read after the run, for the pose the job worked from.
    const float* w = skeleton.worldMatrix(skeleton.getJoint("Hand_R"));
    const vec3 position{w[12], w[13], w[14]};
    // Row 1 of the matrix. It is normalised because the random pose scales it.
    const vec3 yAxis = normalize3({w[4], w[5], w[6]});
    const float(*palette)[12] = skinning.palette();
    // Points on different sides of the joint and the origin itself, as no choice of vertex may
    // leave the line.
    for (const vec3& v : {vec3{10, 20, 30}, vec3{-50, 3, 0}, vec3{0, 0, 0}, vec3{7, -80, 45}}) {
        vec3 p;
        float* out[3] = {&p.x, &p.y, &p.z};
        // Applies the entry the way a shader would: row j times the vertex, plus the translation
        // in the row's fourth value.
        for (int j = 0; j < 3; ++j)
            *out[j] = palette[3][j * 4] * v.x + palette[3][j * 4 + 1] * v.y + palette[3][j * 4 + 2] * v.z +
                      palette[3][j * 4 + 3];
        // The cross product with a unit vector is as long as the distance from the line, so all
        // three parts near 0 mean that the point lies on it.
        const vec3 off = cross3(p - position, yAxis);
        EXPECT_NEAR(off.x, 0.0f, 1e-4f);
        EXPECT_NEAR(off.y, 0.0f, 1e-4f);
        EXPECT_NEAR(off.z, 0.0f, 1e-4f);
    }
    // Rows 0 and 2, the x and z axes, are zeroed exactly. Row 1 and the translation are not
    // checked here.
    const float* state = skinning.stateMatrices()[3];
    for (int k : {0, 1, 2, 3, 8, 9, 10, 11})
        EXPECT_EQ(state[k], 0.0f) << k;
    // The other joints are skinned as usual.
    double expected[12];
    // Hips is joint 1 in the skeleton but place 0 in the binding, which is why the indices differ
    // between the arguments.
    referenceEntry(skeleton.worldMatrix(1), skeleton.adjustmentMatrix(1), binds[0], expected);
    EXPECT_NEAR(palette[0][5], expected[5], 1e-5);
}

// Follows the number of free job records to see when a job is created, kept, replaced or returned.
TEST_F(SkinningJob, TheJobIsKeptUntilTheSpecialJointCountChanges)
{
    float binds[kJoints][16];
    for (float* b : binds)
        setIdentityMatrix(b);
    bind(binds);
    skinning.kickSkinning(jobs);
    const CJob* first = skinning.job();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, CCharacterSkinning::kJobName);
    // Parameter 0 is the number of bound joints and parameter 1 the number of special joints.
    EXPECT_EQ(first->getParam(0), kJoints);
    EXPECT_EQ(first->getParam(1), 0);
    // Four inputs without special joints. Adding one brings a fifth input, so the job then has a
    // different shape and cannot simply be updated.
    EXPECT_EQ(first->inputCount, 4);
    EXPECT_EQ(first->outputCount, 2);
    // Counted while the job holds its record, so this number already has one taken off.
    const int32_t freeRecords = jobs->getFreeJobCount();
    for (int frame = 1; frame < 4; ++frame)
        run(frame);
    // Three more frames kept the same job and took no further record.
    EXPECT_EQ(skinning.job(), first);
    EXPECT_EQ(jobs->getFreeJobCount(), freeRecords);
    skinning.addSpecialJoint("Head");
    run(4);
    ASSERT_NE(skinning.job(), nullptr);
    EXPECT_EQ(skinning.job()->getParam(1), 1);
    EXPECT_EQ(skinning.job()->inputCount, 5);
    // The old job's record was returned and one was taken for the new job, so the balance is the
    // same.
    EXPECT_EQ(jobs->getFreeJobCount(), freeRecords);
    // Going back to 0 also changes the count, so the job is replaced once more.
    skinning.clearSpecialJoints();
    run(5);
    EXPECT_EQ(skinning.job()->getParam(1), 0);
    skinning.reset();
    EXPECT_EQ(skinning.job(), nullptr);
    // One more than the count taken while a job existed: reset gave the record back.
    EXPECT_EQ(jobs->getFreeJobCount(), freeRecords + 1);
}

// The job reads world matrices through pointers into the transform cache. When the cache moves its
// storage those pointers go stale, and a change of its reorder counter is the sign to fetch them
// again.
TEST_F(SkinningJob, WorldPointersAreTakenAgainWhenTheCacheMoves)
{
    float binds[kJoints][16];
    for (float* b : binds)
        setIdentityMatrix(b);
    bind(binds);
    run(0);
    PTransformCache* cache = skeleton.transformCache();
    ASSERT_NE(cache, nullptr);
    const int32_t generation = skinning.cacheGeneration();
    EXPECT_EQ(generation, cache->reorderCounter());
    const float* before = skinning.worldPointer(2);
    // Asking for four times the capacity makes the cache move to new storage, which the two checks
    // that follow confirm.
    ASSERT_EQ(cache->reserve(cache->capacity() * 4), kPOk);
    ASSERT_NE(cache->reorderCounter(), generation);
    const PNode* head = skeleton.getJointNode("Head");
    const float* now = cache->worldMatrix(head->getTransformSlot());
    ASSERT_NE(now, before);
    float pose[16];
    makeAxisAngleMatrix(pose, {0, 1, 0}, 0.5f);
    pose[12] = 3.0f;
    // The pose is written after the move, to the new storage alone. A job still using the old
    // pointer would miss it.
    skeleton.setWorldMatrix(skeleton.getJoint("Head"), pose);
    run(1);
    EXPECT_EQ(skinning.worldPointer(2), now);
    EXPECT_EQ(skinning.cacheGeneration(), cache->reorderCounter());
    // Value 3 of an entry is the x translation. With an identity bind matrix it is the joint's own
    // x, 3.
    EXPECT_NEAR(skinning.palette()[2][3], 3.0f, 1e-6f);
}

// After dispose the world pointers lead nowhere. Both calls must notice that and leave the palette
// as it was, so that whatever still draws from it keeps the last pose.
TEST_F(SkinningJob, AGoneSkeletonIsNoLongerKicked)
{
    float binds[kJoints][16];
    for (float* b : binds)
        setIdentityMatrix(b);
    bind(binds);
    run(0);
    const float before = skinning.palette()[0][0];
    skeleton.dispose();
    skinning.kickSkinning(jobs);
    skinning.uploadPalette(1);
    EXPECT_EQ(skinning.palette()[0][0], before);
}

// Skin textures and matrix constants over the scene library's back end on
// the headless device, for skinned render instances whose shader samples
// "SkinningSampler" and one whose shader does not; every shader reads the
// "SkinningMatrices" constants.
class SkinTextures : public SkinningJob {
protected:
    // Needs the base's database before the kit can adopt it, and the device before the texture
    // manager can be created on it.
    void SetUp() override
    {
        SkinningJob::SetUp();
        registerSkinningMatrixRenderData();
        // The kit works in the skeleton's database and does not create its own; the base class
        // still destroys it.
        kit = std::make_unique<SceneKit>(SceneKit::Adopt{database->getHandle()});
        gpu = std::make_unique<HeadlessBackEnd>(64, 64);
        textures = new paTextureManager(&source, nullptr, nullptr, nullptr, gpu->device());
        // The two groups differ in the sampler parameter alone, so any difference in behaviour
        // comes from it.
        sampling = drawnGroup("sampling", true);
        plainGroup = drawnGroup("plain", false);
        skinned = skinnedInstance(sampling);
        plain = skinnedInstance(plainGroup);
    }
    // Textures go before the device they were created on, and the instances before the base
    // destroys the database they live in.
    void TearDown() override
    {
        skinning.reset();
        // The instances let go of the textures they sample before their manager goes.
        for (PShaderInstance* material : materials)
            if (const int32_t p = material->findParameter(CCharacterSkinning::kSamplerName, 0, nullptr); p >= 0)
                material->setParameter(p, nullptr, nullptr, 0);
        delete textures;
        gpu.reset();
        kit.reset();
        SkinningJob::TearDown();
    }
    // Builds a shader group that reads the matrices as constants and, if sampler is set, the skin
    // texture too.
    PShaderGroup* drawnGroup(const char* name, bool sampler)
    {
        GroupDesc desc;
        desc.name = name;
        // 159 registers of four floats are room for 53 joints at three registers each.
        desc.parameters = {{"tint", "float4"}, {"SkinningMatrices[159]", "float4"}};
        if (sampler)
            desc.parameters.push_back({CCharacterSkinning::kSamplerName, "texture"});
        return kit->group(desc);
    }
    // A skinned render instance with a shader instance of its own.
    paSkinnedRenderInstance* skinnedInstance(PShaderGroup* group)
    {
        // A material of its own keeps one instance's skin texture from showing up on another, and
        // the list lets TearDown clear each of them.
        materials.push_back(kit->material(group));
        return asSkinnedRenderInstance(kit->renderInstance(kit->renderNode(kit->root(), -5.0f), materials.back(), 0,
                                                           nullptr, &PTypes::GPUSKINNEDRENDERSTREAMINSTANCE));
    }
    // The texture that the sampling instance would read if it were drawn now, or null if its
    // parameter has no value.
    paReleasable* sampled() const
    {
        PShaderInstance* material = skinned->getShaderInstance();
        const PShaderParameterValue* value =
            material->getValues().getValue(material->findParameter(CCharacterSkinning::kSamplerName, 0, nullptr));
        return value ? value->value.texture.texture : nullptr;
    }
    // The "SkinningMatrices" registers of each instance's draw, drawn in
    // order in one scene: 159 registers (12 floats a joint) each, as the
    // device's constants stand at the draw (the registers a draw does not
    // upload keep the previous draw's values).
    std::vector<std::vector<float>> drawnMatrices(std::initializer_list<paSkinnedRenderInstance*> instances)
    {
        PCameraNode* camera = kit->camera();
        kit->settle();
        // Starts recording before the scene begins so that every draw below is caught.
        FrameTrace trace(gpu->renderInterface(), gpu->device());
        EXPECT_TRUE(gpu->beginScene());
        for (paSkinnedRenderInstance* instance : instances)
            EXPECT_EQ(PRenderInterface::drawWithShaderInstance(instance, gpu->renderInterface(), camera, 1, nullptr),
                      kPOk);
        EXPECT_TRUE(gpu->endScene());
        const std::vector<FrameTrace::Draw> draws = trace.draws();
        EXPECT_EQ(draws.size(), instances.size());
        std::vector<std::vector<float>> out;
        for (const FrameTrace::Draw& draw : draws) {
            const auto* group = draw.material ? draw.material->getShaderGroup() : nullptr;
            // Each group may place the constants at a different register, so it is looked up for
            // every draw.
            const uint32_t r = gpu->pixelRegisterOf(group, "SkinningMatrices");
            const std::vector<float>& constants = draw.record->pixelConstants;
            EXPECT_LT(r, PD3DProgram::kNoRegister);
            // Gives back an empty list. The callers assert the number of draws first, so they stop
            // there and do not index into nothing.
            if (r >= PD3DProgram::kNoRegister)
                return {};
            // The device keeps the registers up to the highest one written so
            // far; the ones past them read as NaN, which matches nothing.
            std::vector<float>& registers =
                out.emplace_back(size_t(kSkinningConstantRegisters) * 4, std::numeric_limits<float>::quiet_NaN());
            // Stops at whichever ends first, the 159 registers or what the device has stored; the
            // rest stays NaN.
            for (size_t k = 0; k < registers.size() && r * 4 + k < constants.size(); ++k)
                registers[k] = constants[r * 4 + k];
        }
        return out;
    }

    std::unique_ptr<SceneKit> kit;
    std::unique_ptr<HeadlessBackEnd> gpu;
    paTextureManager* textures = nullptr;
    PShaderGroup* sampling = nullptr;
    PShaderGroup* plainGroup = nullptr;
    std::vector<PShaderInstance*> materials;
    paSkinnedRenderInstance* skinned = nullptr;
    paSkinnedRenderInstance* plain = nullptr;
};

// One texture is written while the other keeps the frame before. The sampling instance must be
// switched to the one just written.
TEST_F(SkinTextures, TwoFloatTexturesAlternateByFrameParity)
{
    std::mt19937 random(5);
    float binds[kJoints][16];
    for (float* b : binds)
        randomAffine(random, b, 1.0f, 1.0f, 100.0f);
    bind(binds);
    // Entry i names the bound joint that the mesh calls i: mesh joint 0 is Head, 1 is Hips and 2
    // is Hand_R.
    const int32_t remap[3] = {2, 0, 3};
    ASSERT_TRUE(skinning.createSkinTextures(textures, skinned, remap, 3));
    // Accepted too, but this shader has no sampler, so no texture pair is made for it and the
    // count stays at 1.
    ASSERT_TRUE(skinning.createSkinTextures(textures, plain, remap, 3));
    ASSERT_EQ(skinning.skinTextureCount(), 1);
    const CCharacterSkinning::SkinTexture& record = skinning.skinTexture(0);
    CTexture2* a = record.textures[0];
    CTexture2* b = record.textures[1];
    unsigned first = 0, second = 0;
    // The digit after skin is the texture's place in the pair, and the hexadecimal number after
    // the x is a running count, so the second texture's number is one higher.
    ASSERT_EQ(sscanf(a->getName(), "skin0x%x", &first), 1) << a->getName();
    ASSERT_EQ(sscanf(b->getName(), "skin1x%x", &second), 1) << b->getName();
    EXPECT_EQ(second, first + 1);
    for (CTexture2* t : {a, b}) {
        EXPECT_EQ(t->getWidth(), CCharacterSkinning::kTextureWidth);
        EXPECT_EQ(t->getHeight(), 1);
        EXPECT_EQ(t->getFormat(), CCharacterSkinning::kFloat32Format);
        EXPECT_FALSE(t->isMipMapped());
        EXPECT_TRUE(t->getFlags() & CTexture2::kMovieFrame);
    }
    // Set at creation, before any frame has been uploaded.
    EXPECT_EQ(sampled(), static_cast<paReleasable*>(b));
    // Begins at an even frame other than 0, so that the choice has to come from the parity and not
    // from a count of uploads.
    for (int32_t frame = 6; frame < 10; ++frame) {
        for (int32_t i = 0; i < kJoints; ++i) {
            float world[16];
            randomAffine(random, world, 0.5f, 2.0f, 2.0f);
            skeleton.setWorldMatrix(skeleton.getJoint(kNames[i]), world);
        }
        run(frame);
        CTexture2* written = frame % 2 == 0 ? a : b;
        EXPECT_EQ(sampled(), static_cast<paReleasable*>(written)) << frame;
        const auto* texels = static_cast<const float*>(written->lockLevel0());
        ASSERT_NE(texels, nullptr);
        // 12 floats, or 48 bytes, for each mesh joint in remap order: the 12 floats from 12 on
        // hold palette entry 0, because remap[1] is 0.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(memcmp(texels + i * 12, skinning.palette()[remap[i]], 48), 0) << frame << " " << i;
        // Unlocked within the same round, before a later frame writes this texture again.
        written->unlockLevel0();
    }
    // Another component's textures take the next names.
    CCharacterSkinning other;
    paSkinBindingEntry entry{"Hips", binds[0]};
    ASSERT_TRUE(other.bindJoints(skeleton, &entry, 1));
    const int32_t one = 0;
    // A new instance, so that the other component does not take over the one checked above. Being
    // local, the component is destroyed before TearDown deletes the textures.
    ASSERT_TRUE(other.createSkinTextures(textures, skinnedInstance(sampling), &one, 1));
    unsigned third = 0;
    ASSERT_EQ(sscanf(other.skinTexture(0).textures[0]->getName(), "skin0x%x", &third), 1);
    // The running number is shared by all components and does not start again for each.
    EXPECT_EQ(third, second + 1);
}

// A refused remap must leave no trace, neither a texture pair nor a palette on the instance.
TEST_F(SkinTextures, ARemapBeyondATexturesJointsOrTheBoundJointsIsRefused)
{
    float binds[kJoints][16];
    for (float* b : binds)
        setIdentityMatrix(b);
    bind(binds);
    // All entries name joint 0, which is bound, so the length alone is at fault.
    std::vector<int32_t> remap(CCharacterSkinning::kTextureJoints + 1, 0);
    EXPECT_FALSE(skinning.createSkinTextures(textures, skinned, remap.data(), int32_t(remap.size())));
    // Bound joints are 0 to 3, which makes kJoints the first value outside.
    const int32_t outside[2] = {1, kJoints};
    EXPECT_FALSE(skinning.createSkinTextures(textures, skinned, outside, 2));
    const int32_t negative[2] = {1, -1};
    EXPECT_FALSE(skinning.createSkinTextures(textures, skinned, negative, 2));
    EXPECT_EQ(skinning.skinTextureCount(), 0);
    EXPECT_EQ(skinned->getPalette(), nullptr);
    // Exactly the capacity is accepted, and so are repeated entries.
    EXPECT_TRUE(skinning.createSkinTextures(textures, skinned, remap.data(), CCharacterSkinning::kTextureJoints));
    EXPECT_EQ(skinned->getRemapCount(), CCharacterSkinning::kTextureJoints);
    run(0);
    EXPECT_EQ(skinning.skinTextureCount(), 1);
}

// What a joint that moves nothing looks like in the registers, in the same layout as a palette
// entry.
const std::vector<float> kIdentityRows = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Joint j's three registers of a draw's "SkinningMatrices".
std::vector<float> jointRows(const std::vector<float>& registers, int32_t joint)
{
    // Joint 1, for example, takes floats 12 to 23. The registers must reach to the end of the
    // joint asked for.
    return std::vector<float>(registers.begin() + joint * 12, registers.begin() + (joint + 1) * 12);
}

// Copies an entry into a vector so that it can be compared with jointRows and printed when they
// differ.
std::vector<float> entryRows(const float entry[12]) { return std::vector<float>(entry, entry + 12); }

TEST_F(SkinTextures, TheDrawsConstantsAreThePaletteEntriesOfTheRemappedJoints)
{
    std::mt19937 random(11);
    float binds[kJoints][16];
    for (float* b : binds)
        randomAffine(random, b, 1.0f, 1.0f, 100.0f);
    bind(binds);
    const int32_t remap[3] = {2, 0, 3};
    const int32_t plainRemap[2] = {3, 1};
    paSkinnedRenderInstance* cleared = skinnedInstance(plainGroup);
    ASSERT_TRUE(skinning.createSkinTextures(textures, skinned, remap, 3));
    ASSERT_TRUE(skinning.createSkinTextures(textures, plain, plainRemap, 2));
    // An empty remap is a valid request that takes the skinning off the instance, so the call
    // succeeds.
    ASSERT_TRUE(skinning.createSkinTextures(textures, cleared, nullptr, 0));
    // The instance points into the component's own palette, so the component must outlive its
    // draws.
    EXPECT_EQ(skinned->getPalette(), &skinning.palette()[0][0]);
    EXPECT_EQ(skinned->getPaletteCount(), kJoints);
    // Compares addresses: the instance keeps the caller's array and does not copy it. The array
    // has to stay alive and unchanged for as long as the instance is drawn.
    EXPECT_EQ(skinned->getJointRemap(), remap);
    EXPECT_EQ(skinned->getRemapCount(), 3);
    EXPECT_EQ(skinning.skinTextureCount(), 1) << "the textures go to the sampling shader alone";
    std::vector<float> before;
    for (int32_t frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        for (int32_t i = 0; i < kJoints; ++i) {
            float world[16];
            randomAffine(random, world, 0.5f, 2.0f, 2.0f);
            skeleton.setWorldMatrix(skeleton.getJoint(kNames[i]), world);
        }
        run(frame);
        // The cleared instance draws first and fills every register with
        // identities; the plain instance writes two joints, then the sampling
        // one three: what each leaves of the identities shows that it
        // uploaded its own joints' registers and no more.
        const std::vector<std::vector<float>> drawn = drawnMatrices({cleared, plain, skinned});
        ASSERT_EQ(drawn.size(), 3u);
        for (int32_t j = 0; j < kSkinningConstantJoints; ++j)
            EXPECT_EQ(jointRows(drawn[0], j), kIdentityRows) << "cleared, joint " << j;
        // Mesh joint 0 must show palette entry 3 and joint 1 entry 1. From joint 2 on the
        // registers still hold what the draw before left.
        for (int32_t j = 0; j < kSkinningConstantJoints; ++j)
            EXPECT_EQ(jointRows(drawn[1], j), j < 2 ? entryRows(skinning.palette()[plainRemap[j]]) : kIdentityRows)
                << "plain, joint " << j;
        // Here the first three joints come from entries 2, 0 and 3.
        for (int32_t j = 0; j < kSkinningConstantJoints; ++j)
            EXPECT_EQ(jointRows(drawn[2], j), j < 3 ? entryRows(skinning.palette()[remap[j]]) : kIdentityRows)
                << "sampling, joint " << j;
        // The instance reads the palette in place: each frame's pose reaches it.
        EXPECT_NE(jointRows(drawn[2], 0), before);
        // In the first round before is empty, so the comparison above means something from the
        // second round on.
        before = jointRows(drawn[2], 0);
    }
}

// Each case first skins the instance properly and then makes the call under test, so that a
// palette left behind would be seen.
TEST_F(SkinTextures, WithoutBoundJointsOrARemapTheInstanceIsClearedAndDrawsIdentities)
{
    struct Case {
        const char* why;
        // If false, the binding is reset right before the call under test.
        bool bound;
        std::vector<int32_t> remap;
        // What the call returns. The instance ends up cleared either way.
        bool accepted;
    };
    const Case cases[] = {
        {"bound joints, an empty remap", true, {}, true},
        {"no bound joints, an empty remap", false, {}, true},
        {"no bound joints, a remap", false, {0, 1}, false},
        {"a remap naming a joint not bound", true, {1, kJoints}, false},
        {"a negative remap entry", true, {0, -1}, false},
        {"a remap past a draw's joints", true, std::vector<int32_t>(kSkinningConstantJoints + 1, 0), false},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        skinning.reset();
        float binds[kJoints][16];
        for (float* b : binds)
            randomAffine(random, b, 1.0f, 1.0f, 100.0f);
        bind(binds);
        run(0);
        // A valid remap for the first draw. It lives until the end of the round because the
        // instance refers to it.
        const int32_t given[2] = {1, 0};
        ASSERT_TRUE(skinning.createSkinTextures(textures, plain, given, 2));
        ASSERT_NE(plain->getPalette(), nullptr);
        const std::vector<std::vector<float>> skinnedDraw = drawnMatrices({plain});
        ASSERT_EQ(skinnedDraw.size(), 1u);
        // If this pose gave identities, the last check of the round would pass without anything
        // having been cleared.
        ASSERT_NE(jointRows(skinnedDraw[0], 0), kIdentityRows) << "the fixture's palette is no identity";
        if (!c.bound)
            skinning.reset();
        EXPECT_EQ(skinning.createSkinTextures(textures, plain, c.remap.data(), int32_t(c.remap.size())), c.accepted);
        // Refused or accepted, the call removes the earlier palette and remap. Keeping them after
        // a refusal would leave the instance drawing with joints the caller no longer meant.
        EXPECT_EQ(plain->getPalette(), nullptr);
        EXPECT_EQ(plain->getJointRemap(), nullptr);
        EXPECT_EQ(plain->getRemapCount(), 0);
        const std::vector<std::vector<float>> drawn = drawnMatrices({plain});
        ASSERT_EQ(drawn.size(), 1u);
        // All registers hold identities, including the two joints that the first draw had filled
        // with real matrices, so clearing uploads them and does not merely skip the upload.
        for (int32_t j = 0; j < kSkinningConstantJoints; ++j)
            EXPECT_EQ(jointRows(drawn[0], j), kIdentityRows) << "joint " << j;
    }
}

} // namespace
