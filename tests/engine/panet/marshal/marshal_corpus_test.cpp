// Replays the marshal fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target.
#include "tests/engine/panet/marshal/marshal_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MarshallerCorpus, EveryInputDecodesSafely)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/marshal_fuzz");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(marshaltest::feedMarshalInput(input.bytes.data(), input.bytes.size())) << input.path;
    }
}

} // namespace
