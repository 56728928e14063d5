/*
 * Checks the file callbacks of paSoundFiles against blobs held in memory. A test opens a handle,
 * starts a read with an AsyncReadInfo, and sees the read reach the blob source at once while its
 * result stays not ready until completePendingReads runs. Holding or failing a blob steers what
 * that pass finds. The callbacks are called without an object, so the fixture sets their state up
 * before each test and releases it afterwards.
 */
#include "engine/sound/detail/paSoundFiles.h"

#include "platform/sys/clock.h"
#include "tests/engine/sound/sound_blob_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using plat::audio::AsyncReadInfo;
namespace audio = plat::audio;

class SoundFileCallbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        blobs.add("bank.fsb", tvtest::patternBytes(10000, 7));
        blobs.add("empty.fsb", {});
        paSoundFiles::setUp(&blobs);
    }
    void TearDown() override
    {
        // Pending reads are completed before the release, while the blob source they read from
        // still exists: blobs is a member and outlives TearDown.
        paSoundFiles::completePendingReads();
        paSoundFiles::release();
    }

    // Reports a failed open without ending the test, so a caller that cannot go on with a null
    // handle has to assert on it.
    void* open(const char* name, uint32_t* size = nullptr)
    {
        uint32_t ignored = 0;
        void* handle = nullptr;
        EXPECT_EQ(paSoundFiles::fileOpen(name, 0, size ? size : &ignored, &handle, nullptr), audio::kOk) << name;
        return handle;
    }
    // Fills in only the request half of the record. The result and bytesRead fields are left for
    // the callbacks to write.
    static void prepare(AsyncReadInfo& info, void* handle, uint32_t offset, uint32_t size, void* buffer,
                        int32_t priority = 0)
    {
        info.handle = handle;
        info.offset = offset;
        info.sizeBytes = size;
        info.buffer = buffer;
        info.priority = priority;
    }

    tvtest::SharedBlobSource blobs;
};

TEST_F(SoundFileCallbacks, StreamedPrefixOpensTheBlobOfTheRestOfTheName)
{
    uint32_t size = 0;
    void* handle = open("streamed:bank.fsb", &size);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(size, 10000u);
    EXPECT_STREQ(static_cast<paSoundFiles::Handle*>(handle)->name, "bank.fsb");
    EXPECT_EQ(paSoundFiles::fileClose(handle, nullptr), audio::kOk);
}

TEST_F(SoundFileCallbacks, NamesThatCannotBeOpenedAreRefused)
{
    // This blob exists under its full name of 128 characters, so the refusal comes from the length
    // and not from a missing blob. The bare prefix leaves an empty name, which is refused in the
    // same way.
    const std::string tooLong(128, 'x');
    blobs.add(tooLong, {1, 2, 3});
    for (const char* name : {"missing.fsb", "streamed:", tooLong.c_str()}) {
        uint32_t size = 99;
        void* handle = nullptr;
        EXPECT_EQ(paSoundFiles::fileOpen(name, 0, &size, &handle, nullptr), audio::kErrFileNotFound) << name;
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(SoundFileCallbacks, ThePoolOfThirtyTwoHandlesRefusesTheNextAndTakesClosedOnesBack)
{
    void* handles[paSoundFiles::kMaxHandles];
    for (void*& handle : handles)
        handle = open("bank.fsb");
    // Only neighbours are compared, which is enough to show a pool that hands out the same slot
    // twice in a row.
    for (int i = 1; i < paSoundFiles::kMaxHandles; ++i)
        EXPECT_NE(handles[i], handles[i - 1]);
    uint32_t size = 0;
    void* extra = nullptr;
    // The blob exists and has been opened before, so a full pool is the one reason left to refuse
    // it. The error is the memory one, not file not found.
    EXPECT_EQ(paSoundFiles::fileOpen("bank.fsb", 0, &size, &extra, nullptr), audio::kErrMemory);
    paSoundFiles::fileClose(handles[5], nullptr);
    // Slot 5 is the only free one, so the next open has to return that same pointer. The array is
    // then right again for the closing loop, which closes each handle once.
    EXPECT_EQ(open("bank.fsb"), handles[5]);
    for (void* handle : handles)
        paSoundFiles::fileClose(handle, nullptr);
}

// A request is cut at the file's end; one at or past the end answers at
// once with nothing read and no blob request.
TEST_F(SoundFileCallbacks, ReadsAreCutAtTheEndOfTheFile)
{
    // With 10000 bytes in the bank, a read of 4096 at 8192 is cut to 1808 and one at 9990 to 10. A
    // size of 0 must not reach the blob source, which takes 0 to mean the whole blob and would
    // copy 10000 bytes into a buffer of 4096.
    struct Case {
        uint32_t offset, size, expectedCount;
        bool reachesBlobSource;
    } cases[] = {
        {0, 4096, 4096, true},
        {8192, 4096, 10000 - 8192, true},
        {9990, 4096, 10, true},
        {10000, 4096, 0, false},
        {12288, 4096, 0, false},
        {4096, 0, 0, false},
    };
    void* handle = open("bank.fsb");
    const std::vector<uint8_t> bank = tvtest::patternBytes(10000, 7);
    for (const Case& c : cases) {
        // 0xEE marks bytes that no read has touched, for the overrun check at the end of the loop.
        std::vector<uint8_t> buffer(4096, 0xEE);
        AsyncReadInfo info;
        prepare(info, handle, c.offset, c.size, buffer.data());
        const size_t before = blobs.requests().size();
        ASSERT_EQ(paSoundFiles::fileAsyncRead(&info, nullptr), audio::kOk);
        // The cut count is already in bytesRead when the call returns, before the data has
        // arrived; the result field is what tells the kit that the read is over.
        EXPECT_EQ(info.bytesRead.load(), c.expectedCount) << c.offset;
        ASSERT_EQ(blobs.requests().size(), before + (c.reachesBlobSource ? 1 : 0)) << c.offset;
        if (!c.reachesBlobSource) {
            EXPECT_EQ(info.result.load(), audio::kOk);
            continue;
        }
        const auto request = blobs.requests().back();
        EXPECT_EQ(request.offset, int64_t(c.offset));
        EXPECT_EQ(request.size, c.expectedCount);
        EXPECT_EQ(info.result.load(), audio::kErrNotReady) << "the result waits for the update pass";
        paSoundFiles::completePendingReads();
        EXPECT_EQ(info.result.load(), audio::kOk);
        EXPECT_EQ(info.bytesRead.load(), c.expectedCount);
        EXPECT_EQ(memcmp(buffer.data(), bank.data() + c.offset, c.expectedCount), 0);
        // After a short read, the first byte past the cut must still be the marker. A full read of
        // 4096 leaves no byte past it, so the last byte is compared with the bank instead.
        EXPECT_EQ(buffer[c.expectedCount < 4096 ? c.expectedCount : 4095], c.expectedCount < 4096 ? 0xEE : bank[c.offset + 4095]);
    }
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 0);
    paSoundFiles::fileClose(handle, nullptr);
}

TEST_F(SoundFileCallbacks, PriorityOfFiftyOrMoreAsksForAPriorityRead)
{
    void* handle = open("bank.fsb");
    uint8_t buffer[16];
    // 49 and 50 sit on either side of the threshold.
    for (int32_t priority : {0, 49, 50, 100}) {
        AsyncReadInfo info;
        prepare(info, handle, 0, sizeof buffer, buffer, priority);
        paSoundFiles::fileAsyncRead(&info, nullptr);
        EXPECT_EQ(blobs.requests().back().priority, priority >= 50) << priority;
        // Completed inside the loop because info ends with each turn, and a pending read still
        // writes its result there.
        paSoundFiles::completePendingReads();
    }
    paSoundFiles::fileClose(handle, nullptr);
}

TEST_F(SoundFileCallbacks, AFailedBlobReadGivesTheKitDiskEjectedWithNothingRead)
{
    // Failing does not affect exists or getSize, so the open still succeeds and the error appears
    // only when the read is completed.
    blobs.setFailing("bank.fsb");
    void* handle = open("bank.fsb");
    uint8_t buffer[64];
    AsyncReadInfo info;
    prepare(info, handle, 0, sizeof buffer, buffer);
    paSoundFiles::fileAsyncRead(&info, nullptr);
    paSoundFiles::completePendingReads();
    EXPECT_EQ(info.result.load(), audio::kErrFileDiskEjected);
    EXPECT_EQ(info.bytesRead.load(), 0u);
    paSoundFiles::fileClose(handle, nullptr);
}

// Reads finish in any order; each stays pending until its own request is done.
TEST_F(SoundFileCallbacks, ReadsCompleteOutOfOrderAndTheOthersStayPending)
{
    blobs.add("held.fsb", tvtest::patternBytes(4096, 3));
    blobs.setHeld("held.fsb", true);
    void* bank = open("bank.fsb");
    void* held = open("held.fsb");
    uint8_t buffers[3][256];
    AsyncReadInfo infos[3];
    // The two held reads stand on either side of the one that can finish, so the update pass has
    // to take an entry out of the middle and keep both neighbours.
    prepare(infos[0], held, 0, 256, buffers[0]);
    prepare(infos[1], bank, 256, 256, buffers[1]);
    prepare(infos[2], held, 512, 256, buffers[2]);
    for (AsyncReadInfo& info : infos)
        paSoundFiles::fileAsyncRead(&info, nullptr);
    paSoundFiles::completePendingReads();
    EXPECT_EQ(infos[0].result.load(), audio::kErrNotReady);
    EXPECT_EQ(infos[1].result.load(), audio::kOk);
    EXPECT_EQ(infos[2].result.load(), audio::kErrNotReady);
    // A count of 2 shows that the finished read gave its place back while the held ones kept
    // theirs.
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 2);
    blobs.setHeld("held.fsb", false);
    paSoundFiles::completePendingReads();
    EXPECT_EQ(infos[0].result.load(), audio::kOk);
    EXPECT_EQ(infos[2].result.load(), audio::kOk);
    const std::vector<uint8_t> heldBytes = tvtest::patternBytes(4096, 3);
    // The last read started at 512, so comparing from there shows that its buffer and offset
    // stayed together after the entry before it was removed.
    EXPECT_EQ(memcmp(buffers[2], heldBytes.data() + 512, 256), 0);
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 0);
    paSoundFiles::fileClose(bank, nullptr);
    paSoundFiles::fileClose(held, nullptr);
}

TEST_F(SoundFileCallbacks, AThirtyThirdPendingReadIsRefusedWithoutARequest)
{
    blobs.setHeld("bank.fsb", true);
    void* handle = open("bank.fsb");
    // Static, so the records and buffers outlive the test body: if an assertion ends the test
    // early, TearDown still runs a completion pass over the reads that were started.
    static uint8_t buffer[paSoundFiles::kMaxPendingReads + 1][16];
    static AsyncReadInfo infos[paSoundFiles::kMaxPendingReads + 1];
    for (int i = 0; i < paSoundFiles::kMaxPendingReads; ++i) {
        prepare(infos[i], handle, uint32_t(i) * 16, 16, buffer[i]);
        ASSERT_EQ(paSoundFiles::fileAsyncRead(&infos[i], nullptr), audio::kOk);
    }
    AsyncReadInfo& extra = infos[paSoundFiles::kMaxPendingReads];
    prepare(extra, handle, 0, 16, buffer[paSoundFiles::kMaxPendingReads]);
    EXPECT_EQ(paSoundFiles::fileAsyncRead(&extra, nullptr), audio::kErrMemory);
    // The blob source saw the accepted reads and no more, so the refusal comes before a request is
    // made. Otherwise a read would be in flight with no entry to track it.
    EXPECT_EQ(blobs.requests().size(), size_t(paSoundFiles::kMaxPendingReads));
    blobs.setHeld("bank.fsb", false);
    paSoundFiles::completePendingReads();
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 0);
    paSoundFiles::fileClose(handle, nullptr);
}

// Cancel returns only once the handle's reads are no longer in flight, and
// never holds the lock while it waits: the update pass still runs.
TEST_F(SoundFileCallbacks, CancelWaitsForTheHandlesReadsWithoutBlockingTheUpdatePass)
{
    blobs.add("held.fsb", tvtest::patternBytes(4096, 3));
    blobs.setHeld("held.fsb", true);
    void* held = open("held.fsb");
    void* bank = open("bank.fsb");
    uint8_t buffers[2][64];
    AsyncReadInfo heldRead, bankRead;
    prepare(heldRead, held, 0, 64, buffers[0]);
    prepare(bankRead, bank, 0, 64, buffers[1]);
    // Started before the cancelling thread, so that cancel has a read to wait for however the two
    // threads are scheduled.
    paSoundFiles::fileAsyncRead(&heldRead, nullptr);
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        paSoundFiles::fileAsyncCancel(held, nullptr);
        cancelled = true;
    });
    // The update pass and a new read go through while cancel waits.
    paSoundFiles::fileAsyncRead(&bankRead, nullptr);
    paSoundFiles::completePendingReads();
    EXPECT_EQ(bankRead.result.load(), audio::kOk);
    // The blob is still held, so its read is in progress and cancel cannot have returned, whether
    // or not the thread has got as far as calling it.
    EXPECT_FALSE(cancelled.load());
    blobs.setHeld("held.fsb", false);
    // perfFrequency is the number of ticks in a second, so the loop waits at most ten seconds for
    // cancel to see the released read.
    const int64_t deadline = plat::perfCounter() + 10 * plat::perfFrequency();
    while (!cancelled.load() && plat::perfCounter() < deadline)
        std::this_thread::yield();
    canceller.join();
    EXPECT_TRUE(cancelled.load());
    // The entry is left for the update pass to complete.
    EXPECT_EQ(heldRead.result.load(), audio::kErrNotReady);
    paSoundFiles::completePendingReads();
    EXPECT_EQ(heldRead.result.load(), audio::kOk);
    paSoundFiles::fileClose(held, nullptr);
    paSoundFiles::fileClose(bank, nullptr);
}

TEST_F(SoundFileCallbacks, CancelOfAHandleWithNothingInFlightReturnsAtOnce)
{
    void* handle = open("bank.fsb");
    // The call is made on the test's own thread, so a cancel that waited for other work would hang
    // here.
    EXPECT_EQ(paSoundFiles::fileAsyncCancel(handle, nullptr), audio::kOk);
    paSoundFiles::fileClose(handle, nullptr);
}

} // namespace
