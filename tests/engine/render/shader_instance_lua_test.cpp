// What scripts do with shader instances: names, parameter writes by name
// and by index (nothing for a missing parameter, another kind or an index
// out of range), textures, and the walk over visible render instances.
#include "engine/render/shaders/paShaderInstanceHelpers.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "tests/engine/render/shader_parameters_fixture.h"

#include <string>
#include <vector>

namespace {

class ShaderInstanceLua : public tvtest::ShaderParameterScene {
protected:
    // The script class table is taken from lit0's metatable, so lit0 has to be a Lua global before
    // that line runs.
    void SetUp() override
    {
        ShaderParameterScene::SetUp();
        setGlobal("lit0", &g_PShaderInstanceClassInfo, lit0);
        setGlobal("plain0", &g_PShaderInstanceClassInfo, plain0);
        ASSERT_EQ(tvtest::runLua(L, "PShaderInstance = getmetatable(lit0)"), "");
    }
};

TEST_F(ShaderInstanceLua, NamesAndIndexes)
{
    // isInstance compares the whole name and ignores case, so "lit" fails. nameContains looks for
    // a part and respects case, so "IT0" fails. An index belongs to the instance's own group: Tint
    // is 0 in lit but -1 for plain0.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(lit0:isInstance("LIT0") and lit0:isInstance("lit0"))
        assert(not lit0:isInstance("lit"))
        assert(lit0:nameContains("it0") and not lit0:nameContains("IT0"))
        assert(lit0.name == "lit0" and lit0.groupName == "lit")
        assert(lit0:getParameterIndex("Gloss") == 1)
        assert(lit0:getParameterIndex("Missing") == -1)
        assert(plain0:getParameterIndex("Tint") == -1)
    )lua"), "");
}

TEST_F(ShaderInstanceLua, WritesByNameActOnTheirKindOnly)
{
    addTexture("tex/a");
    CTexture2* texture = manager->load("tex/a");
    manager->update();
    // push leaves the texture on the Lua stack and lua_setglobal pops it, so the stack ends level.
    texture->push(L);
    lua_setglobal(L, "tex");
    // Writes of the wrong kind or to a missing name pass without a script error. The checks below
    // show that they also changed nothing: Gloss keeps 0.5 after being offered a texture.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        lit0:setFloat("Gloss", 0.5)
        lit0:setVec4("Tint", 1, 2, 3, 4)
        local t = lit0:getVec3("Tint")
        assert(t.x == 1 and t.y == 2 and t.z == 3)
        local none = lit0:getVec3("Missing")
        assert(none.x == 0 and none.y == 0 and none.z == 0)
        lit0:setFloat("Diffuse", 7)       -- a texture parameter takes no number
        lit0:setTexture("Gloss", tex)     -- nor a value parameter a texture
        lit0:setFloat("Missing", 1)
        lit0:setTexture("Diffuse", tex)
    )lua"), "");
    EXPECT_EQ(scalar(lit0, kGloss), 0.5f);
    EXPECT_EQ(textureIn(lit0, kDiffuse), texture);
    ASSERT_EQ(tvtest::runLua(L, "lit0:unsetTexture('Diffuse')"), "");
    EXPECT_EQ(own(lit0, kDiffuse), nullptr) << "the group's default applies again";
    // A wrong Lua type is an error, unlike a wrong parameter kind, which is ignored.
    EXPECT_NE(tvtest::runLua(L, "lit0:setTexture('Diffuse', 3)"), "") << "the bridge's type error";
    texture->unload();
}

// When writes is false the call must still run without an error; it just leaves no value behind.
struct IndexCase {
    const char* call;
    bool writes;
};
TEST_F(ShaderInstanceLua, WritesByIndexCheckTheRange)
{
    addTexture("tex/a");
    CTexture2* texture = manager->load("tex/a");
    manager->update();
    texture->push(L);
    lua_setglobal(L, "tex");
    // lit has parameters 0 to 2, so -1 and 3 lie just outside. Index 2 is in range but takes no
    // float, and index 1 is in range but takes no texture.
    const IndexCase cases[] = {
        {"lit0:setFloatByIndex(-1, 1)", false},      {"lit0:setFloatByIndex(3, 1)", false},
        {"lit0:setFloatByIndex(2, 1)", false},       {"lit0:setVec4ByIndex(-1, 1, 1, 1, 1)", false},
        {"lit0:setVec4ByIndex(3, 1, 1, 1, 1)", false}, {"lit0:setTextureByIndex(-1, tex)", false},
        {"lit0:setTextureByIndex(3, tex)", false},   {"lit0:setTextureByIndex(1, tex)", false},
        {"lit0:setFloatByIndex(1, 1)", true},        {"lit0:setTextureByIndex(2, tex)", true},
    };
    for (const IndexCase& c : cases) {
        ASSERT_EQ(tvtest::runLua(L, c.call), "") << c.call;
        int32_t written = 0;
        // Counts over all slots, so a refused write that landed on another index is noticed too.
        // Clearing each slot gives the next case an empty instance; otherwise the last case would
        // count 2, Gloss and Diffuse.
        for (int32_t i = 0; i < lit0->getValues().getCount(); ++i) {
            written += own(lit0, i) != nullptr;
            lit0->getValues().clearValue(i);
        }
        EXPECT_EQ(written, c.writes ? 1 : 0) << c.call;
    }
    texture->unload();
}

TEST_F(ShaderInstanceLua, TraverseNodesVisitsVisibleRenderNodesOnly)
{
    PNode* root = asNode(db->createAndAdd(&PTypes::NODE, "root", nullptr));
    PVisibleRenderNode* mesh = asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, "mesh", nullptr));
    PVisibleRenderNode* sky = asVisibleRenderNode(db->createAndAdd(&PTypes::SKYBOXNODE, "sky", nullptr));
    PNode* plainNode = asNode(db->createAndAdd(&PTypes::NODE, "plainNode", nullptr));
    // Children go first in the list: mesh is visited before plainNode.
    ASSERT_EQ(root->addChild(plainNode), kPOk);
    ASSERT_EQ(root->addChild(mesh), kPOk);
    ASSERT_EQ(plainNode->addChild(sky), kPOk);
    PShaderInstance* materials[] = {lit0, plain0};
    PVisibleRenderNode* nodes[] = {mesh, sky};
    // Each node gets a material of its own, so the name recorded during the walk tells which node
    // was visited.
    for (int i = 0; i < 2; ++i) {
        PRenderStreamInstance* instance = db->createRenderStreamInstance(i ? "skyI" : "meshI");
        ASSERT_EQ(instance->bindShaderInstance(materials[i]), kPOk);
        ASSERT_EQ(nodes[i]->addRenderInstance(instance), kPOk);
    }
    std::vector<std::string> seen;
    // The lambda captures nothing and reaches the vector through the user pointer. The walk has to
    // pass through plainNode, which has no render instance, to get to sky.
    traverseNodes(root, [](void* user, void*, PRenderInstance* instance) {
        static_cast<std::vector<std::string>*>(user)->push_back(instance->getShaderInstance()->getId());
    }, &seen, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"lit0", "plain0"})) << "the sky box is a visible render node";
    seen.clear();
    traverseNodes(plainNode, [](void* user, void*, PRenderInstance* instance) {
        static_cast<std::vector<std::string>*>(user)->push_back(instance->getShaderInstance()->getId());
    }, &seen, nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"plain0"});
    // With a null root the walk must return before it touches the null callback.
    traverseNodes(nullptr, nullptr, nullptr, nullptr);
}

} // namespace
