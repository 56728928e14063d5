// Replays the input devices fuzz corpus (seeds and inputs that once failed)
// through the same path as the fuzz target, under the sanitizers.
#include "tests/fuzz/input_devices_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(InputDevicesCorpus, EveryInputRunsSafely)
{
    inputfuzz::World world;
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_TEST_SUPPORT_DIR "/../fuzz/corpus/input_devices")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(world.feed(bytes.data(), bytes.size())) << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
