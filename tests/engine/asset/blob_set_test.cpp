/*
 * Packs small blob sets to a temporary folder, opens them through paBlobSet and checks what its
 * lookups and reads give back. Tests share one fixture: pack() writes the volume files, open()
 * builds the set and starts its reader, and readBlob() or waitStatus() waits for a request to
 * finish. The failure tests put a step in between: they read a packed volume back as bytes, change
 * or cut it, and write it again before the set opens it. Two parameterized suites do this, one for
 * the header and index, where open() must refuse the package, and one for packed part data, where
 * open() succeeds and only the read fails.
 */
#include "engine/asset/blob/detail/paBlobReader.h"
#include "engine/asset/blob/paBlobSet.h"
#include "tools/blobpack/blobpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using blobpack::Blob;
using blobpack::PartMode;
using blobtest::compressible;
using blobtest::makeBlob;
using blobtest::noise;
using blobtest::readBlob;
using blobtest::waitStatus;

class BlobSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = blobtest::rootedFileSystem(dir.path());
    }
    void TearDown() override
    {
        // The set goes first because it was built on fs. Deleting null does nothing, so a test may
        // delete its set early and reset the pointer.
        delete set;
        delete fs;
    }

    // The %i in the format stands for the volume number, so "two-%i.blobset" with two volumes
    // gives two files. With the default chunk size of 0x10000, a packed part of 70000 bytes is
    // split into 65536 and 4464.
    void pack(const char* format, const std::vector<Blob>& blobs, int volumes = 1, uint32_t chunk = 0x10000)
    {
        blobpack::Options options;
        options.volumeCount = volumes;
        options.chunkSize = chunk;
        std::string error;
        ASSERT_TRUE(blobpack::writeBlobSet(dir / format, blobs, options, &error)) << error;
    }

    // Opens the formats in order into a new set and starts its reader.
    void open(std::initializer_list<const char*> formats, int32_t slots = 256)
    {
        set = new paBlobSet(fs);
        // Order matters here: it decides which volume slots a package gets and which package wins
        // a shared name.
        for (const char* format : formats)
            ASSERT_TRUE(set->open(format)) << format;
        // The reader starts once the packages are open. Tests that build the set by hand keep the
        // same order.
        set->startReader(blobtest::jobManager(), slots);
    }

    tvtest::TempDir dir{"tv_blobset"};
    paFileSystem* fs = nullptr;
    // Tests that expect open() to fail, or that need another file system, create this themselves
    // instead of calling open(); TearDown still deletes it.
    paBlobSet* set = nullptr;
};

TEST_F(BlobSet, PackageOpenedLastWins)
{
    pack("one-%i.blobset", {makeBlob("shared", {1, 1, 1}), makeBlob("only/one", {7, 7})});
    pack("two-%i.blobset", {makeBlob("shared", {2, 2, 2, 2})});
    open({"one-%i.blobset", "two-%i.blobset"});

    // Four blobs would be wrong and three too: the two "shared" entries collapse into one, which
    // leaves "shared" and "only/one".
    EXPECT_EQ(set->getEntryCount(), 2u);
    EXPECT_EQ(readBlob(set, "shared").a, (std::vector<uint8_t>{2, 2, 2, 2}));
    // The first package has one volume and fills slot 0, so slot 1 proves that the entry comes
    // from the second package.
    EXPECT_EQ(set->findEntry("shared")->volume, 1);
    EXPECT_EQ(readBlob(set, "only/one").a, (std::vector<uint8_t>{7, 7}));
}

TEST_F(BlobSet, LaterEntryOfOnePackageWins)
{
    // Names differing only in letter case have the same key, so these two entries collide inside
    // one index and the second one replaces the first.
    pack("dup-%i.blobset", {makeBlob("a", {1}), makeBlob("A", {2, 2})});
    open({"dup-%i.blobset"});
    EXPECT_EQ(set->getEntryCount(), 1u);
    EXPECT_EQ(readBlob(set, "a").a, (std::vector<uint8_t>{2, 2}));
}

TEST_F(BlobSet, NamesIgnoreLetterCase)
{
    const std::vector<uint8_t> bytes = compressible(5000, 1);
    pack("case-%i.blobset", {makeBlob("Textures/WhiteList.bin", bytes)});
    open({"case-%i.blobset"});
    for (const char* name : {"textures/whitelist.bin", "TEXTURES/WHITELIST.BIN", "Textures/WhiteList.bin"}) {
        EXPECT_TRUE(set->exists(name)) << name;
        EXPECT_EQ(set->getSize(name), 5000u);
        const blobtest::ReadResult result = readBlob(set, name);
        EXPECT_EQ(result.status, kBlobDone);
        EXPECT_EQ(result.a, bytes);
    }
    // A name one letter short must miss, so a match needs the whole name and not just a prefix.
    EXPECT_FALSE(set->exists("textures/whitelist.bi"));
}

TEST_F(BlobSet, UnknownNames)
{
    pack("k-%i.blobset", {makeBlob("known", {1})});
    open({"k-%i.blobset"});
    // Filled with nonzero values so the checks below show that a failed lookup writes zeros
    // instead of leaving the array alone.
    uint32_t sizes[2] = {9, 9};
    EXPECT_FALSE(set->getSizes("unknown", sizes));
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_EQ(set->getSize("unknown"), 0u);
    // An unknown name still names its source but gets token 0, and token 0 polls as cancelled.
    // Callers can therefore poll any request without checking the token first.
    const paBlobRequest request = set->requestRead("unknown", nullptr, nullptr, false);
    EXPECT_EQ(request.source, set);
    EXPECT_EQ(request.token, 0u);
    EXPECT_EQ(set->getStatus(0), kBlobCancelled);
}

TEST_F(BlobSet, VolumesOfALaterPackageTakeTheNextSlots)
{
    // 70000 bytes is more than one chunk of 0x10000, so reading y also covers a packed part made
    // of several chunks.
    const std::vector<uint8_t> x = noise(3000, 1), y = compressible(70000, 2), z = noise(100, 3);
    pack("base-%i.blobset", {makeBlob("x", x)});
    pack("Multi-%i.BlobSet", {makeBlob("y", y, {}, PartMode::Packed, 0), makeBlob("z", z, {}, PartMode::Raw, 1)},
         2);
    // Volume 0 keeps the format's letter case, volume 1 is lower-cased.
    ASSERT_TRUE(std::filesystem::exists(dir / "Multi-0.BlobSet.pc"));
    ASSERT_TRUE(std::filesystem::exists(dir / "multi-1.blobset.pc"));
    open({"base-%i.blobset", "Multi-%i.BlobSet"});

    // The base is the next free slot: one volume from the first package plus two from the second
    // gives 3. An entry's volume is its number within the package plus the base at the time of
    // opening, so y is 0 + 1 = 1 and z is 1 + 1 = 2.
    EXPECT_EQ(set->getVolumeBase(), 3);
    EXPECT_EQ(set->findEntry("x")->volume, 0);
    EXPECT_EQ(set->findEntry("y")->volume, 1);
    EXPECT_EQ(set->findEntry("z")->volume, 2);
    EXPECT_EQ(readBlob(set, "x").a, x);
    EXPECT_EQ(readBlob(set, "y").a, y);
    EXPECT_EQ(readBlob(set, "z").a, z);
}

TEST_F(BlobSet, NoRoomForAFourthVolume)
{
    pack("two-%i.blobset", {makeBlob("a", {1})}, 2);
    pack("more-%i.blobset", {makeBlob("b", {2})}, 2);
    set = new paBlobSet(fs);
    ASSERT_TRUE(set->open("two-%i.blobset"));
    // Two slots are taken and this package needs two more, which would make four. It is refused as
    // a whole: slot 2 stays empty although one volume would fit, and none of its names are added.
    EXPECT_FALSE(set->open("more-%i.blobset"));
    EXPECT_EQ(set->getVolumeBase(), 2);
    EXPECT_EQ(set->getVolume(2), nullptr);
    EXPECT_FALSE(set->exists("b"));
}

TEST_F(BlobSet, PartBZeroLeavesDestBUntouched)
{
    pack("ab-%i.blobset", {makeBlob("a-only", compressible(1000, 4)), makeBlob("both", {1, 2, 3}, {4, 5})});
    open({"ab-%i.blobset"});
    // The 0x77 fill makes any write to b visible, since "a-only" has no part B.
    std::vector<uint8_t> a(1000), b(64, 0x77);
    EXPECT_EQ(waitStatus(set, set->requestRead("a-only", a.data(), b.data(), false).token), kBlobDone);
    EXPECT_EQ(a, compressible(1000, 4));
    EXPECT_EQ(b, std::vector<uint8_t>(64, 0x77));
    // Null destB is fine too.
    EXPECT_EQ(waitStatus(set, set->requestRead("a-only", a.data(), nullptr, false).token), kBlobDone);

    const blobtest::ReadResult both = readBlob(set, "both");
    EXPECT_EQ(both.a, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(both.b, (std::vector<uint8_t>{4, 5}));
    uint32_t sizes[2];
    EXPECT_TRUE(set->getSizes("both", sizes));
    EXPECT_EQ(sizes[0], 3u);
    EXPECT_EQ(sizes[1], 2u);
    EXPECT_EQ(set->getSize("both"), 5u);
}

TEST_F(BlobSet, RangeOfARawPart)
{
    const std::vector<uint8_t> bytes = noise(1000, 8);
    pack("r-%i.blobset", {makeBlob("raw", bytes, {}, PartMode::Raw)});
    open({"r-%i.blobset"});
    std::vector<uint8_t> out(100);
    // The last two arguments are length then offset: 100 bytes from 250, so the result is bytes
    // 250 to 349 and the buffer needs room for just those 100.
    EXPECT_EQ(waitStatus(set, set->requestRange("raw", out.data(), nullptr, false, 100, 250).token), kBlobDone);
    EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin() + 250, bytes.begin() + 350));
}

TEST_F(BlobSet, RangeOfAPackedPartReadsItWhole)
{
    // So a range request still needs a buffer of the part's size.
    const std::vector<uint8_t> bytes = compressible(20000, 8);
    pack("rp-%i.blobset", {makeBlob("packed", bytes)});
    open({"rp-%i.blobset"});
    // Equal stored and unpacked sizes mean a raw part, so this makes sure that the packer really
    // compressed the blob and the test covers the packed path.
    ASSERT_NE(set->findEntry("packed")->parts.storedSizeA, bytes.size());
    std::vector<uint8_t> out(bytes.size());
    EXPECT_EQ(waitStatus(set, set->requestRange("packed", out.data(), nullptr, false, 100, 250).token), kBlobDone);
    // The same length and offset as for a raw part have no effect here: all 20000 bytes arrive,
    // starting at byte 0 of the buffer.
    EXPECT_EQ(out, bytes);
}

TEST_F(BlobSet, SetIdentityIsTheXorOfThePackages)
{
    blobpack::Options options;
    options.hasIdentity = true;
    std::string error;
    for (int i = 0; i < 20; ++i)
        options.identity[i] = uint8_t(i + 1);
    ASSERT_TRUE(blobpack::writeBlobSet(dir / "i1-%i.blobset", {makeBlob("a", {1})}, options, &error));
    for (int i = 0; i < 20; ++i)
        options.identity[i] = uint8_t(0xF0);
    ASSERT_TRUE(blobpack::writeBlobSet(dir / "i2-%i.blobset", {makeBlob("b", {1})}, options, &error));
    open({"i1-%i.blobset", "i2-%i.blobset"});
    paBlobSetInfo* info = set;
    // Each of the 20 bytes is combined separately. Byte 0, for example, is 0x01 ^ 0xF0 = 0xF1.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(info->getSetIdentity()[i], uint8_t((i + 1) ^ 0xF0));
}

TEST_F(BlobSet, CancelAllEndsQueuedAndLaterRequests)
{
    // Wraps fs so the test can stop a read halfway and cancel while one request is being read and
    // another still waits.
    blobtest::GatedFileSystem gated(fs);
    pack("c-%i.blobset", {makeBlob("a", noise(100, 1), {}, PartMode::Raw), makeBlob("b", noise(100, 2))});
    set = new paBlobSet(&gated);
    ASSERT_TRUE(set->open("c-%i.blobset"));
    set->startReader(blobtest::jobManager(), 256);

    std::vector<uint8_t> a(100), b(100);
    gated.closeGate();
    const uint32_t first = set->requestRead("a", a.data(), nullptr, false).token;
    // Waits until the read of "a" is really held at the gate. Without this, cancelAll() could run
    // before the reader had picked the request up, and both requests would merely be queued.
    ASSERT_TRUE(gated.waitHeld(1));
    const uint32_t queued = set->requestRead("b", b.data(), nullptr, false).token;
    ASSERT_NE(queued, 0u);
    set->cancelAll();
    // Checked while the gate is still closed, so a queued request must end at once and not wait
    // for the read ahead of it.
    EXPECT_EQ(set->getStatus(queued), kBlobCancelled);
    gated.openGate();
    // The request being read ends too, and reports cancelled.
    EXPECT_EQ(waitStatus(set, first), kBlobCancelled);

    // cancelAll() is final for the set: later reads and syncs get token 0, although "b" exists.
    const paBlobRequest later = set->requestRead("b", b.data(), nullptr, false);
    EXPECT_EQ(later.token, 0u);
    EXPECT_EQ(set->getStatus(later.token), kBlobCancelled);
    EXPECT_EQ(set->requestSync().token, 0u);
    // The set uses gated, which is a local and is gone before TearDown runs, so the set has to be
    // deleted here. The null keeps TearDown from deleting it twice.
    delete set;
    set = nullptr;
}

// ---- malformed packages -------------------------------------------------

struct OpenCase {
    const char* label;
    // Changes the bytes of volume 0 in place, and may also shorten them.
    std::function<void(std::vector<uint8_t>&)> damage;
};

class BlobSetOpen : public BlobSet, public ::testing::WithParamInterface<OpenCase> {};

// A refused package must leave no trace in a set that already holds a good one: same base, no
// volume in slot 1, no extra names, and the good blob still readable.
TEST_P(BlobSetOpen, MalformedPackageIsNotOpened)
{
    pack("good-%i.blobset", {makeBlob("good", {9, 9})});
    // Two volumes with one entry in each, so a case can spoil the volume number of either entry.
    // Only volume 0 is damaged, because it holds the header and the index.
    pack("bad-%i.blobset", {makeBlob("a", {1}), makeBlob("b", {2}, {}, PartMode::Packed, 1)}, 2);
    std::vector<uint8_t> bytes = blobtest::readFile(dir / "bad-0.blobset.pc");
    GetParam().damage(bytes);
    blobtest::writeFile(dir / "bad-0.blobset.pc", bytes);

    set = new paBlobSet(fs);
    ASSERT_TRUE(set->open("good-%i.blobset"));
    EXPECT_FALSE(set->open("bad-%i.blobset"));
    EXPECT_EQ(set->getVolumeBase(), 1);
    EXPECT_EQ(set->getVolume(1), nullptr);
    EXPECT_EQ(set->getEntryCount(), 1u);
    EXPECT_FALSE(set->exists("a"));
    set->startReader(blobtest::jobManager(), 8);
    EXPECT_EQ(readBlob(set, "good").a, (std::vector<uint8_t>{9, 9}));
}

// Writes in the machine's byte order. The four bytes from `at` must lie inside the vector.
void putI32(std::vector<uint8_t>& bytes, size_t at, int32_t v)
{
    memcpy(&bytes[at], &v, 4);
}

// The offsets follow the layout of volume 0: a 32-byte header with the tag at 20, the volume count
// at 24 and the entry count at 28, then 32-byte entries with their volume number at 28. ShortIndex
// thus keeps 95 bytes, one less than the 96 that two entries need. EntryVolumeOutOfRange writes 2
// at byte 92, in the second entry, where only 0 and 1 are valid. HugeEntryCount times 32 does not
// fit in 32 bits, so a size check done in 32 bits could wrap.
INSTANTIATE_TEST_SUITE_P(
    Damage, BlobSetOpen,
    ::testing::Values(OpenCase{"Empty", [](auto& b) { b.clear(); }},
                      OpenCase{"ShortHeader", [](auto& b) { b.resize(31); }},
                      OpenCase{"WrongTag", [](auto& b) { b[20] ^= 1; }},
                      OpenCase{"ShortIndex", [](auto& b) { b.resize(32 + 32 + 31); }},
                      OpenCase{"EntryCountBeyondFile", [](auto& b) { putI32(b, 28, 1000); }},
                      OpenCase{"NegativeEntryCount", [](auto& b) { putI32(b, 28, -1); }},
                      OpenCase{"HugeEntryCount", [](auto& b) { putI32(b, 28, 0x7FFFFFFF); }},
                      OpenCase{"NoVolumes", [](auto& b) { putI32(b, 24, 0); }},
                      OpenCase{"MissingVolume", [](auto& b) { putI32(b, 24, 3); }},
                      OpenCase{"EntryVolumeOutOfRange", [](auto& b) { putI32(b, 32 + 32 + 28, 2); }},
                      OpenCase{"NegativeEntryVolume", [](auto& b) { putI32(b, 32 + 28, -1); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BlobSet, MissingFirstVolume)
{
    set = new paBlobSet(fs);
    EXPECT_FALSE(set->open("absent-%i.blobset"));
    EXPECT_EQ(set->getVolumeBase(), 0);
}

// ---- corrupt parts ------------------------------------------------------

struct PartCase {
    const char* label;
    // Gets the volume bytes and the offset of the packed part of "x".
    std::function<void(std::vector<uint8_t>&, size_t)> damage;
};

class BlobSetCorruptPart : public BlobSet, public ::testing::WithParamInterface<PartCase> {};

// Copies the bytes because chunks start at any offset, so the value may be unaligned.
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v;
    memcpy(&v, &bytes[at], 4);
    return v;
}

void putSetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    memcpy(&bytes[at], &v, 4);
}

// Offset of chunk i of a packed part at `part`.
size_t chunkAt(const std::vector<uint8_t>& bytes, size_t part, uint32_t i)
{
    // A packed part starts with its chunk count, then one stored size per chunk, then the chunks
    // back to back. With four chunks, chunk 0 is at part + 20 and chunk 1 follows after the first
    // stored size. The table must still be intact when this is called.
    const uint32_t count = getU32(bytes, part);
    size_t at = part + 4 + 4 * count;
    for (uint32_t k = 0; k < i; ++k)
        at += getU32(bytes, part + 4 + 4 * k);
    return at;
}

TEST_P(BlobSetCorruptPart, RequestEndsCancelledAndOthersGoOn)
{
    // x: three LZMA chunks then one raw chunk; ok: a plain raw blob after it.
    std::vector<uint8_t> x = compressible(0x30000, 5);
    const std::vector<uint8_t> tail = noise(0x8000, 6);
    x.insert(x.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> okBytes = noise(500, 7);
    // x has 0x38000 bytes, which at 0x10000 per chunk makes three full chunks and a last one of
    // 0x8000.
    pack("p-%i.blobset", {makeBlob("x", x), makeBlob("ok", okBytes, {}, PartMode::Raw)});
    std::vector<uint8_t> bytes = blobtest::readFile(dir / "p-0.blobset.pc");
    uint32_t hash;
    ASSERT_TRUE(paBlobNameHash("x", &hash));
    paBlobEntry entry;
    memcpy(&entry, &bytes[32], sizeof entry);
    // These checks pin down what the damage relies on: the first entry is x, its part is stored
    // packed, and it has four chunks. If the packer changed, the test would stop here instead of
    // damaging the wrong bytes.
    ASSERT_EQ(entry.nameHash, hash);
    ASSERT_NE(entry.parts.storedSizeA, entry.parts.sizeA);
    ASSERT_EQ(getU32(bytes, entry.parts.offsetA), 4u);
    GetParam().damage(bytes, entry.parts.offsetA);
    blobtest::writeFile(dir / "p-0.blobset.pc", bytes);
    open({"p-%i.blobset"});

    const blobtest::ReadResult result = readBlob(set, "x"); // also checks nothing lands past the buffer
    EXPECT_EQ(result.status, kBlobCancelled);
    const blobtest::ReadResult ok = readBlob(set, "ok");
    EXPECT_EQ(ok.status, kBlobDone);
    EXPECT_EQ(ok.a, okBytes);
    // A later poll of the failed token still reports it cancelled.
}

// From the part offset p, the count is at p and the stored sizes are at p + 4 to p + 16, so
// ChunkTableBeyondThePart makes the last chunk end 64 bytes too late. Each chunk begins with its
// unpacked size in four bytes, and in an LZMA chunk the properties byte comes next. That byte
// encodes (pb * 5 + lp) * 9 + lc and must be below 225, which 230 is not. BadLcLp gives 129, that
// is lc 3, lp 4 and pb 2, whose lc + lp of 7 is too large.
INSTANTIATE_TEST_SUITE_P(
    Damage, BlobSetCorruptPart,
    ::testing::Values(
        PartCase{"NoChunks", [](auto& b, size_t p) { putSetU32(b, p, 0); }},
        PartCase{"TooManyChunks", [](auto& b, size_t p) { putSetU32(b, p, 4097); }},
        PartCase{"ChunkShorterThanItsPrefix", [](auto& b, size_t p) { putSetU32(b, p + 4, 3); }},
        PartCase{"ChunkLargerThanAStagingBuffer", [](auto& b, size_t p) { putSetU32(b, p + 8, 0x80001); }},
        PartCase{"ChunkTableBeyondThePart", [](auto& b, size_t p) { putSetU32(b, p + 16, getU32(b, p + 16) + 64); }},
        PartCase{"UnpackedSizesExceedThePart",
                 [](auto& b, size_t p) {
                     // Chunk 3 now claims 0x8001 bytes, so the sizes add up to 0x38001, one more
                     // than the part holds.
                     const size_t c = chunkAt(b, p, 3);
                     putSetU32(b, c, getU32(b, c) + 1);
                 }},
        PartCase{"UnpackedSizesFallShort",
                 [](auto& b, size_t p) {
                     // A raw chunk that claims one byte less: its stored size no
                     // longer says raw, so it goes to the decoder as LZMA and fails.
                     const size_t c = chunkAt(b, p, 3);
                     putSetU32(b, c, getU32(b, c) - 1);
                 }},
        PartCase{"LzmaChunkShortOfItsSize",
                 [](auto& b, size_t p) {
                     // Chunk 1 now claims 0xFFFF bytes, while its stream still unpacks to 0x10000.
                     const size_t c = chunkAt(b, p, 1);
                     putSetU32(b, c, getU32(b, c) - 1);
                 }},
        PartCase{"BadProperties", [](auto& b, size_t p) { b[chunkAt(b, p, 0) + 4] = 230; }},
        PartCase{"BadLcLp", [](auto& b, size_t p) { b[chunkAt(b, p, 2) + 4] = (2 * 5 + 4) * 9 + 3; }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BlobSet, FailedTokenReportsCancelledOnLaterPolls)
{
    pack("f-%i.blobset", {makeBlob("x", compressible(0x20000, 5))});
    std::vector<uint8_t> bytes = blobtest::readFile(dir / "f-0.blobset.pc");
    paBlobEntry entry;
    memcpy(&entry, &bytes[32], sizeof entry);
    // A chunk count of zero makes the part unreadable while the index stays valid, so the set
    // opens and only the request fails.
    putSetU32(bytes, entry.parts.offsetA, 0);
    blobtest::writeFile(dir / "f-0.blobset.pc", bytes);
    open({"f-%i.blobset"});
    std::vector<uint8_t> out(0x20000);
    const uint32_t token = set->requestRead("x", out.data(), nullptr, false).token;
    EXPECT_EQ(waitStatus(set, token), kBlobCancelled);
    // Reporting the failure once must not use the token up; a second poll gives the same answer.
    EXPECT_EQ(set->getStatus(token), kBlobCancelled);
}

TEST_F(BlobSet, EntryCutByTheVolumeEndFailsAlone)
{
    const std::vector<uint8_t> fineBytes = {1, 2, 3};
    pack("s-%i.blobset",
         {makeBlob("fine", fineBytes, {}, PartMode::Raw), makeBlob("cut", noise(4000, 1), {}, PartMode::Raw)});
    // Cut the volume inside the second blob's part.
    std::vector<uint8_t> bytes = blobtest::readFile(dir / "s-0.blobset.pc");
    paBlobEntry entry;
    // Entry 1 starts at 32 + 32 = 64, after the header and the entry of "fine".
    memcpy(&entry, &bytes[64], sizeof entry);
    // Keeps 1000 of the 4000 bytes. The index is complete, so the package opens and the shortage
    // shows only when "cut" is read.
    bytes.resize(entry.parts.offsetA + 1000);
    blobtest::writeFile(dir / "s-0.blobset.pc", bytes);
    open({"s-%i.blobset"});

    EXPECT_EQ(readBlob(set, "cut").status, kBlobCancelled);
    // A short read ends that one request and not the reader, which the read of "fine" then
    // confirms.
    EXPECT_FALSE(set->getReader()->isStopped());
    const blobtest::ReadResult fine = readBlob(set, "fine");
    EXPECT_EQ(fine.status, kBlobDone);
    EXPECT_EQ(fine.a, fineBytes);
}

} // namespace
