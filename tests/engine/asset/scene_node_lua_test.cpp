// Scene nodes as scripts see them (CNode): names, placing in world space,
// conversions, and a node whose node or database went.
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "tests/support/scene_nodes.h"

#include <gtest/gtest.h>

namespace {

// The scene is root at (1, 0, 0), its child hand at (0, 2, 0) relative to it, and lonely, which
// has no parent and no children. Scripts see each as a global of the same name.
class CNodeLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        // Copies the native classes into the globals, so that the scripts can write CNode or vec3
        // without a prefix.
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        root = scene.add("root", nullptr, frame::fromQuatPos(quat::identity(), vec3(1, 0, 0)));
        hand = scene.add("hand", root, frame::fromQuatPos(quat::identity(), vec3(0, 2, 0)));
        // Only hand gets a nickname; lonely stays without one to show the fallback to the id.
        ASSERT_EQ(hand->setNickname("Right Hand"), kPOk);
        lonely = scene.add("lonely");
        tvtest::SceneNodes::publish(L, "root", root);
        tvtest::SceneNodes::publish(L, "hand", hand);
        tvtest::SceneNodes::publish(L, "lonely", lonely);
    }

    tvtest::SceneNodes scene{"cnodeLua"};
    // Declared after the scene, so the Lua state and the script objects in it are destroyed while
    // the scene still exists.
    tvtest::LuaState L{[](paLuaTableScope& scope) {
        luaRunAllClassRegistrations(scope);
        luaRegisterQuat(scope);
        luaRegisterFrame(scope);
    }};
    PNode* root = nullptr;
    PNode* hand = nullptr;
    PNode* lonely = nullptr;
};

TEST_F(CNodeLua, NamesAndParents)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(hand.name == "hand" and hand.nickname == "Right Hand")
        assert(lonely.name == "lonely" and lonely.nickname == "lonely", "the nickname falls back to the id")
        assert(root.parent == nil)
        assert(hand.parent.name == "root")
        expectError(function() CNode() end)
    )lua"),
              "");
}

TEST_F(CNodeLua, PlacingReadsAndWritesTheStoredWorldMatrix)
{
    // The first position is root's (1, 0, 0) plus hand's local (0, 2, 0). A setter writes only the
    // stored world matrix and not the local one, so what it wrote lasts until something above
    // changes. Once root is at (10, 0, 0), the update computes hand afresh from its old local
    // offset and gives (10, 2, 0); the (-1, -2, -3) set before is lost.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        root:forceUpdateGlobalMatrices()
        nearV(hand:getPosition(), 1, 2, 0)
        -- Read back at once, without an update.
        hand:setPosition(vec3(5, 6, 7))
        nearV(hand:getPosition(), 5, 6, 7)
        hand.position = vec3(-1, -2, -3)
        nearV(hand.position, -1, -2, -3)
        -- An update with nothing changed above keeps what the setter wrote.
        hand:forceUpdateGlobalMatrices()
        nearV(hand.position, -1, -2, -3)
        -- The parent moves: the child's stored world stays until the update.
        root:setPosition(vec3(10, 0, 0))
        nearV(hand:getPosition(), -1, -2, -3)
        hand:forceUpdateGlobalMatrices()
        nearV(hand:getPosition(), 10, 2, 0)
    )lua"),
              "");
}

TEST_F(CNodeLua, ConversionsAndFrames)
{
    // For the point (1, 0, 0) the scale gives (2, 0, 0), the turn (0, 0, -2), and adding the
    // position (1, 2, 3) gives (1, 2, 1). The inverse is checked by a round trip under a scale
    // that differs on each axis, which would fail if it undid the steps in the wrong order.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = math.sqrt(0.5)
        local turn = quat(0, s, 0, s) -- +90 degrees about y
        hand:setPositionScaleRotation(vec3(1, 2, 3), vec3(2, 3, 4), turn)
        local f = hand:getFrame()
        nearV(f.s, 2, 3, 4)
        nearV(f.t, 1, 2, 3)
        nearQ(f.q, turn)
        local p = vec3(0.5, -1, 2)
        local there = hand:transform(p)
        -- Scaled first (x by 2), then turned (x to -z), then placed.
        nearV(hand:transform(vec3(1, 0, 0)), 1, 2, 1)
        nearV(hand:inverseTransform(there), 0.5, -1, 2)

        -- Unit scale and no turn: a pure translation.
        lonely:setPositionScaleRotation(vec3(5, 5, 5), vec3(1, 1, 1), quat(0, 0, 0, 1))
        nearV(lonely:transform(vec3(0, 0, 0)), 5, 5, 5)
        nearV(lonely:transform(vec3(1, 0, 0)), 6, 5, 5)
        nearQ(lonely:getRotation(), quat(0, 0, 0, 1))
        -- Directions ignore the translation.
        nearV(lonely:transformDirection(vec3(1, 2, 3)), 1, 2, 3)
        lonely:removeRenderInstances()
        nearV(lonely.position, 5, 5, 5)
    )lua"),
              "");
}

TEST_F(CNodeLua, SetShaderValuesWalksTheRenderInstances)
{
    PDatabase* db = scene.database();
    PShaderGroup* group = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, "group", nullptr));
    PVisibleRenderNode* mesh = asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, "mesh", nullptr));
    PVisibleRenderNode* deeper = asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, "deeper", nullptr));
    // The walk from root has to go down three levels, through hand, which has no instances of its
    // own, to mesh and then deeper.
    ASSERT_EQ(hand->addChild(mesh), kPOk);
    ASSERT_EQ(mesh->addChild(deeper), kPOk);
    int n = 0;
    // mesh is listed twice, so it gets the instances of mat0 and mat1, and deeper gets mat2. A new
    // instance goes to the front of its node's list, which is why the walk meets mat1 before mat0.
    for (PVisibleRenderNode* node : {mesh, mesh, deeper}) {
        const std::string id = "mat" + std::to_string(n++);
        PShaderInstance* material = asShaderInstance(db->createAndAdd(&PTypes::SHADERINSTANCE, id.c_str(), nullptr));
        ASSERT_EQ(material->setShaderGroup(group, plainCloneContext()), kPOk);
        PRenderStreamInstance* instance = db->createRenderStreamInstance((id + "i").c_str());
        ASSERT_EQ(instance->bindShaderInstance(material), kPOk);
        ASSERT_EQ(node->addRenderInstance(instance), kPOk);
    }
    // The callback gets the material and its id once for each instance. For lonely, which has
    // none, it must not run at all, and something that is not a function is an error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local seen = {}
        root:setShaderValues(function(material, id)
            assert(getmetatable(material) == PShaderInstance)
            seen[#seen + 1] = id
        end)
        -- Pre-order, each node's list newest first.
        assert(table.concat(seen, ",") == "mat1,mat0,mat2", table.concat(seen, ","))
        local count = 0
        lonely:setShaderValues(function() count = count + 1 end)
        assert(count == 0)
        expectError(function() root:setShaderValues(3) end)
    )lua"),
              "");
}

TEST_F(CNodeLua, ADestroyedNodeOrDatabaseIsALuaError)
{
    // The second name keeps the script object in use after its native node is gone.
    ASSERT_EQ(tvtest::runLua(L, "keep = lonely"), "");
    delete lonely;
    lonely = nullptr;
    EXPECT_NE(tvtest::runLua(L, "return keep:getPosition()").find("CNode: the node was destroyed"), std::string::npos);
    // Losing one node must not affect the objects of other nodes in the same database.
    EXPECT_EQ(tvtest::runLua(L, "assert(hand.name == 'hand')"), "");
    // Destroying the database takes all its nodes with it, and the message then names the database
    // instead of the node.
    scene.destroy();
    // Methods, property reads and a property write are all tried, so that no way into the object
    // skips the check.
    for (const char* use : {"return hand:getPosition()", "hand.position = vec3(1, 2, 3)", "return hand.parent",
                            "return hand.name", "hand:forceUpdateGlobalMatrices()"})
        EXPECT_NE(tvtest::runLua(L, use).find("CNode: the node's database was destroyed"), std::string::npos) << use;
    // A new database with the same name and ids is not the old one.
    tvtest::SceneNodes again("cnodeLua");
    again.add("hand");
    // The new hand would match by name and id, so an object that looked its node up again that way
    // would wrongly come back to life here.
    EXPECT_NE(tvtest::runLua(L, "return hand.name").find("CNode"), std::string::npos);
}

} // namespace
