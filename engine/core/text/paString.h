#pragma once
// Interned, reference-counted strings. Equal texts share one record, so two
// handles are equal exactly when their records are the same, and the record
// carries its hash so maps never rehash text.
#include <cstdint>

struct paFixedString;

struct paStringRecord {
    paStringRecord* next;      // next record in the same bucket
    paStringRecord** backLink; // the pointer that points at this record; null when unlinked
    int32_t refCount;
    uint32_t hash;             // murmurHash2 of the first min(length, 128) bytes
    uint32_t lengthAndFlags;   // bits 0-30 length, bit 31 permanent
    char chars[1];             // the characters and a terminating zero

    static constexpr uint32_t kPermanentBit = 0x80000000u;
    int32_t length() const { return int32_t(lengthAndFlags & ~kPermanentBit); }
    bool isPermanent() const { return (lengthAndFlags & kPermanentBit) != 0; }
};

class paString {
public:
    // The empty string: the pool's empty record, with a reference.
    paString();
    paString(const paString& other);
    paString(paString&& other) noexcept : m_record(other.m_record) { other.m_record = nullptr; }
    paString& operator=(const paString& other) { return assign(other); }
    paString& operator=(paString&& other) noexcept;
    ~paString() { release(); }

    static paString fromCString(const char* text);
    // text may be null when length is 0.
    static paString fromChars(const char* text, int32_t length);
    static paString fromFixedString(const paFixedString& text);
    // Points at the record, adding a reference when it is not null.
    static paString fromRecord(paStringRecord* record);
    // The text of a followed by the text of b, cut to 259 characters.
    static paString concat(const paString& a, const paString& b);
    // Interns the text (with a reference) and marks its record permanent.
    static paString makePermanent(const char* text);
    // Marks the record permanent and points at it without adding a reference.
    static paString markPermanent(paStringRecord* record);

    void copy(const paString& other);
    paString& assign(const paString& other);
    void assignRecord(paStringRecord* record);
    // Drops the reference (if any) and leaves the handle null.
    void release();

    paStringRecord* record() const { return m_record; }
    bool isNull() const { return m_record == nullptr; }
    const char* c_str() const { return m_record->chars; }
    int32_t length() const { return m_record->length(); }
    uint32_t hash() const { return m_record->hash; }

    bool equals(const char* text) const;
    // Byte-wise order of the texts (unsigned bytes).
    bool lessThan(const paString& other) const;
    int32_t findChar(int32_t from, char character) const;
    bool contains(const char* text) const;
    bool endsWith(const char* text) const;

    bool operator==(const paString& other) const { return m_record == other.m_record; }
    bool operator!=(const paString& other) const { return m_record != other.m_record; }

private:
    explicit paString(paStringRecord* adopted) : m_record(adopted) {}
    paStringRecord* m_record;
};

// Order of two handles by record address: a sort order by identity.
int comparePointerKeys(const paString* a, const paString* b);

class paHeap;

// What the pool asks of the program at creation.
struct paStringPoolConfig {
    int32_t initialBucketCount; // 1000 unless the hook sets it
    paHeap* heap;               // the heap records come from
};
// Weak default: creates "StringHeap" with its reserve and asks for 20000 buckets.
// A program may supply its own definition.
void paGetStringPoolConfig(paStringPoolConfig* config);

class paStringPool {
public:
    static paStringPool* instance();

    // Finds or adds the record for the text and adds a reference to it
    // (text may be null when length is 0).
    paStringRecord* intern(const char* text, int32_t length);
    paStringRecord* intern(const char* text);
    static void releaseRecord(paStringRecord* record);

    int32_t getRecordCount() const { return __atomic_load_n(&m_recordCount, __ATOMIC_RELAXED); }
    int32_t getBucketCount() const { return __atomic_load_n(&m_bucketCount, __ATOMIC_RELAXED); }
    paStringRecord* getEmptyRecord() const { return m_empty; }

private:
    paStringPool() = default;
    void release(paStringRecord* record);
    paStringRecord* insert(const char* text, int32_t length, uint32_t hash);
    void grow(int32_t seenBucketCount);

    paStringRecord** m_buckets = nullptr;
    int32_t m_bucketCount = 0;
    int32_t m_recordCount = 0;
    paStringRecord* m_empty = nullptr;
    paHeap* m_heap = nullptr;
    // Lock stripes: a bucket's chain is guarded by stripe (bucket & (count - 1));
    // growth takes them all.
    class paStringPoolLocks* m_locks = nullptr;
};
