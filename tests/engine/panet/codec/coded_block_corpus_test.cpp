// Replays the coded-block fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target.
#include "tests/engine/panet/codec/coded_block_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

TEST(RangeCoderCorpus, EveryInputDecodesSafely)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_CODED_FUZZ_CORPUS);
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(codedtest::feedCodedInput(input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
