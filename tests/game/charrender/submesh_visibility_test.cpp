// Submesh visibility: hair styles cycling over cheerleaders, one menu body
// shown, single nodes and their "_bake" twins switched, bodies stripped to
// the uniform, and everything taken put back when the object goes.
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/formats/PXmlFile.h"
#include "game/charrender/actors/CActorSubmeshVisibility.h"
#include "game/movement/lod/CLodModel.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/model_files.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tvtest;

// The helpers here turn a short list of DrawnNode entries into a loaded CModel, and the tests run
// CActorSubmeshVisibility against it. modelText builds the nodes in a scene kit and saves them as
// XML text; the fixture's model() writes that text to a file and places it, so the nodes under
// test come from a load, not from the kit. Results are read back through shown() and instances(),
// which look at a node's enabled flag and its render instance count, since hiding can show in
// either.
struct DrawnNode {
    std::string name;
    // Each instance's shader group and shader instance names.
    std::vector<std::pair<std::string, std::string>> instances = {{"skin", ""}};
};

// A model file of render nodes under one root, each drawing its instances.
std::string modelText(const std::vector<DrawnNode>& nodes)
{
    render::SceneKit kit("visibilitySource");
    for (const DrawnNode& d : nodes) {
        PVisibleRenderNode* node = kit.renderNode(kit.root(), 0.0f);
        EXPECT_EQ(node->setNickname(d.name.c_str()), kPOk);
        for (const auto& [group, instance] : d.instances) {
            // The group is looked up before it is made, so instances naming the same one share it:
            // Torso's two "shirt" entries end up in one group with two materials.
            PShaderGroup* g = asShaderGroup(kit.database()->findObject(group.c_str()));
            if (!g)
                g = kit.group(render::GroupDesc{.name = group, .programs = false});
            kit.renderInstance(node, kit.material(g, instance.empty() ? nullptr : instance.c_str()));
        }
    }
    SceneMemoryStream out;
    PXmlFile writer(&out, kit.database());
    EXPECT_EQ(kit.database()->save(writer), kPOk);
    out.close();
    const std::vector<uint8_t> bytes = out.written();
    return std::string(bytes.begin(), bytes.end());
}

class SubmeshVisibility : public ::testing::Test {
protected:
    CModel* model(const std::vector<DrawnNode>& nodes)
    {
        // The counter gives each call its own file, model0.xml then model1.xml, so a test that
        // needs two models does not overwrite the first.
        const std::string name = "model" + std::to_string(m_files++) + ".xml";
        files.write(name, modelText(nodes));
        CModel* placed = files.place(name.c_str());
        EXPECT_TRUE(placed->isLoaded());
        return placed;
    }
    // True needs both the enabled flag and at least one instance. A missing node fails the test
    // here, so a mistyped name cannot satisfy an EXPECT_FALSE.
    static bool shown(CModel* m, const char* name)
    {
        PNode* node = m->findNode(name);
        EXPECT_NE(node, nullptr) << name;
        return node && node->isEnabled() && asVisibleRenderNode(node)->renderInstanceCount() > 0;
    }
    // Returns -1 for a missing node, which keeps it distinct from a node that is there with all
    // its instances taken.
    static int32_t instances(CModel* m, const char* name)
    {
        PNode* node = m->findNode(name);
        return node ? asVisibleRenderNode(node)->renderInstanceCount() : -1;
    }

    ModelFiles files;
    int m_files = 0;
};

TEST_F(SubmeshVisibility, CheerleadersCycleThroughTheHairStyles)
{
    // The three styles carry "hair" in different cases and positions, so finding them takes a
    // case-blind search within the name. Body does not contain it and must stay shown.
    CModel* m = model({{"Hair_A"}, {"ponyhair"}, {"HAIR_c"}, {"Body"}});
    const char* styles[] = {"Hair_A", "ponyhair", "HAIR_c"};
    // The count is shared between objects and may not start at zero, so expectations are relative
    // to it. With first = 2 the turns show styles 2, 0, 1 and 2; the fourth pass proves the wrap.
    const int32_t first = CActorSubmeshVisibility::cheerleaderCount();
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "cheerleader " << i);
        {
            // The inner scope destroys the object before the counts below are read, and before the
            // next turn starts from a whole model.
            CActorSubmeshVisibility v;
            ASSERT_TRUE(v.initCheerleader(m));
            EXPECT_EQ(v.cheerleaderBody(), m);
            for (int32_t s = 0; s < 3; ++s)
                EXPECT_EQ(shown(m, styles[s]), s == (first + i) % 3) << styles[s];
            EXPECT_TRUE(shown(m, "Body"));
        }
        for (const char* style : styles)
            EXPECT_EQ(instances(m, style), 1) << "put back by the destructor";
    }
    EXPECT_EQ(CActorSubmeshVisibility::cheerleaderCount(), first + 4);
    CActorSubmeshVisibility bald;
    EXPECT_FALSE(bald.initCheerleader(model({{"Body"}})));
    EXPECT_EQ(CActorSubmeshVisibility::cheerleaderCount(), first + 4) << "no style, no turn";
}

TEST_F(SubmeshVisibility, AMenuBodyIsShownAndTheOthersHidden)
{
    CModel* m = model({{"A_body"}, {"B_body"}, {"Common_body"}, {"Head"}});
    CActorSubmeshVisibility v;
    v.initMenuBody(m, "A_body");
    // The second choice replaces the first: B_body, hidden by the first call, must come back as
    // A_body goes. A hidden count of 1 confirms that nothing from the first call is still held.
    v.initMenuBody(m, "B_body");
    EXPECT_FALSE(shown(m, "A_body"));
    EXPECT_TRUE(shown(m, "B_body"));
    EXPECT_TRUE(shown(m, "Common_body"));
    EXPECT_TRUE(shown(m, "Head"));
    EXPECT_EQ(v.menuBody(), m);
    EXPECT_EQ(v.hiddenCount(), 1);
}

TEST_F(SubmeshVisibility, NodesSwitchWithTheirBakeTwinsAndLodParts)
{
    CModel* m = model({{"Glove"}, {"Glove_bake"}, {"Hat_lod0"}, {"Cap"}});
    CLodModelDescription description;
    // "Hat" exists only as a part in this description; the model itself has just Hat_lod0.
    // Switching "Hat" therefore has to go through the part's record.
    description.addNode(paString::fromCString("Hat"), 1)->addLod(paString::fromCString("Hat_lod0"));
    CLodModel lod;
    lod.init(m, description);
    CActorSubmeshVisibility v;
    EXPECT_FALSE(v.setNodeVisible("Glove", false)) << "no lod model yet";
    v.init(&lod);
    ASSERT_TRUE(v.setNodeVisible("Glove", false));
    EXPECT_FALSE(shown(m, "Glove"));
    EXPECT_FALSE(shown(m, "Glove_bake"));
    EXPECT_TRUE(v.setNodeVisible("Hat", false));
    EXPECT_FALSE(lod.findNodeRecord(paString::fromCString("Hat"))->enabled);
    EXPECT_TRUE(shown(m, "Hat_lod0")) << "a part's flag, not its node";
    ASSERT_TRUE(v.setNodeVisible("Glove", true));
    EXPECT_TRUE(shown(m, "Glove"));
    EXPECT_TRUE(shown(m, "Glove_bake"));
    // Showing a node never hidden enables it and puts nothing back.
    m->findNode("Cap")->setEnabled(false);
    ASSERT_TRUE(v.setNodeVisible("Cap", true));
    EXPECT_TRUE(shown(m, "Cap"));
    EXPECT_EQ(instances(m, "Cap"), 1);
    // Zero because the Glove pair was put back, Cap was never taken, and the hidden Hat part is a
    // flag that does not add to this count.
    EXPECT_EQ(v.hiddenCount(), 0);
    lod.dispose();
}

TEST_F(SubmeshVisibility, UniformApprovalsLeaveOnlyTheUniform)
{
    // Five instances in all, three on Torso and two on Legs. One stays on each node, so 2 + 1 = 3
    // are hidden.
    CModel* m = model({{"Torso", {{"playerlod_skin", ""}, {"shirt", "bodyprop_apparel_1"}, {"shirt", "shirtCloth"}}},
                       {"Legs", {{"body_legs", ""}, {"pants", ""}}}});
    CLodModelDescription description;
    CLodModel lod;
    lod.init(m, description);
    CActorSubmeshVisibility v;
    v.init(&lod);
    {
        CActorSubmeshVisibility scoped;
        scoped.init(&lod);
        ASSERT_TRUE(scoped.setForUniformApprovals());
        EXPECT_EQ(instances(m, "Torso"), 1);
        EXPECT_EQ(instances(m, "Legs"), 1);
        // Stripping works on single instances, so the node itself stays enabled and goes on
        // drawing what is left.
        EXPECT_TRUE(m->findNode("Torso")->isEnabled());
        EXPECT_STREQ(asVisibleRenderNode(m->findNode("Torso"))->firstRenderInstance()->getShaderInstance()->getId(),
                     "shirtCloth");
        EXPECT_EQ(scoped.hiddenCount(), 3);
    }
    // The scoped object is gone by now, and its destructor has returned the three instances to
    // their own nodes.
    EXPECT_EQ(instances(m, "Torso"), 3);
    EXPECT_EQ(instances(m, "Legs"), 2);
    lod.dispose();
}

TEST_F(SubmeshVisibility, ScriptsSeeErrorsAndTheModels)
{
    LuaState L(luaRunAllClassRegistrations);
    luaPushObjectPointer(L, &g_CModelClassInfo, model({{"Hair_A"}, {"A_body"}}));
    lua_setglobal(L, "dancer");
    luaPushObjectPointer(L, &g_CModelClassInfo, model({{"Body"}}));
    lua_setglobal(L, "bald");
    // Where C++ callers get false, scripts get a raised error, which pcall catches as a false
    // first result plus the message. The calls after that run without pcall, so an error there
    // would end the script and make the result differ from the empty string. The last three show
    // that init with a fresh CLodModel, itself never initialised, is enough to stop the "init
    // first" errors.
    EXPECT_EQ(runLua(L, R"lua(
        local v = native.CActorSubmeshVisibility()
        assert(v.menuBody == nil and v.cheerleaderBody == nil)
        local ok, err = pcall(v.setNodeVisible, v, "Hat", false)
        assert(not ok and err:find("init first"), tostring(err))
        ok, err = pcall(v.setForUniformApprovals, v)
        assert(not ok and err:find("init first"), tostring(err))
        ok, err = pcall(v.initCheerleader, v, bald)
        assert(not ok and err:find("no \"Hair\" node"), tostring(err))
        v:initCheerleader(dancer)
        v:initMenuBody(dancer, "A_body")
        assert(v.cheerleaderBody == dancer and v.menuBody == dancer)
        local lod = native.CLodModel()
        v:init(lod)
        v:setNodeVisible("Hat", false)
        v:setForUniformApprovals()
    )lua"),
              "");
}

} // namespace
