// The drawn ball: its transform on the model, a joint's pose at the ball's
// own scale, the wear parameters found once the model has loaded, the clone
// pool made through the asset manager, and the ball configuration record.
#include "engine/asset/paAssetManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/physics/ball/CBallVisual.h"
#include "game/physics/flight/CBallConfig.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/support/model_files.h"
#include "tests/support/scene_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

float wornValue(const PShaderInstance& instance, int32_t index)
{
    const PShaderParameterValue* value = instance.getValues().getValue(index);
    if (!value)
        return -1.0f;
    return value->value.scalar;
}

TEST(BallVisual, ANewVisualIsEmptyButNew)
{
    CBallVisual v;
    EXPECT_EQ(v.getModel(), nullptr);
    EXPECT_FALSE(v.getVisible());
    EXPECT_EQ(v.scale(), 0.0f);
    EXPECT_EQ(v.rot().w, 0.0f);
    EXPECT_EQ(v.leftWorn(), 1.0f);
    EXPECT_EQ(v.rightWorn(), 1.0f);
    v.setWear(1.5f, -0.2f);
    EXPECT_EQ(v.leftWorn(), 1.0f);
    EXPECT_EQ(v.rightWorn(), 0.0f);
    EXPECT_TRUE(v.initialise(nullptr, 0)) << "no clones need no manager";
    EXPECT_EQ(v.newClone(vec3()), nullptr);
}

TEST(BallVisual, TheTransformScalesTheRotationAndWritingTheScaleKeepsThePose)
{
    CModel* model = new CModel();
    CBallVisual v;
    ASSERT_TRUE(v.initialise(model, 0));
    EXPECT_TRUE(v.getVisible());
    const quat q = quat::fromAxisRot(vec3{0, 0, 1}, 1.5707963f);
    v.setTransform(vec3(1, 2, 3), q, 0.5f);
    const float* m = model->getMatrix();
    float rotation[16];
    matrix33FromQuat(rotation, q);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(m[4 + i], rotation[4 + i] * 0.5f) << "row 1, column " << i;
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[14], 3.0f);
    EXPECT_EQ(m[15], 1.0f);
    v.setScale(2.0f);
    EXPECT_EQ(v.pos().y, 2.0f);
    EXPECT_EQ(v.rot().z, q.z);
    EXPECT_FLOAT_EQ(m[4], rotation[4] * 2.0f);
    EXPECT_EQ(m[13], 2.0f) << "the translation is not scaled";
    v.setVisible(false);
    EXPECT_FALSE(model->isVisible());
    model->destroy();
}

TEST(BallVisual, AtAScaledJointTheBallKeepsItsOwnScale)
{
    PTransformCache cache(2);
    float m[16];
    frame::fromQuatPos(quat::identity(), vec3{0, 1, 0}).toMatrix(m);
    cache.setLocalMatrix(0, m);
    // The hand: turned about y, three times the size, half a metre out.
    frame::fromQuatPos(quat::fromAxisRot(vec3{0, 1, 0}, 1.5707963f), vec3{0.5f, 0, 0}).toMatrix(m);
    for (int32_t i = 0; i < 12; ++i)
        m[i] *= 3.0f;
    cache.setLocalMatrix(1, m);
    cache.setParentSlot(1, 0);

    CModel* model = new CModel();
    CBallVisual v;
    v.initialise(model, 0);
    v.setTransform(vec3(), quat::identity(), 0.1f);
    v.moveToJoint(&cache, 1);
    EXPECT_NEAR(v.pos().x, 0.5f, 1e-6f);
    EXPECT_NEAR(v.pos().y, 1.0f, 1e-6f);
    const vec3 rowX{model->getMatrix()[0], model->getMatrix()[1], model->getMatrix()[2]};
    EXPECT_NEAR(std::sqrt(rowX.x * rowX.x + rowX.y * rowX.y + rowX.z * rowX.z), 0.1f, 1e-6f);
    EXPECT_NEAR(std::fabs(v.rot().y), 0.7071068f, 1e-5f) << "the joint's turn";
    EXPECT_EQ(v.scale(), 0.1f);
    model->destroy();
}

// Two shader groups: "plain" without "leftWorn", "worn" with it (and a
// texture named "rightWorn", which takes no wear).
std::string wearGroups()
{
    return R"xml(<SHADERGROUP parameterCount="2" parameterSavedCount="0" parameterStreamCount="0" instancesRequireSorting="0" defaultRenderSortPriority="0" passCount="0" id="plain" >
<SHADERINPUTDEFINITION name="colour" type="color" format="float4" >
</SHADERINPUTDEFINITION>
<SHADERINPUTDEFINITION name="rightWorn" type="constant" format="float" >
</SHADERINPUTDEFINITION>
</SHADERGROUP>
<SHADERGROUP parameterCount="3" parameterSavedCount="0" parameterStreamCount="0" instancesRequireSorting="0" defaultRenderSortPriority="0" passCount="0" id="worn" >
<SHADERINPUTDEFINITION name="diffuse" type="texture" format="float4" >
</SHADERINPUTDEFINITION>
<SHADERINPUTDEFINITION name="leftWorn" type="constant" format="float" >
</SHADERINPUTDEFINITION>
<SHADERINPUTDEFINITION name="rightWorn" type="texture" format="float4" >
</SHADERINPUTDEFINITION>
</SHADERGROUP>
<SHADERINSTANCE shaderGroup="#plain" parameterCount="2" parameterSavedCount="0" renderSortPriority="0" id="first" >
</SHADERINSTANCE>
<SHADERINSTANCE shaderGroup="#worn" parameterCount="3" parameterSavedCount="0" renderSortPriority="0" id="second" >
</SHADERINSTANCE>
)xml";
}

// A ball file whose root draws with the shader instances named, in order.
std::string ballFile(std::vector<const char*> shaders)
{
    std::string nodes;
    for (size_t i = 0; i < shaders.size(); ++i)
        nodes += tvtest::drawnNode("half" + std::to_string(i), shaders[i]);
    return tvtest::sceneFile(wearGroups() + "<ROOTNODE stopTraversal=\"0\" id=\"ball\" >\n" + tvtest::nodePlacement() + nodes + "</ROOTNODE>\n");
}

TEST(BallVisual, WearReachesTheFirstInstanceWithLeftWornOnceLoaded)
{
    tvtest::ModelFiles files;
    files.write("ball.xml", ballFile({"first", "second"}));
    CModel* model = files.place("ball.xml");
    ASSERT_TRUE(model->isReadyForUse());
    PShaderInstance* first = model->findShaderInstanceByName("first");
    PShaderInstance* second = model->findShaderInstanceByName("second");
    ASSERT_TRUE(first && second);

    CBallVisual v;
    v.initialise(model, 0);
    v.setWear(0.25f, 0.75f); // before the model has loaded
    EXPECT_EQ(v.wearInstance(), nullptr);
    v.onLoaded();
    EXPECT_EQ(v.wearInstance(), second) << "the model's own copy";
    EXPECT_EQ(wornValue(*second, 1), 0.25f);
    EXPECT_EQ(wornValue(*second, 2), -1.0f) << "a texture parameter takes no wear";
    EXPECT_EQ(wornValue(*first, 1), -1.0f);
    const uint32_t changed = second->getValues().getValue(1)->changeId;
    v.setWear(0.5f, 0.5f);
    EXPECT_EQ(wornValue(*second, 1), 0.5f);
    EXPECT_GT(second->getValues().getValue(1)->changeId, changed);

    // A model without "leftWorn" gets no wear from onLoaded.
    files.write("bare.xml", ballFile({"first"}));
    CModel* bare = files.place("bare.xml");
    PShaderInstance* only = bare->findShaderInstanceByName("first");
    ASSERT_NE(only, nullptr);
    CBallVisual w;
    w.initialise(bare, 0);
    w.onLoaded();
    EXPECT_EQ(wornValue(*only, 1), -1.0f);

    // The visual holds its model; once the model's copies are released the
    // wear has nowhere to go.
    model->release();
    EXPECT_EQ(model->getRefCount(), 1);
    model->releaseLinks();
    EXPECT_EQ(v.wearInstance(), nullptr);
    v.setWear(0.1f, 0.1f);
    v.onLoaded();
    EXPECT_EQ(v.leftWorn(), 0.1f);
    bare->release();
}

TEST(BallVisual, ClonesArePlacementsOfTheModelsFileAndGoBack)
{
    tvtest::ModelFiles files;
    files.write("balls/ball.xml", ballFile({"second"}));
    CModel* model = files.place("balls/ball.xml");
    ASSERT_TRUE(model->isReadyForUse());
    CBallVisual v;
    ASSERT_TRUE(v.initialise(model, 3));
    EXPECT_EQ(v.freeCloneCount(), 3);
    files.manager->waitForAll(nullptr, nullptr);
    CModel* a = v.newClone(vec3(1, 0, 2));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, model);
    EXPECT_TRUE(a->isReadyForUse());
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->getMatrix()[12], 1.0f);
    EXPECT_EQ(a->getAssetName(), paString::fromCString("balls/ball.xml#Model"));
    EXPECT_EQ(a->getDatabase(), model->getDatabase()) << "one file, one database";
    ASSERT_NE(a->getRoot(), nullptr);
    EXPECT_NE(a->getRoot(), model->getRoot());
    EXPECT_NE(a->findShaderInstanceByName("second"), model->findShaderInstanceByName("second"));
    CModel* b = v.newClone(vec3());
    CModel* c = v.newClone(vec3());
    EXPECT_EQ(c->getMatrix()[13], 0.0f);
    EXPECT_EQ(v.newClone(vec3()), nullptr) << "none free";
    EXPECT_FALSE(v.releaseClone(model)) << "not handed out";
    EXPECT_EQ(v.usedCloneCount(), 3);
    EXPECT_TRUE(v.releaseClone(b));
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(v.releaseClone(b)) << "already back";
    EXPECT_EQ(v.newClone(vec3()), b);
    v.dispose();
    EXPECT_EQ(v.freeCloneCount() + v.usedCloneCount(), 0);
    CBallVisual orphan;
    CModel* loose = new CModel();
    EXPECT_FALSE(orphan.initialise(loose, 2)) << "a model without a manager makes no clones";
    EXPECT_EQ(orphan.getModel(), nullptr);
    loose->destroy();
    model->release();
}

using BallVisualLua = physicstest::PhysicsLuaTest;

TEST_F(BallVisualLua, ScriptsPlaceTheBallAndMeetTheLimitsAsErrors)
{
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    tvtest::SceneNodes scene("ballVisualJoints");
    PNode* body = scene.add("body");
    PNode* hand = scene.add("hand", body, frame::fromQuatPos(quat::identity(), vec3(4, 5, 6)));
    body->getTransformCache()->updateAll();
    tvtest::SceneNodes::publish(L, "hand", hand);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local v = CBallVisual()
        assert(v.scale == 0 and v:getVisible() == false and v:getModel() == nil)
        v:setTransform(vec3(1, 2, 3), quat(0, 0, 0, 1), 1.5)
        assert(v.pos.y == 2 and v:getPosition().z == 3 and v.rot.w == 1 and v.scale == 1.5)
        v.scale = 3
        assert(v.pos.x == 1 and v.scale == 3 and v.transformCount == 2)
        expectError(function() v:initialise(nil, 1) end, "CModel")
        expectError(function() v:newClone(vec3(0, 0, 0)) end, "no free clone")
        expectError(function() v:releaseClone(nil) end, "CModel")
        v:moveToJoint(hand)
        assert(v.pos.x == 4 and v.pos.z == 6 and v.scale == 3)

        local c = CBallConfig()
        assert(CBallConfig.getFetchSize() == 44 and c.majorDiameter == 0)
        c.lerpShortDist = 0.5
        c.majorDiameter = 0.0716
        assert(c.lerpShortDist == 0.5 and near(c.majorDiameter, 0.0716))
    )lua"),
              "");
    // A joint whose database went is a Lua error naming CNode.
    scene.destroy();
    EXPECT_NE(tvtest::runLua(L, "CBallVisual():moveToJoint(hand)").find("CNode"), std::string::npos);
}

} // namespace
