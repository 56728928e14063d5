// Replays the corpus of the start-info fuzz target (seeds and inputs that
// once failed) through the same path as the target, under the sanitizers;
// and feeds it a full record coded here, with operations after it.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "tests/fuzz/start_info_data_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> coded(CPlayerStartInfoData record)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            EXPECT_TRUE(record.serialise(s));
        }
        EXPECT_TRUE(stream.finish());
    }
    std::vector<uint8_t> bytes(buffer->data(), buffer->data() + buffer->contentLength());
    paMessageBuffer::destroy(buffer);
    return bytes;
}

TEST(StartInfoCorpus, EveryInputIsTakenSoundOrRefusedWhole)
{
    const std::vector<tvtest::CorpusInput> inputs =
        tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/start_info_data");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(startinfofuzz::feedInput(input.bytes.data(), input.bytes.size())) << input.path;

    CPlayerStartInfoData full;
    for (int32_t id = 1; id <= 13; ++id) {
        CPlayerStartInfo info;
        info.assetId = id;
        ASSERT_TRUE(full.setPlayer(info, 1 + id % 2));
    }
    ASSERT_TRUE(full.setUmpire(CUmpireStartInfo(), 1));
    // Operations: add, remove, umpire, compare, walk; over the full tables.
    std::vector<uint8_t> input = {10, 0, 20, 1, 1, 3, 1, 2, 0, 2, 4, 3, 3, 0, 0, 2, 1, 5, 0, 0, 0, 9, 1,
                                  4, 0, 0, 5, 0, 0, 1, 2, 2};
    const std::vector<uint8_t> block = coded(full);
    input.insert(input.end(), block.begin(), block.end());
    EXPECT_TRUE(startinfofuzz::feedInput(input.data(), input.size()));
    // The same block cut short is refused.
    input.resize(input.size() - block.size() / 2);
    EXPECT_TRUE(startinfofuzz::feedInput(input.data(), input.size()));
}

} // namespace
