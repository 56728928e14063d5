// A model's copy of a scene file's node tree in a scene database: what is
// copied per instance and what stays shared, the object list, visibility,
// the matrix rules and the release of the copies.
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/model/paGeometryList.h"
#include "engine/sceneasset/paModelAssets.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Copies node trees from one database into another with CModel::instance and compares the copies
// with their source. The fixture makes a scene database with a container node, and loadSource
// reads the test file, with text replaced on request, into a further database. A test instances a
// model under the container, inspects its tree and object list, and ends it with destroy before
// TearDown removes the databases. A derived fixture adds shader groups for swaps; the matrix test
// needs a model alone, and the geometry test goes through the asset manager instead.
class ModelInstances : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        databases.push_back(PDatabase::create("scene", nullptr));
        scene = PDatabase::find(databases.back());
        ASSERT_NE(scene, nullptr);
        container = static_cast<PNode*>(scene->createAndAdd(&PTypes::NODE, "childContainer", nullptr));
        ASSERT_NE(container, nullptr);
    }
    // SetUp stores the scene's handle before loadSource can add one, so walking the vector from
    // the front destroys the scene ahead of the files.
    void TearDown() override
    {
        // The scene first: it links into the model files.
        for (uint32_t handle : databases)
            EXPECT_EQ(PDatabase::destroy(handle), kPOk);
        SceneAssetTest::TearDown();
    }
    // The fixture read into a database of its own, with every text replaced
    // by its substitute first.
    PDatabase* loadSource(const char* name, const std::string& from = {}, const std::string& to = {})
    {
        std::ifstream in(std::string(TV_SCENE_FIXTURES) + "/drawables.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        // An empty search text starts at npos, because find would match it at every position and
        // the loop would not end. The search resumes behind the substitute: with "group" replaced
        // by "group_bake", starting again at the same place would find "group" inside the new text
        // for ever.
        for (size_t at = from.empty() ? std::string::npos : xml.find(from); at != std::string::npos;
             at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
        writeFile(name, xml);
        databases.push_back(PDatabase::create(name, nullptr));
        PDatabase* db = PDatabase::find(databases.back());
        PFileStream stream(name);
        EXPECT_EQ(db->load(stream), kPOk);
        // Link resolving is repeated for as long as it returns 0, so the caller gets the database
        // with that step finished.
        while (PDatabase::resolveAllLinks(false) == 0) {
        }
        return db;
    }
    static CModel* newModel() { return new CModel(); }
    static PVisibleRenderNode* drawnNode(CModel* model) { return firstDrawnChild(model); }
    static int32_t countNodes(PNode* node, bool enabledOnly) { return countSubtreeNodes(node, enabledOnly); }

    std::vector<uint32_t> databases;
    PDatabase* scene = nullptr;
    PNode* container = nullptr;
};

// Two models of one source show where the line runs. Each gets its own shader instance, and its
// render instances point to that copy, while the shader group behind both is still the source's
// object.
TEST_F(ModelInstances, ShaderInstancesArePerInstanceAndGeometryIsShared)
{
    PDatabase* source = loadSource("drawables.xml");
    auto* material = static_cast<PShaderInstance*>(source->findObject("material"));
    ASSERT_NE(material, nullptr);
    // Taken before instancing, since the copied roots are counted against it: r roots before
    // become r + 2 after two models.
    const int32_t roots = scene->rootNodeCount();
    CModel* first = newModel();
    CModel* second = newModel();
    ASSERT_TRUE(first->instance(source, scene, container));
    ASSERT_TRUE(second->instance(source, scene, container));
    for (CModel* model : {first, second}) {
        ASSERT_NE(model->getRoot(), nullptr);
        EXPECT_EQ(model->getRoot()->getDatabase(), scene);
        EXPECT_EQ(model->getRoot()->getParent(), container);
        EXPECT_EQ(model->getParentAtInstancing(), container);
        EXPECT_EQ(model->getSceneDatabase(), scene->getHandle());
        ASSERT_EQ(model->getObjectCount(), 1) << "only the shader instance by default";
        EXPECT_TRUE(model->getObject(0)->isKindOf(&PTypes::SHADERINSTANCE));
        EXPECT_EQ(model->getObject(0)->getDatabase(), scene);
        PVisibleRenderNode* drawn = drawnNode(model);
        ASSERT_NE(drawn, nullptr);
        PRenderInstance* instance = drawn->firstRenderInstance();
        EXPECT_EQ(instance->getShaderInstance(), model->getObject(0)) << "the copy is linked, not the file's";
        EXPECT_EQ(static_cast<PShaderInstance*>(model->getObject(0))->getShaderGroup(), material->getShaderGroup())
            << "the group stays shared";
    }
    EXPECT_NE(first->getObject(0), second->getObject(0));
    EXPECT_EQ(scene->rootNodeCount(), roots + 2) << "each copied ROOTNODE joins the scene's roots";
    first->destroy();
    second->destroy();
}

TEST_F(ModelInstances, AFilterDecidesWhatIsCopied)
{
    PDatabase* source = loadSource("drawables.xml");
    CModel* model = newModel();
    // This filter takes nodes, including types derived from NODE, and turns shader instances away.
    // The object list then holds the nodes of the tree, and the copied render instances keep
    // pointing to the source's material.
    model->setInstanceFilter([](const PElementType* type) { return type->isKindOf(&PTypes::NODE); });
    ASSERT_TRUE(model->instance(source, scene, container));
    EXPECT_EQ(model->getObjectCount(), countNodes(model->getRoot(), false));
    EXPECT_EQ(drawnNode(model)->firstRenderInstance()->getShaderInstance(), source->findObject("material"))
        << "shader instances shared";
    model->destroy();
}

// Disabled and hidden are separate states. setVisible works on the whole tree, also when it is
// called before the copies exist; the hidden flag comes from the group's name, here changed to
// "group_bake", and is set on the drawn node but not on the root.
TEST_F(ModelInstances, InvisibleModelsComeInDisabledAndBakeGroupsHidden)
{
    PDatabase* source = loadSource("baked.xml", "group", "group_bake");
    CModel* model = newModel();
    model->setVisible(false);
    ASSERT_TRUE(model->instance(source, scene, container));
    EXPECT_EQ(countNodes(model->getRoot(), true), 0);
    EXPECT_TRUE(drawnNode(model)->isHidden());
    EXPECT_FALSE(model->getRoot()->isHidden());
    model->setVisible(true);
    EXPECT_EQ(countNodes(model->getRoot(), true), countNodes(model->getRoot(), false));
    model->destroy();
}

TEST_F(ModelInstances, ReleaseLinksRemovesTheCopiesAndTheSourceStays)
{
    PDatabase* source = loadSource("drawables.xml");
    const int32_t sceneObjects = scene->objectCount();
    const int32_t sourceObjects = source->objectCount();
    CModel* model = newModel();
    ASSERT_TRUE(model->instance(source, scene, container));
    EXPECT_GT(scene->objectCount(), sceneObjects);
    model->releaseLinks();
    EXPECT_EQ(model->getRoot(), nullptr);
    EXPECT_EQ(model->getObjectCount(), 0);
    EXPECT_EQ(container->firstChild(), nullptr);
    EXPECT_EQ(scene->objectCount(), sceneObjects);
    EXPECT_EQ(source->objectCount(), sourceObjects);
    model->destroy();
}

TEST_F(ModelInstances, FindNodeIsTheLastRenderNodeIgnoringCase)
{
    PDatabase* source = loadSource("drawables.xml");
    CModel* model = newModel();
    ASSERT_TRUE(model->instance(source, scene, container));
    PNode* last = nullptr;
    // The render nodes directly below the root get the same nickname, so the result shows which of
    // several matches wins. The root is given the name as well, to show that a node of another
    // type is passed over.
    for (PNode* child = model->getRoot()->firstChild(); child; child = child->nextSibling())
        if (child->isKindOf(&PTypes::RENDERNODE)) {
            child->setNickname("Body");
            last = child;
        }
    ASSERT_NE(last, nullptr);
    model->getRoot()->setNickname("body");
    EXPECT_EQ(model->findNode("BODY"), last);
    EXPECT_EQ(model->findNode("leg"), nullptr);
    model->destroy();
}

// Instancing a database without a root succeeds and leaves the model with no tree. The calls below
// must cope with that: the matrix is stored in the model itself, so element 13 is still the y of
// 2.
TEST_F(ModelInstances, AFileWithoutARootGivesAModelWithoutARoot)
{
    PDatabase* empty = PDatabase::find(PDatabase::create("empty", nullptr));
    CModel* model = newModel();
    ASSERT_TRUE(model->instance(empty, scene, container));
    EXPECT_EQ(model->getRoot(), nullptr);
    EXPECT_EQ(model->findNode("x"), nullptr);
    model->setPosition(vec3(1, 2, 3));
    model->setVisible(false);
    model->applyMatrix();
    model->releaseLinks();
    EXPECT_EQ(model->getMatrix()[13], 2.0f);
    model->destroy();
}

TEST(ModelMatrix, TheRulesOfTheStoredMatrix)
{
    struct Case {
        const char* what;
        void (*apply)(CModel*);
        float expected[16];
    };
    const Case cases[] = {
        {"last column forced",
         [](CModel* m) {
             // Elements 3, 7 and 11 go in as 5, 6 and 7 and come out as 0, and element 15 changes
             // from 8 to 1. The position 1, 2, 3 is kept as given and not divided by the 8.
             const float in[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 1, 2, 3, 8};
             m->setMatrix(in);
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        {"scale keeps the position",
         [](CModel* m) {
             m->setPosition(vec3(4, 5, 6));
             m->setScale(2);
         },
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 5, 6, 1}},
        {"rotation drops the scale",
         [](CModel* m) {
             m->setScale(3);
             m->setPosition(vec3(1, 0, 0));
             // The axis has length 2, yet the result holds entries of 0, 1 and -1, so the axis is
             // brought to unit length first. The scale of 3 set before is gone, while the position
             // remains.
             m->setRotation(90, vec3(0, 0, 2));
         },
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}},
        {"forward along +z",
         [](CModel* m) { m->setForward(vec3(0, 0, 1)); },
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"forward along up keeps the rotation",
         [](CModel* m) {
             m->setScale(2);
             // The direction is parallel to up, so the two give no sideways axis to build a
             // rotation from. The matrix is left as it was, including the scale of 2.
             m->setForward(vec3(0, 3, 0));
         },
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
    };
    // Each case starts from a new model, whose matrix is the identity, so the expected numbers
    // come from the case's own calls. For forward along +z these amount to a half turn about y.
    for (const Case& c : cases) {
        CModel* model = new CModel();
        c.apply(model);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(model->getMatrix()[i], c.expected[i], 1e-6f) << c.what << " [" << i << "]";
        model->destroy();
    }
}

} // namespace

namespace {

// Adds a database with two shader groups, glow and shine, which the swap entries bring in. The
// test file's own group has the id "group", so the three can be told apart by id.
class ModelShaderSwaps : public ModelInstances {
protected:
    void SetUp() override
    {
        ModelInstances::SetUp();
        shaders = PDatabase::find(PDatabase::create("fx", nullptr));
        ASSERT_NE(shaders->createAndAdd(&PTypes::SHADERGROUP, "glow", nullptr), nullptr);
        ASSERT_NE(shaders->createAndAdd(&PTypes::SHADERGROUP, "shine", nullptr), nullptr);
    }
    // The group ids of the drawn node's render instances, front first.
    static std::vector<std::string> groupsOf(CModel* model)
    {
        std::vector<std::string> groups;
        for (PRenderInstance* at = drawnNode(model)->firstRenderInstance(); at; at = at->getNextInNode()) {
            PShaderInstance* shader = at->getShaderInstance();
            groups.push_back(shader && shader->getShaderGroup() ? shader->getShaderGroup()->getId() : "-");
        }
        return groups;
    }
    PDatabase* shaders = nullptr;
};

TEST_F(ModelShaderSwaps, EntriesActInOrderOnWhatTheOneBeforeMade)
{
    struct Case {
        const char* what;
        std::vector<CModel::ShaderSwap> swaps;
        std::vector<std::string> groups; // front first
        int32_t added;                   // shader instances made per drawn node
    };
    // One source serves all the cases. A swap changes the copies alone, so the next case finds
    // "group" in the file again.
    PDatabase* source = loadSource("drawables.xml");
    // An entry names the group to match, the database and id of the new group, and whether to
    // clone. In the third case "group" first becomes "glow"; the second entry then matches that
    // and puts a "shine" clone in front, giving two new shader instances. With the entries turned
    // round, "glow" does not exist yet when it is looked for, so one remains.
    const std::vector<Case> cases = {
        {"swap", {{"group", shaders, "glow", false}}, {"glow"}, 1},
        {"clone", {{"group", shaders, "glow", true}}, {"glow", "group"}, 1},
        {"swap then clone of the result",
         {{"group", shaders, "glow", false}, {"glow", shaders, "shine", true}},
         {"shine", "glow"},
         2},
        {"an entry before what it matches does nothing",
         {{"glow", shaders, "shine", true}, {"group", shaders, "glow", false}},
         {"glow"},
         1},
        {"no match", {{"other", shaders, "glow", false}}, {"group"}, 0},
    };
    for (const Case& c : cases) {
        CModel* model = newModel();
        ASSERT_TRUE(model->instance(source, scene, container, c.swaps.data(), int32_t(c.swaps.size()))) << c.what;
        EXPECT_EQ(groupsOf(model), c.groups) << c.what;
        int32_t drawn = 0;
        for (PNode* child = model->getRoot()->firstChild(); child; child = child->nextSibling())
            drawn += child->isKindOf(&PTypes::VISIBLERENDERNODE) &&
                     static_cast<PVisibleRenderNode*>(child)->firstRenderInstance();
        // The 1 is the copied shader instance, which stays listed even when it is swapped out.
        // With two drawn nodes, the case that adds 2 per node gives 1 + 2 * 2 = 5.
        EXPECT_EQ(model->getObjectCount(), 1 + c.added * drawn) << c.what;
        model->destroy();
    }
}

TEST_F(ModelShaderSwaps, ASwapTakesTheOldIdAndIdsFromFilesStayLiteral)
{
    // The new id contains printf conversions. If it were used as a format string while a name is
    // made, it would read arguments that do not exist.
    PDatabase* source = loadSource("percent.xml", "material", "a%s%n");
    const CModel::ShaderSwap swap{"group", shaders, "glow", false};
    CModel* swapped = newModel();
    ASSERT_TRUE(swapped->instance(source, scene, container, &swap, 1));
    PShaderInstance* now = drawnNode(swapped)->firstRenderInstance()->getShaderInstance();
    EXPECT_STREQ(now->getId(), "a%s%n") << "the new shader instance takes the old id";
    // Object 0 is the copied shader instance that was replaced. It had to give up its id for the
    // new one to take it.
    EXPECT_STRNE(static_cast<PShaderInstance*>(swapped->getObject(0))->getId(), "a%s%n");

    const CModel::ShaderSwap clone{"group", shaders, "glow", true};
    CModel* cloned = newModel();
    ASSERT_TRUE(cloned->instance(source, scene, container, &clone, 1));
    PRenderInstance* kept = drawnNode(cloned)->firstRenderInstance()->getNextInNode();
    ASSERT_NE(kept, nullptr);
    const std::string renamed = kept->getShaderInstance()->getId();
    // Searching backwards from position 0 can match at the start alone, so this checks that the
    // new id begins with the old one. The next line checks that something was changed.
    EXPECT_EQ(renamed.rfind("a%s%n", 0), 0u) << renamed << ": made from its own id, literally";
    EXPECT_NE(renamed, "a%s%n");
    swapped->destroy();
    cloned->destroy();
}

} // namespace

namespace {

TEST_F(ModelInstances, JointsIgnoreCaseInTheListAndMatchExactlyThroughTheRoot)
{
    PDatabase* source = loadSource("drawables.xml");
    CModel* listed = newModel();
    // Lets nodes into the object list beside the shader instances. The plain model keeps the
    // default filter, so its joints have to be found through the root, with the stricter
    // comparison.
    listed->setInstanceFilter([](const PElementType* type) {
        return type->isKindOf(&PTypes::NODE) || type->isKindOf(&PTypes::SHADERINSTANCE);
    });
    CModel* plain = newModel();
    ASSERT_TRUE(listed->instance(source, scene, container));
    ASSERT_TRUE(plain->instance(source, scene, container));
    for (CModel* model : {listed, plain}) {
        model->getRoot()->setNickname("Hips");
        drawnNode(model)->setNickname("Wrist");
    }
    listed->setPosition(vec3(3, 4, 5));
    listed->applyMatrix();

    EXPECT_EQ(listed->getJoint("wrist"), drawnNode(listed));
    EXPECT_EQ(listed->getJoint("HIPS"), listed->getRoot());
    EXPECT_EQ(listed->getJointPosition("hips"), vec3(3, 4, 5));
    // An unknown joint gives the zero vector, which cannot be told apart from a joint that stands
    // at the origin.
    EXPECT_EQ(listed->getJointPosition("elbow"), vec3(0, 0, 0));
    EXPECT_EQ(plain->getJoint("Hips"), plain->getRoot());
    EXPECT_EQ(plain->getJoint("hips"), nullptr) << "the root must match exactly";
    EXPECT_EQ(plain->getJoint("Wrist"), drawnNode(plain));
    EXPECT_EQ(plain->getJoint("wrist"), nullptr) << "below the root too";

    EXPECT_EQ(plain->findShaderInstanceByName("MATER"), plain->getObject(0));
    EXPECT_EQ(plain->findShaderInstanceByName("crowd"), nullptr);
    // A part of the nickname is enough: "wr" finds "Wrist" without regard to case, and the node's
    // first render instance leads to the shader instance.
    EXPECT_EQ(listed->findShaderInstanceFromMeshName("wr"), drawnNode(listed)->firstRenderInstance()->getShaderInstance());
    EXPECT_EQ(plain->findShaderInstanceFromMeshName("wr"), nullptr) << "render nodes are found in the list only";
    listed->destroy();
    plain->destroy();
}

} // namespace

namespace {

// Uses a scene made by the asset manager, not the fixture's bare database, because the list takes
// its name from the model's database asset.
TEST_F(ModelInstances, TheGeometryListOfAnInstanceComesFromItsDatabase)
{
    copyModelFixture("drawables.xml", "drawables.xml");
    paSceneAsset* world = createScene(manager, "world");
    CModel* model = placeModel(world, "drawables.xml");
    ASSERT_TRUE(model->isReadyForUse());
    paGeometryList* list = paGeometryList::build(model);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->getName().c_str(), model->getDatabase()->getDatabase()->getName());
    ASSERT_GE(list->getGroupCount(), 1);
    const paGeometryRecord* mesh = nullptr;
    for (int32_t r = 0; r < list->getRecordCount(); ++r)
        if (std::string(list->getRecord(r).name.c_str()) == "mesh")
            mesh = &list->getRecord(r);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 3);
    // Three floats for the position and two for the texture coordinates, at 4 bytes each: 12 + 8 =
    // 20.
    EXPECT_EQ(mesh->vertexSize, 20) << "the element sizes of float3 and float2";
    EXPECT_EQ(mesh->indexCount, 3);
    EXPECT_EQ(mesh->indexSize, 2);
    EXPECT_STREQ(geometryVertexTypeText(mesh->streamCounts).c_str(), "1xPosUv");
    int32_t drawing = 0;
    // The groups point to the list's own records, so comparing addresses is enough to find the
    // mesh. These pointers are used up before the list is destroyed below.
    for (int32_t g = 0; g < list->getGroupCount(); ++g)
        for (const paGeometryRecord* record : list->getGroup(g).records)
            drawing += record == mesh ? 1 : 0;
    EXPECT_GE(drawing, 1) << "a render node of the database draws the mesh";
    list->destroy();
    model->release();
    world->release();
}

} // namespace
