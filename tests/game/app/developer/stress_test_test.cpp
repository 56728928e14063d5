// The developer stress test against a stand-in sync client: nothing starts
// without "qvsync"; with it every report, read and write arrives, and the
// call returns only once every stress thread has ended.
#include "engine/panet/sync/paSyncMessageSink.h"
#include "engine/panet/sync/paSyncRemoteFiles.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/developer/paStressTest.h"
#include "platform/sys/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Handles the fake gives out for the two names it knows, so that later calls can tell the files
// apart.
constexpr int32_t kReadFile = 1;
constexpr int32_t kWriteFile = 2;
// Not a multiple of the 1,500 byte pieces, so a reader has to loop: three full pieces and one of
// 500.
constexpr int32_t kReadSize = 5000;

// Plays both sides of the sync client and records what arrives. The stress threads call it at the
// same time, so its totals are atomic and its lists are changed only under the mutex.
class FakeSyncClient : public paSyncMessageSink, public paSyncRemoteFiles {
public:
    void report(int32_t level, const char* category, const char* text, int32_t value, int32_t second) override
    {
        // Wrong reports are counted here and checked once on the test's own thread after the run.
        if (level != 0 || strcmp(category, "Spam") != 0 || strcmp(text, "StressTest") != 0 || second != -1)
            badReports.fetch_add(1);
        reports.fetch_add(1);
        valueSum.fetch_add(value);
    }
    int32_t open(const char* name, int32_t access, int32_t disposition) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        opens.push_back(std::string(name) + " " + std::to_string(access) + " " + std::to_string(disposition));
        if (strcmp(name, "data/blobs/morphs.mempack.pc") == 0)
            return kReadFile;
        if (strcmp(name, "data/stresstest.bin") == 0)
            return kWriteFile;
        return kNoFile;
    }
    int64_t size(int32_t file) override { return file == kReadFile ? kReadSize : -1; }
    int32_t read(int32_t file, void* buffer, int32_t count) override
    {
        // In pieces, as a connection delivers them.
        const int32_t piece = count < 1500 ? count : 1500;
        // Checked before the memset, where a negative count would become a huge size.
        if (file != kReadFile || count <= 0)
            return -1;
        memset(buffer, 0x5A, size_t(piece));
        bytesRead.fetch_add(piece);
        return piece;
    }
    int32_t write(int32_t file, const void* data, int32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The bytes are copied, because the caller's buffer need not outlive the call.
        if (file == kWriteFile)
            writes.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
        return count;
    }
    void close(int32_t file) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        closes.push_back(file);
    }

    std::atomic<int64_t> reports{0};
    std::atomic<int64_t> badReports{0};
    std::atomic<int64_t> valueSum{0};
    std::atomic<int64_t> bytesRead{0};
    std::mutex mutex;
    std::vector<std::string> opens;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<int32_t> closes;
};

// Counts sleeps in place of really sleeping, so the run needs no waiting. Atomic because stress
// threads do the sleeping.
std::atomic<int32_t> s_sleeps{0};
void countSleep(uint64_t)
{
    s_sleeps.fetch_add(1);
}

TEST(StressTest, OffWithoutTheSyncOption)
{
    FakeSyncClient client;
    const paStressTarget target{&client, &client};
    paCommandLine options;
    // Each option is tried alone, since the test may start only when both are set.
    options.setOption("stresstest", "");
    EXPECT_EQ(runStressTestIfRequested(options, &target), 0);
    EXPECT_EQ(client.reports.load(), 0);
    EXPECT_TRUE(client.opens.empty());

    paCommandLine syncOnly;
    syncOnly.setOption("qvsync", "");
    EXPECT_EQ(runStressTestIfRequested(syncOnly, &target), 0);
    EXPECT_EQ(client.reports.load(), 0);
    // No sync client: nothing to hammer.
    EXPECT_EQ(runStressTest(nullptr), 0);
}

TEST(StressTest, EveryThreadRunsToTheEndBeforeItReturns)
{
    // Installed before any thread starts and removed only after the call has returned, when no
    // stress thread is left to use it.
    plat::setSleepFunction(&countSleep);
    s_sleeps = 0;
    FakeSyncClient client;
    const paStressTarget target{&client, &client};
    paCommandLine options;
    options.setOption("stresstest", "");
    options.setOption("qvsync", "");
    // The return value is the number of threads. The checks below account for 201 as 100 that
    // report, 100 that read and one that writes.
    EXPECT_EQ(runStressTestIfRequested(options, &target), 201);
    plat::setSleepFunction(nullptr);

    // Everything is in by the time the call returns: no waiting here.
    EXPECT_EQ(client.reports.load(), 100 * 666);
    EXPECT_EQ(client.badReports.load(), 0);
    // Each reporting thread sends the values 0 to 665, which add up to 665 * 666 / 2 = 221,445. A
    // lost or repeated value would change the total.
    EXPECT_EQ(client.valueSum.load(), 100 * (665 * 666 / 2));
    EXPECT_EQ(client.bytesRead.load(), int64_t(100) * kReadSize);
    int reads = 0;
    int writeOpens = 0;
    // The lists are read without the mutex, which is possible only because every thread has ended.
    for (const std::string& open : client.opens) {
        // The recorded text is name, access and disposition; a match adds 1 to the count.
        reads += open == "data/blobs/morphs.mempack.pc 3 1";
        writeOpens += open == "data/stresstest.bin 2 2";
    }
    EXPECT_EQ(reads, 100);
    EXPECT_EQ(writeOpens, 1);
    EXPECT_EQ(client.opens.size(), 101u);
    ASSERT_EQ(client.writes.size(), 10u);
    for (const std::vector<uint8_t>& block : client.writes) {
        ASSERT_EQ(block.size(), 2048u);
        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(block[i], uint8_t(i & 255)) << i;
    }
    // One sleep for each of the ten blocks written.
    EXPECT_EQ(s_sleeps.load(), 10);
    // Every open is paired with a close: 100 reads and one write.
    EXPECT_EQ(client.closes.size(), 101u);
}

TEST(StressTest, FilesThatDoNotOpenAreSkipped)
{
    // Only open is replaced, so every file fails while reports still arrive.
    struct NoFiles : FakeSyncClient {
        int32_t open(const char*, int32_t, int32_t) override { return kNoFile; }
    } client;
    const paStressTarget target{&client, &client};
    // The threads are still started and counted when their files fail. They must not read, write
    // or close with kNoFile, which the empty lists below confirm.
    EXPECT_EQ(runStressTest(&target), 201);
    EXPECT_EQ(client.reports.load(), 100 * 666);
    EXPECT_EQ(client.bytesRead.load(), 0);
    EXPECT_TRUE(client.writes.empty());
    EXPECT_TRUE(client.closes.empty());
}

} // namespace
