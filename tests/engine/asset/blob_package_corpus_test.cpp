// Replays the fuzz corpus of the package reader (seeds and inputs that once
// failed) through the same open-and-read path as the fuzz target.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/asset/blob_package_input.h"
#include "tests/engine/asset/blob_test_support.h"

namespace {

TEST(BlobPackageCorpus, EveryInputOpensAndReadsSafely)
{
    blobtest::MemoryFileSystem* fs = new blobtest::MemoryFileSystem();
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_BLOB_FUZZ_CORPUS)) {
        const std::vector<uint8_t> bytes = blobtest::readFile(file.path().string());
        EXPECT_TRUE(blobtest::feedBlobPackageInput(bytes.data(), bytes.size(), fs, blobtest::jobManager()))
            << file.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
    delete fs;
}

} // namespace
