// Replays the replay fuzz corpus (seeds and inputs that once failed) through
// the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/replay_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(ReplayCorpus, EveryInputKeepsTheRingSoundAndPlaysBack)
{
    replayfuzz::Harness harness = replayfuzz::Harness::make();
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/replay")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(replayfuzz::feedReplayInput(harness, bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
    harness.close();
}

} // namespace
