#include "engine/asset/paBlobFolder.h"
#include "engine/asset/paBlobSet.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using blobtest::compressible;
using blobtest::noise;

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v;
    memcpy(&v, &bytes[at], 4);
    return v;
}

// A data folder with raw parts, parts beyond a staging buffer, parts whose
// chunks are partly LZMA and partly raw, and a part B.
class BlobPack : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> mixed = compressible(0x140000, 1);
        const std::vector<uint8_t> hole = noise(0x40000, 2);
        std::copy(hole.begin(), hole.end(), mixed.begin() + 0x80000);
        files = {
            {"textures/whitelist.bin", compressible(4000, 3)},
            {"anims/big.anim", mixed},
            {"anims/big.anim.partb", compressible(0x90000, 4)},
            {"sounds/noise.raw", noise(0x120000, 5)},
            {"empty", {}},
            {"strings/strings_en", compressible(10, 6)},
        };
        for (const auto& [name, bytes] : files)
            blobtest::writeFile(input(name), bytes);
        fs = blobtest::rootedFileSystem(dir.path() + "/out");
    }
    void TearDown() override { delete fs; }

    std::string input(const std::string& name)
    {
        const std::string path = dir / ("in/" + name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }
    // Every blob of the folder, read back through the source.
    void expectAll(CBlobManager* source)
    {
        for (const auto& [name, bytes] : files) {
            if (name.ends_with(".partb"))
                continue;
            const blobtest::ReadResult result = blobtest::readBlob(source, name.c_str());
            EXPECT_EQ(result.status, kBlobDone) << name;
            EXPECT_EQ(result.a, bytes) << name;
            const auto b = files.find(name + ".partb");
            EXPECT_EQ(result.b, b == files.end() ? std::vector<uint8_t>() : b->second) << name;
        }
    }

    tvtest::TempDir dir{"tv_blobpack"};
    std::map<std::string, std::vector<uint8_t>> files;
    paFileSystem* fs = nullptr;
};

TEST_F(BlobPack, RoundTrip)
{
    std::vector<blobpack::Blob> blobs;
    std::string error;
    ASSERT_TRUE(blobpack::readFolder(dir / "in", {".raw"}, &blobs, &error)) << error;
    ASSERT_EQ(blobs.size(), 5u);
    blobpack::Options options;
    options.volumeCount = 2;
    options.chunkSize = 0x20000;
    ASSERT_TRUE(blobpack::writeBlobSet(dir / "out/data-%i.blobset", blobs, options, &error)) << error;
    for (const blobpack::Blob& blob : blobs)
        ASSERT_TRUE(blobpack::writeLooseBlob(dir / "out", blob, options, &error)) << error;

    paBlobSet set(fs);
    ASSERT_TRUE(set.open("data-%i.blobset"));
    set.startReader(blobtest::jobManager(), 256);
    EXPECT_EQ(set.getVolumeBase(), 2);

    // The shapes the fixture asks for.
    const std::vector<uint8_t> volume0 = blobtest::readFile(dir / "out/data-0.blobset.pc");
    const std::vector<uint8_t> volume1 = blobtest::readFile(dir / "out/data-1.blobset.pc");
    const paBlobEntry* noisy = set.findEntry("sounds/noise.raw");
    EXPECT_EQ(noisy->parts.storedSizeA, noisy->parts.sizeA);
    EXPECT_GT(noisy->parts.sizeA, kBlobStagingSize);
    const paBlobEntry* big = set.findEntry("anims/big.anim");
    EXPECT_NE(big->parts.storedSizeA, big->parts.sizeA);
    const std::vector<uint8_t>& bigVolume = big->volume == 0 ? volume0 : volume1;
    const uint32_t count = u32At(bigVolume, big->parts.offsetA);
    int raw = 0, lzma = 0;
    size_t at = big->parts.offsetA + 4 + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t stored = u32At(bigVolume, big->parts.offsetA + 4 + 4 * i);
        (stored == u32At(bigVolume, at) + 4 ? raw : lzma) += 1;
        at += stored;
    }
    EXPECT_EQ(raw, 2);
    EXPECT_EQ(lzma, 8);
    EXPECT_TRUE(set.findEntry("textures/whitelist.bin")->volume != set.findEntry("anims/big.anim")->volume ||
                set.findEntry("sounds/noise.raw")->volume != set.findEntry("anims/big.anim")->volume);

    expectAll(&set);
    paBlobFolder folder(fs, blobtest::jobManager(), 256);
    expectAll(&folder);
}

TEST_F(BlobPack, CommandLine)
{
    const std::string command = std::string(TV_BLOBPACK_PATH) + " --volumes 2 --chunk 65536 --raw-ext .raw '" +
                                (dir / "in") + "' '" + (dir / "out/game-%i.blobset") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string loose =
        std::string(TV_BLOBPACK_PATH) + " --loose '" + (dir / "in") + "' '" + (dir / "out") + "' >/dev/null";
    ASSERT_EQ(std::system(loose.c_str()), 0);
    const std::string bad = std::string(TV_BLOBPACK_PATH) + " --volumes 9 a b 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);

    paBlobSet set(fs);
    ASSERT_TRUE(set.open("game-%i.blobset"));
    set.startReader(blobtest::jobManager(), 256);
    expectAll(&set);
    paBlobFolder folder(fs, blobtest::jobManager(), 256);
    expectAll(&folder);
}

} // namespace

namespace {

TEST(BlobPackBuild, FixturePackedByTheBuild)
{
    paFileSystem* fs = blobtest::rootedFileSystem(TV_PACKED_FIXTURE);
    {
        paBlobSet set(fs);
        ASSERT_TRUE(set.open("data-%i.blobset"));
        EXPECT_EQ(set.getVolumeBase(), 2);
        set.startReader(blobtest::jobManager(), 16);
        const std::string source = TV_FIXTURE_SOURCE;
        const blobtest::ReadResult strings = blobtest::readBlob(&set, "strings/strings_en");
        EXPECT_EQ(strings.status, kBlobDone);
        EXPECT_EQ(strings.a, blobtest::readFile(source + "/strings/strings_en"));
        EXPECT_EQ(strings.b, blobtest::readFile(source + "/strings/strings_en.partb"));
        EXPECT_EQ(blobtest::readBlob(&set, "whitelist.txt").a, blobtest::readFile(source + "/whitelist.txt"));
    }
    delete fs;
}

} // namespace
