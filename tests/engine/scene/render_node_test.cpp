// Render nodes with a recording traversal, sky boxes, roots and their light
// lists, segment sets and the segment set behind a node.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PRootNode.h"
#include "tests/engine/scene/drawables_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives the tests a camera at the origin and nodes with a box on its axis: a box centred at z =
// -10 is in view, one at +10 is behind the camera.
class RenderNodes : public DrawablesTest {
protected:
    // A camera at the origin looking down -z, its matrices up to date.
    PCameraNode* makeCamera()
    {
        auto* camera = add<PCameraNode>(PTypes::CAMERANODE, "camera");
        // The cache comes first, as the view matrices are built from the camera's world matrix.
        m_db->getTransformCache()->updateAll();
        camera->updateViewMatrices();
        return camera;
    }
    // A render node of the type with one instance and a unit box at z.
    PVisibleRenderNode* makeRenderNode(const PElementType& type, const char* id, float z)
    {
        // The node is handled as a PVisibleRenderNode whatever its element type, so one helper
        // serves visible render nodes, render nodes and sky boxes.
        auto* node = add<PVisibleRenderNode>(type, id);
        const float minimum[3] = {-1, -1, z - 1};
        const float maximum[3] = {1, 1, z + 1};
        node->setBounds(minimum, maximum);
        // EXPECT and not ASSERT, because a failed ASSERT leaves with a plain return, which a
        // function with a return value does not allow.
        EXPECT_EQ(node->addRenderInstance(makeStreamInstance((std::string(id) + "Instance").c_str())), kPOk);
        return node;
    }
    // Writes an identity matrix with the offset in elements 12 to 14, where these matrices keep
    // their translation.
    static void translation(float out[16], float x, float y, float z)
    {
        setIdentityMatrix(out);
        out[12] = x;
        out[13] = y;
        out[14] = z;
    }
};

} // namespace

// Only the plain render node is held back when its box is out of view; visible render nodes and
// sky boxes submit regardless. A submitting node keeps the traversal's id as its stamp, and one
// that has not submitted yet has -1.
TEST_F(RenderNodes, SubmissionsTable)
{
    struct Row {
        const char* what;
        const PElementType* type;
        float z; // the box's centre: -10 in view, +10 behind the camera
        bool submits;
    };
    const Row rows[] = {
        {"a visible render node in view", &PTypes::VISIBLERENDERNODE, -10, true},
        {"a visible render node outside the view", &PTypes::VISIBLERENDERNODE, 10, true},
        {"a render node in view", &PTypes::RENDERNODE, -10, true},
        {"a render node outside the view", &PTypes::RENDERNODE, 10, false},
        {"a sky box outside the view", &PTypes::SKYBOXNODE, 10, true},
    };
    PCameraNode* camera = makeCamera();
    int32_t n = 0;
    for (const Row& row : rows) {
        PVisibleRenderNode* node = makeRenderNode(*row.type, ("node" + std::to_string(n++)).c_str(), row.z);
        RecordingTraversal traversal(camera);
        traversal.visit(node);
        // Stops the test on a wrong count, since submitted[0] is read next.
        ASSERT_EQ(traversal.submitted.size(), row.submits ? 1u : 0u) << row.what;
        if (row.submits)
            EXPECT_EQ(traversal.submitted[0], node->firstRenderInstance()) << row.what;
        EXPECT_EQ(node->getSubmittedStamp(), row.submits ? traversal.getTraversalId() : -1) << row.what;
    }
}

// The node's stamp holds the id of the traversal it last submitted to, so a second visit with the
// same id adds nothing. A new traversal has another id, and the node submits again.
TEST_F(RenderNodes, ANodeReachedTwiceInOneTraversalSubmitsOnce)
{
    PCameraNode* camera = makeCamera();
    for (const PElementType* type : {&PTypes::VISIBLERENDERNODE, &PTypes::RENDERNODE}) {
        PVisibleRenderNode* node = makeRenderNode(*type, type->getName(), -10);
        RecordingTraversal first(camera);
        first.visit(node);
        first.visit(node);
        EXPECT_EQ(first.submitted.size(), 1u) << type->getName();
        RecordingTraversal second(camera);
        second.visit(node);
        EXPECT_EQ(second.submitted.size(), 1u) << type->getName() << ": a new traversal submits again";
    }
}

// A node that is switched off is passed over before its inverse world matrix is refreshed, so the
// matrix keeps the value of the last visit that went through, even when the node has moved since.
TEST_F(RenderNodes, DisabledOrHiddenNodesSubmitNothingAndKeepTheirInverse)
{
    PCameraNode* camera = makeCamera();
    for (int32_t hide = 0; hide < 2; ++hide) {
        PVisibleRenderNode* node = makeRenderNode(PTypes::VISIBLERENDERNODE, hide ? "hidden" : "disabled", -10);
        float at[16];
        translation(at, 1, 2, 3);
        node->setLocalMatrix(at);
        m_db->getTransformCache()->updateAll();
        RecordingTraversal before(camera);
        before.visit(node);
        float inverse[16];
        // Copied because the getter returns a pointer to the node's own matrix, which would follow
        // any later change.
        std::memcpy(inverse, node->getInverseWorldMatrix(), sizeof inverse);
        // The node stands at x = 1, so its inverse moves by -1. This shows that the first visit
        // did refresh it.
        EXPECT_FLOAT_EQ(inverse[12], -1.0f);

        // Moves the node, so that a refresh during the second visit would give -5 and be noticed.
        translation(at, 5, 5, 5);
        node->setLocalMatrix(at);
        m_db->getTransformCache()->updateAll();
        ASSERT_EQ(hide ? node->setHidden(true) : node->setEnabled(false), kPOk);
        RecordingTraversal after(camera);
        after.visit(node);
        EXPECT_TRUE(after.submitted.empty());
        EXPECT_EQ(std::memcmp(node->getInverseWorldMatrix(), inverse, sizeof inverse), 0) << "kept";
    }
}

// The sky box keeps the place its parent gives it, but the 3x3 part of its world matrix becomes
// the identity, so it neither turns nor scales with the parent.
TEST_F(RenderNodes, ASkyBoxCancelsItsParentsRotationAndScale)
{
    PCameraNode* camera = makeCamera();
    auto* parent = add<PNode>(PTypes::NODE, "parent");
    float rotation[16];
    makeAxisAngleMatrix(rotation, vec3{0, 1, 0}, 0.7f);
    float scaled[16];
    matrixScaleAxes(scaled, rotation, vec3{2, 3, 4});
    // Set after the scaling, so the parent's position is exactly (10, -5, 1).
    scaled[12] = 10;
    scaled[13] = -5;
    scaled[14] = 1;
    parent->setLocalMatrix(scaled);
    auto* sky = add<PSkyBoxNode>(PTypes::SKYBOXNODE, "sky");
    float offset[16];
    translation(offset, 1, 2, 3);
    sky->setLocalMatrix(offset);
    ASSERT_EQ(parent->addChild(sky), kPOk);
    m_db->getTransformCache()->updateAll();
    RecordingTraversal traversal(camera);
    // Starts at the parent, so the sky box is reached as a child. Its world matrix is read only
    // after the visit.
    traversal.visit(parent);
    const float* world = sky->getWorldMatrix();
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(world[r * 4 + c], r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    // The sky box's own offset still goes through the parent's full matrix, rotation and scale
    // included. Only the axes are reset, not the position.
    const vec3 expected = transformPoint(scaled, vec3{1, 2, 3});
    EXPECT_NEAR(world[12], expected.x, 1e-4f);
    EXPECT_NEAR(world[13], expected.y, 1e-4f);
    EXPECT_NEAR(world[14], expected.z, 1e-4f);
    EXPECT_EQ(traversal.submitted.size(), 1u);
}

// Checks the inverse by multiplying it with the matrix: the 3x3 part of the product must be the
// identity.
TEST_F(RenderNodes, InvertMatrix33InvertsTheLinearPart)
{
    float m[16];
    makeAxisAngleMatrix(m, vec3{0.6f, 0.0f, 0.8f}, 1.1f);
    // Scales in place, with m as both input and output. The three factors differ, so a mere
    // transpose, which would invert a pure rotation, would fail here.
    matrixScaleAxes(m, m, vec3{0.5f, 2.0f, 3.0f});
    float inverse[12];
    invertMatrix33(inverse, m);
    float product[16];
    // The inverse has 12 floats, three rows of four with a zero at the end of each. It is copied
    // into a full matrix of 16 for the multiplication.
    float padded[16] = {};
    std::memcpy(padded, inverse, sizeof inverse);
    multiplyMatrix33(product, m, padded);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(product[r * 4 + c], r == c ? 1.0f : 0.0f, 1e-5f);
        EXPECT_EQ(inverse[r * 4 + 3], 0.0f);
    }
}

// An instance is in the list of one node at a time, and that node must be in the instance's
// database. New instances go to the front. Removing an instance only releases it, while destroying
// a node destroys the instances it still holds.
TEST_F(RenderNodes, InstanceListsAreNewestFirstAndRefuseStrangers)
{
    auto* node = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, "node");
    PRenderStreamInstance* a = makeStreamInstance("a");
    PRenderStreamInstance* b = makeStreamInstance("b");
    ASSERT_EQ(node->addRenderInstance(a), kPOk);
    ASSERT_EQ(node->addRenderInstance(b), kPOk);
    EXPECT_EQ(node->firstRenderInstance(), b);
    EXPECT_EQ(b->getNextInNode(), a);
    EXPECT_EQ(a->getOwner(), node);
    EXPECT_EQ(a->getOwningNode(), node);

    auto* other = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, "other");
    EXPECT_EQ(other->addRenderInstance(a), kPInvalid) << "owned by another node";
    PDatabase* elsewhere = PDatabase::find(PDatabase::create("elsewhere", nullptr));
    auto* foreign = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, "foreign", elsewhere);
    // The instance is made in the fixture's database, while the node is in the other one.
    EXPECT_EQ(foreign->addRenderInstance(makeStreamInstance("c")), kPInvalid) << "another database";
    EXPECT_EQ(node->moveRenderInstancesTo(foreign), kPInvalid);
    EXPECT_EQ(other->removeRenderInstance(a), kPNotFound);

    ASSERT_EQ(other->addRenderInstance(makeStreamInstance("d")), kPOk);
    // b and a go in front of d, which makes three in the order b, a, d. The refused move to the
    // foreign node above left the list as it was, or the count would be short.
    ASSERT_EQ(node->moveRenderInstancesTo(other), kPOk);
    EXPECT_EQ(node->firstRenderInstance(), nullptr);
    EXPECT_EQ(other->renderInstanceCount(), 3);
    EXPECT_EQ(other->firstRenderInstance(), b) << "the moved list goes in front";
    EXPECT_EQ(a->getOwningNode(), other);

    // Leaves b and d. a still exists without an owner, b leaves the list when it is deleted, and d
    // is destroyed with the node.
    ASSERT_EQ(other->removeRenderInstance(a), kPOk);
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(other->renderInstanceCount(), 2);
    delete b;
    EXPECT_EQ(other->renderInstanceCount(), 1) << "a destroyed instance leaves its list";
    delete other;
    EXPECT_EQ(m_db->findObject("d"), nullptr) << "a node destroys its instances";
}

// The list is written from the front, so "second" comes first in the file. Loading puts each
// instance in front of those before it, which leaves "first" at the head.
TEST_F(RenderNodes, SavedInstancesComeBackReversed)
{
    auto* node = add<PVisibleRenderNode>(PTypes::RENDERNODE, "node");
    ASSERT_EQ(node->addRenderInstance(makeStreamInstance("first")), kPOk);
    ASSERT_EQ(node->addRenderInstance(makeStreamInstance("second")), kPOk);
    PDatabase* loaded = nullptr;
    ASSERT_EQ(loadInto("reversed", bodyOf(saveXml(m_db)), &loaded), kPOk);
    PVisibleRenderNode* copy = asVisibleRenderNode(loaded->findObject("node"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isKindOf(&PTypes::RENDERNODE));
    ASSERT_EQ(copy->renderInstanceCount(), 2);
    EXPECT_STREQ(copy->firstRenderInstance()->getId(), "first");
    EXPECT_EQ(copy->firstRenderInstance()->getOwningNode(), copy);

    // A clone of the node gets instances of its own, which name the clone as their owning node.
    PResult result = kPOk;
    PVisibleRenderNode* clone = asVisibleRenderNode(node->clone(nullptr, &result));
    ASSERT_NE(clone, nullptr) << result;
    ASSERT_EQ(clone->renderInstanceCount(), 2);
    EXPECT_NE(clone->firstRenderInstance(), node->firstRenderInstance());
    EXPECT_EQ(clone->firstRenderInstance()->getOwningNode(), clone);
}

// A root lists the lights at any depth below it. The list follows each child added or removed,
// also when the change is made further down the tree or brings a whole subtree.
TEST_F(RenderNodes, RootsListEachLightOfTheirTreeOnce)
{
    auto* root = add<PRootNode>(PTypes::ROOTNODE, "root");
    auto* middle = add<PNode>(PTypes::NODE, "middle");
    ASSERT_EQ(root->addChild(middle), kPOk);
    auto* light = add<PLightNode>(PTypes::LIGHTNODE, "light");
    ASSERT_EQ(middle->addChild(light), kPOk);
    EXPECT_EQ(root->lightCount(), 1);
    ASSERT_EQ(middle->addChild(light), kPOk);
    EXPECT_EQ(root->lightCount(), 1) << "added again: still once";
    // The light is already listed through the tree, so adding it directly is refused.
    EXPECT_EQ(root->addLight(light), kPInvalid);

    auto* branch = add<PNode>(PTypes::NODE, "branch");
    auto* second = add<PLightNode>(PTypes::LIGHTNODE, "second");
    // The branch is not under the root yet, so the root learns of this light only when the branch
    // is added.
    ASSERT_EQ(branch->addChild(second), kPOk);
    ASSERT_EQ(root->addChild(branch), kPOk);
    EXPECT_EQ(root->lightCount(), 2) << "a subtree brings its lights";
    ASSERT_NE(root->firstLight(), nullptr);
    EXPECT_EQ(root->firstLight()->light, light) << "in order of addition";

    delete light;
    EXPECT_EQ(root->lightCount(), 1) << "a destroyed light leaves the list";
    EXPECT_FALSE(root->hasLight(light));
    ASSERT_TRUE(root->removeChild(branch));
    EXPECT_EQ(root->lightCount(), 0);
    // The light still exists, but it left the list together with its branch.
    EXPECT_EQ(root->removeLight(second), kPInvalid);
}

TEST_F(RenderNodes, LoadedRootsAreListedWithTheirLights)
{
    // An identity transform and a bounding box of zeros, used for both the root and the light.
    const std::string node = "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                             "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";
    PDatabase* db = nullptr;
    ASSERT_EQ(loadInto("rooted",
                       "<ROOTNODE stopTraversal=\"0\" id=\"root\" >\n" + node +
                           "<LIGHTNODE type=\"spot\" color=\"1 1 1 1\" outerConeAngle=\"30\" stopTraversal=\"0\" "
                           "id=\"lamp\" >\n" +
                           node + "</LIGHTNODE>\n</ROOTNODE>\n",
                       &db),
              kPOk);
    // Roots are listed per database, so the root loaded into db does not appear in the fixture's
    // own.
    EXPECT_EQ(m_db->firstRootNode(), nullptr) << "no roots";
    auto* root = asRootNode(db->firstRootNode());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getId(), "root");
    EXPECT_EQ(root->lightCount(), 1);
    PLightNode* lamp = asLightNode(db->findObject("lamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->getKind(), PLightNode::kSpot);
    EXPECT_EQ(lamp->getOuterConeAngle(), 30.0f);
    EXPECT_EQ(lamp->getAttenuation()[0], 1.0f) << "the default attenuation";
    ASSERT_EQ(PDatabase::destroy(db->getHandle()), kPOk);
}

// A single segment sits inside the set, and more of them move to the heap, where the first is kept
// and the new places are null. The set owns its segments, so it refuses one that has an owner
// already or is in another database.
TEST_F(RenderNodes, SegmentSetsKeepOneSegmentInPlaceAndGrowWithEmptyOnes)
{
    auto* set = add<PSegmentSet>(PTypes::SEGMENTSET, "set");
    ASSERT_EQ(set->setSegmentCount(1), kPOk);
    PRenderDataSource* first = makeSource("first", {"Vertex"}, 3);
    ASSERT_EQ(set->setSegment(0, first), kPOk);
    EXPECT_TRUE(set->segmentsInPlace());
    EXPECT_EQ(first->getOwner(), set);
    ASSERT_EQ(set->setSegmentCount(3), kPOk);
    EXPECT_FALSE(set->segmentsInPlace());
    EXPECT_EQ(set->getSegment(0), first);
    EXPECT_EQ(set->getSegment(1), nullptr);
    EXPECT_EQ(set->getSegment(2), nullptr);
    EXPECT_EQ(set->setSegment(3, nullptr), kPOutOfRange);
    // The source is already in place 0 of this same set, and even that counts as owned.
    EXPECT_EQ(set->setSegment(1, first), kPInvalid) << "already owned";
    PDatabase* elsewhere = PDatabase::find(PDatabase::create("elsewhere", nullptr));
    EXPECT_EQ(set->setSegment(1, makeSource("foreign", {"Vertex"}, 3, elsewhere)), kPInvalid);

    PDatabase* loaded = nullptr;
    ASSERT_EQ(loadInto("segments", bodyOf(saveXml(m_db)), &loaded), kPOk);
    PSegmentSet* copy = asSegmentSet(loaded->findObject("set"));
    ASSERT_NE(copy, nullptr);
    // Three places with one filled are saved as a count of 1, so the file's count matches the
    // segments that follow it.
    EXPECT_EQ(copy->getSegmentCount(), 1u) << "empty segments are not written";
    ASSERT_NE(copy->getSegment(0), nullptr);
    EXPECT_EQ(copy->getSegment(0)->getOwner(), copy);
    EXPECT_EQ(loadInto("noCount", "<SEGMENTSET id=\"s\" ></SEGMENTSET>\n"), kPCorrupt);
    // A segment set is not accepted as a segment, although the count of 1 matches the single
    // child.
    EXPECT_EQ(loadInto("wrongChild", "<SEGMENTSET segmentCount=\"1\" id=\"s\" >\n"
                                     "<SEGMENTSET segmentCount=\"0\" id=\"t\" ></SEGMENTSET>\n</SEGMENTSET>\n"),
              kPCorrupt);

    delete set;
    EXPECT_EQ(m_db->findObject("first"), nullptr) << "the set destroys its segments";
}

// The set must match the node both ways: each segment is a source of some instance, and each
// instance draws on the set. If a render type is given, each segment must also have a stream of
// that type. Otherwise the result is null.
TEST_F(RenderNodes, TheSegmentSetBehindANodeMustSourceAllItsInstances)
{
    auto* set = add<PSegmentSet>(PTypes::SEGMENTSET, "set");
    ASSERT_EQ(set->setSegmentCount(2), kPOk);
    PRenderDataSource* a = makeSource("a", {"Vertex", "ST"}, 3);
    PRenderDataSource* b = makeSource("b", {"Vertex"}, 3);
    ASSERT_EQ(set->setSegment(0, a), kPOk);
    ASSERT_EQ(set->setSegment(1, b), kPOk);
    auto* node = add<PVisibleRenderNode>(PTypes::RENDERNODE, "node");
    PRenderStreamInstance* first = makeStreamInstance("first");
    ASSERT_EQ(first->addStream(a), kPOk);
    ASSERT_EQ(node->addRenderInstance(first), kPOk);
    EXPECT_EQ(findSegmentSetForRenderType(node, nullptr), nullptr) << "segment b sources no instance";
    // With this instance both segments are in use, so the same call that gave null above now finds
    // the set.
    PRenderStreamInstance* second = makeStreamInstance("second");
    ASSERT_EQ(second->addStream(b), kPOk);
    ASSERT_EQ(node->addRenderInstance(second), kPOk);
    EXPECT_EQ(findSegmentSetForRenderType(node, nullptr), set);
    EXPECT_EQ(findSegmentSetForRenderType(node, renderType("Vertex")), set);
    EXPECT_EQ(findSegmentSetForRenderType(node, renderType("ST")), nullptr) << "b has no ST stream";
    // This instance's source belongs to no set, so one such instance is enough to lose the match,
    // although both segments are still in use.
    PRenderStreamInstance* loose = makeStreamInstance("loose");
    ASSERT_EQ(loose->addStream(makeSource("free", {"Vertex"}, 3)), kPOk);
    ASSERT_EQ(node->addRenderInstance(loose), kPOk);
    EXPECT_EQ(findSegmentSetForRenderType(node, nullptr), nullptr) << "an instance the set does not source";
}
