#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/detail/paBlobReader.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/core/jobs/paJobManager.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/asset/asset_lua_support.h"
#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using blobpack::Blob;
using blobpack::PartMode;
using blobtest::compressible;
using blobtest::GatedFileSystem;
using blobtest::makeBlob;
using blobtest::noise;
using blobtest::readBlob;
using blobtest::waitStatus;

// A package set over a gated file system, with blobs b0..b5 of 100 raw bytes
// lying in ascending offsets.
class BlobReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = blobtest::rootedFileSystem(dir.path());
        gated = new GatedFileSystem(fs);
    }
    void TearDown() override
    {
        delete set;
        delete gated;
        delete fs;
    }

    void packAndOpen(const std::vector<Blob>& blobs, int32_t slots = 256, uint32_t chunk = 0x40000)
    {
        blobpack::Options options;
        options.chunkSize = chunk;
        std::string error;
        ASSERT_TRUE(blobpack::writeBlobSet(dir / "data-%i.blobset", blobs, options, &error)) << error;
        set = new paBlobSet(gated);
        ASSERT_TRUE(set->open("data-%i.blobset"));
        set->startReader(blobtest::jobManager(), slots);
    }

    void packSweepBlobs()
    {
        std::vector<Blob> blobs;
        for (int i = 0; i < 6; ++i)
            blobs.push_back(makeBlob("b" + std::to_string(i), noise(100, uint32_t(i)), {}, PartMode::Raw));
        packAndOpen(blobs);
        for (int i = 0; i < 6; ++i) {
            const std::string name = "b" + std::to_string(i);
            byOffset[set->findEntry(name.c_str())->parts.offsetA] = name;
        }
    }

    uint32_t request(const char* name, bool priority = false)
    {
        buffers.emplace_back(100);
        return set->requestRead(name, buffers.back().data(), nullptr, priority).token;
    }

    // Packs the sweep blobs and requests a read that the reader's thread then
    // sits in, held at the closed gate.
    void holdReadOf(const char* name, uint32_t* token)
    {
        packSweepBlobs();
        buffers.reserve(16);
        gated->closeGate();
        *token = request(name);
        ASSERT_TRUE(gated->waitHeld(1));
    }

    // Opens the gate; every request must finish.
    void expectAllDone(const std::vector<uint32_t>& tokens)
    {
        gated->openGate();
        for (uint32_t token : tokens)
            EXPECT_EQ(waitStatus(set, token), kBlobDone);
    }

    // The blobs in the order their parts were read.
    std::vector<std::string> readOrder()
    {
        std::vector<std::string> order;
        for (const GatedFileSystem::Read& read : gated->reads())
            if (byOffset.count(read.position))
                order.push_back(byOffset[read.position]);
        return order;
    }

    tvtest::TempDir dir{"tv_blobreader"};
    paFileSystem* fs = nullptr;
    GatedFileSystem* gated = nullptr;
    paBlobSet* set = nullptr;
    std::map<int64_t, std::string> byOffset;
    std::vector<std::vector<uint8_t>> buffers{std::vector<std::vector<uint8_t>>()};
};

TEST_F(BlobReader, SweepOrder)
{
    uint32_t reading;
    ASSERT_NO_FATAL_FAILURE(holdReadOf("b3", &reading));
    expectAllDone({reading, request("b2"), request("b1"), request("b4")});
    // b4 lies ahead of the sweep; b2 and b1 lie behind it and wait for the next one.
    EXPECT_EQ(readOrder(), (std::vector<std::string>{"b3", "b4", "b1", "b2"}));
}

TEST_F(BlobReader, PriorityRequestsOvertake)
{
    uint32_t reading;
    ASSERT_NO_FATAL_FAILURE(holdReadOf("b2", &reading));
    expectAllDone({reading, request("b3"), request("b4"), request("b5", true), request("b0", true)});
    EXPECT_EQ(readOrder(), (std::vector<std::string>{"b2", "b0", "b5", "b3", "b4"}));
}

TEST_F(BlobReader, MarkerHoldsNormalRequests)
{
    std::vector<uint32_t> tokens(1);
    ASSERT_NO_FATAL_FAILURE(holdReadOf("b2", &tokens[0]));
    tokens.push_back(request("b3")); // ahead of the sweep
    tokens.push_back(request("b0")); // behind it
    const uint32_t marker = set->requestSync().token;
    ASSERT_NE(marker, 0u);
    tokens.push_back(request("b4")); // ahead, but after the marker
    tokens.push_back(request("b1", true));
    EXPECT_EQ(set->getStatus(marker), kBlobInProgress);
    expectAllDone(tokens);
    EXPECT_EQ(waitStatus(set, marker), kBlobDone);
    // Everything queued before the marker, b0 of the next sweep included, is
    // read before b4; the priority request is not held.
    EXPECT_EQ(readOrder(), (std::vector<std::string>{"b2", "b1", "b3", "b0", "b4"}));
}

TEST_F(BlobReader, MarkerIsTakenAtTheNextWakeUp)
{
    packSweepBlobs();
    const uint32_t marker = set->requestSync().token;
    const uint32_t token = request("b0");
    EXPECT_EQ(waitStatus(set, token), kBlobDone);
    EXPECT_EQ(waitStatus(set, marker), kBlobDone);
}

TEST_F(BlobReader, ScriptsQueueMarkers)
{
    uint32_t reading;
    ASSERT_NO_FATAL_FAILURE(holdReadOf("b1", &reading));
    const int32_t free = set->getReader()->getFreeSlotCount();
    assettest::setGlobalObject("blobs", static_cast<CBlobManager*>(set), &g_CBlobManagerClassInfo);
    ASSERT_EQ(assettest::run("blobs:requestSync()"), "");
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), free - 1);
    expectAllDone({reading, request("b0")}); // b0 held behind the marker
    EXPECT_EQ(readOrder(), (std::vector<std::string>{"b1", "b0"}));
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), 256);
}

// Scripts never poll their markers: each must give its slot back once the
// reader has passed it, with no read coming along to wake the reader.
TEST_F(BlobReader, ScriptMarkersGiveTheirSlotsBackWithoutAnyRead)
{
    packSweepBlobs();
    assettest::setGlobalObject("blobs", static_cast<CBlobManager*>(set), &g_CBlobManagerClassInfo);
    for (int frame = 0; frame < 300; ++frame) {
        ASSERT_EQ(assettest::run("blobs:requestSync()"), "") << frame;
        ASSERT_TRUE(tvtest::waitUntil([&] { return set->getReader()->getFreeSlotCount() == 256; })) << frame;
    }
}

TEST_F(BlobReader, ScriptMarkersOnAFullTableAreLuaErrors)
{
    uint32_t reading;
    ASSERT_NO_FATAL_FAILURE(holdReadOf("b1", &reading)); // the markers wait behind it
    assettest::setGlobalObject("blobs", static_cast<CBlobManager*>(set), &g_CBlobManagerClassInfo);
    const std::string error = assettest::run("for i = 1, 300 do blobs:requestSync() end");
    EXPECT_NE(error.find("no free request slot"), std::string::npos) << error;
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), 1) << "the last slot is left for a read";
    expectAllDone({reading, request("b0")});
    EXPECT_TRUE(tvtest::waitUntil([&] { return set->getReader()->getFreeSlotCount() == 256; }));
}

TEST_F(BlobReader, TokenOfAReusedSlotReportsFinished)
{
    std::vector<Blob> blobs = {makeBlob("a", {1, 2, 3}, {}, PartMode::Raw), makeBlob("b", {4, 5}, {}, PartMode::Raw)};
    packAndOpen(blobs, 2);
    std::vector<uint8_t> a(3), b(2);
    const uint32_t first = set->requestRead("a", a.data(), nullptr, false).token;
    EXPECT_EQ(waitStatus(set, first), kBlobDone);

    gated->closeGate();
    const uint32_t second = set->requestRead("b", b.data(), nullptr, false).token;
    ASSERT_TRUE(gated->waitHeld(1));
    EXPECT_EQ(second & 0xFF, first & 0xFF); // the freed slot comes back first
    EXPECT_NE(second, first);
    EXPECT_EQ(set->getStatus(first), kBlobDone);
    EXPECT_EQ(set->getStatus(second), kBlobInProgress);
    gated->openGate();
    EXPECT_EQ(waitStatus(set, second), kBlobDone);
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), 2);
}

TEST_F(BlobReader, LargePartsAreCarriedAcrossStagingBuffers)
{
    // Chunks of almost a whole staging buffer, packed parts that start in a
    // partly filled buffer, and LZMA chunks cut by a buffer's end.
    std::vector<uint8_t> mixed = compressible(0x180000, 1);
    for (size_t at = 0x20000; at < mixed.size(); at += 0x60000) {
        const std::vector<uint8_t> n = noise(0x30000, uint32_t(at));
        std::copy(n.begin(), n.end(), mixed.begin() + std::ptrdiff_t(at));
    }
    std::vector<Blob> blobs = {
        makeBlob("small", compressible(3000, 2)),
        makeBlob("big-raw-chunks", noise(0x1F0000, 3), {}, PartMode::RawChunks),
        makeBlob("mixed", mixed, compressible(0x90000, 4), PartMode::Alternate),
        makeBlob("packed", mixed, {}, PartMode::Packed),
        makeBlob("tail", noise(77, 5), {}, PartMode::Raw),
    };
    packAndOpen(blobs, 256, 0x7FFF0);
    // All at once, so that parts follow each other through the buffers.
    std::vector<std::vector<uint8_t>> outA, outB;
    std::vector<uint32_t> tokens;
    for (const Blob& blob : blobs) {
        outA.emplace_back(blob.partA.size() + 8, 0xEE);
        outB.emplace_back(blob.partB.size() + 8, 0xEE);
        tokens.push_back(set->requestRead(blob.name.c_str(), outA.back().data(), outB.back().data(), false).token);
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
        ASSERT_EQ(waitStatus(set, tokens[i]), kBlobDone) << blobs[i].name;
        EXPECT_TRUE(std::equal(blobs[i].partA.begin(), blobs[i].partA.end(), outA[i].begin())) << blobs[i].name;
        EXPECT_TRUE(std::equal(blobs[i].partB.begin(), blobs[i].partB.end(), outB[i].begin())) << blobs[i].name;
        EXPECT_EQ(outA[i][blobs[i].partA.size()], 0xEE);
        EXPECT_EQ(outB[i][blobs[i].partB.size()], 0xEE);
    }
    const paBlobEntry* big = set->findEntry("big-raw-chunks");
    EXPECT_GT(big->parts.storedSizeA, 3 * kBlobStagingSize);
    EXPECT_NE(big->parts.storedSizeA, big->parts.sizeA);
}

TEST_F(BlobReader, RawChunksPushNoJobs)
{
    std::vector<Blob> blobs = {makeBlob("raw-chunks", compressible(0x50000, 1), {}, PartMode::RawChunks),
                               makeBlob("raw-part", compressible(0x50000, 2), {}, PartMode::Raw),
                               makeBlob("lzma", compressible(0x50000, 3), {}, PartMode::Packed)};
    packAndOpen(blobs, 16, 0x10000);
    const paBlobEntry* chunks = set->findEntry("raw-chunks");
    ASSERT_NE(chunks->parts.storedSizeA, chunks->parts.sizeA);
    paBlobReader* reader = set->getReader();
    EXPECT_EQ(readBlob(set, "raw-chunks").a, blobs[0].partA);
    EXPECT_EQ(readBlob(set, "raw-part").a, blobs[1].partA);
    EXPECT_EQ(reader->getChunkJobCount(), 0);
    EXPECT_EQ(readBlob(set, "lzma").a, blobs[2].partA);
    EXPECT_EQ(reader->getChunkJobCount(), 5); // five chunks of 0x10000
}

// Scripts can hold every job record: a packed read then fails, not the
// program, and reads again once the records are back.
TEST_F(BlobReader, PackedReadFailsWhileEveryJobRecordIsHeld)
{
    std::vector<Blob> blobs = {makeBlob("lzma", compressible(0x50000, 3), {}, PartMode::Packed)};
    packAndOpen(blobs, 16, 0x10000);
    CJobManager* jobs = blobtest::jobManager();
    std::vector<CJob*> held;
    while (CJob* job = jobs->tryCreateJob())
        held.push_back(job);
    const blobtest::ReadResult failed = readBlob(set, "lzma");
    for (CJob* job : held)
        jobs->deleteJob(job);
    EXPECT_EQ(failed.status, kBlobCancelled);
    EXPECT_EQ(readBlob(set, "lzma").a, blobs[0].partA);
}

TEST_F(BlobReader, ManyRequestsRoundTrip)
{
    std::vector<Blob> blobs;
    const PartMode modes[] = {PartMode::Raw, PartMode::Packed, PartMode::RawChunks, PartMode::Alternate};
    for (int i = 0; i < 40; ++i) {
        const size_t sizeA = size_t(1 + (i * 7919) % 90000);
        const size_t sizeB = i % 3 == 0 ? 0 : size_t((i * 104729) % 50000);
        blobs.push_back(makeBlob("blob/" + std::to_string(i), i % 2 ? compressible(sizeA, uint32_t(i)) : noise(sizeA, uint32_t(i)),
                                 compressible(sizeB, uint32_t(i + 100)), modes[i % 4]));
    }
    packAndOpen(blobs, 64, 0x4000);
    std::vector<std::vector<uint8_t>> outA, outB;
    std::vector<uint32_t> tokens;
    for (const Blob& blob : blobs) {
        outA.emplace_back(blob.partA.size());
        outB.emplace_back(blob.partB.size());
        tokens.push_back(set->requestRead(blob.name.c_str(), outA.back().data(), outB.back().data(),
                                          tokens.size() % 5 == 0)
                             .token);
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
        ASSERT_EQ(waitStatus(set, tokens[i]), kBlobDone) << blobs[i].name;
        EXPECT_EQ(outA[i], blobs[i].partA) << blobs[i].name;
        EXPECT_EQ(outB[i], blobs[i].partB) << blobs[i].name;
    }
    EXPECT_EQ(set->getReader()->getFreeSlotCount(), 64);
}

// ---- the folder source --------------------------------------------------

class BlobFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = blobtest::rootedFileSystem(dir.path());
        gated = new GatedFileSystem(fs);
        folder = new paBlobFolder(gated, blobtest::jobManager(), 256);
    }
    void TearDown() override
    {
        delete folder;
        delete gated;
        delete fs;
    }
    void write(const Blob& blob, uint32_t chunk = 0x8000)
    {
        blobpack::Options options;
        options.chunkSize = chunk;
        std::string error;
        ASSERT_TRUE(blobpack::writeLooseBlob(dir.path(), blob, options, &error)) << error;
    }

    tvtest::TempDir dir{"tv_blobfolder"};
    paFileSystem* fs = nullptr;
    GatedFileSystem* gated = nullptr;
    paBlobFolder* folder = nullptr;
};

TEST_F(BlobFolder, ReadsLooseFiles)
{
    const std::vector<Blob> blobs = {makeBlob("a/raw", noise(5000, 1), noise(10, 2), PartMode::Raw),
                                     makeBlob("a/packed", compressible(0x30000, 3), compressible(100, 4)),
                                     makeBlob("b/alt", compressible(0x30000, 5), {}, PartMode::Alternate)};
    for (const Blob& blob : blobs)
        write(blob);
    for (const Blob& blob : blobs) {
        EXPECT_TRUE(folder->exists(blob.name.c_str()));
        EXPECT_EQ(folder->getSize(blob.name.c_str()), blob.partA.size() + blob.partB.size());
        const blobtest::ReadResult result = readBlob(folder, blob.name.c_str());
        EXPECT_EQ(result.status, kBlobDone) << blob.name;
        EXPECT_EQ(result.a, blob.partA) << blob.name;
        EXPECT_EQ(result.b, blob.partB) << blob.name;
    }
}

TEST_F(BlobFolder, PathKeepsLetterCase)
{
    write(makeBlob("Mixed/Case", {1, 2}));
    EXPECT_TRUE(std::filesystem::exists(dir / "data/blobs/Mixed/Case.pc"));
    EXPECT_TRUE(folder->exists("Mixed/Case"));
    EXPECT_FALSE(folder->exists("mixed/case"));
    EXPECT_EQ(readBlob(folder, "Mixed/Case").a, (std::vector<uint8_t>{1, 2}));
}

TEST_F(BlobFolder, MissingFile)
{
    uint32_t sizes[2] = {1, 1};
    EXPECT_FALSE(folder->exists("none"));
    EXPECT_FALSE(folder->getSizes("none", sizes));
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(folder->getSize("none"), 0u);
    EXPECT_EQ(folder->requestRead("none", nullptr, nullptr, false).token, 0u);
}

TEST_F(BlobFolder, RangeAppliesToPartAOnly)
{
    const std::vector<uint8_t> a = noise(400, 1), b = noise(50, 2);
    write(makeBlob("r", a, b, PartMode::Raw));
    std::vector<uint8_t> outA(40), outB(50);
    EXPECT_EQ(waitStatus(folder, folder->requestRange("r", outA.data(), outB.data(), false, 40, 100).token), kBlobDone);
    EXPECT_EQ(outA, std::vector<uint8_t>(a.begin() + 100, a.begin() + 140));
    EXPECT_EQ(outB, b);
}

TEST_F(BlobFolder, RequestsFinishingAfterCancelAllReportCancelled)
{
    write(makeBlob("x", noise(100, 1), {}, PartMode::Raw));
    std::vector<uint8_t> out(100), later(100);
    gated->closeGate();
    const uint32_t first = folder->requestRead("x", out.data(), nullptr, false).token;
    ASSERT_TRUE(gated->waitHeld(1));
    folder->cancelAll();
    const uint32_t second = folder->requestRead("x", later.data(), nullptr, false).token;
    EXPECT_NE(second, 0u);
    gated->openGate();
    EXPECT_EQ(waitStatus(folder, first), kBlobCancelled);
    EXPECT_EQ(waitStatus(folder, second), kBlobCancelled);
}

TEST_F(BlobFolder, TruncatedFileFailsOnlyItsRequest)
{
    const std::vector<uint8_t> bytes = compressible(0x20000, 1);
    write(makeBlob("cut", bytes));
    write(makeBlob("fine", {3, 4}, {}, PartMode::Raw));
    const std::string path = dir / "data/blobs/cut.pc";
    std::vector<uint8_t> file = blobtest::readFile(path);
    file.resize(file.size() - 100);
    blobtest::writeFile(path, file);
    EXPECT_EQ(readBlob(folder, "cut").status, kBlobCancelled);
    EXPECT_EQ(readBlob(folder, "fine").a, (std::vector<uint8_t>{3, 4}));

    // A raw part cut short as well.
    write(makeBlob("rawcut", noise(1000, 2), {}, PartMode::Raw));
    const std::string rawPath = dir / "data/blobs/rawcut.pc";
    file = blobtest::readFile(rawPath);
    file.resize(file.size() - 1);
    blobtest::writeFile(rawPath, file);
    EXPECT_EQ(readBlob(folder, "rawcut").status, kBlobCancelled);
    EXPECT_EQ(readBlob(folder, "fine").status, kBlobDone);
}

} // namespace
