/*
 * Checks a fixed-capacity byte ring laid over storage the caller supplies, first alone and then in
 * its locked form between two threads. Each call answers how many bytes it moved, and the tests
 * compare those counts with the used total and with the bytes that come back. The ring keeps no
 * record boundaries: a write that finds too little room is cut, so a caller that wants whole
 * records has to check the count or pick a capacity that divides evenly.
 */
#include "engine/panet/session/paByteRing.h"
#include "engine/panet/session/paLockedByteRing.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Twelve bytes: a member event as the sessions queue it.
struct RingRecord {
    uint32_t kind, member, extra;
};

// The three fields all depend on n, so a record pieced together from two neighbours fails the
// comparison. For n = 2 they are 2, 7 and 0xFFFFFFFD.
RingRecord ringRecordOf(uint32_t n) { return RingRecord{n, n * 3 + 1, ~n}; }

bool sameRingRecord(const RingRecord& a, const RingRecord& b) { return a.kind == b.kind && a.member == b.member && a.extra == b.extra; }

// Writes of `length` bytes to a 100-byte ring, in order, and what each
// answers; a row per case.
struct RingWriteRow {
    const char* what;
    std::vector<uint32_t> lengths;
    // Answers matched to lengths by index; both vectors need the same size, as the loop does not
    // check it.
    std::vector<uint32_t> written;
    uint32_t used;
};

TEST(ByteRing, WritesAreCutToTheFreeSpace)
{
    const RingWriteRow rows[] = {
        {"eight records fit, a ninth is cut to 4", {12, 12, 12, 12, 12, 12, 12, 12, 12}, {12, 12, 12, 12, 12, 12, 12, 12, 4}, 100},
        {"a full ring takes nothing", {100, 1}, {100, 0}, 100},
        {"longer than the ring", {150}, {100}, 100},
        {"empty writes", {0, 5, 0}, {0, 5, 0}, 5},
    };
    for (const RingWriteRow& row : rows) {
        uint8_t storage[100];
        paByteRing ring(storage, sizeof storage);
        // Larger than the longest length in the table (150), so the source covers every requested
        // byte even where the ring takes fewer.
        uint8_t source[200] = {};
        for (size_t i = 0; i < row.lengths.size(); ++i)
            EXPECT_EQ(ring.write(source, row.lengths[i]), row.written[i]) << row.what << ", write " << i;
        EXPECT_EQ(ring.usedBytes(), row.used) << row.what;
    }
}

TEST(ByteRing, ReadsAcrossTheEndInOrder)
{
    uint8_t storage[100];
    paByteRing ring(storage, sizeof storage);
    std::vector<uint8_t> bytes(200);
    // Since 7 is odd, the values do not repeat within 256 steps, so any shifted or swapped byte
    // among the 200 changes the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    uint8_t out[200];
    // Filling and draining 60 bytes leaves the ring empty with its positions away from the start.
    // On a fresh ring the 70 bytes below would fit without wrapping.
    ASSERT_EQ(ring.write(bytes.data(), 60), 60u);
    ASSERT_EQ(ring.read(out, 60), 60u);
    // The write position is at 60: 70 bytes wrap after 40.
    ASSERT_EQ(ring.write(bytes.data() + 60, 70), 70u);
    ASSERT_EQ(ring.read(out, 30), 30u);
    // The first read covered offsets 60 to 89. This one crosses the end: 10 bytes up to offset 99,
    // then 30 from the start, making 40 of the 200 asked for.
    ASSERT_EQ(ring.read(out + 30, 200), 40u) << "a read takes at most what is there";
    EXPECT_EQ(memcmp(out, bytes.data() + 60, 70), 0);
    EXPECT_EQ(ring.usedBytes(), 0u);
    EXPECT_EQ(ring.read(out, 10), 0u);
}

TEST(ByteRing, PeekLeavesTheBytesForRead)
{
    uint8_t storage[100];
    paByteRing ring(storage, sizeof storage);
    for (uint32_t n = 0; n < 8; ++n) {
        const RingRecord record = ringRecordOf(n);
        ASSERT_EQ(ring.write(&record, sizeof record), 12u);
    }
    RingRecord first, again, taken;
    ASSERT_EQ(ring.peek(&first, sizeof first), 12u);
    ASSERT_EQ(ring.peek(&again, sizeof again), 12u);
    EXPECT_TRUE(sameRingRecord(first, again));
    EXPECT_EQ(ring.usedBytes(), 96u);
    ASSERT_EQ(ring.read(&taken, sizeof taken), 12u);
    EXPECT_TRUE(sameRingRecord(taken, ringRecordOf(0)));
    // Both earlier peeks showed record 0, so seeing record 1 now proves that only the read moved
    // the position.
    ASSERT_EQ(ring.peek(&first, sizeof first), 12u);
    EXPECT_TRUE(sameRingRecord(first, ringRecordOf(1))) << "read consumed what peek showed";
}

TEST(ByteRing, ResetEmptiesAndMarkFullFills)
{
    uint8_t storage[100];
    paByteRing ring(storage, sizeof storage);
    uint8_t bytes[100] = {};
    ASSERT_EQ(ring.write(bytes, 100), 100u);
    ring.reset();
    EXPECT_EQ(ring.usedBytes(), 0u);
    EXPECT_EQ(ring.write(bytes, 30), 30u) << "room again";
    ring.reset();
    // Marks the whole capacity as used without copying anything in. The read below therefore gets
    // 100 bytes, and only their count is checked.
    ring.markFull();
    EXPECT_EQ(ring.usedBytes(), 100u);
    EXPECT_EQ(ring.write(bytes, 1), 0u);
    uint8_t out[100];
    EXPECT_EQ(ring.read(out, 100), 100u);
}

TEST(ByteRing, RingWithoutStorageTakesNothing)
{
    paByteRing ring(nullptr, 0);
    uint8_t byte = 0;
    EXPECT_EQ(ring.write(&byte, 1), 0u);
    EXPECT_EQ(ring.read(&byte, 1), 0u);
    EXPECT_EQ(ring.peek(&byte, 1), 0u);
}

TEST(ByteRingThreads, LockedRingCarriesRecordsInOrderBetweenThreads)
{
    // 96 bytes: eight whole records, so writes and reads of 12 stay whole.
    uint8_t storage[96];
    paLockedByteRing ring(storage, sizeof storage);
    constexpr uint32_t kRecords = 20000;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The counter advances only after a whole write, so a record that met a full ring is
        // offered again and none is skipped.
        for (uint32_t n = 0; n < kRecords && !stop.load();) {
            const RingRecord record = ringRecordOf(n);
            const uint32_t written = ring.write(&record, sizeof record);
            if (written == sizeof record)
                ++n;
            else if (written != 0)
                stop.store(true); // a cut record: the test fails below
            else
                std::this_thread::yield();
        }
    });
    uint32_t received = 0;
    bool inOrder = true;
    const auto deadline = std::chrono::steady_clock::now() + tvtest::kDeadline;
    while (received < kRecords && std::chrono::steady_clock::now() < deadline && !stop.load()) {
        RingRecord record;
        const uint32_t got = ring.read(&record, sizeof record);
        if (got == 0) {
            std::this_thread::yield();
            continue;
        }
        // The size is tested before the fields, so a partly filled record is never compared. A
        // wrong record still counts as received; inOrder remembers the mismatch.
        inOrder = inOrder && got == sizeof record && sameRingRecord(record, ringRecordOf(received));
        ++received;
    }
    // Must come before the join. If the reader gave up at the deadline, the writer may be facing a
    // full ring and would retry forever.
    stop.store(true);
    writer.join();
    EXPECT_EQ(received, kRecords) << "the reader stopped early or the deadline passed";
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.usedBytes(), 0u);
}

} // namespace
