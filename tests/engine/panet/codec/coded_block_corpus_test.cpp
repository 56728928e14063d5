// Replays the coded-block fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target.
#include "tests/engine/panet/codec/coded_block_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

TEST(RangeCoderCorpus, EveryInputDecodesSafely)
{
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_CODED_FUZZ_CORPUS)) {
        std::vector<uint8_t> bytes;
        FILE* f = fopen(file.path().c_str(), "rb");
        ASSERT_NE(f, nullptr) << file.path();
        int c;
        while ((c = fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        fclose(f);
        EXPECT_TRUE(codedtest::feedCodedInput(bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
