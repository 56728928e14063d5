// Replays the texture stream fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/texture_stream_input.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(TextureStreamCorpus, EveryInputKeepsTheReadersContract)
{
    tvtest::TempDir home{"tv_texture_corpus"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/texture_stream")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(texturefuzz::feedTextureStreamInput(bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
