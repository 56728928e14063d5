// Replays the climate blob fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/climate_blob_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ClimateBlobCorpus, EveryInputLoadsAndReadsWithinTheSamples)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/climate_blob");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(climatefuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
