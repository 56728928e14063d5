// The collision blob fuzz corpus, replayed: every input that once failed stays
// a unit test here.
#include "tests/fuzz/collision_blob_input.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>


namespace {

TEST(CollisionBlobCorpus, EveryInputReadsSafely)
{
    const bool wasInitialised = collisionShapesInitialised();
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_COLLISION_FUZZ_CORPUS);
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        collisionfuzz::runInput(input.bytes.data(), input.bytes.size());
    EXPECT_EQ(collisionShapesInUse(), 0);
    if (!wasInitialised)
        collisionShapesFinalise();
}

} // namespace
