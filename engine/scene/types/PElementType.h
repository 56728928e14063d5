#pragma once
// The registered element types: what a scene file can hold, and every class
// that needs a kind test. Each type is one static record that registers
// itself at static initialisation into a type registry (the library's own,
// or a private one a test builds); the library's start-up then hands out
// primes, signatures, pool indices and the attribute index.
//
// Kind test: a type's signature is the product of its own prime and its
// ancestors' primes, so "T is a kind of U" is one remainder.
#include "engine/scene/containers/PIntrusiveTree.h"

#include <cstdint>

class PBlockPool;
class PDatabase;
class PObject;
class PTypeRegistry;

// Value kinds of attributes. Links are declared as strings; kLink is only
// what a writer is handed for a link value.
enum PValueKind : int32_t {
    kPValueInt = 1,
    kPValueString = 2,
    kPValueFloat = 3,
    kPValueFloat2 = 4,
    kPValueFloat3 = 5,
    kPValueFloat4 = 6,
    kPValueLink = 7,
};

struct PAttributeDesc {
    const char* name;
    uint32_t* id; // receives the global attribute id (1 up; 0 none)
    int32_t kind;
};

// A new object of the type from the pool (or the heap when null), with the
// id, in the database; null when it cannot be made.
using PObjectFactory = PObject* (*)(PBlockPool* pool, PDatabase* database, const char* id);

class PElementType : private PTreeNode {
public:
    static constexpr int32_t kElementsPerBlock = 20;

    // A type with a name (null for none), factory (null: never made by
    // name), parent (null: a root) and its own attributes, each given the
    // registry's next global id in order.
    PElementType(const char* name, PObjectFactory factory, PElementType* parent, PAttributeDesc* attributes,
                 int32_t attributeCount, PTypeRegistry& registry);
    PElementType(const char* name, PObjectFactory factory, PElementType* parent, PAttributeDesc* attributes,
                 int32_t attributeCount);
    // A class-only type: no name, no factory, no attributes.
    explicit PElementType(PElementType* parent);
    ~PElementType();
    PElementType(const PElementType&) = delete;
    PElementType& operator=(const PElementType&) = delete;

    // The library's types: null for a null name, the end marker for a name
    // that starts with '/', else the first type registered with the name.
    static PElementType* find(const char* name);
    // Over every type of the library's registry.
    static const PAttributeDesc* attributeById(uint32_t id);
    static int32_t countNamed();
    static uint32_t hashName(const char* text);

    // The signature's remainder by other's prime is 0. Worked out without a
    // divide: for d = 2^k * q (q odd), n % d == 0 exactly when
    // rotr(n * inverse(q), k) <= (2^64 - 1) / d, with the inverse mod 2^64.
    bool isKindOf(const PElementType* other) const
    {
        const uint64_t x = m_signature * other->m_primeInverse;
        const unsigned k = other->m_primeShift;
        return other->m_prime != 0 && ((x >> k) | (x << ((64 - k) & 63))) <= other->m_primeLimit;
    }
    // Own descriptors in declaration order, then the parent's, up the chain.
    const PAttributeDesc* findAttribute(const char* name) const;

    void setInstanceSize(int32_t bytes) { m_instanceSize = bytes; }
    void setFactory(PObjectFactory factory) { m_factory = factory; }

    const char* getName() const { return m_name; }
    PElementType* getParent() const { return m_parent; }
    PElementType* getNext() const { return m_next; }
    PObjectFactory getFactory() const { return m_factory; }
    int32_t getInstanceSize() const { return m_instanceSize; }
    int32_t getElementsPerBlock() const { return m_elementsPerBlock; }
    const PAttributeDesc* getAttributes() const { return m_attributes; }
    int32_t getAttributeCount() const { return m_attributeCount; }
    // The id of the type's own attribute at the index (declaration order).
    uint32_t attributeId(int32_t index) const { return *m_attributes[index].id; }
    int32_t getPoolIndex() const { return m_poolIndex; }
    int32_t getPoolShareIndex() const { return m_poolShareIndex; }
    uint64_t getPrime() const { return m_prime; }
    uint64_t getSignature() const { return m_signature; }

private:
    friend class PTypeRegistry;

    void init(const char* name, PObjectFactory factory, PElementType* parent, PAttributeDesc* attributes,
              int32_t attributeCount, PTypeRegistry& registry);
    void setPrime(uint64_t prime);
    // The type whose name-index node this is. gcc warns that the packed
    // node (4-byte aligned, so that one fits a string store run) may not
    // start an 8-byte aligned type; every node here is a type's own base.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waddress-of-packed-member"
#endif
    static PElementType* fromNode(PTreeNode* node) { return static_cast<PElementType*>(node); }
    static const PElementType* fromNode(const PTreeNode* node) { return static_cast<const PElementType*>(node); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    PElementType* m_next = nullptr;
    PElementType* m_parent = nullptr;
    PObjectFactory m_factory = nullptr;
    int32_t m_instanceSize = 0;
    int32_t m_elementsPerBlock = kElementsPerBlock;
    PAttributeDesc* m_attributes = nullptr;
    int32_t m_attributeCount = 0;
    int32_t m_poolIndex = -1;
    int32_t m_poolShareIndex = -1;
    uint64_t m_prime = 0;
    uint64_t m_signature = 0;
    uint64_t m_primeInverse = 0; // of the prime's odd part, mod 2^64
    uint64_t m_primeLimit = 0;   // (2^64 - 1) / prime
    uint32_t m_primeShift = 0;   // the prime's trailing zero bits
    uint32_t m_nameHash = 0;
    int32_t m_height = 0; // scratch of computeSignatures
    const char* m_name = nullptr;
    PTypeRegistry* m_registry = nullptr;
    bool m_listed = false;
};

// A pooled type in depth-first preorder, with its depth (0 for a root).
struct PPoolOrderEntry {
    PElementType* type;
    int32_t depth;
};

// The types of one registry: the global list (newest first), the name index,
// the attribute ids, and what start-up computes over them. The library has
// one (global); tests build their own.
class PTypeRegistry {
public:
    constexpr PTypeRegistry() = default;

    static PTypeRegistry& global();

    void registerType(PElementType* type);
    void unregisterType(PElementType* type);
    PElementType* find(const char* name) const;

    // Heights, primes by height then list order, signatures: 0, 13 when the
    // primes cannot be had, 3 when a signature does not fit 64 bits.
    int32_t computeSignatures();
    // The kinds of `base` in depth-first preorder, their pool indices and
    // pool-share indices; false when the order cannot be allocated.
    bool assignPoolIndices(const PElementType* base);
    // One descriptor pointer per global attribute id; false without memory.
    bool buildAttributeIndex();
    // Frees the pool order and the attribute index.
    void releasePoolOrder();
    void releaseAttributeIndex();

    PElementType* head() const { return m_head; }
    int32_t count() const { return m_count; }
    int32_t countNamed() const { return m_nameIndex.count(); }
    uint32_t nextAttributeId() const { return m_nextAttributeId; }
    uint32_t takeAttributeId() { return m_nextAttributeId++; }
    const PAttributeDesc* attributeById(uint32_t id) const
    {
        return id >= 1 && id < m_attributeIndexCount ? m_attributeIndex[id] : nullptr;
    }
    const PPoolOrderEntry* poolOrder() const { return m_poolOrder; }
    int32_t poolOrderCount() const { return m_poolOrderCount; }

private:
    PElementType* m_head = nullptr;
    int32_t m_count = 0;
    PIntrusiveTree m_nameIndex;
    uint32_t m_nextAttributeId = 1;
    const PAttributeDesc** m_attributeIndex = nullptr;
    uint32_t m_attributeIndexCount = 0;
    PPoolOrderEntry* m_poolOrder = nullptr;
    int32_t m_poolOrderCount = 0;
};

// The first `count` primes in ascending order into out, found by a sieve
// over consecutive segments of 4000 numbers.
void generatePrimes(uint64_t* out, int32_t count);
