// The memory-pack file system: packs served from a blob source whose reads
// the tests finish by hand, so that mounting order is theirs to decide.
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/mempack/paMemPackImage.h"
#include "tools/blobpack/blobpack.h"
#include "tools/blobpack/mempack.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/engine/asset/mem_pack_input.h"
#include "tests/support/temp_dir.h"

namespace {

using blobpack::MemPackFile;
using blobtest::compressible;
using blobtest::ManualSource;
using blobtest::noise;

using Events = blobtest::NotifierEvents;

// The writer's refusal already fails the test inside memPackOf, so callers use the image
// unchecked.
std::vector<uint8_t> packImage(const std::vector<MemPackFile>& files)
{
    return blobtest::memPackOf(files);
}

std::vector<uint8_t> text(const std::string& s)
{
    return blobtest::bytesOf(s);
}

// Puts the file system under test between a file system in memory below it and a blob source that
// the test controls. With source.immediate set, one update after loadPack is enough to mount; with
// it cleared, a read stays open until the test calls finish, fail or cancelAll.
class MemFileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The one file that is in no pack, used to see lookups fall through.
        below.files["loose/only.txt"] = text("from below");
        files = new paMemFileSystem(&below, &source, &notifier, blobtest::jobManager());
    }
    // Runs before the members are destroyed, so below, source and notifier are still alive while
    // files shuts down.
    void TearDown() override { delete files; }

    // Needs the pack pointer, so it comes after loadPack; the tests call it before they let the
    // read end, so that the outcome lands in events.list.
    void watch(CMemPack* pack)
    {
        notifier.addCallback({nullptr, pack, &Events::loaded, &Events::cancelled, &events});
    }
    // The whole file through open and read, or "<none>".
    std::string contents(const char* path)
    {
        paFile* file = files->open(path, 0, paFileSystem::kModeRead);
        // Keeps a path that cannot be opened apart from an empty file, which gives an empty
        // string.
        if (!file)
            return "<none>";
        std::string out(size_t(file->size()), '\0');
        // Cut to the count that read returned, so a short read shows up as a shorter string in the
        // comparison.
        out.resize(file->read(out.data(), uint32_t(out.size())));
        paFile::close(file);
        return out;
    }
    // Relies on source.immediate being set, since a single update has to finish the load. A failed
    // mount is reported without ending the test, and the caller gets whatever loadPack returned.
    CMemPack* mount(const char* name, const std::vector<MemPackFile>& packFiles)
    {
        source.blobs[name] = packImage(packFiles);
        CMemPack* pack = files->loadPack(name);
        files->update();
        EXPECT_TRUE(pack && pack->isMounted()) << name;
        return pack;
    }

    blobtest::MemoryFileSystem below;
    ManualSource source;
    paAssetNotifier notifier{"memtest"};
    Events events;
    // Owned by the fixture: made in SetUp and deleted in TearDown.
    paMemFileSystem* files = nullptr;
};

// A file of three chunks and a bit, behind a small file, so that its chunk
// edges fall inside it.
struct MemFileSystemChunks : MemFileSystem {
    void SetUp() override
    {
        MemFileSystem::SetUp();
        big = compressible(3 * kMemPackChunkSize + 1000, 7);
        const std::vector<uint8_t> wild = noise(5000, 3);
        big.insert(big.begin() + 40000, wild.begin(), wild.end()); // a chunk LZMA cannot shrink
        // The insert made the data 5000 bytes longer. Cut back to 99304 bytes and placed after the
        // 10 bytes of small.txt, it gives a stream of 99314 bytes: three full chunks and 1010
        // bytes in a fourth.
        big.resize(3 * kMemPackChunkSize + 1000);
        pack = mount("packs/chunked", {{"a/small.txt", text("0123456789")}, {"a/big.bin", big}});
    }
    std::vector<uint8_t> big;
    CMemPack* pack = nullptr;
};

TEST_F(MemFileSystemChunks, ReadsAcrossChunkEdges)
{
    // The big file starts 10 bytes into the stream: its chunk edges lie at
    // 0x8000 - 10, 0x10000 - 10 and 0x18000 - 10.
    const uint32_t edge = kMemPackChunkSize - 10;
    struct Case {
        int64_t at;
        uint32_t count;
        uint32_t expected; // bytes read
    };
    // With edge at 32758, the read of 20 at edge - 7 takes 7 bytes from chunk 0 and 13 from chunk
    // 1. The one at edge - 100 covers 32658 to 65626: 100 bytes of chunk 0, the whole of chunk 1
    // and 100 bytes of chunk 2. The order matters too, because one case goes back to chunk 1 after
    // chunk 2 was in use.
    const Case cases[] = {
        {0, uint32_t(big.size()), uint32_t(big.size())}, // all chunks in one call
        {edge - 7, 20, 20},                               // tail of chunk 0, head of chunk 1
        {edge, 1, 1},                                     // the first byte of chunk 1
        {edge - 1, 1, 1},                                 // the last byte of chunk 0
        {edge - 100, kMemPackChunkSize + 200, kMemPackChunkSize + 200}, // three chunks in one call
        {2 * kMemPackChunkSize - 10 - 3, 6, 6},            // chunk 1 to 2
        {edge + 5, 3, 3},                                 // backwards after later chunks were read
        {int64_t(big.size()) - 4, 100, 4},                // cut at the end of the file
        {int64_t(big.size()), 100, 0},
    };
    paFile* file = files->open("a/big.bin", 0, paFileSystem::kModeRead);
    ASSERT_NE(file, nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(file->seek(c.at, paFileSystem::kSeekBegin));
        std::vector<uint8_t> out(c.count, 0xEE);
        EXPECT_EQ(file->read(out.data(), c.count), c.expected) << "at " << c.at;
        // Just the bytes that should have arrived are compared: 4 of the 100 asked for in the case
        // cut at the file's end.
        out.resize(c.expected);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), big.begin() + c.at)) << "at " << c.at;
        // The position moves by the bytes delivered, not by those requested, so the cut read ends
        // exactly at the file size.
        EXPECT_EQ(file->tell(), c.at + c.expected);
    }
    paFile::close(file);
    // The small file shares chunk 0 with the head of the big one, and must still read correctly
    // after the reads above went through other chunks.
    EXPECT_EQ(contents("a/small.txt"), "0123456789");
}

TEST_F(MemFileSystemChunks, SeeksClampToTheFile)
{
    const int64_t size = int64_t(big.size());
    struct Case {
        int32_t origin;
        int64_t offset;
        int64_t expected;
    };
    // The cases run in order on one open file, and those with kSeekCurrent start where the case
    // before them ended: 100 + 50 gives 150, and 150 - 1000 clamps to 0. The INT64_MAX case starts
    // at the file's end, where a plain 64-bit sum would overflow, so the clamp has to work without
    // forming it.
    const Case cases[] = {
        {paFileSystem::kSeekBegin, -5, 0},
        {paFileSystem::kSeekBegin, size + 10, size},
        {paFileSystem::kSeekBegin, 100, 100},
        {paFileSystem::kSeekCurrent, 50, 150},
        {paFileSystem::kSeekCurrent, -1000, 0},
        {paFileSystem::kSeekEnd, -3, size - 3},
        {paFileSystem::kSeekEnd, 5, size},
        {paFileSystem::kSeekCurrent, INT64_MAX, size},
        {paFileSystem::kSeekCurrent, INT64_MIN, 0},
        {paFileSystem::kSeekEnd, INT64_MIN, 0},
    };
    paFile* file = files->open("a/big.bin", 0, paFileSystem::kModeRead);
    ASSERT_NE(file, nullptr);
    for (const Case& c : cases) {
        // A clamped seek still counts as a success; false is kept for an origin that is not known.
        EXPECT_TRUE(file->seek(c.offset, c.origin));
        EXPECT_EQ(file->tell(), c.expected) << c.origin << " " << c.offset;
        // End of file is a matter of position alone: true as soon as a seek lands on the size,
        // without a read that comes back short.
        EXPECT_EQ(file->isEOF(), c.expected == size);
    }
    EXPECT_FALSE(file->seek(0, 3)) << "an unknown origin";
    // The refused seek leaves the position where the last case put it.
    EXPECT_EQ(file->tell(), 0);
    paFile::close(file);
}

TEST_F(MemFileSystemChunks, WritesReportZero)
{
    // Asking for creation and write access on a packed path still opens the packed file; the
    // refusal comes from write, which takes 0 bytes and does not move the position.
    paFile* file = files->open("a/small.txt", 1, paFileSystem::kModeWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("xyz", 3), 0u);
    EXPECT_EQ(file->tell(), 0);
    paFile::close(file);
    EXPECT_EQ(contents("a/small.txt"), "0123456789");
}

TEST_F(MemFileSystem, PathsFoldToLowerCaseWithSlashes)
{
    mount("packs/p", {{"data/foo.txt", text("foo")}});
    struct Case {
        const char* path;
        const char* expected;
    };
    // The pack lookup folds case and backslashes but trims nothing, so a trailing space is a miss.
    // On a miss the path goes below in its original spelling, which is why Loose/Only.txt does not
    // find loose/only.txt.
    const Case cases[] = {
        {"data/foo.txt", "foo"},
        {"Data\\Foo.TXT", "foo"},
        {"DATA/FOO.TXT", "foo"},
        {"data\\foo.txt", "foo"},
        {"data/foo.txt ", "<none>"},
        {"data/foo", "<none>"},
        {"loose/only.txt", "from below"}, // not in a pack: the file system below
        {"Loose/Only.txt", "<none>"},     // below sees the path as given
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contents(c.path), c.expected) << c.path;
        // exists has to agree with open for the same spelling.
        EXPECT_EQ(files->exists(c.path), std::string(c.expected) != "<none>") << c.path;
    }
    // A path of 400 characters must end as a plain miss.
    const std::string tooLong(400, 'a');
    EXPECT_EQ(contents(tooLong.c_str()), "<none>");
}

TEST_F(MemFileSystem, AfterPackMountsFirst)
{
    source.immediate = false;
    source.blobs["packs/a"] = packImage({{"a.txt", text("a")}});
    source.blobs["packs/b"] = packImage({{"b.txt", text("b")}});
    CMemPack* a = files->loadPack("packs/a");
    // The second argument names the pack that has to be settled first. It is folded like a pack
    // name, so Packs/A means packs/a.
    CMemPack* b = files->loadPack("packs/b", "Packs/A");
    watch(a);
    watch(b);
    EXPECT_EQ(files->getPendingCount(), 2);
    // The reads end in the opposite order to the mounts: b has its data first and still has to
    // wait.
    source.finish("packs/b");
    files->update();
    EXPECT_FALSE(b->isMounted()) << "b waits while a is pending";
    EXPECT_EQ(contents("b.txt"), "<none>");
    source.finish("packs/a");
    // No update is called after a's read ends. This one poll has to mount a and then, with a
    // settled, b as well, which the order of the events confirms.
    EXPECT_TRUE(b->isLoaded()) << "a poll runs the update";
    EXPECT_TRUE(a->isMounted());
    EXPECT_EQ(events.list, (std::vector<std::string>{"loaded:packs/a", "loaded:packs/b"}));
    EXPECT_EQ(contents("b.txt"), "b");
    EXPECT_EQ(files->getPendingCount(), 0);
    files->unloadPack(a);
    files->unloadPack(b);
}

TEST_F(MemFileSystem, AfterAFailedPackStillMounts)
{
    source.immediate = false;
    source.blobs["packs/a"] = packImage({{"a.txt", text("a")}});
    source.blobs["packs/b"] = packImage({{"b.txt", text("b")}});
    CMemPack* a = files->loadPack("packs/a");
    CMemPack* b = files->loadPack("packs/b", "packs/a");
    // Names the pack as its own predecessor. The call gives back the pending b with one more
    // reference, and b must not end up waiting for itself.
    CMemPack* self = files->loadPack("packs/b", "packs/b");
    EXPECT_EQ(self, b);
    source.finish("packs/b");
    // A failed predecessor counts as settled, so b is released by the failure just as by a mount.
    source.fail("packs/a");
    files->update();
    EXPECT_TRUE(a->hasFailed());
    EXPECT_TRUE(b->isMounted());
    files->unloadPack(a);
    files->unloadPack(b);
    // self is a second reference to b, so b takes two unloads.
    files->unloadPack(self);
}

TEST_F(MemFileSystem, LaterPackWinsAndUnloadingEitherRemovesThePath)
{
    // Runs once for either unload order. Both packs are fully unloaded at the end of a round, so
    // the next round loads the same names afresh.
    for (const char* unloaded : {"packs/first", "packs/second"}) {
        SCOPED_TRACE(unloaded);
        CMemPack* first = mount("packs/first", {{"shared.txt", text("first")}, {"one.txt", text("1")}});
        CMemPack* second = mount("packs/second", {{"shared.txt", text("second")}, {"two.txt", text("2")}});
        EXPECT_EQ(contents("shared.txt"), "second");
        CMemPack* gone = std::string(unloaded) == "packs/first" ? first : second;
        CMemPack* kept = gone == first ? second : first;
        EXPECT_TRUE(files->unloadPack(gone));
        // The path does not fall back to the other pack's copy. It disappears even when the pack
        // unloaded is first, whose copy was already hidden by second, while the kept pack's own
        // file stays readable.
        EXPECT_EQ(contents("shared.txt"), "<none>");
        EXPECT_FALSE(files->exists("shared.txt"));
        EXPECT_EQ(contents("one.txt"), gone == first ? "<none>" : "1");
        EXPECT_EQ(contents("two.txt"), gone == second ? "<none>" : "2");
        EXPECT_TRUE(files->unloadPack(kept));
        EXPECT_EQ(files->getMountedFileCount(), 0);
    }
}

TEST_F(MemFileSystem, PacksAreSharedByReferenceCount)
{
    CMemPack* pack = mount("packs/shared", {{"x.txt", text("x")}});
    // Pack names are folded like file paths, so this spelling finds the mounted pack and adds a
    // reference instead of loading it twice.
    EXPECT_EQ(files->loadPack("PACKS\\Shared"), pack);
    EXPECT_STREQ(pack->getName(), "packs/shared");
    EXPECT_EQ(pack->getRefCount(), 2);
    // unloadPack returns true when the last reference goes; until then the files stay mounted.
    EXPECT_FALSE(files->unloadPack(pack));
    EXPECT_EQ(contents("x.txt"), "x");
    EXPECT_TRUE(files->unloadPack(pack));
    EXPECT_EQ(contents("x.txt"), "<none>");
}

TEST_F(MemFileSystem, AMissingBlobGivesNullAndIsAskedForAgain)
{
    // A blob that the source does not have gives null at once and leaves nothing pending. The miss
    // is not remembered, so the same name works as soon as the blob exists.
    EXPECT_EQ(files->loadPack("packs/later"), nullptr);
    EXPECT_EQ(files->getPendingCount(), 0);
    source.blobs["packs/later"] = packImage({{"later.txt", text("now")}});
    CMemPack* pack = files->loadPack("packs/later");
    ASSERT_NE(pack, nullptr);
    files->update();
    EXPECT_EQ(contents("later.txt"), "now");
    files->unloadPack(pack);
}

TEST_F(MemFileSystem, ACancelledReadCountsAsMissing)
{
    source.immediate = false;
    source.blobs["packs/c"] = packImage({{"c.txt", text("c")}});
    CMemPack* pack = files->loadPack("packs/c");
    watch(pack);
    source.fail("packs/c");
    // The poll notices the ended read and settles the load, so the cancelled event and the empty
    // pending list follow without a call to update.
    EXPECT_FALSE(pack->isLoaded());
    EXPECT_TRUE(pack->hasFailed());
    EXPECT_EQ(files->getPendingCount(), 0);
    EXPECT_EQ(events.list, std::vector<std::string>{"cancelled:packs/c"});
    // The name is free: a new load reads the blob again.
    source.immediate = true;
    CMemPack* again = files->loadPack("packs/c");
    ASSERT_NE(again, nullptr);
    // The failed pack is still held by its reference, so the new one cannot merely have been given
    // the same address.
    EXPECT_NE(again, pack);
    files->update();
    EXPECT_EQ(contents("c.txt"), "c");
    files->unloadPack(again);
    // A failed pack holds its reference until it is unloaded, like a mounted one.
    files->unloadPack(pack);
}

TEST_F(MemFileSystem, UnloadWhileReadingCancelsAndTheReadEndsLater)
{
    source.immediate = false;
    source.blobs["packs/p"] = packImage({{"p.txt", text("p")}});
    CMemPack* pack = files->loadPack("packs/p");
    watch(pack);
    // The last reference goes while the source is still writing into the pack's buffer. The
    // cancelled event comes at once, but the read stays in the pending count until the source has
    // finished with the buffer.
    EXPECT_TRUE(files->unloadPack(pack));
    EXPECT_EQ(events.list, std::vector<std::string>{"cancelled:packs/p"});
    EXPECT_EQ(files->getPendingCount(), 1) << "its buffer is still being read into";
    source.finish("packs/p");
    files->update();
    EXPECT_EQ(files->getPendingCount(), 0);
    EXPECT_EQ(contents("p.txt"), "<none>");

    // Loaded again while its old read is still going: the read serves the new pack.
    CMemPack* first = files->loadPack("packs/p");
    files->unloadPack(first);
    CMemPack* second = files->loadPack("packs/p");
    // One read is in progress and not two: the second load takes over the read that the first one
    // left behind, so a single finish mounts it.
    EXPECT_EQ(source.inProgress(), 1);
    source.finish("packs/p");
    files->update();
    EXPECT_TRUE(second->isMounted());
    EXPECT_EQ(contents("p.txt"), "p");
    files->unloadPack(second);
}

TEST_F(MemFileSystem, AnOpenFileOutlivesItsPack)
{
    CMemPack* pack = mount("packs/p", {{"p.txt", text("pp")}});
    paFile* file = files->open("p.txt", 0, paFileSystem::kModeRead);
    ASSERT_NE(file, nullptr);
    files->unloadPack(pack);
    char c = 0;
    // With the pack gone there is no data to give, so the read returns 0 bytes. The file object
    // itself stays valid until it is closed.
    EXPECT_EQ(file->read(&c, 1), 0u);
    EXPECT_TRUE(paFile::close(file));
}

TEST_F(MemFileSystem, StopEndsPendingLoadsAsMissing)
{
    source.immediate = false;
    source.blobs["packs/s"] = packImage({{"s.txt", text("s")}});
    CMemPack* pack = files->loadPack("packs/s");
    watch(pack);
    // The reads are ended at the source before stop, which then settles what is pending as failed
    // and sends the cancelled event.
    source.cancelAll();
    files->stop();
    EXPECT_EQ(files->getPendingCount(), 0);
    EXPECT_TRUE(pack->hasFailed());
    EXPECT_EQ(events.list, std::vector<std::string>{"cancelled:packs/s"});
    // Stopping does not drop the test's reference, so the failed pack is still unloaded here.
    files->unloadPack(pack);
}

TEST_F(MemFileSystem, UnloadAllDropsEveryPack)
{
    CMemPack* a = mount("packs/a", {{"a.txt", text("a")}});
    // A second reference to a, so that unloadAll has to drop a pack whose count is not 1. One call
    // removes it whatever the count, and the pointer must not be used after that.
    files->loadPack("packs/a");
    mount("packs/b", {{"b.txt", text("b")}});
    EXPECT_EQ(a->getRefCount(), 2);
    files->unloadAll();
    EXPECT_EQ(files->getMountedFileCount(), 0);
    // Loading still answers after unloadAll: an unknown name gives null as before.
    EXPECT_EQ(files->loadPack("packs/none"), nullptr);
}

TEST_F(MemFileSystem, OperationsOfTheFileSystemBelow)
{
    EXPECT_EQ(files->getRootFileSystem(), below.getRootFileSystem());
    EXPECT_EQ(files->getInfo("loose/only.txt", nullptr), -1);
    paFindData data;
    // Starts as a value other than null so that the check below can tell that findFirst reset it;
    // the test never follows the pointer.
    paFindHandle* handle = reinterpret_cast<paFindHandle*>(1);
    EXPECT_FALSE(files->findFirst("*", &data, &handle));
    EXPECT_EQ(handle, nullptr);
}

// A caller that holds only the memory file system may use its file slots
// for a file that fell through to the file system below.
TEST_F(MemFileSystem, FilesOfTheFileSystemBelowGoBackToIt)
{
    paFile* file = files->open("loose/only.txt", 0, paFileSystem::kModeRead, 0);
    ASSERT_NE(file, nullptr);
    // The file belongs to the file system below, yet the calls that follow go through files and
    // must reach its real owner.
    EXPECT_EQ(file->getOwner(), &below);
    EXPECT_EQ(files->size(file), 10);
    // The buffer is zeroed and larger than the 10 bytes of the file, so the text stays terminated
    // for the string comparison.
    char text[16] = {};
    EXPECT_EQ(files->read(file, text, sizeof text), 10u);
    EXPECT_STREQ(text, "from below");
    EXPECT_TRUE(files->isEOF(file));
    EXPECT_TRUE(files->seek(file, 5, paFileSystem::kSeekBegin));
    EXPECT_EQ(files->tell(file), 5);
    EXPECT_TRUE(files->close(file));
}

TEST_F(MemFileSystem, OrderFilesListOpenedPaths)
{
    tvtest::TempDir dir("tv_mempack_order");
    paFileSystem* disk = blobtest::rootedFileSystem(dir.path());
    std::filesystem::create_directories(dir / "packs");
    {
        // Lives in an inner block, so it is destroyed before the order file is checked and before
        // disk is deleted. The filter is set ahead of the loads, and picks packs by name: lua.pack
        // matches, other.pack does not.
        paMemFileSystem ordered(disk, &source, nullptr, blobtest::jobManager());
        ordered.setOrderFilter("lua");
        source.blobs["packs/lua.pack"] = packImage({{"a.lua", text("a")}, {"b/c.lua", text("c")}});
        source.blobs["packs/other.pack"] = packImage({{"d.txt", text("d")}});
        CMemPack* lua = ordered.loadPack("packs/lua.pack");
        CMemPack* other = ordered.loadPack("packs/other.pack");
        ordered.update();
        for (const char* path : {"B\\C.lua", "a.lua", "d.txt", "b/c.lua", "missing.lua"})
            paFile::close(ordered.open(path, 0, paFileSystem::kModeRead));
        ordered.unloadPack(lua);
        ordered.unloadPack(other);
    }
    // Lines hold the path as the caller wrote it, in the order of opening: the same packed file
    // appears once as B\C.lua and once as b/c.lua. d.txt came from the pack that does not match,
    // and missing.lua was not found, so neither is listed.
    EXPECT_EQ(tvtest::readText(dir / "packs/lua.pack.order"), "B\\C.lua\na.lua\nb/c.lua\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "packs/other.pack.order"));
    delete disk;
}

// Each field that a damaged image can get wrong, set to a bad value in an
// otherwise good image of two files in two chunks.
TEST_F(MemFileSystem, DamagedImagesCountAsMissing)
{
    // Together with the 3 bytes of one.txt this makes a stream of 32771 bytes: one full chunk and
    // a last chunk of 3 bytes.
    std::vector<uint8_t> second = noise(kMemPackChunkSize, 9);
    const std::vector<uint8_t> good = packImage({{"one.txt", text("one")}, {"two.bin", second}});
    uint32_t chunkTable;
    // The header keeps the file count at byte 4, the chunk count at 8 and the offset of the chunk
    // table at 12.
    memcpy(&chunkTable, good.data() + 12, 4);
    struct Case {
        const char* what;
        uint32_t at;    // offset of the u32 to set; UINT32_MAX: cut the image instead
        uint32_t value; // or the image's new size
        uint8_t last = 0; // when not 0, the image's last byte
    };
    // The second entry of the file table: data offset, size and name offset, 4 bytes each. The
    // second chunk entry below has offset, packed size and unpacked size in the same places.
    const uint32_t file1 = kMemPackHeaderSize + kMemPackFileEntrySize;
    const uint32_t chunk1 = chunkTable + kMemPackChunkEntrySize;
    const uint32_t size = uint32_t(good.size());
    // Several values miss by very little: a size of 32769 from offset 3 ends at 32772, one past
    // the stream. Others pass if a sum wraps: 0xFFFFFFFF + 32768 is 32767 in 32 bits, which lies
    // inside the stream, so the check must not add in 32 bits.
    const Case cases[] = {
        {"fileCount past the image", 4, size / 16},
        {"fileCount huge", 4, 0xFFFFFFFF},
        {"chunkCount past the image", 8, (size - chunkTable) / 12 + 1},
        {"chunkCount huge", 8, 0xFFFFFFFF},
        {"chunkCount too small for the files", 8, 1},
        {"chunkTableOffset past the image", 12, size},
        {"chunkTableOffset huge", 12, 0xFFFFFFF0},
        {"dataOffset past the stream", file1, kMemPackChunkSize + 4},
        {"dataOffset + size wraps", file1, 0xFFFFFFFF},
        {"size past the stream", file1 + 4, kMemPackChunkSize + 1},
        {"nameOffset past the image", file1 + 8, size},
        {"nameOffset huge", file1 + 8, 0xFFFFFFFF},
        {"name not terminated", file1 + 8, size - 1, 'x'},
        {"chunk offset past the image", chunk1, size},
        {"chunk offset + packed size wraps", chunk1, 0xFFFFFFFF},
        {"packed size past the image", chunk1 + 4, size},
        {"packed size huge", chunk1 + 4, 0xFFFFFFFF},
        {"first chunk unpacks short", chunkTable + 8, kMemPackChunkSize - 1},
        {"last chunk unpacks to nothing", chunk1 + 8, 0},
        {"last chunk unpacks long", chunk1 + 8, kMemPackChunkSize + 1},
        {"image shorter than its header", UINT32_MAX, 15},
        {"image cut inside the file table", UINT32_MAX, 20},
        {"image cut inside the chunks", UINT32_MAX, size - 1},
    };
    ASSERT_LT(chunkTable + 3, size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.at == UINT32_MAX)
            bad.resize(c.value);
        else
            memcpy(bad.data() + c.at, &c.value, 4);
        // Used by the case of the unterminated name: the name starts at the image's last byte, and
        // with x there no zero follows it.
        if (c.last)
            bad.back() = c.last;
        paMemPackHeader header;
        // The validator is asked directly first, then the same image goes through a load, which
        // has to reach the same verdict.
        EXPECT_NE(paMemPackValidate(bad.data(), uint32_t(bad.size()), &header), nullptr);
        source.blobs["packs/bad"] = bad;
        events.list.clear();
        source.immediate = false;
        CMemPack* pack = files->loadPack("packs/bad");
        ASSERT_NE(pack, nullptr);
        watch(pack);
        source.finish("packs/bad");
        // The poll makes the load examine the finished image, so the failure is settled here
        // without a call to update.
        EXPECT_FALSE(pack->isLoaded());
        EXPECT_TRUE(pack->hasFailed());
        EXPECT_EQ(files->getPendingCount(), 0);
        EXPECT_EQ(files->getMountedFileCount(), 0);
        EXPECT_EQ(events.list, std::vector<std::string>{"cancelled:packs/bad"});
        // Frees the name, so the next case loads its own image instead of getting this failed pack
        // again.
        EXPECT_TRUE(files->unloadPack(pack));
    }
    // The good image itself mounts.
    paMemPackHeader header;
    EXPECT_EQ(paMemPackValidate(good.data(), size, &header), nullptr);
    EXPECT_EQ(header.streamSize, 3u + kMemPackChunkSize);
}

TEST_F(MemFileSystem, AChunkThatDoesNotUnpackFailsTheRead)
{
    // Exactly one chunk long, so tail.bin starts on the edge and lies entirely in the second
    // chunk.
    const std::vector<uint8_t> head = compressible(kMemPackChunkSize, 4);
    const std::vector<uint8_t> tail = compressible(1000, 5);
    std::vector<uint8_t> bytes = packImage({{"head.bin", head}, {"tail.bin", tail}});
    uint32_t chunkTable, offset, packed;
    memcpy(&chunkTable, bytes.data() + 12, 4);
    // Skips the first chunk entry; the second one gives the position and packed length of the
    // bytes to spoil.
    memcpy(&offset, bytes.data() + chunkTable + kMemPackChunkEntrySize, 4);
    memcpy(&packed, bytes.data() + chunkTable + kMemPackChunkEntrySize + 4, 4);
    // The second chunk's stream becomes nonsense; its header stays sound.
    for (uint32_t i = 5; i < packed; ++i)
        bytes[offset + i] = uint8_t(0xFF - i);
    source.blobs["packs/broken"] = bytes;
    CMemPack* pack = files->loadPack("packs/broken");
    files->update();
    // The tables are untouched, so the image passes validation and mounts. The damage can only
    // show once a read unpacks the chunk.
    ASSERT_TRUE(pack->isMounted());
    paFile* file = files->open("tail.bin", 0, paFileSystem::kModeRead);
    std::vector<uint8_t> out(tail.size());
    EXPECT_EQ(file->read(out.data(), uint32_t(out.size())), 0u);
    EXPECT_EQ(file->read(out.data(), uint32_t(out.size())), 0u) << "a second try fails the same way";
    // A failed read leaves the position alone, so the caller can tell that nothing was consumed.
    EXPECT_EQ(file->tell(), 0);
    paFile::close(file);
    // The sound chunk still reads; a read reaching into the bad one stops at its edge.
    file = files->open("head.bin", 0, paFileSystem::kModeRead);
    out.assign(head.size(), 0);
    EXPECT_EQ(file->read(out.data(), uint32_t(out.size())), head.size());
    EXPECT_EQ(out, head);
    paFile::close(file);
    files->unloadPack(pack);
}

TEST(MemPack, FuzzInputsOfGoodPacksReadBack)
{
    // The fuzz target's own check over a few sound images.
    const std::vector<std::vector<MemPackFile>> packs = {
        {},
        {{"empty.txt", {}}},
        {{"a", compressible(70000, 1)}, {"b", noise(100, 2)}, {"c", {}}},
    };
    // Sound images must be accepted here, or the fuzz target would report good input as a failure.
    for (const auto& pack : packs) {
        const std::vector<uint8_t> bytes = packImage(pack);
        EXPECT_TRUE(blobtest::feedMemPackInput(bytes.data(), bytes.size(), blobtest::jobManager()));
    }
}

} // namespace
