// Valid packages with part B in every encoding, and damaged index entries:
// every read ends (done or cancelled), a bad entry fails only its own request
// and the reader goes on with later ones.
#include "engine/asset/blob/CIBlob.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/detail/paBlobReader.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using blobpack::Blob;
using blobpack::PartMode;
using blobtest::compressible;
using blobtest::noise;
using blobtest::readBlob;
using blobtest::waitStatus;

// Byte position of the first index entry in a volume. The number of entries is the 32-bit value
// just before it, at byte 28.
constexpr uint32_t kEntriesAt = 32;

// Entries are copied out and back with memcpy because a byte vector promises no alignment for the
// struct. The index is not checked, so it must be below the volume's entry count.
paBlobEntry entryAt(const std::vector<uint8_t>& volume, int i)
{
    paBlobEntry entry;
    memcpy(&entry, &volume[kEntriesAt + size_t(i) * sizeof entry], sizeof entry);
    return entry;
}

void putEntry(std::vector<uint8_t>& volume, int i, const paBlobEntry& entry)
{
    memcpy(&volume[kEntriesAt + size_t(i) * sizeof entry], &entry, sizeof entry);
}

// A blob with part A packed and part B in the given mode.
Blob blobWithPartB(const char* name, PartMode modeB)
{
    Blob blob;
    blob.name = name;
    blob.partA = compressible(20000, 1);
    // Noise would gain nothing from packing, so it serves the raw mode, while the other modes get
    // data that shrinks. Its 30000 bytes are more than one 0x4000-byte chunk, so the chunked modes
    // have to cross a chunk border.
    blob.partB = modeB == PartMode::Raw ? noise(7000, 2) : compressible(30000, 3);
    blob.modeA = PartMode::Packed;
    blob.modeB = modeB;
    return blob;
}

class BlobEntries : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The set is still null when a test never called open, or when open failed before creating
        // it. The file system goes last because the set reads through it.
        if (set) {
            set->cancelAll();
            delete set;
        }
        delete fs;
    }

    // Packs the blobs into one volume held in memory, lets damage change the
    // volume's bytes, then opens it and starts the reader.
    void open(const std::vector<Blob>& blobs, const std::function<void(std::vector<uint8_t>&)>& damage = {})
    {
        blobpack::Options options;
        options.chunkSize = 0x4000;
        std::string error;
        ASSERT_TRUE(blobpack::writeBlobSet(dir / "p-%i.blobset", blobs, options, &error)) << error;
        // The packer puts the volume number in place of %i and adds the platform suffix, so the
        // first volume is p-0.blobset.pc. The test then reads only the copy in memory, under that
        // same name, and the file on disk stays undamaged.
        std::vector<uint8_t> volume = blobtest::readFile(dir / "p-0.blobset.pc");
        if (damage)
            damage(volume);
        fs->files["p-0.blobset.pc"] = volume;
        set = new paBlobSet(fs);
        ASSERT_TRUE(set->open("p-%i.blobset"));
        // The 32 slots are the number the typed loader test later waits to see free again.
        set->startReader(blobtest::jobManager(), 32);
    }

    // The index position of a blob (blobpack sorts nothing: it keeps the order given).
    static int indexOf(const std::vector<uint8_t>& volume, const char* name)
    {
        // Entries are matched by the hash of the name, computed with the engine's own function.
        uint32_t hash;
        paBlobNameHash(name, &hash);
        int32_t count;
        memcpy(&count, &volume[28], 4);
        for (int i = 0; i < count; ++i)
            if (entryAt(volume, i).nameHash == hash)
                return i;
        // Fails the test without stopping it; the 0 only gives the caller a usable position.
        ADD_FAILURE() << name << " is not in the index";
        return 0;
    }

    // Loads both names through the loader; each must give an object.
    static void loadTwo(paBlobLoader& loader, const char* a, const char* b, CIBlob** first, CIBlob** second)
    {
        *first = loader.load(a);
        *second = loader.load(b);
        // A fatal assertion returns from this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop before they use a null object.
        ASSERT_NE(*first, nullptr);
        ASSERT_NE(*second, nullptr);
    }
    // Updates the loader until done holds; false at the deadline.
    static bool pumpUntil(paBlobLoader& loader, const std::function<bool()>& done)
    {
        // Each round updates the loader first and tests the condition after, so a load that
        // completes in the last update is still seen.
        return tvtest::waitUntil([&] {
            loader.update();
            return done();
        });
    }

    tvtest::TempDir dir{"tv_blobentries"};
    // Owned by the fixture through a plain pointer, so a test can put in another file system, as
    // long as it does so before open hands the pointer to the set.
    blobtest::MemoryFileSystem* fs = new blobtest::MemoryFileSystem();
    paBlobSet* set = nullptr;
};

// ---- part B -------------------------------------------------------------

struct PartBCase {
    const char* label;
    PartMode modeB;
};

class BlobPartB : public BlobEntries, public ::testing::WithParamInterface<PartBCase> {};

TEST_P(BlobPartB, ReadWithAndWithoutAPartBBuffer)
{
    const Blob blob = blobWithPartB("b", GetParam().modeB);
    const std::vector<uint8_t> after = noise(900, 9);
    open({blob, blobtest::makeBlob("after", after, {}, PartMode::Raw)});
    uint32_t sizes[2];
    ASSERT_TRUE(set->getSizes("b", sizes));
    ASSERT_EQ(sizes[1], blob.partB.size());

    // Without a part-B buffer, as the typed loaders ask: part A only.
    std::vector<uint8_t> a(sizes[0]);
    // Whatever way part B is stored, the reader must cope with having nowhere to put it and still
    // finish as done.
    EXPECT_EQ(waitStatus(set, set->requestRead("b", a.data(), nullptr, false).token), kBlobDone);
    EXPECT_EQ(a, blob.partA);

    const blobtest::ReadResult both = readBlob(set, "b");
    EXPECT_EQ(both.status, kBlobDone);
    EXPECT_EQ(both.a, blob.partA);
    EXPECT_EQ(both.b, blob.partB);

    // This read shows that skipping or unpacking part B left the reader fit for the next blob.
    const blobtest::ReadResult later = readBlob(set, "after");
    EXPECT_EQ(later.status, kBlobDone);
    EXPECT_EQ(later.a, after);
    EXPECT_FALSE(set->getReader()->isStopped());
}

// Repeats the check through a typed loader, which asks for part A only. If part B upset the read,
// the load would stay pending and the wait would run into its deadline.
TEST_P(BlobPartB, TypedLoaderReadsPartAOnly)
{
    const Blob blob = blobWithPartB("anims/b", GetParam().modeB);
    const std::vector<uint8_t> after = noise(900, 9);
    open({blob, blobtest::makeBlob("anims/after", after, {}, PartMode::Raw)});
    paAssetNotifier notifier{"AssetNotifier"};
    CMotionSetManager loader(set, &notifier);
    CIBlob *object, *later;
    ASSERT_NO_FATAL_FAILURE(loadTwo(loader, "anims/b", "anims/after", &object, &later));
    ASSERT_TRUE(pumpUntil(loader, [&] { return loader.getPendingCount() == 0; }))
        << loader.getPendingCount() << " loads never completed";
    ASSERT_TRUE(object->isLoaded());
    EXPECT_EQ(0, memcmp(static_cast<paBlobHolder*>(object)->data, blob.partA.data(), blob.partA.size()));
    ASSERT_TRUE(later->isLoaded());
    EXPECT_EQ(0, memcmp(static_cast<paBlobHolder*>(later)->data, after.data(), after.size()));
    // Both objects go back before the loader leaves scope, and the loader in turn goes before
    // TearDown deletes the set it reads from.
    loader.unload(object);
    loader.unload(later);
}

INSTANTIATE_TEST_SUITE_P(Modes, BlobPartB,
                         ::testing::Values(PartBCase{"Raw", PartMode::Raw}, PartBCase{"Lzma", PartMode::Packed},
                                           PartBCase{"RawChunks", PartMode::RawChunks},
                                           PartBCase{"Alternate", PartMode::Alternate}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- damaged index entries ------------------------------------------------

struct DamageCase {
    const char* label;
    // Gets the volume's size as well, so that a case can place a part relative to the end of the
    // file.
    std::function<void(paBlobEntry&, uint32_t volumeSize)> damage;
};

class BlobDamagedEntry : public BlobEntries, public ::testing::WithParamInterface<DamageCase> {
protected:
    // "bad" (part A packed, part B raw) between two good blobs; then the damage.
    void openDamaged()
    {
        bad = blobWithPartB("bad", PartMode::Raw);
        before = noise(500, 4);
        after = compressible(40000, 5);
        open({blobtest::makeBlob("before", before, {}, PartMode::Raw), bad, blobtest::makeBlob("after", after)},
             [&](std::vector<uint8_t>& volume) {
                 // Only this entry is rewritten; the data and the neighbours' entries stay as
                 // packed, so any failure of "before" or "after" would come from the reader.
                 const int i = indexOf(volume, "bad");
                 paBlobEntry entry = entryAt(volume, i);
                 GetParam().damage(entry, uint32_t(volume.size()));
                 putEntry(volume, i, entry);
             });
    }
    Blob bad;
    std::vector<uint8_t> before, after;
};

TEST_P(BlobDamagedEntry, FailsAloneAndTheReaderGoesOn)
{
    openDamaged();
    // Sizes that cannot be right are never offered for allocation.
    uint32_t sizes[2] = {1, 1};
    EXPECT_TRUE(set->getSizes("bad", sizes));
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_EQ(set->getSize("bad"), 0u);

    // Queued together, the bad request between the good ones.
    std::vector<uint8_t> a1(before.size()), a3(after.size());
    // Sixteen bytes are far fewer than the entry claims, so these buffers do only because the
    // request has to be refused before anything is written.
    std::vector<uint8_t> scratchA(16), scratchB(16);
    const uint32_t t1 = set->requestRead("before", a1.data(), nullptr, false).token;
    const uint32_t t2 = set->requestRead("bad", scratchA.data(), scratchB.data(), false).token;
    const uint32_t t3 = set->requestRead("after", a3.data(), nullptr, false).token;
    EXPECT_EQ(waitStatus(set, t2), kBlobCancelled);
    EXPECT_EQ(waitStatus(set, t1), kBlobDone);
    EXPECT_EQ(waitStatus(set, t3), kBlobDone);
    EXPECT_EQ(a1, before);
    EXPECT_EQ(a3, after);
    EXPECT_FALSE(set->getReader()->isStopped());
    EXPECT_EQ(readBlob(set, "after").status, kBlobDone);
}

TEST_P(BlobDamagedEntry, TypedLoaderFailsThatLoadOnly)
{
    openDamaged();
    paAssetNotifier notifier{"AssetNotifier"};
    CMotionSetManager loader(set, &notifier);
    CIBlob *broken, *good;
    ASSERT_NO_FATAL_FAILURE(loadTwo(loader, "bad", "after", &broken, &good));
    // Waiting for no pending loads would never end here, since the failed one stays pending. All
    // 32 slots being free shows instead that the reader has finished with the bad request too.
    ASSERT_TRUE(pumpUntil(loader, [&] { return good->isLoaded() && set->getReader()->getFreeSlotCount() == 32; }))
        << "a load never finished";
    EXPECT_FALSE(broken->isLoaded());
    EXPECT_EQ(loader.getPendingCount(), 1); // the failed read waits for stop
    EXPECT_EQ(0, memcmp(static_cast<paBlobHolder*>(good)->data, after.data(), after.size()));
    // The order is needed: cancel the reads, let stop drop the load still pending, and only then
    // destroy the broken object directly. The good one is unloaded the usual way.
    set->cancelAll();
    loader.stop();
    broken->destroy();
    loader.unload(good);
}

// The cases bend one entry in different ways. With offsetB at size - 10, the 7000 raw bytes would
// run 6990 past the end; with offsetA at size - storedSizeA / 2, about half of part A lies
// outside. The grown raw part sets both of its sizes alike, so that the range is what is wrong and
// not a mismatch between them.
INSTANTIATE_TEST_SUITE_P(
    Damage, BlobDamagedEntry,
    ::testing::Values(
        DamageCase{"HugeSizeA", [](paBlobEntry& e, uint32_t) { e.parts.sizeA = 0x7FFFFFFF; }},
        DamageCase{"HugeSizeB", [](paBlobEntry& e, uint32_t) { e.parts.sizeB = 0x7FFFFFFF; }},
        DamageCase{"HugeStoredSizeA", [](paBlobEntry& e, uint32_t) { e.parts.storedSizeA = 0x7FFFFFFF; }},
        DamageCase{"OffsetAPastTheEnd", [](paBlobEntry& e, uint32_t size) { e.parts.offsetA = size + 10; }},
        DamageCase{"OffsetBPastTheEnd", [](paBlobEntry& e, uint32_t size) { e.parts.offsetB = size - 10; }},
        DamageCase{"PartAReachesPastTheEnd",
                   [](paBlobEntry& e, uint32_t size) { e.parts.offsetA = size - e.parts.storedSizeA / 2; }},
        DamageCase{"RawPartBGrown",
                   [](paBlobEntry& e, uint32_t size) { e.parts.sizeB = e.parts.storedSizeB = size; }}),
    [](const auto& info) { return std::string(info.param.label); });

// A range beyond the volume fails that request; the reader goes on.
TEST_F(BlobEntries, RangePastTheVolumeFailsAlone)
{
    const std::vector<uint8_t> raw = noise(3000, 6);
    open({blobtest::makeBlob("r", raw, {}, PartMode::Raw)});
    std::vector<uint8_t> out(64);
    // The last two arguments are a length and a start within the blob. 1 << 20 is 1048576, far
    // beyond the 3000 bytes stored, and -100000 lies before the volume's start.
    const uint32_t bad = set->requestRange("r", out.data(), nullptr, false, 64, 1 << 20).token;
    const uint32_t negative = set->requestRange("r", out.data(), nullptr, false, 64, -100000).token;
    EXPECT_EQ(waitStatus(set, bad), kBlobCancelled);
    EXPECT_EQ(waitStatus(set, negative), kBlobCancelled);
    // Once both bad requests have ended, the same buffer takes bytes 100 to 163 of the blob.
    EXPECT_EQ(waitStatus(set, set->requestRange("r", out.data(), nullptr, false, 64, 100).token), kBlobDone);
    EXPECT_EQ(0, memcmp(out.data(), raw.data() + 100, 64));
}

// Reads that come up short inside the file: the volume itself is failing.
class ShortReadBlobFileSystem : public blobtest::MemoryFileSystem {
public:
    uint32_t read(paFile* file, void* buffer, uint32_t n) override
    {
        // Small reads pass unchanged, so the set can still be opened; a read of 4000 bytes yields
        // only 2000.
        return MemoryFileSystem::read(file, buffer, n > 1000 ? n / 2 : n);
    }
};

TEST_F(BlobEntries, ShortReadInsideTheVolumeStopsTheReader)
{
    // Swapped before open, because the set keeps working with the file system it is created with.
    delete fs;
    fs = new ShortReadBlobFileSystem();
    open({blobtest::makeBlob("big", noise(4000, 1), {}, PartMode::Raw),
          blobtest::makeBlob("small", {1, 2, 3}, {}, PartMode::Raw)});
    // Unlike a damaged entry, which costs one request, missing bytes inside the file's own bounds
    // stop the whole reader. Later requests are then turned down at once with token 0, so there is
    // nothing to wait for.
    EXPECT_EQ(readBlob(set, "big").status, kBlobCancelled);
    EXPECT_TRUE(set->getReader()->isStopped());
    std::vector<uint8_t> small(3);
    EXPECT_EQ(set->requestRead("small", small.data(), nullptr, false).token, 0u);
}

// ---- the folder source ----------------------------------------------------

TEST_F(BlobEntries, LooseFileWithPartsPastItsEndFailsAlone)
{
    blobpack::Options options;
    std::string error;
    ASSERT_TRUE(blobpack::writeLooseBlob(dir.path(), blobWithPartB("bad", PartMode::Packed), options, &error));
    ASSERT_TRUE(blobpack::writeLooseBlob(dir.path(), blobtest::makeBlob("good", {7, 8, 9}), options, &error));
    std::vector<uint8_t> bytes = blobtest::readFile(dir / "data/blobs/bad.pc");
    paBlobParts parts;
    // In a loose file the part table starts at byte 4. Moving part B to the file's size makes it
    // begin exactly at the end, with no byte left to read, while part A stays intact.
    memcpy(&parts, &bytes[4], sizeof parts);
    parts.offsetB = uint32_t(bytes.size());
    memcpy(&bytes[4], &parts, sizeof parts);
    fs->files["data/blobs/bad.pc"] = bytes;
    fs->files["data/blobs/good.pc"] = blobtest::readFile(dir / "data/blobs/good.pc");

    // A local, so it is gone before TearDown deletes the file system it reads from.
    paBlobFolder folder(fs, blobtest::jobManager(), 8);
    uint32_t sizes[2] = {1, 1};
    EXPECT_TRUE(folder.getSizes("bad", sizes));
    EXPECT_EQ(sizes[0] + sizes[1], 0u);
    std::vector<uint8_t> scratch(16);
    // One buffer can stand in for both parts, as the request must be refused before either is
    // written.
    EXPECT_EQ(waitStatus(&folder, folder.requestRead("bad", scratch.data(), scratch.data(), false).token),
              kBlobCancelled);
    const blobtest::ReadResult good = readBlob(&folder, "good");
    EXPECT_EQ(good.status, kBlobDone);
    EXPECT_EQ(good.a, (std::vector<uint8_t>{7, 8, 9}));
}

} // namespace
