// Replays the save folder fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/engine/save/save_test_support.h"
#include "tests/fuzz/save_folder_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SaveFolderCorpus, EveryListingHoldsExactlyTheSaves)
{
    savetest::SaveFolder folder;
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/save_folder");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(savefolderfuzz::feedInput(folder.saves(), input.bytes.data(), input.bytes.size())) << input.path;
}

} // namespace
