#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(StringPool, EqualTextsShareOneRecordUntilTheLastRelease)
{
    paStringPool* pool = paStringPool::instance();
    const int32_t before = pool->getRecordCount();
    paString a = paString::fromCString("pool-share-abc");
    paString b = paString::fromCString("pool-share-abc");
    ASSERT_EQ(a, b);
    EXPECT_EQ(a.record()->refCount, 2);
    EXPECT_EQ(pool->getRecordCount(), before + 1);
    a.release();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.record()->refCount, 1);
    b.release();
    EXPECT_EQ(pool->getRecordCount(), before);
    paString c = paString::fromCString("pool-share-abc");
    EXPECT_EQ(c.record()->refCount, 1);
    EXPECT_EQ(pool->getRecordCount(), before + 1);
}

TEST(StringPool, InternsOnlyTheGivenLength)
{
    paString s = paString::fromChars("abcdef", 4);
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_EQ(s.length(), 4);
    EXPECT_EQ(s, paString::fromCString("abcd"));
    EXPECT_EQ(s.hash(), murmurHash2("abcd", 4));
}

TEST(StringPool, AnEmptyTextFromANullPointerIsTheEmptyString)
{
    // An empty span may come without storage (an empty buffer's data).
    paString s = paString::fromChars(nullptr, 0);
    EXPECT_FALSE(s.isNull());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s, paString::fromCString(""));
}

TEST(StringPool, LongTextsShareTheHashOfTheirFirst128Bytes)
{
    std::string x(200, 'q');
    std::string y = x;
    y[150] = 'r';
    paString a = paString::fromCString(x.c_str());
    paString b = paString::fromCString(y.c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), murmurHash2(x.data(), 128));
    EXPECT_EQ(a.length(), 200);
}

TEST(StringPool, PermanentRecordSurvivesACountOfZero)
{
    paStringRecord* record;
    {
        paString p = paString::makePermanent("pool-permanent");
        record = p.record();
        EXPECT_TRUE(record->isPermanent());
    }
    EXPECT_EQ(record->refCount, 0);
    paString again = paString::fromCString("pool-permanent");
    EXPECT_EQ(again.record(), record);
    EXPECT_STREQ(again.c_str(), "pool-permanent");
}

TEST(StringPool, RecordsComeFromTheStringHeapWithItsReserve)
{
    paString s = paString::fromCString("heap-check");
    paHeap* heap = CMemory::findHeap("StringHeap");
    ASSERT_NE(heap, nullptr);
    // The reserve is taken from the arena up front; earlier strings may have grown it.
    EXPECT_GE(heap->getSegmentBytes(), 10 * 0x20000);
}

TEST(StringPool, DefaultHandleIsTheEmptyRecord)
{
    paString empty;
    EXPECT_EQ(empty.record(), paStringPool::instance()->getEmptyRecord());
    EXPECT_EQ(empty, paString::fromCString(""));
    EXPECT_EQ(empty.hash(), 0x5C8EFDB6u);
    EXPECT_EQ(empty.length(), 0);
}

TEST(StringPool, AssignAndCopyKeepCountsRight)
{
    paString a = paString::fromCString("pool-assign-a");
    paString b = paString::fromCString("pool-assign-b");
    paStringRecord* ra = a.record();
    paStringRecord* rb = b.record();
    a.assign(a);
    EXPECT_EQ(ra->refCount, 1);
    a.assign(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(rb->refCount, 2);
    paString c;
    c.release();
    c.copy(b);
    EXPECT_EQ(rb->refCount, 3);
    paString moved(static_cast<paString&&>(c));
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(rb->refCount, 3);
}

TEST(StringPool, ConcatIsCutTo259Characters)
{
    paString a = paString::fromCString("left-");
    paString b = paString::fromCString("right");
    EXPECT_STREQ(paString::concat(a, b).c_str(), "left-right");
    std::string big(200, 'x');
    paString c = paString::fromCString(big.c_str());
    paString joined = paString::concat(c, c);
    EXPECT_EQ(joined.length(), 259);
}

TEST(StringPool, FromFixedStringInternsItsText)
{
    paFixedString260 text;
    text.append("fixed-");
    text.appendInt(42);
    EXPECT_EQ(paString::fromFixedString(text), paString::fromCString("fixed-42"));
}

TEST(StringPool, TextQueries)
{
    paString s = paString::fromCString("fonts/small.fnt");
    EXPECT_TRUE(s.equals("fonts/small.fnt"));
    EXPECT_FALSE(s.equals("fonts/small"));
    EXPECT_EQ(s.findChar(0, '/'), 5);
    EXPECT_EQ(s.findChar(6, '/'), -1);
    EXPECT_EQ(s.findChar(0, 't'), 3);
    EXPECT_TRUE(s.contains("small"));
    EXPECT_FALSE(s.contains("large"));
    EXPECT_TRUE(s.endsWith(".fnt"));
    EXPECT_TRUE(s.endsWith(""));
    EXPECT_FALSE(s.endsWith("x.fonts/small.fnt"));
    EXPECT_TRUE(paString::fromCString("ab").lessThan(paString::fromCString("b")));
    EXPECT_TRUE(paString::fromCString("a").lessThan(paString::fromCString("\xE9"))); // unsigned bytes
    EXPECT_FALSE(paString::fromCString("b").lessThan(paString::fromCString("b")));
}

TEST(StringPool, BucketArrayDoublesAtOneRecordPerBucket)
{
    paStringPool* pool = paStringPool::instance();
    std::vector<paString> held;
    char text[32];
    int i = 0;
    // Fill until the record count reaches the bucket count, then one more doubles it.
    while (pool->getRecordCount() < pool->getBucketCount()) {
        snprintf(text, sizeof text, "grow-%d", i++);
        held.push_back(paString::fromCString(text));
    }
    const int32_t buckets = pool->getBucketCount();
    snprintf(text, sizeof text, "grow-%d", i++);
    held.push_back(paString::fromCString(text));
    EXPECT_EQ(pool->getBucketCount(), buckets * 2);
    // Every record is still found after the move.
    for (int k = 0; k < i; k += 997) {
        snprintf(text, sizeof text, "grow-%d", k);
        EXPECT_EQ(paString::fromCString(text), held[size_t(k)]);
    }
}

TEST(StringPool, ConcurrentInternAndReleaseLeaveNoRecords)
{
    paStringPool* pool = paStringPool::instance();
    const int32_t before = pool->getRecordCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            char text[32];
            for (int round = 0; round < 2000; ++round) {
                snprintf(text, sizeof text, "mt-%d", round % 64);
                paString a = paString::fromCString(text);
                paString b = a;
                EXPECT_STREQ(b.c_str(), text);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pool->getRecordCount(), before);
}

// Threads intern, copy, assign and release overlapping texts: half of them
// held for the whole run by this thread (their records must never change),
// half created and freed over and over, some longer than the hashed prefix
// and sharing it. Every handle must show its own text, handles of one text
// must share a record, and the counts must come back.
TEST(StringPool, StressFromSeveralThreadsKeepsIdentityAndCounts)
{
    constexpr int kTexts = 96;
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    constexpr int kHandles = 16;
    std::vector<std::string> texts;
    for (int i = 0; i < kTexts; ++i) {
        std::string text = "stress-" + std::to_string(i);
        if (i % 8 == 7)
            text = std::string(130, 'L') + text; // same first 128 bytes, same hash
        texts.push_back(text);
    }
    paStringPool* pool = paStringPool::instance();
    const int32_t before = pool->getRecordCount();
    std::vector<paString> held;
    for (int i = 0; i < kTexts; i += 2)
        held.push_back(paString::fromChars(texts[size_t(i)].data(), int32_t(texts[size_t(i)].size())));

    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(1000u + uint32_t(t));
            paString handles[kHandles];
            int which[kHandles];
            for (int h = 0; h < kHandles; ++h) {
                handles[h].release();
                which[h] = -1;
            }
            while (!go.load())
                std::this_thread::yield();
            for (int step = 0; step < kSteps; ++step) {
                const int h = int(random() % kHandles);
                const int other = int(random() % kHandles);
                const int text = int(random() % kTexts);
                switch (random() % 4) {
                case 0: // intern
                    handles[h] = paString::fromChars(texts[size_t(text)].data(), int32_t(texts[size_t(text)].size()));
                    which[h] = text;
                    break;
                case 1: // copy another handle
                    handles[h] = handles[other];
                    which[h] = which[other];
                    break;
                case 2:
                    handles[h].release();
                    which[h] = -1;
                    break;
                default: // check
                    if (which[h] < 0)
                        break;
                    const std::string& expected = texts[size_t(which[h])];
                    if (handles[h].length() != int32_t(expected.size()) || expected != handles[h].c_str() ||
                        handles[h].hash() != murmurHash2(expected.data(), int32_t(std::min<size_t>(expected.size(), 128))))
                        failures.fetch_add(1);
                    if (which[h] % 2 == 0 && handles[h] != held[size_t(which[h] / 2)])
                        failures.fetch_add(1);
                    if (which[other] == which[h] && handles[other] != handles[h])
                        failures.fetch_add(1);
                    break;
                }
            }
        });
    go.store(true);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (const paString& s : held)
        EXPECT_EQ(s.record()->refCount, 1) << s.c_str();
    EXPECT_EQ(pool->getRecordCount(), before + kTexts / 2);
    held.clear();
    EXPECT_EQ(pool->getRecordCount(), before);
}

TEST(StringPool, ComparePointerKeysOrdersByRecord)
{
    paString a = paString::fromCString("cmp-a");
    paString b = paString::fromCString("cmp-b");
    const int ab = comparePointerKeys(&a, &b);
    EXPECT_EQ(comparePointerKeys(&b, &a), -ab);
    EXPECT_NE(ab, 0);
    paString a2 = a;
    EXPECT_EQ(comparePointerKeys(&a, &a2), 0);
}

} // namespace
