// Replays the texture stream fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/texture_stream_input.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TextureStreamCorpus, EveryInputKeepsTheReadersContract)
{
    tvtest::TempDir home{"tv_texture_corpus"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/texture_stream");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(texturefuzz::feedTextureStreamInput(input.bytes.data(), input.bytes.size())) << input.path;
    }
}

} // namespace
