// Skin nodes: joints, scales, skinning matrices and boxes, files and copies.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void skinTranslation(float m[16], float x, float y, float z)
{
    setIdentityMatrix(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

class SkinNodes : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        db = PDatabase::find(PDatabase::create("skins", nullptr));
        ASSERT_NE(db, nullptr);
        root = asNode(db->createAndAdd(&PTypes::NODE, "root", nullptr));
        skin = asSkinNode(db->createAndAdd(&PTypes::SKINNODE, "skin", nullptr));
        skeleton = asSkeleton(db->createAndAdd(&PTypes::SKELETON, "skeleton", nullptr));
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(skeleton, nullptr);
        ASSERT_EQ(root->addChild(skin), kPOk);
    }
    PJointNode* joint(const char* id, float x, float y, float z)
    {
        PJointNode* j = asJointNode(db->createAndAdd(&PTypes::JOINTNODE, id, nullptr));
        root->addChild(j);
        float m[16];
        skinTranslation(m, x, y, z);
        j->setLocalMatrix(m);
        const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        j->setBounds(lo, hi);
        return j;
    }
    // n joints along x, each bound to the skin with an identity bind matrix.
    void rig(uint32_t n)
    {
        ASSERT_EQ(skeleton->setMatrixCount(n), kPOk);
        ASSERT_EQ(skin->setJointCount(n), kPOk);
        ASSERT_EQ(skin->setSkeleton(skeleton, plainCloneContext()), kPOk);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(skin->setJoint(i, joint(("j" + std::to_string(i)).c_str(), float(i) * 10, 0, 0), plainCloneContext()), kPOk);
        db->getTransformCache()->updateAll();
    }
    const float* skinBox() const { return db->getTransformCache()->bounds(skin->getTransformSlot()); }

    PDatabase* db = nullptr;
    PNode* root = nullptr;
    PSkinNode* skin = nullptr;
    PSkeleton* skeleton = nullptr;
};

TEST_F(SkinNodes, TranslatedJointGivesTheTranslationInItsRows)
{
    ASSERT_NO_FATAL_FAILURE(rig(2));
    float m[16];
    skinTranslation(m, 3, -4, 5);
    skin->getJoint(1)->setLocalMatrix(m);
    db->getTransformCache()->updateAll();
    skin->computeSkinMatrices();
    const float want[12] = {1, 0, 0, 3, 0, 1, 0, -4, 0, 0, 1, 5};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(skin->getSkinMatrix(1)[i], want[i]) << i;
    // The box holds both joints' boxes: x from -1 (joint 0) to 4.
    EXPECT_EQ(skinBox()[0], -1.0f);
    EXPECT_EQ(skinBox()[4], 4.0f);
    EXPECT_EQ(skinBox()[1], -5.0f);
    EXPECT_EQ(skinBox()[6], 6.0f);
}

TEST_F(SkinNodes, OneJointAtTheSkinsTransformGivesTheJointsBox)
{
    ASSERT_NO_FATAL_FAILURE(rig(1));
    float m[16];
    makeAxisAngleMatrix(m, normalize3(vec3(1, 1, 0)), 0.6f);
    m[12] = 7;
    skin->setLocalMatrix(m);
    skin->getJoint(0)->setLocalMatrix(m);
    const float lo[3] = {-1, -2, -3}, hi[3] = {3, 2, 1};
    skin->getJoint(0)->setBounds(lo, hi);
    db->getTransformCache()->updateAll();
    skin->computeSkinMatrices();
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(skinBox()[c], lo[c], 1e-5f);
        EXPECT_NEAR(skinBox()[4 + c], hi[c], 1e-5f);
    }
}

TEST_F(SkinNodes, SettingTheCountUnsetsEveryJointAndKeepsOldScales)
{
    ASSERT_NO_FATAL_FAILURE(rig(2));
    skin->getScaleVector(0)[0] = 2;
    skin->getScaleVector(1)[3] = 5;
    ASSERT_EQ(skin->setJointCount(2), kPOk);
    EXPECT_EQ(skin->getJoint(0), nullptr) << "even at the same count";
    EXPECT_EQ(skin->getJoint(1), nullptr);
    ASSERT_EQ(skin->setJointCount(4), kPOk);
    EXPECT_EQ(skin->getScaleVector(0)[0], 2.0f);
    EXPECT_EQ(skin->getScaleVector(1)[3], 5.0f);
    for (uint32_t j = 2; j < 4; ++j)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(skin->getScaleVector(j)[c], 1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(skin->getScaleVector(0)) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(skin->getSkinMatrix(0)) % 64, 0u);
    EXPECT_EQ(skin->setJoint(4, nullptr, plainCloneContext()), kPOutOfRange);
    // Without memory nothing changes.
    ASSERT_EQ(skin->setJoint(3, asJointNode(db->findObject("j0")), plainCloneContext()), kPOk);
    sceneFailAllocationsAfter(1);
    EXPECT_EQ(skin->setJointCount(8), kPOutOfMemory);
    sceneFailAllocationsAfter(-1);
    EXPECT_EQ(skin->getJointCount(), 4u);
    EXPECT_EQ(skin->getJoint(3), db->findObject("j0"));
}

TEST_F(SkinNodes, MissingPiecesComputeNothing)
{
    ASSERT_NO_FATAL_FAILURE(rig(2));
    skin->computeSkinMatrices();
    const float before = skinBox()[4];
    float m[16];
    skinTranslation(m, 100, 0, 0);
    skin->getJoint(1)->setLocalMatrix(m);
    db->getTransformCache()->updateAll();
    ASSERT_EQ(skeleton->setMatrixCount(1), kPOk);
    skin->computeSkinMatrices();
    EXPECT_EQ(skinBox()[4], before) << "the skeleton holds fewer matrices";
    ASSERT_EQ(skeleton->setMatrixCount(2), kPOk);
    ASSERT_EQ(skin->setJoint(0, nullptr, plainCloneContext()), kPOk);
    skin->computeSkinMatrices();
    EXPECT_EQ(skinBox()[4], before) << "a joint is unset";
}

TEST_F(SkinNodes, BoneCountIsTheJointCountForItsTypeOnly)
{
    ASSERT_EQ(skin->setJointCount(5), kPOk);
    EXPECT_EQ(boneCountValue(49, skin), 5.0f);
    EXPECT_EQ(boneCountValue(48, skin), 0.0f);
    EXPECT_EQ(boneCountValue(49, nullptr), 0.0f);
}

TEST_F(SkinNodes, LinkChecksGiveTwentyTwo)
{
    EXPECT_EQ(skin->onLinksResolved(), kPOk) << "no joints, no skeleton";
    ASSERT_EQ(skin->setJointCount(2), kPOk);
    EXPECT_EQ(skin->onLinksResolved(), kPStaleLink) << "joints without a skeleton";
    ASSERT_EQ(skeleton->setMatrixCount(3), kPOk);
    ASSERT_EQ(skin->setSkeleton(skeleton, plainCloneContext()), kPOk);
    EXPECT_EQ(skin->onLinksResolved(), kPStaleLink);
    ASSERT_EQ(skeleton->setMatrixCount(2), kPOk);
    EXPECT_EQ(skin->onLinksResolved(), kPOk);
}

TEST_F(SkinNodes, JointsGoFirstAndSkinNodesLast)
{
    PNode* other = asNode(db->createAndAdd(&PTypes::NODE, "other", nullptr));
    ASSERT_EQ(root->addChild(other), kPOk);
    EXPECT_EQ(root->firstChild(), other);
    EXPECT_EQ(root->lastChild(), skin);
    PSkinNode* second = asSkinNode(db->createAndAdd(&PTypes::SKINNODE, "second", nullptr));
    ASSERT_EQ(root->addChild(second), kPOk);
    EXPECT_EQ(root->lastChild(), second);
    PJointNode* j = joint("late", 0, 0, 0);
    ASSERT_EQ(root->insertChildAfter(second, j), kPOk);
    EXPECT_EQ(root->firstChild(), j);
    EXPECT_EQ(root->lastChild(), second);
}

TEST_F(SkinNodes, TraversalsRecomputeWhileHiddenWhenTheFlagIsSet)
{
    ASSERT_NO_FATAL_FAILURE(rig(1));
    ASSERT_EQ(skin->setHidden(true), kPOk);
    float m[16];
    for (const float x : {5.0f, 9.0f}) {
        skinTranslation(m, x, 0, 0);
        skin->getJoint(0)->setLocalMatrix(m);
        skin->setTraversalStamp(PTraversal::nextTraversalId());
        skin->getTraversalContext(nullptr, nullptr);
        EXPECT_EQ(skinBox()[4], x + 1) << "the joint's world matrix was refreshed first";
    }
    skin->setUpdateBounds(false);
    skinTranslation(m, 20, 0, 0);
    skin->getJoint(0)->setLocalMatrix(m);
    skin->setTraversalStamp(PTraversal::nextTraversalId());
    skin->getTraversalContext(nullptr, nullptr);
    EXPECT_EQ(skinBox()[4], 10.0f);
}

TEST_F(SkinNodes, CopiesKeepTheSkeletonOnlyWhenItsCountMatches)
{
    ASSERT_NO_FATAL_FAILURE(rig(2));
    skin->getScaleVector(0)[1] = 3;
    skin->setUpdateBounds(false);
    PResult result;
    PSkinNode* copy = asSkinNode(skin->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSkeleton(), skeleton);
    EXPECT_EQ(copy->getJointCount(), 2u);
    EXPECT_EQ(copy->getScaleVector(0)[1], 1.0f);
    EXPECT_TRUE(copy->getUpdateBounds());
    delete copy;
    ASSERT_EQ(skeleton->setMatrixCount(3), kPOk);
    copy = asSkinNode(skin->clone(nullptr, &result));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSkeleton(), nullptr);
    delete copy;
}

struct SkinEncoding {
    const char* name;
    bool binary;
};
class SkinNodeFiles : public SkinNodes, public ::testing::WithParamInterface<SkinEncoding> {};

TEST_P(SkinNodeFiles, RoundTripWithLinksAndTheFlag)
{
    ASSERT_NO_FATAL_FAILURE(rig(3));
    skin->setUpdateBounds(false);
    SceneMemoryStream out;
    if (GetParam().binary) {
        PBinaryFile file(&out, db);
        ASSERT_EQ(db->save(file), kPOk);
    } else {
        PXmlFile file(&out, db);
        ASSERT_EQ(db->save(file), kPOk);
    }
    out.close();
    PDatabase* back = PDatabase::find(PDatabase::create("back", nullptr));
    SceneMemoryStream in(out.written());
    ASSERT_EQ(back->load(in), kPOk);
    while (PDatabase::resolveAllLinks(false) == kPOk) {
    }
    PSkinNode* loaded = asSkinNode(back->findObject("skin"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->getUpdateBounds());
    EXPECT_EQ(loaded->getSkeleton(), back->findObject("skeleton"));
    ASSERT_EQ(loaded->getJointCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(loaded->getJoint(i), back->findObject(("j" + std::to_string(i)).c_str())) << i;
}

INSTANTIATE_TEST_SUITE_P(Encodings, SkinNodeFiles,
                         ::testing::Values(SkinEncoding{"binary", true}, SkinEncoding{"xml", false}),
                         [](const ::testing::TestParamInfo<SkinEncoding>& info) { return info.param.name; });

TEST_F(SkinNodes, FilesWithoutTheFlagUpdateAndBadOnesAreCorrupt)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                             "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n";
    const std::string tail = "</PSSGDATABASE>\n</PSSGFILE>\n";
    const std::string content = "<TRANSFORM>\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                                "<BOUNDINGBOX>\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";
    const struct {
        std::string body;
        PResult result;
    } cases[] = {
        {"<SKINNODE id=\"s\" jointCount=\"0\" skeleton=\"\" >" + content + "</SKINNODE>\n", kPOk},
        {"<SKINNODE id=\"s\" skeleton=\"\" >" + content + "</SKINNODE>\n", kPCorrupt},
        {"<SKINNODE id=\"s\" jointCount=\"0\" >" + content + "</SKINNODE>\n", kPCorrupt},
        {"<SKINNODE id=\"s\" jointCount=\"1\" skeleton=\"\" >" + content + "</SKINNODE>\n", kPCorrupt},
        {"<SKINNODE id=\"s\" jointCount=\"1\" skeleton=\"\" >" + content + "<SKINJOINT /></SKINNODE>\n", kPCorrupt},
        {"<SKINNODE id=\"s\" jointCount=\"-2\" skeleton=\"\" >" + content + "</SKINNODE>\n", kPCorrupt},
    };
    int n = 0;
    for (const auto& c : cases) {
        PDatabase* file = PDatabase::find(PDatabase::create(("file" + std::to_string(n++)).c_str(), nullptr));
        const std::string text = head + c.body + tail;
        SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(file->load(in), c.result) << c.body;
        if (c.result == kPOk) {
            PSkinNode* loaded = asSkinNode(file->findObject("s"));
            ASSERT_NE(loaded, nullptr);
            EXPECT_TRUE(loaded->getUpdateBounds()) << "no attribute means set";
        }
    }
}

} // namespace
