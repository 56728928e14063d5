// Replays the frame packet fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target.
#include "tests/engine/panet/transport/frame_packet_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NetworkFramePacketCorpus, EveryInputIsReadSafely)
{
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/frame_packet");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        nettest::feedFramePackets(input.bytes.data(), input.bytes.size());
    }
}

} // namespace
