#include "engine/core/text/paString.h"

#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paHash.h"
#include "platform/sys/atomic.h"
#include "platform/sys/lock.h"

#include <cstddef>
#include <cstring>
#include <new>

class paStringPoolLock : public plat::CriticalSection {};

namespace {

paStringPool* g_pool = nullptr;

constexpr int32_t kHashedPrefix = 128;
constexpr int32_t kConcatCapacity = 259;

void addRef(paStringRecord* record)
{
    if (record)
        plat::interlockedIncrement(&record->refCount);
}

} // namespace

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
    pool->m_lock = new (paAlloc(sizeof(paStringPoolLock))) paStringPoolLock();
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
    const uint32_t hash = murmurHash2(text, length < kHashedPrefix ? length : kHashedPrefix);
    plat::ScopedLock lock(*m_lock);
    paStringRecord* record = m_buckets[hash & uint32_t(m_bucketCount - 1)];
    for (; record; record = record->next) {
        // The comparison stops at a zero byte, as the record's text does.
        if (record->length() == length && strncmp(record->chars, text, size_t(length)) == 0)
            break;
    }
    if (!record) {
        // Pointer fields need natural alignment on 64-bit.
        const int32_t size = int32_t(offsetof(paStringRecord, chars)) + length + 1;
        record = static_cast<paStringRecord*>(paHeapAllocAligned(m_heap, size, 8));
        record->next = nullptr;
        record->backLink = nullptr;
        record->refCount = 0;
        record->hash = hash;
        record->lengthAndFlags = uint32_t(length);
        memcpy(record->chars, text, size_t(length));
        record->chars[length] = 0;
        if (m_recordCount >= m_bucketCount)
            grow();
        paStringRecord** slot = &m_buckets[hash & uint32_t(m_bucketCount - 1)];
        record->next = *slot;
        if (*slot)
            (*slot)->backLink = &record->next;
        record->backLink = slot;
        *slot = record;
        ++m_recordCount;
    }
    plat::interlockedIncrement(&record->refCount);
    return record;
}

void paStringPool::grow()
{
    const int32_t count = m_bucketCount * 2;
    paStringRecord** buckets = static_cast<paStringRecord**>(paAllocZeroed(count, int32_t(sizeof(paStringRecord*))));
    for (int32_t i = 0; i < m_bucketCount; ++i) {
        paStringRecord* record = m_buckets[i];
        while (record) {
            paStringRecord* next = record->next;
            paStringRecord** slot = &buckets[record->hash & uint32_t(count - 1)];
            record->next = *slot;
            if (*slot)
                (*slot)->backLink = &record->next;
            record->backLink = slot;
            *slot = record;
            record = next;
        }
    }
    paFree(m_buckets);
    m_buckets = buckets;
    m_bucketCount = count;
}

void paStringPool::releaseRecord(paStringRecord* record)
{
    g_pool->release(record);
}

void paStringPool::release(paStringRecord* record)
{
    plat::ScopedLock lock(*m_lock);
    if (plat::interlockedDecrement(&record->refCount) != 0 || record->isPermanent())
        return;
    *record->backLink = record->next;
    if (record->next)
        record->next->backLink = record->backLink;
    --m_recordCount;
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
