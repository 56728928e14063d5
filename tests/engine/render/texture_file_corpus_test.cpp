// Replays the texture file and texture pack fuzz corpora (seeds the packer
// wrote and inputs that once failed) through the same paths as the fuzz
// targets, under the sanitizers.
#include "tests/fuzz/texture_pack_input.h"
#include "tests/support/corpus.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Corpus {
    const char* folder;
    bool (*feed)(const uint8_t* data, size_t size);
};

class TextureFilesCorpus : public ::testing::TestWithParam<Corpus> {};

TEST_P(TextureFilesCorpus, EveryInputKeepsTheManagersContract)
{
    tvtest::TempDir home{"tv_texture_file_corpus"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(std::string(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/") + GetParam().folder);
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(GetParam().feed(input.bytes.data(), input.bytes.size())) << input.path;
    texturefilefuzz::endSharedManagers();
}

INSTANTIATE_TEST_SUITE_P(Targets, TextureFilesCorpus,
                         ::testing::Values(Corpus{"texture_file", &texturefilefuzz::feedTextureFileInput},
                                           Corpus{"texture_pack", &texturepackfuzz::feedTexturePackInput}),
                         [](const testing::TestParamInfo<Corpus>& info) {
                             return std::string(info.param.folder) == "texture_file" ? "Files" : "Packs";
                         });

} // namespace
