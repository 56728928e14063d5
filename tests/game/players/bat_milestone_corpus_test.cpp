// Replays the corpus of the bat-mark and milestone save fuzz target (seeds
// and inputs that once failed) through the same path as the target, under
// the sanitizers.
#include "tests/fuzz/bat_milestone_save_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(BatMilestoneSaveCorpus, EveryInputKeepsTheRecordsPromises)
{
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/bat_milestone_save");
    EXPECT_FALSE(inputs.empty());
    int32_t soundSeeds = 0;
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(batmilestonefuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;
        // The seeds are whole records, so the target's round trip runs on them.
        if (input.path.find("/bat-marks") != std::string::npos || input.path.find("/milestones") != std::string::npos) {
            const uint8_t control = input.bytes.at(0);
            batmilestonefuzz::ExactBuffer stored(input.bytes.data() + 1, input.bytes.size() - 1);
            batmilestonefuzz::Records records;
            EXPECT_TRUE(batmilestonefuzz::read(batmilestonefuzz::Record(control & 1), &records, stored.buffer,
                                               (control >> 2) & 3, (control & 2) != 0))
                << input.path;
            ++soundSeeds;
        }
    }
    EXPECT_EQ(soundSeeds, 4);
}

} // namespace
