// Replays the config.ini fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/config_ini_input.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(ConfigIniCorpus, EveryInputLoadsAndSavesStably)
{
    tvtest::TempDir home{"tv_config_corpus"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    CGraphicsSettings::setConfigIniTitle("Tervalon");
    const std::string path = CGraphicsSettings::getStoredConfigIniPath().c_str();
    ASSERT_FALSE(path.empty());
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/config_ini")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(configfuzz::feedConfigInput(path.c_str(), bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
