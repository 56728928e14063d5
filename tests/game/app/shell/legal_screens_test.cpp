// The legal screens: waiting for their pack, the four screens in order over
// their slideshow, and no wait at all when the pack cannot be read.
#include <gtest/gtest.h>

#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/app/shell/paLegalScreens.h"
#include "tests/game/app/shell/legal_screens_test_peer.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/texture_files.h"

#include <string>
#include <vector>

namespace {

// Drives the legal screens with a fake blob source whose reads end after a chosen number of polls
// and with a chosen outcome. Each test builds a texture manager over that source, polls load()
// until it answers true and then looks at the screens through the test peer. A true answer means
// that the waiting is over, not that pictures were found, so a failed read ends with no screens
// and isDone() already true. Timing is simulated in fixed frame steps, so no test waits in real
// time.
const char* const kPack = "ui/pregame/legal.texpack";

// The legal pack: the four screens, 2 x 2 pictures each.
tvtest::FakeBlobSource::Blob pack(int pollsInFlight, int32_t outcome = kBlobDone)
{
    // The order of the names here is the order in which the slideshow test expects the screens.
    std::vector<tvtest::PackEntry> entries;
    for (const char* name : {"legal_en", "pregame_quillfern", "pregame_vyr", "pregame_museum"})
        entries.push_back({std::string("data/blobs/ui/pregame/legal/") + name, tvtest::makeDds(2, 2)});
    tvtest::PackParts parts = tvtest::makePack(entries);
    return {parts.table, parts.body, pollsInFlight, outcome};
}

// Drives the screens at 60 frames a second until done; the names shown, in
// order, and the seconds it took.
struct Shown {
    std::vector<std::string> names;
    double seconds = 0;
};
// Expects load() to have answered true already, as the loop only updates.
Shown showAll(paLegalScreens& screens)
{
    CRenderInterface renderer;
    const float dt = 1.0f / 60.0f;
    Shown shown;
    int frames = 0;
    // The cap of 100000 frames, about 1667 simulated seconds, turns a slideshow that never ends
    // into a failed time check instead of a hang.
    while (!screens.isDone() && frames < 100000) {
        screens.update(&renderer, dt);
        ++frames;
        const CTexture2* texture = paLegalScreensTestPeer(screens).getShown();
        // A name is added only when it differs from the last one, so the many frames of one screen
        // count once, while a screen that came back later would be listed again.
        if (texture && (shown.names.empty() || shown.names.back() != std::string(texture->getName())))
            shown.names.push_back(std::string(texture->getName()));
    }
    shown.seconds = frames * double(dt);
    return shown;
}

TEST(LegalScreens, LoadAnswersFalseUntilThePackArrivesAndAddsTheScreensOnce)
{
    tvtest::FakeBlobSource source;
    // With three polls in flight the first three calls to load() answer false and the fourth
    // answers true.
    source.add(kPack, pack(3));
    paTextureManager textures(&source);
    paLegalScreens screens(&textures);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(screens.load()) << "poll " << i;
        EXPECT_FALSE(screens.isDone());
        EXPECT_EQ(paLegalScreensTestPeer(screens).getScreenCount(), 0);
    }
    EXPECT_TRUE(screens.load());
    EXPECT_EQ(paLegalScreensTestPeer(screens).getScreenCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(screens.load());
    EXPECT_EQ(paLegalScreensTestPeer(screens).getScreenCount(), 4) << "the screens are added once";
    // Seven calls to load() lead to a single request to the blob source, so polling doesn't start
    // the read again.
    EXPECT_EQ(source.requests(), 1);
}

TEST(LegalScreens, FourScreensInOrderTakeAboutNineteenPointSixSeconds)
{
    tvtest::FakeBlobSource source;
    source.add(kPack, pack(1));
    paTextureManager textures(&source);
    paLegalScreens screens(&textures);
    // Each call is itself a poll, so the empty loop makes progress and ends once the read is done.
    while (!screens.load()) {
    }
    const Shown shown = showAll(screens);
    // The texture names carry the full path inside the pack, without an extension.
    const std::vector<std::string> expected = {
        "data/blobs/ui/pregame/legal/legal_en", "data/blobs/ui/pregame/legal/pregame_quillfern",
        "data/blobs/ui/pregame/legal/pregame_vyr", "data/blobs/ui/pregame/legal/pregame_museum"};
    EXPECT_EQ(shown.names, expected);
    // Hold and fade of each screen, within a frame or two each at 60 frames a second.
    EXPECT_NEAR(shown.seconds, 19.6, 8.0 / 60.0);
    EXPECT_TRUE(screens.isDone());
    EXPECT_EQ(screens.next(), nullptr) << "past the last screen stays past it";
}

// A pack that never arrives must not hold start-up: the screens are done at once.
struct Unreadable {
    const char* what;
    bool present;
    int pollsInFlight;
    bool withTextures;
};
const Unreadable kUnreadable[] = {
    {"blob missing", false, 0, true},
    {"read fails at once", true, 0, true},
    {"read fails after polls", true, 4, true},
    {"no texture manager", false, 0, false},
};

// GoogleTest finds this by argument lookup and prints the description when a case fails, instead
// of the bytes of the struct.
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.what; }

class LegalScreensUnreadable : public ::testing::TestWithParam<Unreadable> {};

TEST_P(LegalScreensUnreadable, ShowNoScreens)
{
    const Unreadable& c = GetParam();
    tvtest::FakeBlobSource source;
    if (c.present)
        source.add(kPack, pack(c.pollsInFlight, kBlobCancelled));
    // Made in each case, even where the screens are given null in its place.
    paTextureManager textures(&source);
    paLegalScreens screens(c.withTextures ? &textures : nullptr);
    // With no polls in flight the loop is skipped and the very first load() must answer true.
    for (int i = 0; i < c.pollsInFlight; ++i)
        EXPECT_FALSE(screens.load()) << c.what;
    EXPECT_TRUE(screens.load()) << c.what;
    EXPECT_EQ(paLegalScreensTestPeer(screens).getScreenCount(), 0);
    EXPECT_TRUE(screens.isDone()) << c.what;
    CRenderInterface renderer;
    // An update after the screens are done must still be harmless and must not bring up a picture.
    screens.update(&renderer, 0.1f);
    EXPECT_EQ(paLegalScreensTestPeer(screens).getShown(), nullptr);
}

// Test names may hold only letters, digits and underscores, and the descriptions contain spaces,
// so the index is used: case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P(Packs, LegalScreensUnreadable, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LegalScreens, DestroyedBeforeThePackArrives)
{
    tvtest::FakeBlobSource source;
    // Five polls keep the read going well past the single load() below, so the screens are
    // destroyed in the middle of it.
    source.add(kPack, pack(5));
    paTextureManager textures(&source);
    {
        paLegalScreens screens(&textures);
        EXPECT_FALSE(screens.load());
        screens.update(nullptr, 0.1f); // nothing to draw yet
    }
    EXPECT_EQ(textures.packCount(), 1) << "the read in flight holds the pack";
    // The manager has to be updated until the read ends, since nobody else polls it once the
    // screens are gone.
    while (textures.isBusy())
        textures.update();
    EXPECT_EQ(textures.packCount(), 0) << "dropped once its read ended";
}

} // namespace
