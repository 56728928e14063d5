// Skeletons, joints, bundles and the skinning arithmetic.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/skinning/PBundleNode.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinning.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr float kSkinIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Skeleton : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        db = PDatabase::find(PDatabase::create("skeletons", nullptr));
        ASSERT_NE(db, nullptr);
    }
    PSkeleton* skeleton(const char* id) { return asSkeleton(db->createAndAdd(&PTypes::SKELETON, id, nullptr)); }

    PDatabase* db = nullptr;
};

TEST_F(Skeleton, ShrunkAndGrownBackGivesIdentities)
{
    PSkeleton* s = skeleton("bones");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getMatrixCount(), 0u);
    ASSERT_EQ(s->setMatrixCount(4), kPOk);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(s->getMatrix(i), kSkinIdentity, sizeof kSkinIdentity), 0) << i;
        s->getMatrix(i)[12] = float(i + 1);
    }
    ASSERT_EQ(s->setMatrixCount(2), kPOk);
    ASSERT_EQ(s->setMatrixCount(4), kPOk);
    EXPECT_EQ(s->getMatrix(0)[12], 1.0f);
    EXPECT_EQ(s->getMatrix(1)[12], 2.0f);
    EXPECT_EQ(std::memcmp(s->getMatrix(2), kSkinIdentity, sizeof kSkinIdentity), 0);
    EXPECT_EQ(std::memcmp(s->getMatrix(3), kSkinIdentity, sizeof kSkinIdentity), 0);
}

TEST_F(Skeleton, AGrowWithoutMemoryChangesNothing)
{
    PSkeleton* s = skeleton("bones");
    ASSERT_EQ(s->setMatrixCount(2), kPOk);
    s->getMatrix(1)[13] = 7;
    sceneFailAllocationsAfter(0);
    EXPECT_EQ(s->setMatrixCount(40), kPOutOfMemory);
    sceneFailAllocationsAfter(-1);
    EXPECT_EQ(s->getMatrixCount(), 2u);
    EXPECT_EQ(s->getMatrix(1)[13], 7.0f);
}

struct SkeletonEncodingCase {
    const char* name;
    bool binary;
};
class SkeletonFiles : public Skeleton, public ::testing::WithParamInterface<SkeletonEncodingCase> {
protected:
    std::vector<uint8_t> save()
    {
        SceneMemoryStream out;
        PResult result;
        if (GetParam().binary) {
            PBinaryFile file(&out, db);
            result = db->save(file);
        } else {
            PXmlFile file(&out, db);
            result = db->save(file);
        }
        EXPECT_EQ(result, kPOk);
        out.close();
        return out.written();
    }
};

TEST_P(SkeletonFiles, RoundTripsAndCopies)
{
    PSkeleton* s = skeleton("bones");
    ASSERT_EQ(s->setMatrixCount(3), kPOk);
    for (uint32_t i = 0; i < 3; ++i)
        for (int k = 0; k < 16; ++k)
            s->getMatrix(i)[k] = float(i * 16 + k) * 0.25f;
    PNode* hips = asNode(db->createAndAdd(&PTypes::JOINTNODE, "hips", nullptr));
    PNode* bag = asNode(db->createAndAdd(&PTypes::BUNDLENODE, "bag", nullptr));
    ASSERT_NE(hips, nullptr);
    ASSERT_NE(bag, nullptr);
    ASSERT_EQ(bag->addChild(asNode(db->createAndAdd(&PTypes::NODE, "plain", nullptr))), kPOk);
    ASSERT_EQ(bag->addChild(hips), kPOk);

    const std::vector<uint8_t> bytes = save();
    PDatabase* back = PDatabase::find(PDatabase::create("back", nullptr));
    SceneMemoryStream in(bytes);
    ASSERT_EQ(back->load(in), kPOk);
    PSkeleton* loaded = asSkeleton(back->findObject("bones"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getMatrixCount(), 3u);
    EXPECT_EQ(std::memcmp(loaded->getMatrix(0), s->getMatrix(0), 3 * 16 * sizeof(float)), 0);
    PNode* loadedBag = asNode(back->findObject("bag"));
    ASSERT_NE(loadedBag, nullptr);
    EXPECT_TRUE(loadedBag->isKindOf(&PTypes::BUNDLENODE));
    PJointNode* loadedHips = asJointNode(back->findObject("hips"));
    ASSERT_NE(loadedHips, nullptr);
    EXPECT_EQ(loadedHips->getParent(), loadedBag);

    PResult result;
    PSkeleton* copy = asSkeleton(s->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getMatrixCount(), 3u);
    EXPECT_EQ(std::memcmp(copy->getMatrix(0), s->getMatrix(0), 3 * 16 * sizeof(float)), 0);
    delete copy;
}

INSTANTIATE_TEST_SUITE_P(Encodings, SkeletonFiles,
                         ::testing::Values(SkeletonEncodingCase{"binary", true}, SkeletonEncodingCase{"xml", false}),
                         [](const ::testing::TestParamInfo<SkeletonEncodingCase>& info) { return info.param.name; });

TEST_F(Skeleton, FilesWithTheWrongCountOrContentAreCorrupt)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                             "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n";
    const std::string tail = "</PSSGDATABASE>\n</PSSGFILE>\n";
    const std::string matrix = "<INVERSEBINDMATRIX>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</INVERSEBINDMATRIX>\n";
    const std::string cases[] = {
        "<SKELETON id=\"s\" >" + matrix + "</SKELETON>\n",                        // no count
        "<SKELETON id=\"s\" matrixCount=\"2\" >" + matrix + "</SKELETON>\n",      // one short
        "<SKELETON id=\"s\" matrixCount=\"1\" ><NODE id=\"n\" /></SKELETON>\n",  // wrong child
        "<SKELETON id=\"s\" matrixCount=\"-1\" ></SKELETON>\n",
        "<SKELETON id=\"s\" matrixCount=\"100000000\" >" + matrix + "</SKELETON>\n",
    };
    int n = 0;
    for (const std::string& body : cases) {
        PDatabase* bad = PDatabase::find(PDatabase::create(("bad" + std::to_string(n++)).c_str(), nullptr));
        const std::string text = head + body + tail;
        SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(bad->load(in), kPCorrupt) << body;
    }
}

TEST_F(Skeleton, AJointBecomesTheFirstChild)
{
    PNode* parent = asNode(db->createAndAdd(&PTypes::NODE, "parent", nullptr));
    PNode* joint = asNode(db->createAndAdd(&PTypes::JOINTNODE, "joint", nullptr));
    PNode* other = asNode(db->createAndAdd(&PTypes::NODE, "other", nullptr));
    ASSERT_EQ(parent->addChild(joint), kPOk);
    ASSERT_EQ(parent->addChild(other), kPOk); // added to the front
    PNode* late = asNode(db->createAndAdd(&PTypes::NODE, "late", nullptr));
    ASSERT_EQ(parent->insertChildAfter(other, late), kPOk);
    EXPECT_EQ(parent->firstChild(), other) << "a later sibling may still go before it";
    // Attaching the joint again, after another sibling, puts it first.
    ASSERT_EQ(parent->insertChildAfter(late, joint), kPOk);
    EXPECT_EQ(parent->firstChild(), joint);
    EXPECT_EQ(db->getTransformCache()->parentSlot(joint->getTransformSlot()), int32_t(parent->getTransformSlot()));
}

// ------------------------------------------------------------------ arithmetic

void translation(float m[16], float x, float y, float z)
{
    setIdentityMatrix(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

TEST(SkinNode, SkinningRowsOfATranslatedJoint)
{
    float world[16];
    translation(world, 3, -4, 5);
    const float box[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    const float scale[4] = {1, 1, 1, 1};
    float out[12];
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    skinJoint(world, box, scale, kSkinIdentity, kSkinIdentity, out, lo, hi);
    const float want[12] = {1, 0, 0, 3, 0, 1, 0, -4, 0, 0, 1, 5};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(lo[0], 2.0f);
    EXPECT_EQ(hi[1], -3.0f);
    EXPECT_EQ(hi[2], 6.0f);
}

TEST(SkinNode, AJointAtTheSkinsOwnTransformKeepsItsBox)
{
    // The joint's world matrix equals the skin node's: R is the identity.
    float world[16];
    makeAxisAngleMatrix(world, normalize3(vec3(1, 2, 3)), 0.7f);
    world[12] = 4;
    world[13] = 5;
    world[14] = -6;
    float inverse[16];
    ASSERT_TRUE(invertAffineMatrix(inverse, world));
    const float box[8] = {-1, -2, -3, 0, 4, 5, 6, 0};
    const float scale[4] = {1, 1, 1, 1};
    float out[12];
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    skinJoint(world, box, scale, kSkinIdentity, inverse, out, lo, hi);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(lo[c], box[c], 1e-5f) << c;
        EXPECT_NEAR(hi[c], box[4 + c], 1e-5f) << c;
    }
}

TEST(SkinNode, ScaleVectorsScaleColumnsOfTheFirstThreeRows)
{
    float world[16];
    translation(world, 1, 2, 3);
    world[1] = 0.5f; // a shear: row 0 is (1, 0.5, 0, 0)
    const float box[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const float scale[4] = {2, 3, 4, 5};
    float out[12];
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    skinJoint(world, box, scale, kSkinIdentity, kSkinIdentity, out, lo, hi);
    // Row 0 becomes (2, 1.5, 0, 0); the translation row stays (1, 2, 3, 1).
    EXPECT_EQ(out[0], 2.0f);  // K[0][0]
    EXPECT_EQ(out[4], 1.5f);  // K[0][1]
    EXPECT_EQ(out[3], 1.0f);  // K[3][0]
    EXPECT_EQ(out[11], 3.0f); // K[3][2]
    EXPECT_EQ(out[10], 4.0f); // K[2][2]
}

TEST(SkinNode, TransformedBoxHoldsEveryCorner)
{
    float m[16];
    makeAxisAngleMatrix(m, normalize3(vec3(-1, 2, 0.5f)), 1.1f);
    m[0] *= -2; // a mirror and a scale
    m[12] = 3;
    const float b[3] = {-1, 0, 2};
    const float B[3] = {2, 0.5f, 3};
    float lo[3], hi[3];
    transformAabb(lo, hi, m, b, B);
    float wantLo[3] = {1e30f, 1e30f, 1e30f}, wantHi[3] = {-1e30f, -1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        const vec3 p((corner & 1) ? B[0] : b[0], (corner & 2) ? B[1] : b[1], (corner & 4) ? B[2] : b[2]);
        const vec3 q = transformPoint(m, p);
        const float v[3] = {q.x, q.y, q.z};
        for (int c = 0; c < 3; ++c) {
            wantLo[c] = std::min(wantLo[c], v[c]);
            wantHi[c] = std::max(wantHi[c], v[c]);
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(lo[c], wantLo[c], 1e-5f) << c;
        EXPECT_NEAR(hi[c], wantHi[c], 1e-5f) << c;
    }
}

} // namespace
