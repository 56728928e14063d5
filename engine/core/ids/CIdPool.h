#pragma once
// Id pools: fixed-capacity arrays of equal-sized records, one per 8-bit id,
// kept sorted in an id manager's order and addressable by id in constant
// time. A pool is one contiguous fetch record with no pointers, so it can sit
// inside game-state memory, be copied byte for byte and be attached whole to
// a job. Kernels elsewhere compute its size with the same formula.
//
// Layout (S = element size, K = capacity, pad16 rounds up to 16):
//   0    int32 elementSize, int32 count, int32 capacity, int32 reserved (0)
//   16   uint8 idToPosition[128]   position of each id's element, 128 if none
//   144  elements, K * S bytes in an area of pad16(K * S)
//   144 + pad16(K * S)   uint8 positionToId[K], sorted by the manager's order
// Total (and fetch) size: pad16(144 + pad16(K * S) + K). The first 144 bytes
// are the fixed header that a job can receive alone.
//
// The ids folder: CIdManager; CIdList (a script's list keeps its manager's
// value and checks it at each use: a manager in a block that ended or moved
// is a Lua error); CIdSet; CIdPool (every script use checks the header, which
// a kernel may have written, against the pool's room: CIdPool::fits,
// luaCheckIdPoolRoom; pools of a plain reference class keep copies where its
// registration says so, the builder's poolByCopy); the pool merge
// kernel paIdPoolMerge.
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class CIdManager;

// The script-side base of every pool class.
class CIdPoolBase {
public:
    // Copies this pool's total size in bytes from other; both pools must have
    // the same element size and capacity (a mismatch stops the program).
    void copy(const CIdPoolBase& other);
};

class alignas(16) CIdPool : public CIdPoolBase {
public:
    static constexpr int32_t kHeaderSize = 144;

    // pad16(144 + pad16(K * S) + K); a negative or oversized layout stops the
    // program.
    static int32_t totalSize(int32_t capacity, int32_t elementSize);

    // Constructs in storage of totalSize(capacity, elementSize) bytes: count
    // 0, idToPosition all 128, elements and positionToId zero.
    CIdPool(int32_t capacity, int32_t elementSize);

    // count 0 and idToPosition all 128; element bytes and positionToId stay.
    void clear();
    // Inserts the id at its sorted position (moving later elements up) and
    // returns its element, whose bytes are left over: the caller initialises
    // it. An id outside 0..127 or already present, a full pool or a null
    // manager stops the program.
    void* insert(uint8_t id, const CIdManager* manager);
    // Removes the id at position (moving later elements down). The position
    // must hold the id.
    void removeAt(uint8_t id, int32_t position);

    // The position of the id's element, or 128 when it has none (also for
    // ids outside 0..127).
    int32_t positionOf(uint8_t id) const { return id < 128 ? idToPosition[id] : 128; }
    // The id's element, or null: none for an id from 128 or an empty slot.
    // Kernels look records up through it (after checking the header).
    void* find(uint8_t id) { return const_cast<void*>(static_cast<const CIdPool*>(this)->find(id)); }
    const void* find(uint8_t id) const;
    void* elementAt(int32_t position) { return elements() + int64_t(position) * elementSize; }
    const void* elementAt(int32_t position) const { return elements() + int64_t(position) * elementSize; }
    uint8_t* positionToId() { return elements() + padded16(int64_t(capacity) * elementSize); }
    const uint8_t* positionToId() const { return elements() + padded16(int64_t(capacity) * elementSize); }

    int32_t getTotalSize() const { return totalSize(capacity, elementSize); }
    int32_t getFetchSize() const { return getTotalSize(); }

    // What the header says of itself, whatever it holds: a kernel that took
    // the pool (or its first bytes) as an output may have written any header.
    // In range: element size from 0, capacity 0 to 128, count 0 to capacity.
    bool headerInRange() const;
    // The total size the header states, in 64 bits (valid for any header).
    int64_t statedSize() const;
    // Whether the header is in range, states recordSize-byte records (any
    // size when negative) and a total size within room, the bytes the pool
    // really has. Every reader that did not build the header checks it so
    // before it reads records: then no use of the header leaves the pool.
    bool fits(int64_t room, int32_t recordSize) const;

    static int64_t padded16(int64_t n) { return (n + 15) & ~int64_t(15); }

    int32_t elementSize;
    int32_t count;
    int32_t capacity;
    int32_t reserved;
    uint8_t idToPosition[128];

private:
    uint8_t* elements() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    const uint8_t* elements() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
};

static_assert(offsetof(CIdPool, elementSize) == 0 && offsetof(CIdPool, count) == 4 &&
                  offsetof(CIdPool, capacity) == 8 && offsetof(CIdPool, reserved) == 12 &&
                  offsetof(CIdPool, idToPosition) == 16,
              "id pool header layout");
static_assert(sizeof(CIdPool) == CIdPool::kHeaderSize, "id pool header size");

// The id's record in a pool of records of T's size; null for no pool, an
// absent id or a pool of other records. A header whose count passes its
// capacity (a script's or a peer's) finds nothing past the capacity.
template <class T>
const T* findPoolRecord(const CIdPool* pool, uint8_t id)
{
    if (!pool || pool->elementSize != int32_t(sizeof(T)))
        return nullptr;
    const int32_t position = pool->positionOf(id);
    return position < pool->count && position < pool->capacity ? static_cast<const T*>(pool->elementAt(position))
                                                                : nullptr;
}
template <class T>
T* findPoolRecord(CIdPool* pool, uint8_t id)
{
    return const_cast<T*>(findPoolRecord<T>(static_cast<const CIdPool*>(pool), id));
}

// What a pool class needs of its element type T: T's value size and its
// default-construct and release operations (release may be null). descriptor
// is T's class descriptor, for the callbacks' use.
struct CIdPoolElementType {
    const char* name;
    int32_t valueSize;
    void (*defaultConstruct)(const CIdPoolElementType* type, void* value); // null: zero bytes
    void (*release)(const CIdPoolElementType* type, void* value);          // null: nothing to release
    const void* descriptor;
};

// The pool class of one element type: its name (T's name + "Pool") and the
// pool operations that the script bindings call. Ids are 0..127; other ids
// behave as absent where absence is allowed.
class CIdPoolClass {
public:
    const char* getName() const { return m_name; }
    const CIdPoolElementType& getElementType() const { return m_element; }

    // The instance size for a capacity, and construction in such storage.
    int32_t instanceSize(int32_t capacity) const;
    CIdPool* construct(void* storage, int32_t capacity) const;

    // The element of the id, or null when absent.
    void* get(CIdPool* pool, uint8_t id) const;
    // The element of an id that must be present (set).
    void* getPresent(CIdPool* pool, uint8_t id) const;
    // The present element as it is, or a newly inserted default-constructed
    // one (acquire; insert copies its value into the result).
    void* acquire(CIdPool* pool, uint8_t id, const CIdManager* manager) const;
    // Inserts an id that must be absent and default-constructs its element.
    void* alloc(CIdPool* pool, uint8_t id, const CIdManager* manager) const;
    // Releases and removes the element of an id that must be present.
    void free(CIdPool* pool, uint8_t id) const;
    // As free, but nothing happens when the id is absent.
    void remove(CIdPool* pool, uint8_t id) const;
    // Iteration in position order: the id after previous (kNoId to start), or
    // kNoId after the last. An id no longer in the pool ends the iteration.
    uint8_t next(const CIdPool* pool, uint8_t previous) const;
    // Releases every element in position order, then empties the pool; also
    // the release operation of an owned pool.
    void clear(CIdPool* pool) const;

private:
    friend class CIdPoolClassRegistry;
    CIdPoolClass(const CIdPoolElementType& element, char* name) : m_element(element), m_name(name) {}
    void checkPool(const CIdPool* pool) const;
    void defaultConstruct(void* element) const;

    CIdPoolElementType m_element;
    char* m_name;
};

// Pool classes by element type, each made once (the native half of
// InitIdPoolType). Lives as long as the script state that uses the classes.
class CIdPoolClassRegistry {
public:
    CIdPoolClassRegistry() = default;
    ~CIdPoolClassRegistry();
    CIdPoolClassRegistry(const CIdPoolClassRegistry&) = delete;
    CIdPoolClassRegistry& operator=(const CIdPoolClassRegistry&) = delete;

    // The element type's pool class, made on the first call for that type
    // (keyed by the element type's address, which must stay valid).
    const CIdPoolClass* initPoolType(const CIdPoolElementType* element);
    // The pool class made for the element type, or null.
    const CIdPoolClass* find(const CIdPoolElementType* element) const;

private:
    struct Slot {
        const CIdPoolElementType* element;
        CIdPoolClass* poolClass;
    };
    paHashMap<Slot, paPointerKey<const CIdPoolElementType>> m_classes;
};

PA_LUA_CLASS(CIdPoolBase, g_CIdPoolBaseClassInfo);

// The room of the pool userdata at `index` (luaInstanceRoom) once its
// header is checked to fit it with recordSize-byte records (any size when
// negative); a header that does not fit is a Lua error. Script calls that
// read the header go through it.
int64_t luaCheckIdPoolRoom(lua_State* L, int index, const CIdPool* pool, int32_t recordSize);

// Binds "CIdPoolBase", the registration namespace's function
// "InitIdPoolType" (T) that makes T's pool class "<T>Pool", and the table
// "CIdPool" whose index by a class table T is T's pool class. The
// registration list runs it (index g_CIdPoolRegistration).
void luaRegisterCIdPool(paLuaTableScope& scope);
extern int32_t g_CIdPoolRegistration;
