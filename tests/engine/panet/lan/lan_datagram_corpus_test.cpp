// Replays the LAN datagram fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target.
#include "tests/engine/panet/lan/lan_datagram_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace lantest {
namespace {

TEST(LanSessionDatagramCorpus, EveryInputIsReadSafely)
{
    plat::net::testing::setMode(plat::net::NetMode::Loopback);
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/lan_datagram");
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        feedLanDatagrams(input.bytes.data(), input.bytes.size());
}

} // namespace
} // namespace lantest
