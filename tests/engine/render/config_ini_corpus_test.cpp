// Replays the config.ini fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/config_ini_input.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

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
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/config_ini");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(configfuzz::feedConfigInput(path.c_str(), input.bytes.data(), input.bytes.size())) << input.path;
    }
}

} // namespace
