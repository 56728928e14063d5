// Replays the simulation marshal fuzz corpus (seeds and inputs that once
// failed) through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/sim_marshal_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SimMarshalCorpus, EveryInputDecodesSafely)
{
    simmarshalfuzz::SimMarshalWorld world;
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/sim_marshal");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(world.feed(input.bytes.data(), input.bytes.size())) << input.path;
    }
}

} // namespace
