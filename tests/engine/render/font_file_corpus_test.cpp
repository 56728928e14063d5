// Replays the font file fuzz corpus (glyph tables the font baker wrote and
// inputs that once failed) through the fuzz target's path, under the sanitizers.
#include "tests/fuzz/font_file_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(FontFileCorpus, EveryInputKeepsTheRenderersContract)
{
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(std::string(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/font_file"));
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(fontfilefuzz::feedFontFileInput(input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
