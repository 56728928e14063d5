/*
 * Checks two small tables: the text styles a renderer keeps by name, each with a font name and a
 * scale, and the textures that serve as placeholders by type. Styles stay in order of first
 * registration, so an index from findStyle holds only until an earlier style is removed. A default
 * style has to be registered before it is chosen, and the choice is cleared when that style goes.
 * Neither table needs the services for which the constructors get null.
 */
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FontStyles, RegisterReplaceUnregisterAndTheDefault)
{
    CFontRenderer fonts(nullptr, nullptr, nullptr, nullptr, 16);
    EXPECT_TRUE(fonts.registerStyle("MenuTitle", "a.ttf_sdf", 0.5f));
    EXPECT_TRUE(fonts.registerStyle("Footnote", "b.ttf_sdf", 0.25f));
    EXPECT_FALSE(fonts.setDefaultStyle("Nothing")) << "only a registered style can be the default";
    EXPECT_TRUE(fonts.setDefaultStyle("Footnote"));
    // Registering a name again takes the new font and scale, in its old place.
    EXPECT_TRUE(fonts.registerStyle("MenuTitle", "c.ttf_sdf", 0.75f));
    ASSERT_EQ(fonts.getStyleCount(), 2);
    EXPECT_EQ(fonts.findStyle("MenuTitle"), 0);
    EXPECT_STREQ(fonts.getStyleFont(0), "c.ttf_sdf");
    EXPECT_FLOAT_EQ(fonts.getStyleScale(0), 0.75f);
    // Unregistering the default leaves none; the others move up.
    fonts.unregisterStyle("MenuTitle");
    fonts.unregisterStyle("MenuTitle"); // not there any more: nothing happens
    EXPECT_EQ(fonts.getStyleCount(), 1);
    EXPECT_EQ(fonts.findStyle("Footnote"), 0);
    fonts.unregisterStyle("Footnote");
    EXPECT_EQ(fonts.getStyleCount(), 0);
    EXPECT_STREQ(fonts.getDefaultStyle(), "");
}

TEST(FontStyles, AFullTableRefusesANewName)
{
    CFontRenderer fonts(nullptr, nullptr, nullptr, nullptr, 16);
    for (int32_t i = 0; i < CFontRenderer::kMaxStyles; ++i)
        ASSERT_TRUE(fonts.registerStyle(("style" + std::to_string(i)).c_str(), "f", 1.0f));
    EXPECT_FALSE(fonts.registerStyle("one more", "f", 1.0f));
    // The limit counts names, so a full table still accepts a known one: its slot is overwritten
    // and the count stays.
    EXPECT_TRUE(fonts.registerStyle("style3", "g", 2.0f)) << "a name already there is replaced";
    EXPECT_EQ(fonts.getStyleCount(), CFontRenderer::kMaxStyles);
}

TEST(Placeholders, TypesHoldTexturesAndOthersAreIgnored)
{
    paTextureManager textures(nullptr);
    textures.setPlaceholder(1, "data/blobs/textures/global/white");
    // Types outside the table are dropped without a texture being made for them, which is why
    // "ignored" is unknown to the manager afterwards.
    textures.setPlaceholder(7, "ignored");
    textures.setPlaceholder(-1, "ignored");
    ASSERT_NE(textures.getPlaceholder(1), nullptr);
    EXPECT_STREQ(textures.getPlaceholder(1)->getName(), "data/blobs/textures/global/white");
    EXPECT_EQ(textures.getPlaceholder(5), textures.getPlaceholder(1)) << "type 5 shows type 1's";
    EXPECT_EQ(textures.getPlaceholder(3), nullptr);
    EXPECT_EQ(textures.getPlaceholder(7), nullptr);
    EXPECT_FALSE(textures.exists(paString::fromCString("ignored")));
}

} // namespace
