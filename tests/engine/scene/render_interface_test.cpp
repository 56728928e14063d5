// Render interfaces: the registry and its ids, the frame counter, default
// targets, and the operations the base gives every back end.
#include "engine/scene/render/PRenderInterface.h"
#include "tests/support/in_child.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using tvtest::RecordingRenderInterface;

// Runs in a child process where no interface has been made yet, so the list is empty and the
// numbering is at its start. Id 0 finds nothing, even while an interface exists.
void firstInterfaceTakesIdOne()
{
    EXPECT_EQ(PRenderInterface::first(), nullptr);
    RecordingRenderInterface first;
    EXPECT_EQ(first.getId(), 1u);
    EXPECT_EQ(PRenderInterface::findById(1), &first);
    EXPECT_EQ(PRenderInterface::findById(0), nullptr);
}

TEST(SceneRenderInterface, FirstInterfaceTakesIdOne)
{
    // A fresh process: ids are process-wide and never reused.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child starts the test program anew and does not carry on from a copy of
    // this process, so interfaces made by earlier tests do not count. The former style is put back
    // afterwards for the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TV_EXPECT_IN_CHILD(firstInterfaceTakesIdOne());
    GTEST_FLAG_SET(death_test_style, style);
}

// Ids are compared with each other and not with fixed numbers, since earlier tests may have used
// some up.
TEST(SceneRenderInterface, RegistryIsNewestFirstAndIdsAreNeverReused)
{
    auto a = std::make_unique<RecordingRenderInterface>();
    auto b = std::make_unique<RecordingRenderInterface>();
    EXPECT_EQ(b->getId(), a->getId() + 1);
    EXPECT_EQ(PRenderInterface::first(), b.get());
    EXPECT_EQ(b->next(), a.get());
    const uint32_t goneId = a->getId();
    a.reset();
    EXPECT_EQ(PRenderInterface::findById(goneId), nullptr);
    EXPECT_EQ(b->next(), nullptr);
    RecordingRenderInterface c;
    // Follows b's id; the number freed by a is not handed out again.
    EXPECT_EQ(c.getId(), b->getId() + 1);
    EXPECT_EQ(PRenderInterface::findById(0), nullptr);
}

// Both textures get the role of the interface's kind, the depth texture too. A kind without a
// role, such as 7, gives 0.
TEST(SceneRenderInterface, DefaultTargetsTakeTheRoleOfTheKind)
{
    struct Case {
        int32_t kind;
        uint32_t role;
    };
    for (const Case& c : {Case{PRenderInterface::kKindNone, 0}, Case{PRenderInterface::kKindColourTargets, 2},
                          Case{PRenderInterface::kKindDepthTargets, 4}, Case{7, 0}}) {
        RecordingRenderInterface ri(c.kind);
        PTexture colour;
        PTexture depth;
        // No case expects 99, so a texture that was left untouched would show.
        colour.setRenderTargetRole(99);
        depth.setRenderTargetRole(99);
        ri.setDefaultTargets(&colour, &depth);
        EXPECT_EQ(colour.getRenderTargetRole(), c.role) << "kind " << c.kind;
        EXPECT_EQ(depth.getRenderTargetRole(), c.role) << "kind " << c.kind;
        EXPECT_EQ(ri.defaultColourTarget(), &colour);
        // The textures are destroyed before the interface, so it must let go of them first.
        ri.setDefaultTargets(nullptr, nullptr);
        EXPECT_EQ(ri.defaultDepthTarget(), nullptr);
    }
}

TEST(SceneRenderInterface, EndSceneCountsFramesAndBaseOperationsDelegate)
{
    RecordingRenderInterface ri;
    // The counter is shared by all interfaces, so only its growth is checked.
    const uint32_t frames = PRenderInterface::frameCounter();
    EXPECT_TRUE(ri.beginScene(PRenderInterface::kClearColour));
    EXPECT_TRUE(ri.inScene());
    EXPECT_TRUE(ri.endScene());
    EXPECT_FALSE(ri.inScene());
    EXPECT_EQ(PRenderInterface::frameCounter(), frames + 1);

    // Drops what the scene calls recorded, so the indices below start at 0.
    ri.calls.clear();
    ri.resetRenderTargets();
    // Colour targets 3, 2, 1 and 0, then the depth target.
    ASSERT_EQ(ri.calls.size(), 5u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ri.calls[i].op, "setRenderTarget");
        EXPECT_EQ(ri.calls[i].word, 3 - i) << "colour targets from the last";
        EXPECT_EQ(ri.calls[i].object, nullptr);
    }
    EXPECT_EQ(ri.calls[4].op, "setDepthTarget");

    const PRenderInterface::StencilSide side{3, 1, 0xFF, 0x0F, 1, 2, 3};
    ri.setStencil(true, side);
    EXPECT_TRUE(ri.stencilSidesAlike);
    ri.failCreates = true;
    EXPECT_EQ(ri.createDataBlockData(nullptr, nullptr), nullptr);
}

} // namespace
