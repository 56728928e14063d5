// Render traversals: what they collect, in which order they draw it, and
// the platform shader protocol they drive.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "tests/engine/scene/recording_shader.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A null object or one without an id gives "-", because building a std::string from a null pointer
// is undefined.
std::string objectName(const PObject* object) { return object && object->getId() ? object->getId() : "-"; }

// A recording interface with one render context at a time and a platform
// shader per group.
class TraversalInterface : public tvtest::RecordingRenderInterface {
public:
    // The base class records the call before the refusal, so a refused request still shows in the
    // record. The single m_context is reused: each successful call overwrites its renderer, camera
    // and pass mask, so a pointer from an earlier run must not be relied on.
    PRenderContext* createRenderContext(PCameraNode* camera, uint32_t passMask) override
    {
        RecordingRenderInterface::createRenderContext(camera, passMask);
        if (m_open)
            return nullptr;
        m_open = true;
        m_context.renderer = this;
        m_context.camera = camera;
        m_context.passMask = passMask;
        return &m_context;
    }
    bool destroyRenderContext(PRenderContext* context) override
    {
        m_open = false;
        return RecordingRenderInterface::destroyRenderContext(context);
    }
    PShader* getPlatformShader(PShaderGroup* group) override
    {
        RecordingRenderInterface::getPlatformShader(group);
        // Uses find rather than operator[], so asking for an unknown group answers null without
        // adding an entry to the map.
        auto at = shaders.find(group);
        return at == shaders.end() ? nullptr : at->second;
    }

    std::map<const PShaderGroup*, PShader*> shaders;
    // Public so that a test can pretend a context is already open without running a traversal.
    bool m_open = false;

private:
    PRenderContext m_context;
};

class RenderTraversalScene : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        db = PDatabase::find(PDatabase::create("traversal", nullptr));
        root = asNode(db->createAndAdd(&PTypes::NODE, "root", nullptr));
        camera = asCameraNode(db->createAndAdd(&PTypes::CAMERANODE, "camera", nullptr));
        ASSERT_NE(camera, nullptr);
        camera->updateViewMatrices();
    }
    // Checks with EXPECT because a fatal gtest assertion returns without a value and so compiles
    // only in a void function. The same holds for material and drawable.
    PShaderGroup* group(const char* id, int32_t passes, bool transparent, uint32_t priority)
    {
        PShaderGroup* g = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, id, nullptr));
        EXPECT_EQ(g->setPassCount(passes), kPOk);
        g->setInstancesRequireSorting(transparent ? 1 : 0);
        g->setDefaultRenderSortPriority(priority);
        return g;
    }
    PShaderInstance* material(const char* id, PShaderGroup* g)
    {
        PShaderInstance* m = asShaderInstance(db->createAndAdd(&PTypes::SHADERINSTANCE, id, nullptr));
        EXPECT_EQ(m->setShaderGroup(g, plainCloneContext()), kPOk);
        return m;
    }
    // A render node at depth z in front of the camera with one instance.
    PRenderInstance* drawable(const char* id, float z, PShaderInstance* m)
    {
        PVisibleRenderNode* node = asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, id, nullptr));
        root->addChild(node);
        float local[16];
        setIdentityMatrix(local);
        // Element 14 is the z translation. The draw order test passes negative values, so a node
        // at -3 is nearer to the camera than one at -6.
        local[14] = z;
        node->setLocalMatrix(local);
        const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
        node->setBounds(lo, hi);
        // The instance takes the node's id with an "i" added, so node "n01" carries instance
        // "n01i" and the two can be told apart by id.
        PRenderStreamInstance* instance = db->createRenderStreamInstance((std::string(id) + "i").c_str());
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(instance->bindShaderInstance(m), kPOk);
        EXPECT_EQ(node->addRenderInstance(instance), kPOk);
        return instance;
    }
    // A logging platform shader for each group of the database.
    static void attachShaders(PDatabase* in, TraversalInterface& renderer, Log& log)
    {
        // The three ids are fixed, so the database has to hold all of these groups. A missing one
        // ends the function early through a fatal assertion, which the caller has to check for
        // itself.
        for (const char* id : {"groupA", "groupB", "groupT"}) {
            PShaderGroup* g = asShaderGroup(in->findObject(id));
            ASSERT_NE(g, nullptr) << id;
            RecordingShader* shader = RecordingShader::make(in, (std::string(id) + "Shader").c_str());
            ASSERT_NE(shader, nullptr);
            // All the shaders write to one log, which is what shows the order of calls across
            // groups. They keep its address, so the log has to outlive any drawing.
            shader->protocol = &log;
            ASSERT_EQ(g->addShader(shader), kPOk);
            // The same shader goes into the group and into the renderer's map, so
            // getPlatformShader answers with an object the group also holds.
            renderer.shaders[g] = shader;
        }
    }

    PDatabase* db = nullptr;
    PNode* root = nullptr;
    PCameraNode* camera = nullptr;
};

// The order of one traversal's collection, as instance ids.
std::vector<std::string> drawnOrder(PRenderTraversal& traversal)
{
    std::vector<std::string> order;
    // Opaque comes first, then transparent, with a "|" closing each tree, so an empty tree still
    // leaves its mark. Flattening empties the trees, so the order can be read only once per
    // collection.
    for (PRenderSortTree* tree : {&traversal.opaqueTree(), &traversal.transparentTree()}) {
        PRenderJobStatistics statistics;
        int32_t count = 0;
        const PRenderSortEntry* list = PRenderTraversal::flattenTree(*tree, &statistics, &count);
        for (int32_t i = 0; i < count; ++i)
            order.push_back(objectName(list[i].instance));
        order.push_back("|");
    }
    return order;
}

// An instance at a depth the test chooses.
class DepthInstance : public PRenderStreamInstance {
public:
    DepthInstance(PDatabase* database, const char* id) : PRenderStreamInstance(database, id) {}
    // Ignores the camera and returns the field, so the depth has to be set before the instance is
    // handed to a traversal.
    float getDepth(const PCameraNode*) const override { return depth; }
    float depth = 0;
};

TEST_F(RenderTraversalScene, OrderOfOpaqueAndTransparentInstances)
{
    PShaderGroup* solid = group("solid", 1, false, 0x100);
    // 0x80 sorts below 0x100 whatever the depths are: otherFar at 0.95 is drawn before near at
    // 0.1.
    PShaderGroup* other = group("other", 1, false, 0x80);
    PShaderGroup* glass = group("glass", 1, true, 0);
    PShaderInstance* s = material("s", solid);
    PShaderInstance* o = material("o", other);
    PShaderInstance* g = material("g", glass);
    const auto make = [&](const char* id, float depth, PShaderInstance* m) {
        auto* instance = static_cast<DepthInstance*>(PObject::make<DepthInstance>(nullptr, db, id));
        EXPECT_EQ(db->addObject(instance), kPOk);
        instance->depth = depth;
        EXPECT_EQ(instance->bindShaderInstance(m), kPOk);
        return instance;
    };
    PSceneRenderTraversal traversal(camera, 0);
    // The order of the rows matters. tie1 stands before tie2, and gbehind before gzero; -0.3
    // counts as 0, so both pairs are ties that only the order of submission settles, and the later
    // row is drawn first.
    const struct {
        const char* id;
        float depth;
        PShaderInstance* material;
    } submitted[] = {
        {"far", 0.9f, s},  {"tie1", 0.5f, s},    {"tie2", 0.5f, s},   {"near", 0.1f, s},  {"otherFar", 0.95f, o},
        {"gnear", 0.1f, g}, {"gbehind", -0.3f, g}, {"gfar", 0.9f, g},   {"gzero", 0.0f, g},
    };
    for (const auto& at : submitted)
        EXPECT_TRUE(traversal.addRenderable(make(at.id, at.depth, at.material), at.material == g));
    // Opaque by sort key (the other group's lower one first), then front to
    // back, the later of a tie first. Transparent back to front; behind the
    // camera counts as depth 0, and among equals the later comes first.
    EXPECT_EQ(drawnOrder(traversal), (std::vector<std::string>{"otherFar", "near", "tie2", "tie1", "far", "|", "gfar",
                                                                 "gnear", "gzero", "gbehind", "|"}));
}

// Checks a protocol log for bindings that change nothing: a group begun
// while it is begun, a pass begun while it is current, an instance bound
// while it is bound.
std::string redundantBindings(const Log& log)
{
    // An empty string means that nothing is begun, current or bound.
    std::string begun, pass, bound;
    for (const std::string& line : log) {
        const std::string op = line.substr(0, line.find(' '));
        // For a line without a space, find gives npos, and npos + 1 wraps to 0. The whole line is
        // then taken, where a start beyond the end would make substr throw.
        const std::string what = line.substr(line.find(' ') + 1);
        // Has to run before the state below is updated, or each begin would match itself. "begin
        // A", "begin A" is reported, while "begin A", "end A", "begin A" passes.
        if ((op == "begin" && what == begun) || (op == "beginPass" && what == pass) ||
            (op == "bindInstance" && what == bound))
            return "redundant: " + line;
        // Each end clears only its own state, whatever it names. Ending a group leaves the pass
        // and the bound instance as they were, so beginning the same pass again without an endPass
        // between counts as redundant, even under another group.
        if (op == "begin")
            begun = what;
        else if (op == "end")
            begun.clear();
        else if (op == "beginPass")
            pass = what;
        else if (op == "endPass")
            pass.clear();
        else if (op == "bindInstance")
            bound = what;
        else if (op == "unbindInstance")
            bound.clear();
    }
    return "";
}

TEST_F(RenderTraversalScene, DrawOrderGolden)
{
    // Two opaque groups (B with two passes) and a transparent one; twelve
    // render nodes in front of the camera.
    PShaderGroup* a = group("groupA", 1, false, 0x10000000);
    PShaderGroup* b = group("groupB", 2, false, 0x20000000);
    PShaderGroup* t = group("groupT", 1, true, 0);
    PShaderInstance* a1 = material("a1", a);
    PShaderInstance* a2 = material("a2", a);
    PShaderInstance* b1 = material("b1", b);
    PShaderInstance* t1 = material("t1", t);
    // The depths of the groups are interleaved and the rows are not in depth order, so a traversal
    // that merely kept the order of creation would not give a sorted result.
    const struct {
        const char* id;
        float z;
        PShaderInstance* material;
    } nodes[] = {
        {"n01", -3, a1}, {"n02", -6, a1}, {"n03", -4, a2}, {"n04", -8, a2}, {"n05", -2, b1}, {"n06", -9, b1},
        {"n07", -5, a1}, {"n08", -4, t1}, {"n09", -7, t1}, {"n10", -2, t1}, {"n11", -1, a2}, {"n12", -5, b1},
    };
    for (const auto& n : nodes)
        drawable(n.id, n.z, n.material);

    // Through the XML form, into a database of its own.
    SceneMemoryStream out;
    {
        PXmlFile file(&out, db);
        ASSERT_EQ(db->save(file), kPOk);
    }
    out.close();
    // The loaded database holds its own objects under the same ids as db. From here on everything
    // has to be looked up in loaded; a, b, t and the fixture's camera belong to the other one.
    PDatabase* loaded = PDatabase::find(PDatabase::create("drawOrder", nullptr));
    SceneMemoryStream in(out.written());
    ASSERT_EQ(loaded->load(in), kPOk);
    // Each pass that returns kPOk is followed by another, and any other result ends the loop. That
    // result is not judged here: finishLinks decides whether the links came out right.
    while (PDatabase::resolveAllLinks(false) == kPOk) {
    }
    ASSERT_EQ(PDatabase::finishLinks(loaded), kPOk);

    TraversalInterface renderer;
    Log log;
    // Runs after the load because the renderer's map is keyed by group address, and the groups
    // drawn are those of the loaded database.
    ASSERT_NO_FATAL_FAILURE(attachShaders(loaded, renderer, log));
    PCameraNode* eye = asCameraNode(loaded->findObject("camera"));
    ASSERT_NE(eye, nullptr);
    ASSERT_EQ(renderSceneFromCamera(&renderer, asNode(loaded->findObject("root")), eye, 1, nullptr), kPOk);

    // Stands before the golden file is opened, so a redundant binding is named even when that file
    // cannot be read.
    EXPECT_EQ(redundantBindings(log), "");
    std::ifstream golden(TV_SCENE_FIXTURES "/../../golden/scene/draw_order.txt");
    ASSERT_TRUE(golden.good()) << "tests/golden/scene/draw_order.txt";
    Log want;
    // Empty lines and lines that start with # are left out, so the golden file can carry notes.
    for (std::string line; std::getline(golden, line);)
        if (!line.empty() && line[0] != '#')
            want.push_back(line);
    // Joins the log into one text, so a mismatch prints it line by line in the golden file's own
    // form.
    std::ostringstream got;
    for (const std::string& line : log)
        got << line << '\n';
    EXPECT_EQ(log, want) << got.str();
}

// Records the nodes a traversal found visible.
struct VisitLog : PRenderTraversal {
    using PRenderTraversal::PRenderTraversal;
    // Replaces the base method without calling it, so a visit only adds to the text and the count.
    // The id is appended unchecked, which means every node walked needs one.
    void addVisibleNode(PNode* node, void*) override
    {
        seen += node->getId();
        seen += ' ';
        ++count;
    }
    std::string seen;
    int32_t count = 0;
};

TEST_F(RenderTraversalScene, StopBitsInBothWalks)
{
    const std::string box = "<TRANSFORM>\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                            "<BOUNDINGBOX>\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";
    // Loading puts children in reverse: root's become a, b, c.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                             "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n<NODE id=\"top\" >\n" +
                             box + "<NODE id=\"c\" >\n" + box + "</NODE>\n<NODE id=\"b\" stopTraversal=\"1\" >\n" + box +
                             "<NODE id=\"b1\" >\n" + box + "</NODE>\n</NODE>\n<NODE id=\"a\" >\n" + box +
                             "<NODE id=\"a1\" >\n" + box + "</NODE>\n</NODE>\n</NODE>\n</PSSGDATABASE>\n</PSSGFILE>\n";
    PDatabase* file = PDatabase::find(PDatabase::create("stops", nullptr));
    SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(file->load(in), kPOk);
    // Brings the transforms up to date after the load and before any walk starts.
    file->getTransformCache()->updateAll();
    PNode* top = asNode(file->findObject("top"));
    PNode* a = asNode(file->findObject("a"));
    // Pins the reversed child order that the expected strings below depend on: were c first, each
    // of them would be wrong.
    ASSERT_EQ(top->firstChild(), a);
    {
        VisitLog walk(nullptr, 0);
        // Goes depth first, so a1 follows a directly. The stop bit on b drops b1, but b itself is
        // seen and its sibling c is still reached.
        walk.traverseSubtree(top, nullptr);
        EXPECT_EQ(walk.seen, "top a a1 b c ") << "b's children are skipped";
    }
    {
        VisitLog walk(nullptr, 0);
        // The bit cuts more here than in the subtree walk: the chain a, b ends at b, so c is lost
        // as well as b1. Only then come the children, which leaves a1.
        walk.traverseWithSiblings(a, nullptr);
        EXPECT_EQ(walk.seen, "a b a1 ") << "siblings before children; b ends its chain";
    }
    {
        VisitLog walk(nullptr, 0);
        // With the bit ignored the whole chain a, b, c comes first. The children follow in the
        // reverse order of their parents, b1 before a1.
        walk.setHonoursStop(false);
        walk.traverseWithSiblings(a, nullptr);
        EXPECT_EQ(walk.seen, "a b c b1 a1 ");
    }
    {
        // The transform walk skips b's children too: b1 keeps its stamp.
        PSceneRenderTraversal walk(nullptr, 0);
        // This walk leaves its id on the nodes it reaches, so the stamps tell where it went. c is
        // stamped although it follows b, so here the bit shuts out b's children and not its
        // siblings.
        walk.traverse(top, nullptr);
        EXPECT_EQ(a->firstChild()->getTraversalStamp(), walk.getTraversalId());
        EXPECT_NE(asNode(file->findObject("b1"))->getTraversalStamp(), walk.getTraversalId());
        EXPECT_EQ(asNode(file->findObject("c"))->getTraversalStamp(), walk.getTraversalId());
    }
}

TEST_F(RenderTraversalScene, FiftyThousandSiblingsWalkWithoutRecursion)
{
    // A walk that called itself once per sibling would be 50000 frames deep at the end of this
    // chain.
    constexpr int32_t kCount = 50000;
    for (int32_t i = 0; i < kCount; ++i) {
        PNode* n = asNode(db->createAndAdd(&PTypes::NODE, ("n" + std::to_string(i)).c_str(), nullptr));
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(root->addChild(n), kPOk);
    }
    // Gives the first sibling a child, so a walk also has to come back to the children after or
    // during the long chain.
    root->firstChild()->addChild(asNode(db->createAndAdd(&PTypes::NODE, "leaf", nullptr)));
    db->getTransformCache()->updateAll();
    VisitLog siblings(nullptr, 0);
    siblings.traverseWithSiblings(root->firstChild(), nullptr);
    // The chain of 50000 and the leaf make 50001. The root is not counted because the walk starts
    // at its first child.
    EXPECT_EQ(siblings.count, kCount + 1);
    VisitLog subtree(nullptr, 0);
    subtree.traverseSubtree(root, nullptr);
    EXPECT_EQ(subtree.count, kCount + 2); // and the root and the leaf
    PSceneRenderTraversal transform(nullptr, 0);
    transform.traverse(root, nullptr);
    // The leaf is one level below the chain, so its stamp shows that the transform walk went down
    // as well as along.
    EXPECT_EQ(asNode(db->findObject("leaf"))->getTraversalStamp(), transform.getTraversalId());
}

TEST_F(RenderTraversalScene, ASecondRunWhileOneDrawsGivesThirteen)
{
    TraversalInterface renderer;
    PSceneRenderTraversal first(camera, 0);
    PSceneRenderTraversal second(camera, 0);
    // The first run's context is still open: the interface refuses another.
    renderer.m_open = true;
    // The refused context comes back as null and the run reports kPOutOfMemory. It must not
    // destroy a context it never received, which the count of 0 checks; a destroy would also clear
    // the flag of the run still open.
    EXPECT_EQ(PRenderTraversal::run(second, &renderer, 1), kPOutOfMemory);
    EXPECT_EQ(renderer.count("destroyRenderContext"), 0);
    renderer.m_open = false;
    // With the flag cleared the same renderer serves a run again, and the one context it opens is
    // destroyed exactly once.
    EXPECT_EQ(PRenderTraversal::run(first, &renderer, 1), kPOk);
    EXPECT_EQ(renderer.count("destroyRenderContext"), 1);
    // A null root is refused with an error code of its own, not treated as an empty scene.
    EXPECT_EQ(renderSceneFromCamera(&renderer, nullptr, camera, 1, nullptr), kPNullPointer);
}

} // namespace
