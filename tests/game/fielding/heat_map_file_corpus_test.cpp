// Replays the heat-map file fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/heat_map_file_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HeatMapFileCorpus, EveryFileReadsWholeOrLeavesTheMap)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/heat_map_file");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(heatmapfilefuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
