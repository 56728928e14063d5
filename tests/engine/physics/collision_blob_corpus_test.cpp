// The collision blob fuzz corpus, replayed: every input that once failed stays
// a unit test here.
#include "tests/fuzz/collision_blob_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(CollisionBlobCorpus, EveryInputReadsSafely)
{
    const bool wasInitialised = collisionShapesInitialised();
    int32_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TV_COLLISION_FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        collisionfuzz::runInput(bytes.data(), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
    EXPECT_EQ(collisionShapesInUse(), 0);
    if (!wasInitialised)
        collisionShapesFinalise();
}

} // namespace
