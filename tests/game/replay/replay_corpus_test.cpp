// Replays the replay fuzz corpus (seeds and inputs that once failed) through
// the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/replay_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReplayCorpus, EveryInputKeepsTheRingSoundAndPlaysBack)
{
    replayfuzz::Harness harness = replayfuzz::Harness::make();
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/replay");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(replayfuzz::feedReplayInput(harness, input.bytes.data(), input.bytes.size())) << input.path;
    }
    harness.close();
}

} // namespace
