// Replays the match-state records fuzz corpus (seeds and inputs that once
// failed) through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/match_state_records_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(MatchStateRecordsCorpus, EveryInputReadsWritesAndReadsBack)
{
    int inputs = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/match_state_records")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(statefuzz::feedInput(bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
