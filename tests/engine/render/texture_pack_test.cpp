// The texture manager's packs: read through the blob source, loaded once the
// read is done, failed for good when the blob is missing or its read failed.
#include <gtest/gtest.h>

#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTextureManager.h"
#include "engine/render/textures/CTexturePack.h"
#include "tests/support/fake_blob_source.h"

#include <vector>

namespace {

using State = CTexturePack::State;

// The pack asks the source once per getState call, so pollsInFlight is the number of Loading
// answers before the read ends with outcome: with 3, calls 0 to 2 say Loading and call 3 gives the
// final state.
struct PackCase {
    const char* what;
    bool present;
    int pollsInFlight;
    int32_t outcome;
    std::vector<State> states; // one per poll
};

// Each row asks once more after the final state is reached, which shows that Loaded and Failed
// stay put.
const PackCase kPackCases[] = {
    {"arrives at once", true, 0, kBlobDone, {State::Loaded, State::Loaded}},
    {"arrives after three polls", true, 3, kBlobDone,
     {State::Loading, State::Loading, State::Loading, State::Loaded, State::Loaded}},
    {"read fails", true, 2, kBlobCancelled, {State::Loading, State::Loading, State::Failed, State::Failed}},
    {"blob missing", false, 0, kBlobDone, {State::Failed, State::Failed}},
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.what; }

class TexturePackStates : public ::testing::TestWithParam<PackCase> {};

TEST_P(TexturePackStates, ReportsLoadingUntilTheReadEnds)
{
    const PackCase& c = GetParam();
    tvtest::FakeBlobSource source;
    // Left out of the source, the blob is missing, yet loadPack still hands back a pack, one that
    // reports Failed from its first poll.
    if (c.present)
        source.add("ui/test.texpack", {std::vector<uint8_t>(100, 7), {}, c.pollsInFlight, c.outcome});
    CTextureManager textures(&source);
    CTexturePack* pack = textures.loadPack("ui/test.texpack");
    ASSERT_NE(pack, nullptr);
    EXPECT_TRUE(pack->getName().equals("ui/test.texpack"));
    for (size_t i = 0; i < c.states.size(); ++i)
        EXPECT_EQ(pack->getState(), c.states[i]) << c.what << ", poll " << i;
    EXPECT_EQ(pack->isLoaded(), c.states.back() == State::Loaded);
    EXPECT_EQ(pack->hasFailed(), c.states.back() == State::Failed);
    paReleaseRef(pack);
}

// Named by index because test names take no spaces, which the texts in what have.
INSTANTIATE_TEST_SUITE_P(Cases, TexturePackStates, ::testing::ValuesIn(kPackCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(TexturePack, ReleasedWhileReadingWaitsForTheRead)
{
    tvtest::FakeBlobSource source;
    source.add("ui/slow.texpack", {std::vector<uint8_t>(64, 1), {}, 5});
    CTextureManager textures(&source);
    CTexturePack* pack = textures.loadPack("ui/slow.texpack");
    EXPECT_EQ(pack->getState(), State::Loading);
    paReleaseRef(pack);
    // The read wrote into the pack's buffer before the pack went away.
    EXPECT_EQ(source.polls(), 6);
}

TEST(TexturePack, ReferencesAreSharedUntilTheLastRelease)
{
    CTextureManager textures(nullptr);
    CTexture2* texture = textures.load("data/blobs/ui/thing");
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->getName().equals("data/blobs/ui/thing"));
    EXPECT_EQ(texture->getRefCount(), 1);
    texture->addRef();
    // With a second reference held, release only lowers the count from 2 to 1 and answers false;
    // the texture is still there to be asked for its count.
    EXPECT_FALSE(texture->release());
    EXPECT_EQ(texture->getRefCount(), 1);
    paReleaseRef(texture);
    CTexturePack* pack = textures.loadPack("ui/any.texpack");
    EXPECT_TRUE(pack->hasFailed()) << "no blob source";
    paReleaseRef(pack);
}

} // namespace
