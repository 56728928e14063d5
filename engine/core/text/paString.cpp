#include "engine/core/text/paString.h"

#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paHash.h"
#include "platform/sys/atomic.h"
#include "platform/sys/thread.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

paStringPool* g_pool = nullptr;

constexpr int32_t kHashedPrefix = 128;
constexpr int32_t kConcatCapacity = 259;
constexpr int32_t kMaxStripes = 64;

void addRef(paStringRecord* record)
{
    if (record)
        plat::interlockedIncrement(&record->refCount);
}

// A stripe's lock: one exchange when free, which is nearly always. Holders
// run a short chain walk, so a waiter spins and only yields when the holder
// seems to have been preempted.
struct alignas(64) Stripe {
    uint32_t locked;

    void lock()
    {
        for (uint32_t spins = 1; __atomic_exchange_n(&locked, 1u, __ATOMIC_ACQUIRE) != 0; ++spins) {
            while (__atomic_load_n(&locked, __ATOMIC_RELAXED) != 0) {
                if (spins++ % 128 == 0)
                    plat::yieldThread();
                else
                    plat::cpuPause();
            }
        }
    }
    void unlock() { __atomic_store_n(&locked, 0u, __ATOMIC_RELEASE); }
};

bool sameText(const paStringRecord* record, const char* text, int32_t length)
{
    // The comparison stops at a zero byte, as the record's text does.
    return int32_t(__atomic_load_n(&record->lengthAndFlags, __ATOMIC_RELAXED) & ~paStringRecord::kPermanentBit) ==
               length &&
           (memcmp(record->chars, text, size_t(length)) == 0 || strncmp(record->chars, text, size_t(length)) == 0);
}

void linkAtHead(paStringRecord** slot, paStringRecord* record)
{
    record->next = *slot;
    if (*slot)
        (*slot)->backLink = &record->next;
    record->backLink = slot;
    *slot = record;
}

} // namespace

class paStringPoolLocks {
public:
    // count: a power of two no larger than the pool's first bucket count, so
    // that every record of a bucket maps to the same stripe at any bucket count.
    explicit paStringPoolLocks(int32_t count) : m_mask(uint32_t(count - 1))
    {
        for (Stripe& stripe : m_stripes)
            stripe.locked = 0;
    }
    Stripe& of(uint32_t hash) { return m_stripes[hash & m_mask]; }
    void lockAll()
    {
        for (uint32_t i = 0; i <= m_mask; ++i)
            m_stripes[i].lock();
    }
    void unlockAll()
    {
        for (uint32_t i = 0; i <= m_mask; ++i)
            m_stripes[i].unlock();
    }

private:
    Stripe m_stripes[kMaxStripes];
    uint32_t m_mask;
};

__attribute__((weak)) void paGetStringPoolConfig(paStringPoolConfig* config)
{
    // Records come from their own heap with a reserve of ten segments, so
    // interning does not contend with general allocation for the arena.
    config->heap = paCreateHeap("StringHeap", 2);
    config->heap->reserve(0x140000);
    config->initialBucketCount = 20000;
}

// ---------------------------------------------------------------- pool

paStringPool* paStringPool::instance()
{
    // Created by the first intern, on the main thread before others start.
    if (g_pool)
        return g_pool;
    paStringPoolConfig config{1000, nullptr};
    paGetStringPoolConfig(&config);
    void* storage = paAlloc(sizeof(paStringPool));
    paStringPool* pool = new (storage) paStringPool();
    pool->m_heap = config.heap ? config.heap : paGetGlobalHeap();
    int32_t count = 1;
    while (count < config.initialBucketCount)
        count <<= 1;
    pool->m_bucketCount = count;
    pool->m_buckets = static_cast<paStringRecord**>(paAllocZeroed(count, int32_t(sizeof(paStringRecord*))));
    pool->m_locks = new (paAllocAligned(int32_t(sizeof(paStringPoolLocks)), 64))
        paStringPoolLocks(count < kMaxStripes ? count : kMaxStripes);
    g_pool = pool;
    pool->m_empty = pool->intern("", 0);
    return pool;
}

paStringRecord* paStringPool::intern(const char* text)
{
    return intern(text, int32_t(strlen(text)));
}

paStringRecord* paStringPool::intern(const char* text, int32_t length)
{
    // An empty span may come without storage; the comparisons and the copy
    // below take no null pointer, even for no bytes.
    if (length == 0)
        text = "";
    const uint32_t hash = murmurHash2(text, length < kHashedPrefix ? length : kHashedPrefix);
    Stripe& stripe = m_locks->of(hash);
    stripe.lock();
    // The bucket array changes only under every stripe, so holding one keeps it.
    paStringRecord* record = m_buckets[hash & uint32_t(m_bucketCount - 1)];
    while (record && !sameText(record, text, length))
        record = record->next;
    if (record)
        plat::interlockedIncrement(&record->refCount);
    stripe.unlock();
    return record ? record : insert(text, length, hash);
}

// The slow path of intern: the text was not found.
paStringRecord* paStringPool::insert(const char* text, int32_t length, uint32_t hash)
{
    // Pointer fields need natural alignment on 64-bit. Allocated before the
    // lock is taken so the heap's own lock is never held inside a stripe.
    const int32_t size = int32_t(offsetof(paStringRecord, chars)) + length + 1;
    paStringRecord* fresh = static_cast<paStringRecord*>(paHeapAllocAligned(m_heap, size, 8));
    fresh->next = nullptr;
    fresh->backLink = nullptr;
    fresh->refCount = 1;
    fresh->hash = hash;
    fresh->lengthAndFlags = uint32_t(length);
    memcpy(fresh->chars, text, size_t(length));
    fresh->chars[length] = 0;

    Stripe& stripe = m_locks->of(hash);
    for (;;) {
        stripe.lock();
        const int32_t bucketCount = m_bucketCount;
        paStringRecord* record = m_buckets[hash & uint32_t(bucketCount - 1)];
        while (record && !sameText(record, text, length))
            record = record->next;
        if (record) {
            // Another thread added it meanwhile.
            plat::interlockedIncrement(&record->refCount);
            stripe.unlock();
            paFree(fresh);
            return record;
        }
        if (getRecordCount() < bucketCount) {
            linkAtHead(&m_buckets[hash & uint32_t(bucketCount - 1)], fresh);
            __atomic_fetch_add(&m_recordCount, 1, __ATOMIC_RELAXED);
            stripe.unlock();
            return fresh;
        }
        // Growth takes every stripe, in order: leave this one first.
        stripe.unlock();
        grow(bucketCount);
    }
}

void paStringPool::grow(int32_t seenBucketCount)
{
    m_locks->lockAll();
    // Another thread may have grown the array since the caller looked.
    if (m_bucketCount == seenBucketCount && getRecordCount() >= m_bucketCount) {
        const int32_t count = m_bucketCount * 2;
        paStringRecord** buckets =
            static_cast<paStringRecord**>(paAllocZeroed(count, int32_t(sizeof(paStringRecord*))));
        for (int32_t i = 0; i < m_bucketCount; ++i) {
            paStringRecord* record = m_buckets[i];
            while (record) {
                paStringRecord* next = record->next;
                linkAtHead(&buckets[record->hash & uint32_t(count - 1)], record);
                record = next;
            }
        }
        paFree(m_buckets);
        m_buckets = buckets;
        __atomic_store_n(&m_bucketCount, count, __ATOMIC_RELAXED);
    }
    m_locks->unlockAll();
}

void paStringPool::releaseRecord(paStringRecord* record)
{
    g_pool->release(record);
}

void paStringPool::release(paStringRecord* record)
{
    // Not the last reference: drop it without the lock. Only the drop to 0
    // unlinks, and that one runs under the stripe so that no intern can find
    // the record while it goes.
    int32_t count = __atomic_load_n(&record->refCount, __ATOMIC_RELAXED);
    while (count > 1) {
        if (__atomic_compare_exchange_n(&record->refCount, &count, count - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED))
            return;
    }
    Stripe& stripe = m_locks->of(record->hash);
    stripe.lock();
    if (plat::interlockedDecrement(&record->refCount) != 0 ||
        (__atomic_load_n(&record->lengthAndFlags, __ATOMIC_RELAXED) & paStringRecord::kPermanentBit) != 0) {
        stripe.unlock();
        return;
    }
    *record->backLink = record->next;
    if (record->next)
        record->next->backLink = record->backLink;
    __atomic_fetch_sub(&m_recordCount, 1, __ATOMIC_RELAXED);
    stripe.unlock();
    paFree(record);
}

// ---------------------------------------------------------------- handle

paString::paString() : m_record(paStringPool::instance()->getEmptyRecord())
{
    addRef(m_record);
}

paString::paString(const paString& other) : m_record(other.m_record)
{
    addRef(m_record);
}

paString& paString::operator=(paString&& other) noexcept
{
    if (this != &other) {
        release();
        m_record = other.m_record;
        other.m_record = nullptr;
    }
    return *this;
}

paString paString::fromCString(const char* text)
{
    return paString(paStringPool::instance()->intern(text));
}

paString paString::fromChars(const char* text, int32_t length)
{
    return paString(paStringPool::instance()->intern(text, length));
}

paString paString::fromRecord(paStringRecord* record)
{
    addRef(record);
    return paString(record);
}

paString paString::concat(const paString& a, const paString& b)
{
    // Built in a 260-byte builder: the result is cut to 259 characters.
    char storage[kConcatCapacity + 1];
    paFixedString text;
    text.init(storage, kConcatCapacity);
    text.appendString(a);
    text.appendString(b);
    return fromFixedString(text);
}

paString paString::fromFixedString(const paFixedString& text)
{
    return fromChars(text.buffer, text.length);
}

paString paString::makePermanent(const char* text)
{
    paStringRecord* record = paStringPool::instance()->intern(text);
    __atomic_fetch_or(&record->lengthAndFlags, paStringRecord::kPermanentBit, __ATOMIC_SEQ_CST);
    return paString(record);
}

paString paString::markPermanent(paStringRecord* record)
{
    __atomic_fetch_or(&record->lengthAndFlags, paStringRecord::kPermanentBit, __ATOMIC_SEQ_CST);
    return paString(record);
}

void paString::copy(const paString& other)
{
    m_record = other.m_record;
    addRef(m_record);
}

paString& paString::assign(const paString& other)
{
    assignRecord(other.m_record);
    return *this;
}

void paString::assignRecord(paStringRecord* record)
{
    if (m_record == record)
        return;
    release();
    m_record = record;
    addRef(m_record);
}

void paString::release()
{
    if (m_record) {
        paStringPool::releaseRecord(m_record);
        m_record = nullptr;
    }
}

bool paString::equals(const char* text) const
{
    return strcmp(m_record->chars, text) == 0;
}

bool paString::lessThan(const paString& other) const
{
    return strcmp(c_str(), other.c_str()) < 0; // strcmp compares bytes as unsigned
}

int32_t paString::findChar(int32_t from, char character) const
{
    for (int32_t i = from < 0 ? 0 : from; i < length(); ++i)
        if (m_record->chars[i] == character)
            return i;
    return -1;
}

bool paString::contains(const char* text) const
{
    return strstr(m_record->chars, text) != nullptr;
}

bool paString::endsWith(const char* text) const
{
    const size_t n = strlen(text);
    const size_t len = size_t(length());
    return n <= len && memcmp(m_record->chars + len - n, text, n) == 0;
}

int comparePointerKeys(const paString* a, const paString* b)
{
    const uintptr_t x = uintptr_t(a->record());
    const uintptr_t y = uintptr_t(b->record());
    return x < y ? -1 : (x > y ? 1 : 0);
}
