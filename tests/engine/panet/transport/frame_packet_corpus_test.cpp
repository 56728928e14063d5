// Replays the frame packet fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target.
#include "tests/engine/panet/transport/frame_packet_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(NetworkFramePacketCorpus, EveryInputIsReadSafely)
{
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/frame_packet")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        nettest::feedFramePackets(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
