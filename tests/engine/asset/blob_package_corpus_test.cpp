// Replays the fuzz corpus of the package reader (seeds and inputs that once
// failed) through the same open-and-read path as the fuzz target.
#include <gtest/gtest.h>


#include "tests/engine/asset/blob_package_input.h"
#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/corpus.h"

namespace {

TEST(BlobPackageCorpus, EveryInputOpensAndReadsSafely)
{
    blobtest::MemoryFileSystem* fs = new blobtest::MemoryFileSystem();
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_BLOB_FUZZ_CORPUS);
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs)
        EXPECT_TRUE(blobtest::feedBlobPackageInput(input.bytes.data(), input.bytes.size(), fs, blobtest::jobManager()))
            << input.path;
    delete fs;
}

} // namespace
