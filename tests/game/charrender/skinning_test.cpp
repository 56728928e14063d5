// The skinning state over a skeleton loaded from a rig: the job's palette
// against a double-precision reference, special joints, the job's reuse and
// its world pointers, and the skin textures over the headless device.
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
#include "game/characters/CCharacterSkeleton.h"
#include "game/charrender/skinning/CCharacterSkinning.h"
#include "platform/gfx/device.h"
#include "tests/support/fake_blob_source.h"
#include "tools/charpack/paRigWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tvtest::FakeBlobSource;

constexpr int32_t kJoints = 4;
const char* const kNames[kJoints] = {"Hips", "Spine", "Head", "Hand_R"};

class SkinningJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        database = PDatabase::find(PDatabase::create("characters", nullptr));
        ASSERT_NE(database, nullptr);
        assets = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
        source.add("rigs/batter.rig", {writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Spine", 0, 0, 0.5f, 0),
                                                 rigJoint("Head", 1, 0, 0.3f, 0),
                                                 rigJoint("Hand_R", 1, 0.4f, 0, 0)}),
                                       {},
                                       0});
        ASSERT_TRUE(skeleton.load(assets, database, "batter"));
        assets->waitForAll(nullptr, nullptr);
        ASSERT_TRUE(skeleton.isLoaded());
        const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
        jobs = new CJobManager(configs, 1024, 256);
    }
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
        paSkinBindingEntry entries[kJoints];
        for (int32_t i = 0; i < kJoints; ++i)
            entries[i] = {kNames[i], bindMatrices[i]};
        ASSERT_TRUE(skinning.bindJoints(skeleton, entries, kJoints));
    }
    void run(int32_t frame)
    {
        skinning.kickSkinning(jobs);
        skinning.uploadPalette(frame);
    }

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
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(scaleLow, scaleHigh);
    vec3 axis{unit(random), unit(random), unit(random)};
    axis = normalize3({axis.x, axis.y, axis.z + 2.0f});
    makeAxisAngleMatrix(m, axis, 3.0f * unit(random));
    for (int32_t row = 0; row < 3; ++row) {
        const float s = scale(random);
        for (int32_t k = 0; k < 3; ++k)
            m[row * 4 + k] *= s;
    }
    m[12] = reach * unit(random);
    m[13] = reach * unit(random);
    m[14] = reach * unit(random);
}

void invertDouble(double out[16], const double m[16])
{
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i * 4 + j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::fabs(a[i][col]) > std::fabs(a[pivot][col]))
                pivot = i;
        for (int j = 0; j < 8; ++j)
            std::swap(a[col][j], a[pivot][j]);
        const double p = a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] /= p;
        for (int i = 0; i < 4; ++i)
            if (i != col) {
                const double f = a[i][col];
                for (int j = 0; j < 8; ++j)
                    a[i][j] -= f * a[col][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = a[i][j + 4];
}

// The palette entry in doubles: W' = W with its 3x3 part times A's, B' the
// bind matrix with its translation times 0.01, R = inverse(B') W', the first
// three rows of R's transpose.
void referenceEntry(const float world[16], const float adjustment[12], const float bindMatrix[16], double out[12])
{
    double w[16], b[16], inverse[16], r[16];
    for (int k = 0; k < 16; ++k) {
        w[k] = world[k];
        b[k] = bindMatrix[k];
    }
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += double(world[row * 4 + k]) * double(adjustment[k * 4 + c]);
            w[row * 4 + c] = sum;
        }
    for (int k = 12; k < 15; ++k)
        b[k] *= 0.01;
    invertDouble(inverse, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += inverse[i * 4 + k] * w[k * 4 + j];
            r[i * 4 + j] = sum;
        }
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k)
            out[j * 4 + k] = r[k * 4 + j];
}

TEST_F(SkinningJob, MatchesReference)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        float binds[kJoints][16];
        for (float* b : binds)
            randomAffine(random, b, 1.0f, 1.0f, 100.0f);
        skinning.reset();
        bind(binds);
        for (int32_t i = 0; i < kJoints; ++i) {
            const int32_t joint = skeleton.getJoint(kNames[i]);
            float world[16];
            randomAffine(random, world, 0.5f, 2.0f, 2.0f);
            skeleton.setWorldMatrix(joint, world);
            float adjustment[16];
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
            referenceEntry(skeleton.worldMatrix(joint), skeleton.adjustmentMatrix(joint), binds[i], expected);
            for (int32_t k = 0; k < 12; ++k)
                ASSERT_NEAR(skinning.palette()[i][k], expected[k], 1e-5 * std::max(1.0, std::fabs(expected[k])))
                    << "round " << round << " joint " << kNames[i] << " value " << k;
        }
    }
}

TEST_F(SkinningJob, AJointAtItsBindPoseGivesTheIdentity)
{
    std::mt19937 random(99);
    float binds[kJoints][16];
    for (int32_t i = 0; i < kJoints; ++i) {
        const int32_t joint = skeleton.getJoint(kNames[i]);
        memcpy(binds[i], skeleton.worldMatrix(joint), sizeof binds[i]);
        // The bind pose is stored in centimetres.
        for (int32_t k = 12; k < 15; ++k)
            binds[i][k] *= 100.0f;
    }
    bind(binds);
    run(0);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int32_t i = 0; i < kJoints; ++i)
        for (int32_t k = 0; k < 12; ++k)
            EXPECT_NEAR(skinning.palette()[i][k], identity[k], 1e-6f) << kNames[i] << " " << k;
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
    EXPECT_EQ(memcmp(skinning.palette()[3], identity, sizeof identity), 0);
    const paSkinBindingEntry missing[2] = {{"Hips", binds[0]}, {"Tail", binds[1]}};
    EXPECT_FALSE(skinning.bindJoints(skeleton, missing, 2));
    EXPECT_EQ(skinning.jointCount(), 0);
    skinning.kickSkinning(jobs);
    EXPECT_EQ(skinning.job(), nullptr);
    std::vector<paSkinBindingEntry> tooMany(CCharacterSkinning::kJointCapacity + 1, paSkinBindingEntry{"Hips", binds[0]});
    EXPECT_FALSE(skinning.bindJoints(skeleton, tooMany.data(), int32_t(tooMany.size())));
    EXPECT_EQ(skinning.jointCount(), 0);
}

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
    skinning.addSpecialJoint("HAND_R");
    skinning.addSpecialJoint("hand_r");
    skinning.addSpecialJoint("Tail");
    ASSERT_EQ(skinning.specialJointCount(), 1);
    EXPECT_EQ(skinning.specialJoints()[0], 3);
    run(0);
    const float* w = skeleton.worldMatrix(skeleton.getJoint("Hand_R"));
    const vec3 position{w[12], w[13], w[14]};
    const vec3 yAxis = normalize3({w[4], w[5], w[6]});
    const float(*palette)[12] = skinning.palette();
    for (const vec3& v : {vec3{10, 20, 30}, vec3{-50, 3, 0}, vec3{0, 0, 0}, vec3{7, -80, 45}}) {
        vec3 p;
        float* out[3] = {&p.x, &p.y, &p.z};
        for (int j = 0; j < 3; ++j)
            *out[j] = palette[3][j * 4] * v.x + palette[3][j * 4 + 1] * v.y + palette[3][j * 4 + 2] * v.z +
                      palette[3][j * 4 + 3];
        const vec3 off = cross3(p - position, yAxis);
        EXPECT_NEAR(off.x, 0.0f, 1e-4f);
        EXPECT_NEAR(off.y, 0.0f, 1e-4f);
        EXPECT_NEAR(off.z, 0.0f, 1e-4f);
    }
    const float* state = skinning.stateMatrices()[3];
    for (int k : {0, 1, 2, 3, 8, 9, 10, 11})
        EXPECT_EQ(state[k], 0.0f) << k;
    // The other joints are skinned as usual.
    double expected[12];
    referenceEntry(skeleton.worldMatrix(1), skeleton.adjustmentMatrix(1), binds[0], expected);
    EXPECT_NEAR(palette[0][5], expected[5], 1e-5);
}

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
    EXPECT_EQ(first->getParam(0), kJoints);
    EXPECT_EQ(first->getParam(1), 0);
    EXPECT_EQ(first->inputCount, 4);
    EXPECT_EQ(first->outputCount, 2);
    const int32_t freeRecords = jobs->getFreeJobCount();
    for (int frame = 1; frame < 4; ++frame)
        run(frame);
    EXPECT_EQ(skinning.job(), first);
    EXPECT_EQ(jobs->getFreeJobCount(), freeRecords);
    skinning.addSpecialJoint("Head");
    run(4);
    ASSERT_NE(skinning.job(), nullptr);
    EXPECT_EQ(skinning.job()->getParam(1), 1);
    EXPECT_EQ(skinning.job()->inputCount, 5);
    EXPECT_EQ(jobs->getFreeJobCount(), freeRecords);
    skinning.clearSpecialJoints();
    run(5);
    EXPECT_EQ(skinning.job()->getParam(1), 0);
    skinning.reset();
    EXPECT_EQ(skinning.job(), nullptr);
    EXPECT_EQ(jobs->getFreeJobCount(), freeRecords + 1);
}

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
    ASSERT_EQ(cache->reserve(cache->capacity() * 4), kPOk);
    ASSERT_NE(cache->reorderCounter(), generation);
    const PNode* head = skeleton.getJointNode("Head");
    const float* now = cache->worldMatrix(head->getTransformSlot());
    ASSERT_NE(now, before);
    float pose[16];
    makeAxisAngleMatrix(pose, {0, 1, 0}, 0.5f);
    pose[12] = 3.0f;
    skeleton.setWorldMatrix(skeleton.getJoint("Head"), pose);
    run(1);
    EXPECT_EQ(skinning.worldPointer(2), now);
    EXPECT_EQ(skinning.cacheGeneration(), cache->reorderCounter());
    EXPECT_NEAR(skinning.palette()[2][3], 3.0f, 1e-6f);
}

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

// Skin textures over the headless device, for an instance whose shader
// samples "SkinningSampler" and one whose shader does not.
class SkinTextures : public SkinningJob {
protected:
    void SetUp() override
    {
        SkinningJob::SetUp();
        device = plat::gfx::createHeadlessDevice(&system,
                                                 plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        textures = new paTextureManager(&source, nullptr, nullptr, nullptr, device);
        skinned = makeInstance("skinned", {{"Tint", 0, 3}, {CCharacterSkinning::kSamplerName, 5, 37}});
        plain = makeInstance("plain", {{"Tint", 0, 3}});
    }
    void TearDown() override
    {
        skinning.reset();
        // The instance lets go of the texture it samples before its manager goes.
        skinned->setParameter(1, nullptr, nullptr, 0);
        delete textures;
        device->release();
        SkinningJob::TearDown();
    }
    struct Definition {
        const char* name;
        int32_t type;
        int32_t format;
    };
    PShaderInstance* makeInstance(const char* id, std::initializer_list<Definition> definitions)
    {
        auto* group = asShaderGroup(database->createAndAdd(&PTypes::SHADERGROUP, (std::string(id) + "Group").c_str(),
                                                           nullptr));
        EXPECT_NE(group, nullptr);
        EXPECT_EQ(group->setParameterCount(int32_t(definitions.size())), kPOk);
        EXPECT_EQ(group->setPassCount(1), kPOk);
        int32_t i = 0;
        for (const Definition& d : definitions)
            EXPECT_EQ(group->setParameterDefinition(i++, d.name, d.type, d.format), kPOk);
        auto* instance = asShaderInstance(database->createAndAdd(&PTypes::SHADERINSTANCE, id, nullptr));
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(instance->setShaderGroup(group, plainCloneContext()), kPOk);
        return instance;
    }
    paReleasable* sampled() const
    {
        const PShaderParameterValue* value = skinned->getValues().getValue(1);
        return value ? value->value.texture.texture : nullptr;
    }

    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    paTextureManager* textures = nullptr;
    PShaderInstance* skinned = nullptr;
    PShaderInstance* plain = nullptr;
};

TEST_F(SkinTextures, TwoFloatTexturesAlternateByFrameParity)
{
    std::mt19937 random(5);
    float binds[kJoints][16];
    for (float* b : binds)
        randomAffine(random, b, 1.0f, 1.0f, 100.0f);
    bind(binds);
    const uint16_t remap[3] = {2, 0, 3};
    ASSERT_TRUE(skinning.createSkinTextures(textures, skinned, remap, 3));
    ASSERT_TRUE(skinning.createSkinTextures(textures, plain, remap, 3));
    ASSERT_EQ(skinning.skinTextureCount(), 1);
    const CCharacterSkinning::SkinTexture& record = skinning.skinTexture(0);
    CTexture2* a = record.textures[0];
    CTexture2* b = record.textures[1];
    unsigned first = 0, second = 0;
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
    EXPECT_EQ(sampled(), static_cast<paReleasable*>(b));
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
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(memcmp(texels + i * 12, skinning.palette()[remap[i]], 48), 0) << frame << " " << i;
        written->unlockLevel0();
    }
    // Another component's textures take the next names.
    CCharacterSkinning other;
    paSkinBindingEntry entry{"Hips", binds[0]};
    ASSERT_TRUE(other.bindJoints(skeleton, &entry, 1));
    const uint16_t one = 0;
    ASSERT_TRUE(other.createSkinTextures(textures, skinned, &one, 1));
    unsigned third = 0;
    ASSERT_EQ(sscanf(other.skinTexture(0).textures[0]->getName(), "skin0x%x", &third), 1);
    EXPECT_EQ(third, second + 1);
}

TEST_F(SkinTextures, ARemapBeyondATexturesJointsOrTheBoundJointsIsRefused)
{
    float binds[kJoints][16];
    for (float* b : binds)
        setIdentityMatrix(b);
    bind(binds);
    std::vector<uint16_t> remap(CCharacterSkinning::kTextureJoints + 1, 0);
    EXPECT_FALSE(skinning.createSkinTextures(textures, skinned, remap.data(), int32_t(remap.size())));
    const uint16_t outside[2] = {1, kJoints};
    EXPECT_FALSE(skinning.createSkinTextures(textures, skinned, outside, 2));
    EXPECT_EQ(skinning.skinTextureCount(), 0);
    EXPECT_TRUE(skinning.createSkinTextures(textures, skinned, remap.data(), CCharacterSkinning::kTextureJoints));
    run(0);
    EXPECT_EQ(skinning.skinTextureCount(), 1);
}

} // namespace
