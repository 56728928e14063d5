// Replays the corpora of the match-state image and crack impact fuzz targets
// (seeds and inputs that once failed) through the same paths as the targets,
// under the sanitizers; and feeds them records built here.
#include "tests/fuzz/match_state_image_input.h"
#include "tests/fuzz/pitch_crack_impact_input.h"
#include "tests/game/rules/match_state_support.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MatchStateImageCorpus, EveryInputIsCheckedAndAnsweredSafely)
{
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/match_state_image");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(imagefuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;

    auto played = matchstatetest::newMatchState();
    matchstatetest::fillClub(&played->homeTeamConfig.matchClub, 100);
    matchstatetest::fillClub(&played->awayTeamConfig.matchClub, 200);
    played->registerAllPlayers();
    played->innings[0].battingSide = 1;
    played->innings[0].registerDismissal(101)->primaryDismissalAssetId = 205;
    EXPECT_TRUE(imagefuzz::feedInput(reinterpret_cast<const uint8_t*>(played.get()), sizeof(CMatchState)));
}

TEST(PitchCrackImpactCorpus, EveryInputChangesOnlyWhatTheStateHolds)
{
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/pitch_crack_impact");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(crackfuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
