/*
 * Packs a small data folder into numbered volumes and into loose blobs, reads the blobs back
 * through the engine's sources and compares them byte for byte with the input. The fixture writes
 * the input and opens a file system on the output folder; a test packs into that folder, by
 * library call or by command line, and hands a volume set or a folder source to the shared
 * comparison. Packing has to come before a source is opened, and a set needs its reader started
 * before blobs are read from it. Further tests cover a memory pack stored as a loose blob and a
 * fixture set packed during the build.
 */
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/mempack/paMemPackImage.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using blobtest::compressible;
using blobtest::noise;

// The offset may be unaligned, so the value is copied out instead of read through a cast pointer.
// There is no bounds check: at + 4 must not exceed the size of bytes.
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
        // The noise covers 0x80000 to 0xC0000. With the 0x20000 chunks of RoundTrip that is
        // exactly chunks 4 and 5 of ten, which gives the counts of 2 raw and 8 LZMA chunks checked
        // there. Moving it off a chunk edge would change those counts.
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
        // Rooted at the output folder, so the tests name sets and loose blobs relative to it.
        // Sources built on it are locals of the test bodies and are gone before TearDown deletes
        // it.
        fs = blobtest::rootedFileSystem(dir.path() + "/out");
    }
    void TearDown() override { delete fs; }

    // Also creates the parent folders, so that the caller can write the file straight away.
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
            // A .partb file is no blob of its own: it is compared as part B of the blob whose name
            // it extends.
            if (name.ends_with(".partb"))
                continue;
            const blobtest::ReadResult result = blobtest::readBlob(source, name.c_str());
            EXPECT_EQ(result.status, kBlobDone) << name;
            EXPECT_EQ(result.a, bytes) << name;
            // A blob without a .partb file must come back with an empty part B.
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
    // Six files give five blobs, because big.anim.partb is joined to big.anim.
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
    // The .raw extension was passed to readFolder as one to store unpacked, so stored size and
    // real size are equal. The part is also larger than one staging buffer, so a raw read has to
    // go through more than one.
    EXPECT_EQ(noisy->parts.storedSizeA, noisy->parts.sizeA);
    EXPECT_GT(noisy->parts.sizeA, kBlobStagingSize);
    const paBlobEntry* big = set.findEntry("anims/big.anim");
    EXPECT_NE(big->parts.storedSizeA, big->parts.sizeA);
    const std::vector<uint8_t>& bigVolume = big->volume == 0 ? volume0 : volume1;
    // A packed part starts with its chunk count, followed by one u32 stored size per chunk and
    // then the chunks themselves. The first chunk therefore lies 4 + 4 * count bytes in.
    const uint32_t count = u32At(bigVolume, big->parts.offsetA);
    int raw = 0, lzma = 0;
    size_t at = big->parts.offsetA + 4 + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
        // A stored chunk begins with a u32 holding its unpacked size, and the stored size counts
        // those 4 bytes. A raw chunk of 0x20000 bytes thus takes 0x20004, while one that LZMA
        // shrank takes less.
        const uint32_t stored = u32At(bigVolume, big->parts.offsetA + 4 + 4 * i);
        (stored == u32At(bigVolume, at) + 4 ? raw : lzma) += 1;
        at += stored;
    }
    EXPECT_EQ(raw, 2);
    EXPECT_EQ(lzma, 8);
    // At least one of the two other blobs must lie in a different volume than big.anim, which
    // shows that both volumes are in use.
    EXPECT_TRUE(set.findEntry("textures/whitelist.bin")->volume != set.findEntry("anims/big.anim")->volume ||
                set.findEntry("sounds/noise.raw")->volume != set.findEntry("anims/big.anim")->volume);

    expectAll(&set);
    paBlobFolder folder(fs, blobtest::jobManager(), 256);
    expectAll(&folder);
}

TEST_F(BlobPack, CommandLine)
{
    // The paths are quoted for the shell, so that a temporary folder with spaces stays one
    // argument.
    const std::string command = std::string(TV_BLOBPACK_PATH) + " --volumes 2 --chunk 65536 --raw-ext .raw '" +
                                (dir / "in") + "' '" + (dir / "out/game-%i.blobset") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // This run gets no --raw-ext, unlike the one before, so sounds/noise.raw takes another way
    // through the packer and must still read back unchanged.
    const std::string loose =
        std::string(TV_BLOBPACK_PATH) + " --loose '" + (dir / "in") + "' '" + (dir / "out") + "' >/dev/null";
    ASSERT_EQ(std::system(loose.c_str()), 0);
    // A refused call has to show in the exit status, which build scripts depend on.
    const std::string bad = std::string(TV_BLOBPACK_PATH) + " --volumes 9 a b 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);

    paBlobSet set(fs);
    ASSERT_TRUE(set.open("game-%i.blobset"));
    set.startReader(blobtest::jobManager(), 256);
    expectAll(&set);
    paBlobFolder folder(fs, blobtest::jobManager(), 256);
    expectAll(&folder);
}

// A pack of 100 small files written by the command, stored as a loose blob
// and read back through the memory file system: whole files, and pieces that
// cross the pack's chunk edges.
TEST_F(BlobPack, MemPackRoundTrip)
{
    std::map<std::string, std::vector<uint8_t>> packed;
    for (int i = 0; i < 100; ++i) {
        char name[64];
        snprintf(name, sizeof name, "Scripts/Part%d/File%03d.LUA", i % 7, i);
        // Sizes grow with i, to 222818 bytes in total. At 0x8000 bytes a chunk that makes seven
        // chunks, with six edges for files to lie across.
        std::vector<uint8_t> bytes = i % 3 == 0 ? noise(200 + 37 * i, uint32_t(i)) : compressible(300 + 41 * i, uint32_t(i));
        const std::string path = dir / ("mem/" + std::string(name));
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        blobtest::writeFile(path, bytes);
        // The expected path is the prefix plus the lower-cased name: file 8 is written as
        // Scripts/Part1/File008.LUA and looked up as the prefix plus scripts/part1/file008.lua.
        std::string lower = std::string("korvane/") + name;
        for (char& c : lower)
            c = char(tolower(c));
        packed[lower] = std::move(bytes);
    }
    const std::string command = std::string(TV_BLOBPACK_PATH) + " --mempack --prefix korvane/ '" + (dir / "mem") +
                                "' '" + (dir / "pack/mempacks/test.mempack") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string loose = std::string(TV_BLOBPACK_PATH) + " --loose --raw-ext .mempack '" + (dir / "pack") +
                              "' '" + (dir / "out") + "' >/dev/null";
    ASSERT_EQ(std::system(loose.c_str()), 0);

    const std::vector<uint8_t> image = blobtest::readFile(dir / "pack/mempacks/test.mempack");
    paMemPackHeader header;
    // Null means that the image is sound; the header filled in by the call is used just below.
    ASSERT_EQ(paMemPackValidate(image.data(), uint32_t(image.size()), &header), nullptr);
    EXPECT_GT(header.chunkCount, 2u);
    EXPECT_EQ(header.fileCount, 100u);

    paBlobFolder folder(fs, blobtest::jobManager(), 16);
    // Hides the fixture's map of the same name. Declared after folder, so it is destroyed before
    // the source it loads from.
    paMemFileSystem files(fs, &folder, nullptr, blobtest::jobManager());
    CMemPack* pack = files.loadPack("mempacks/test.mempack");
    ASSERT_NE(pack, nullptr);
    // Waits for either outcome, so a failed load ends the wait at once instead of running into the
    // deadline.
    ASSERT_TRUE(tvtest::waitUntil([&] { return pack->isLoaded() || pack->hasFailed(); }));
    ASSERT_TRUE(pack->isMounted());
    uint64_t stream = 0; // where each file starts in the pack's stream (path order)
    int crossing = 0;
    for (const auto& [path, bytes] : packed) {
        paFile* file = files.open(path.c_str(), 0, paFileSystem::kModeRead);
        ASSERT_NE(file, nullptr) << path;
        ASSERT_EQ(file->size(), int64_t(bytes.size()));
        std::vector<uint8_t> whole(bytes.size());
        EXPECT_EQ(file->read(whole.data(), uint32_t(whole.size())), bytes.size());
        EXPECT_EQ(whole, bytes) << path;
        // Pieces of 97 bytes from the start: some of them hold a chunk edge.
        const uint64_t edge = (stream / kMemPackChunkSize + 1) * kMemPackChunkSize;
        // An edge that falls exactly on the file's end does not count, since no read of this file
        // crosses it. A file of 1000 bytes at 32000 has its edge at 32768, below 33000, and
        // counts.
        if (edge < stream + bytes.size()) {
            ++crossing;
            file->seek(0, paFileSystem::kSeekBegin);
            std::vector<uint8_t> pieces;
            uint8_t piece[97];
            // The last piece is usually short, so got bytes are appended and not 97; a read of 0
            // ends the loop.
            for (uint32_t got; (got = file->read(piece, sizeof piece)) > 0;)
                pieces.insert(pieces.end(), piece, piece + got);
            EXPECT_EQ(pieces, bytes) << path;
        }
        paFile::close(file);
        stream += bytes.size();
    }
    EXPECT_GE(crossing, 2);
    files.unloadPack(pack);
}

} // namespace

namespace {

TEST(BlobPackBuild, FixturePackedByTheBuild)
{
    paFileSystem* fs = blobtest::rootedFileSystem(TV_PACKED_FIXTURE);
    {
        // The inner block destroys the set before the file system under it is deleted.
        paBlobSet set(fs);
        ASSERT_TRUE(set.open("data-%i.blobset"));
        EXPECT_EQ(set.getVolumeBase(), 2);
        set.startReader(blobtest::jobManager(), 16);
        // The unpacked files that the set is compared with; strings_en has a part B, whitelist.txt
        // is checked by part A alone.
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
