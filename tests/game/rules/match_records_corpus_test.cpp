// Replays the match-record fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/match_records_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MatchRecordsCorpus, EveryInputReadsWritesAndReadsBack)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/match_records");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(recordfuzz::feedRecordInput(input.bytes.data(), input.bytes.size())) << input.path;
    }
}

} // namespace
