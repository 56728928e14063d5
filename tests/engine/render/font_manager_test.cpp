// Fonts by name: reads of ".fnt" glyph tables through the blob source,
// reference counts, the notifier's notices, broken tables, the default font
// and the shutdown wait.
#include "engine/render/text/CFont.h"
#include "engine/render/text/paFontManager.h"
#include "tests/engine/render/font_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace fonttest;

class FontManager : public ::testing::Test {
protected:
    tvtest::FakeBlobSource blobs;
    RecordingNotifier notifier;
    paFontManager fonts{&blobs, nullptr, &notifier};
};

// A table added with delay 2 is still in flight for two updates and complete on the third. Until
// then the read holds a reference beside the caller's, which it gives back as it ends.
TEST_F(FontManager, ReadCompletesOnTheUpdateThatSeesItEnd)
{
    addFont(blobs, "fixture", fixtureFnt(), 2);
    CFont* font = fonts.load("fixture", "Body", 0.5f);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->getName(), "Body");
    EXPECT_FLOAT_EQ(font->defaultScale, 0.5f);
    EXPECT_FALSE(font->isLoaded());
    fonts.update();
    fonts.update();
    EXPECT_FALSE(font->isLoaded()) << "still in flight";
    EXPECT_TRUE(notifier.heard.empty());
    fonts.update();
    ASSERT_TRUE(font->isLoaded());
    ASSERT_EQ(notifier.heard.size(), 1u);
    EXPECT_EQ(notifier.heard[0].asset, static_cast<CIAsset*>(font));
    EXPECT_TRUE(notifier.heard[0].loaded);
    EXPECT_EQ(fonts.getPendingCount(), 0);
    EXPECT_FLOAT_EQ(font->getLineHeight(), kLineHeight);
    EXPECT_FLOAT_EQ(font->getBaseLine(), kBaseLine);
    EXPECT_EQ(font->m_refCount, 1) << "the read's reference is given back";
    // unload returns true when it drops the last reference, which also removes the font from the
    // manager.
    EXPECT_TRUE(fonts.unload(font));
    EXPECT_EQ(fonts.getFontCount(), 0);
}

// The font's name is the key, not the table's: the second load gets the first font with one more
// reference, and neither "other" nor the scale 2 is used.
TEST_F(FontManager, SameNameSharesOneFont)
{
    addFont(blobs, "fixture", fixtureFnt());
    CFont* first = fonts.load("fixture", "Body", 0.5f);
    CFont* second = fonts.load("other", "Body", 2.0f);
    EXPECT_EQ(first, second);
    EXPECT_FLOAT_EQ(second->defaultScale, 0.5f) << "the first load's scale stays";
    EXPECT_EQ(blobs.requests(), 1);
    // The read has to end before the unloads, or its own reference would make the second one
    // return false as well.
    fonts.update();
    EXPECT_FALSE(fonts.unload(first));
    EXPECT_TRUE(fonts.unload(second));
}

TEST_F(FontManager, GlyphSearchFallsBackToTheSpace)
{
    addFont(blobs, "fixture", fixtureFnt());
    CFont* font = fonts.load("fixture", "Body", 1.0f);
    EXPECT_EQ(font->findGlyph('A'), nullptr) << "no table yet";
    fonts.update();
    for (const paFontGlyph& glyph : fixtureGlyphs()) {
        ASSERT_NE(font->findGlyph(glyph.code), nullptr) << glyph.code;
        EXPECT_EQ(font->findGlyph(glyph.code)->code, glyph.code);
    }
    EXPECT_EQ(font->findGlyph('Z'), nullptr);
    // The two extremes lie beyond either end of the code-ordered table, so the search has to stop
    // at both ends.
    EXPECT_EQ(font->findGlyph(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(font->findGlyph(0), nullptr);
    ASSERT_NE(font->findGlyphOrSpace('Z'), nullptr);
    EXPECT_EQ(font->findGlyphOrSpace('Z')->code, 32u);
    fonts.unload(font);
}

// Tables that are not whole fonts: each is dropped, and the font stays unloaded.
TEST_F(FontManager, BrokenTablesAreDropped)
{
    std::vector<paFontGlyph> unsorted = fixtureGlyphs();
    // The records are all still there, but two have changed places: a table out of code order is
    // refused as a whole.
    std::swap(unsorted[1], unsorted[2]);
    std::vector<uint8_t> truncated = fixtureFnt();
    truncated.resize(truncated.size() - 1);
    std::vector<uint8_t> oversized = fixtureFnt();
    // Bytes 8 to 11, the last of the 12-byte header, hold the glyph count. With records of 16
    // bytes or more, 0x10000000 of them no longer fit in 32 bits, so a size check made in 32 bits
    // could wrap round and accept the table.
    const uint32_t huge = 0x10000000u;
    memcpy(oversized.data() + 8, &huge, 4);
    std::vector<uint8_t> oneMore = fixtureFnt();
    // The fixture holds six glyphs, so seven is too many by one.
    const uint32_t seven = 7;
    memcpy(oneMore.data() + 8, &seven, 4);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t outcome;
    } rows[] = {
        {"truncated", truncated, kBlobDone},
        {"count past the end", oversized, kBlobDone},
        {"one record more than held", oneMore, kBlobDone},
        {"unsorted", fntBytes(unsorted), kBlobDone},
        {"shorter than the header", std::vector<uint8_t>(11, 0), kBlobDone},
        {"empty", {}, kBlobDone},
        {"failed read", fixtureFnt(), kBlobCancelled},
    };
    for (const auto& row : rows) {
        tvtest::FakeBlobSource::Blob blob;
        blob.a = row.bytes;
        // "failed read" carries a whole table, so the status alone is what rejects it.
        blob.outcome = row.outcome;
        blobs.add(std::string("fonts/") + row.name + ".fnt", blob);
        notifier.heard.clear();
        CFont* font = fonts.load(row.name, row.name, 1.0f);
        fonts.update();
        EXPECT_FALSE(font->isLoaded()) << row.name;
        EXPECT_EQ(font->findGlyph('A'), nullptr) << row.name;
        ASSERT_EQ(notifier.heard.size(), 1u) << row.name;
        EXPECT_FALSE(notifier.heard[0].loaded) << row.name << ": dropped";
        EXPECT_EQ(fonts.getPendingCount(), 0) << row.name;
        EXPECT_TRUE(fonts.unload(font)) << row.name;
    }
    // Trailing bytes after the records are no harm.
    std::vector<uint8_t> longer = fixtureFnt();
    longer.resize(longer.size() + 7);
    addFont(blobs, "longer", longer);
    CFont* font = fonts.load("longer", "longer", 1.0f);
    fonts.update();
    EXPECT_TRUE(font->isLoaded());
    fonts.unload(font);
}

// No read starts for a table the source does not have, so nothing is ever pending. Unlike a font
// whose table was refused, this one stays in the manager after its only unload.
TEST_F(FontManager, MissingTableNeverLoads)
{
    CFont* font = fonts.load("absent", "Absent", 1.0f);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fonts.getPendingCount(), 0);
    fonts.update();
    EXPECT_FALSE(font->isLoaded());
    EXPECT_EQ(font->getLineHeight(), 0.0f);
    EXPECT_FALSE(fonts.unload(font)) << "the map keeps the load's reference";
    EXPECT_EQ(fonts.getFontCount(), 1);
}

// The read's reference keeps the font alive after the caller's is gone. With delay 1 the second
// update ends the read, tells the notifier and only then lets the font go; `font` must not be used
// after that.
TEST_F(FontManager, UnloadedWhileReadingGoesWhenTheReadEnds)
{
    addFont(blobs, "fixture", fixtureFnt(), 1);
    CFont* font = fonts.load("fixture", "Body", 1.0f);
    EXPECT_FALSE(fonts.unload(font)) << "the read still holds it";
    EXPECT_EQ(fonts.getFontCount(), 1);
    fonts.update();
    EXPECT_EQ(fonts.getFontCount(), 1);
    fonts.update();
    EXPECT_EQ(fonts.getFontCount(), 0);
    ASSERT_EQ(notifier.heard.size(), 1u) << "told before it went";
}

TEST_F(FontManager, DefaultIsTheChosenElseTheFirstLoaded)
{
    addFont(blobs, "one", fixtureFnt(), 5);
    addFont(blobs, "two", fixtureFnt());
    CFont* one = fonts.load("one", "One", 1.0f);
    CFont* two = fonts.load("two", "Two", 1.0f);
    EXPECT_EQ(fonts.getDefaultFont(), nullptr) << "none loaded yet";
    fonts.update();
    EXPECT_EQ(fonts.getDefaultFont(), two) << "the only one loaded";
    // The read of "one", with delay 5, ends on the sixth update: the one above and these five.
    for (int i = 0; i < 5; ++i)
        fonts.update();
    EXPECT_EQ(fonts.getDefaultFont(), one) << "first in the order made";
    fonts.setDefaultFont(two);
    EXPECT_EQ(fonts.getDefaultFont(), two);
    fonts.unload(two);
    EXPECT_EQ(fonts.getDefaultFont(), one) << "a default that went is forgotten";
    fonts.unload(one);
}

// Reads still in flight are waited for; one that ended before the wait
// keeps its status, and the wait must not hang on it.
TEST_F(FontManager, ShutdownWaitsOnlyForReadsInFlight)
{
    addFont(blobs, "slow", fixtureFnt(), 3);
    addFont(blobs, "done", fixtureFnt());
    CFont* slow = fonts.load("slow", "Slow", 1.0f);
    CFont* done = fonts.load("done", "Done", 1.0f);
    (void)slow;
    (void)done;
    const int pollsBefore = blobs.polls();
    // Shutdown takes the fonts away although the loads' references were not given back, so slow
    // and done must not be used from here on.
    fonts.shutdown();
    EXPECT_EQ(fonts.getPendingCount(), 0);
    EXPECT_EQ(fonts.getFontCount(), 0);
    EXPECT_GE(blobs.polls() - pollsBefore, 4) << "the slow read was polled until it ended";
    // The blob is still there, yet load only returns an unloaded font and starts no read.
    CFont* late = fonts.load("done", "Late", 1.0f);
    EXPECT_EQ(fonts.getPendingCount(), 0) << "nothing is read after shutdown";
    EXPECT_FALSE(late->isLoaded());
}

} // namespace
