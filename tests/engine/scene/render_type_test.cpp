// The render type registry: the built-in semantics from start-up, names
// unique, one constant never registered.
#include "engine/scene/render/PRenderType.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SceneRenderTypes = SceneLibraryTest;

// Follows the links from "NULL" to the end of the list. Each name gets a space after it, hence the
// space that closes the expected text; if "NULL" is not registered, the result is empty.
std::string registeredRenderTypes()
{
    std::string names;
    for (const PRenderType* at = PRenderType::find("NULL"); at; at = at->next)
        names += std::string(at->name) + " ";
    return names;
}

TEST_F(SceneRenderTypes, BuiltInsRegisteredInOrderNewestFirst)
{
    EXPECT_EQ(registeredRenderTypes(),
              "NULL VertexIndex BoundaryTriangleVertexIndex EdgeFaceIndex EdgeVertexIndex TriangleEdgeIndex "
              "TriangleVertexIndex Binormal Tangent Color ST LightMapST Normal Vertex SkinIndices SkinWeights "
              "SkinnableBinormal SkinnableTangent SkinnableNormal SkinnableVertex WorldVertex ScreenVertex ");
    EXPECT_EQ(PRenderType::find("NULL"), PRenderType::nullType());
    // The constant exists and has a name, but a lookup by that name does not find it.
    EXPECT_EQ(PRenderType::find("VertexIndexWithRestart"), nullptr);
    EXPECT_STREQ(PRenderType::vertexIndexWithRestart()->name, "VertexIndexWithRestart");
    EXPECT_EQ(PRenderType::find("vertex"), nullptr) << "names are exact";
    EXPECT_EQ(PRenderType::find(nullptr), nullptr);
}

TEST_F(SceneRenderTypes, DuplicatesAndUnnamedTypesAreRefused)
{
    const std::string before = registeredRenderTypes();
    // A different object under a taken name: the name alone gets it refused, and the lookup below
    // must not lead to it.
    PRenderType second = {"Vertex", nullptr, 0};
    EXPECT_EQ(PRenderType::registerType(&second), kPDuplicate);
    PRenderType unnamed = {nullptr, nullptr, 0};
    EXPECT_EQ(PRenderType::registerType(&unnamed), kPInsufficientData);
    EXPECT_EQ(registeredRenderTypes(), before);
    EXPECT_NE(PRenderType::find("Vertex"), &second);

    // The registry hands back this very object, not a copy, and it lives on the stack. It has to
    // be unregistered before the test returns, or the list would keep a dangling pointer.
    PRenderType own = {"TrailVertex", nullptr, 1};
    ASSERT_EQ(PRenderType::registerType(&own), kPOk);
    EXPECT_EQ(PRenderType::find("TrailVertex"), &own);
    EXPECT_EQ(PRenderType::unregisterType(&own), kPOk);
    EXPECT_EQ(PRenderType::find("TrailVertex"), nullptr);
}

// Starts and stops the library by itself instead of using the fixture, because the last check has
// to run after shutdown.
TEST(SceneRenderTypesDown, ShutdownTakesTheBuiltInsOff)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    EXPECT_NE(PRenderType::find("Vertex"), nullptr);
    PSceneLibrary::shutdown();
    EXPECT_EQ(PRenderType::find("Vertex"), nullptr);
}

} // namespace
