// Replays the pitch decay fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/pitch_decay_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PitchDecayCorpus, EveryInputFillsAndLooksUpInsideTheGrid)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/pitch_decay");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(pitchdecayfuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
