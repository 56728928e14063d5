/*
 * Keeps elements of one fixed size in a single block: a header, the elements padded to 16 bytes,
 * then one id byte per element. Elements and id bytes stay packed and in the id manager's order,
 * while a table in the header leads from an id back to its position, so each insertion or removal
 * has to update all three. The pool itself treats elements as raw bytes; the pool class adds the
 * size check and the construct and release hooks around it. The registry builds one such class per
 * element descriptor and hands out the same one afterwards.
 */
#include "engine/core/CIdPool.h"

#include "engine/core/CIdManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/paFatal.h"

#include <cstring>
#include <new>

// Both references must be whole pools, since the header, elements and id bytes go over in one
// memcpy. Equal element size and capacity make the two layouts match. Elements are copied as bytes
// and no release hook runs for those overwritten.
void CIdPoolBase::copy(const CIdPoolBase& other)
{
    CIdPool* self = static_cast<CIdPool*>(this);
    const CIdPool* from = static_cast<const CIdPool*>(&other);
    if (from == self)
        return;
    if (from->elementSize != self->elementSize || from->capacity != self->capacity)
        paFatal("id pool: copy from a pool of %d x %d bytes into one of %d x %d bytes", from->capacity,
                from->elementSize, self->capacity, self->elementSize);
    memcpy(static_cast<void*>(self), from, size_t(self->getTotalSize()));
}

int32_t CIdPool::totalSize(int32_t capacity, int32_t elementSize)
{
    if (capacity < 0 || elementSize < 0)
        paFatal("id pool: capacity %d with %d-byte elements", capacity, elementSize);
    // The sum is done in 64 bits so that an oversized request reaches the check below instead of
    // wrapping. Three 12-byte elements take 36 bytes, padded to 48, so their three id bytes start
    // 48 bytes past the header.
    const int64_t total = padded16(kHeaderSize + padded16(int64_t(capacity) * elementSize) + capacity);
    if (total > INT32_MAX)
        paFatal("id pool: %d elements of %d bytes exceed the largest record", capacity, elementSize);
    return int32_t(total);
}

CIdPool::CIdPool(int32_t poolCapacity, int32_t poolElementSize)
    : elementSize(poolElementSize), count(0), capacity(poolCapacity), reserved(0)
{
    // Negative or oversized arguments stop here, before the size is used to clear memory. The
    // storage behind this object must hold the full total, not just sizeof(CIdPool).
    const int32_t total = totalSize(poolCapacity, poolElementSize);
    memset(idToPosition, kNoId, sizeof(idToPosition));
    memset(elements(), 0, size_t(total - kHeaderSize));
}

void CIdPool::clear()
{
    // Element bytes stay as they are and no release hook runs; the pool class releases the
    // elements before it calls this.
    count = 0;
    memset(idToPosition, kNoId, sizeof(idToPosition));
}

void* CIdPool::find(uint8_t id)
{
    const int32_t position = positionOf(id);
    // An absent id has no position below the count, so it yields null.
    return position < count ? elementAt(position) : nullptr;
}

void* CIdPool::insert(uint8_t id, const CIdManager* manager)
{
    // The range check comes first because the next test indexes the table with the id.
    if (id >= kIdCount)
        paFatal("id pool: insertion of id %d", id);
    if (idToPosition[id] != kNoId)
        paFatal("id pool: insertion of id %d, which is already present", id);
    if (count >= capacity)
        paFatal("id pool: insertion of id %d into a full pool of %d", id, capacity);
    if (!manager)
        paFatal("id pool: insertion without an id manager");
    uint8_t* ids = positionToId();
    // Lower bound by the manager's order, as id lists insert.
    const int32_t first = manager->lowerBound(ids, count, id);
    // With five elements and a lower bound of 2, the elements at 2 to 4 move to 3 to 5. The count
    // is still the old one, so the loop runs up to and including it to cover the new last
    // position. Element pointers obtained earlier may now address a different element.
    const int32_t moved = count - first;
    if (moved > 0) {
        memmove(elementAt(first + 1), elementAt(first), size_t(moved) * size_t(elementSize));
        memmove(ids + first + 1, ids + first, size_t(moved));
        for (int32_t q = first + 1; q <= count; ++q)
            idToPosition[ids[q]] = uint8_t(q);
    }
    ids[first] = id;
    idToPosition[id] = uint8_t(first);
    ++count;
    // The opened slot still holds old bytes, which the caller has to initialise.
    return elementAt(first);
}

void CIdPool::removeAt(uint8_t id, int32_t position)
{
    uint8_t* ids = positionToId();
    // The caller passes the position it looked up, and the id byte stored there must agree, so a
    // stale position stops the program before anything moves.
    if (position < 0 || position >= count || id >= kIdCount || ids[position] != id)
        paFatal("id pool: removal of id %d at position %d of %d", id, position, count);
    // Removing position 1 of four moves the elements at 2 and 3 down to 1 and 2, and the loop then
    // rewrites the table for those two ids.
    const int32_t moved = count - position - 1;
    if (moved > 0) {
        memmove(elementAt(position), elementAt(position + 1), size_t(moved) * size_t(elementSize));
        memmove(ids + position, ids + position + 1, size_t(moved));
        for (int32_t q = position; q < count - 1; ++q)
            idToPosition[ids[q]] = uint8_t(q);
    }
    idToPosition[id] = kNoId;
    --count;
}

// ------------------------------------------------------------------ pool classes

int32_t CIdPoolClass::instanceSize(int32_t capacity) const
{
    return CIdPool::totalSize(capacity, m_element.valueSize);
}

CIdPool* CIdPoolClass::construct(void* storage, int32_t capacity) const
{
    return new (storage) CIdPool(capacity, m_element.valueSize);
}

void CIdPoolClass::checkPool(const CIdPool* pool) const
{
    if (pool->elementSize != m_element.valueSize)
        paFatal("%s: a pool of %d-byte elements is not of this class", m_name, pool->elementSize);
}

void CIdPoolClass::defaultConstruct(void* element) const
{
    // Without a construct hook an element starts as all zero bytes.
    if (m_element.defaultConstruct)
        m_element.defaultConstruct(&m_element, element);
    else
        memset(element, 0, size_t(m_element.valueSize));
}

void* CIdPoolClass::get(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    return pool->find(id);
}

void* CIdPoolClass::getPresent(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    void* element = pool->find(id);
    if (!element)
        paFatal("%s: id %d is not in the pool", m_name, id);
    return element;
}

void* CIdPoolClass::acquire(CIdPool* pool, uint8_t id, const CIdManager* manager) const
{
    checkPool(pool);
    // An element already present is returned untouched; only a new one is default-constructed.
    if (void* element = pool->find(id))
        return element;
    void* element = pool->insert(id, manager);
    defaultConstruct(element);
    return element;
}

void* CIdPoolClass::alloc(CIdPool* pool, uint8_t id, const CIdManager* manager) const
{
    checkPool(pool);
    void* element = pool->insert(id, manager); // stops on a present id
    defaultConstruct(element);
    return element;
}

void CIdPoolClass::free(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    const int32_t position = pool->positionOf(id);
    if (position >= pool->count)
        paFatal("%s: free of id %d, which is not in the pool", m_name, id);
    // Release has to run before removeAt, which moves the following elements over this one.
    if (m_element.release)
        m_element.release(&m_element, pool->elementAt(position));
    pool->removeAt(id, position);
}

void CIdPoolClass::remove(CIdPool* pool, uint8_t id) const
{
    checkPool(pool);
    // An absent id is accepted silently here, whereas free stops on it.
    if (pool->positionOf(id) < pool->count)
        free(pool, id);
}

// Walks ids in position order: kNoId as the previous id starts the walk, and kNoId returned ends
// it. With three elements, the id at position 2 leads to 3, which is not below the count.
uint8_t CIdPoolClass::next(const CIdPool* pool, uint8_t previous) const
{
    // An id removed during the walk has no position left: the walk ends
    // there rather than reading past the pool.
    const int32_t position = previous == kNoId ? 0 : pool->positionOf(previous) + 1;
    return position < pool->count ? pool->positionToId()[position] : kNoId;
}

void CIdPoolClass::clear(CIdPool* pool) const
{
    checkPool(pool);
    // The hooks need the count to reach each element, so they run before the pool resets it.
    if (m_element.release)
        for (int32_t p = 0; p < pool->count; ++p)
            m_element.release(&m_element, pool->elementAt(p));
    pool->clear();
}

// ------------------------------------------------------------------ registry

CIdPoolClassRegistry::~CIdPoolClassRegistry()
{
    for (auto it = m_classes.begin(); it != m_classes.end(); ++it) {
        // The class was built by placement new in a paAlloc block, so it is destroyed by hand and
        // the block freed after. Its name lies in the same block and goes with it.
        it->poolClass->~CIdPoolClass();
        paFree(it->poolClass);
    }
}

const CIdPoolClass* CIdPoolClassRegistry::initPoolType(const CIdPoolElementType* element)
{
    bool found;
    const int32_t index = m_classes.insertIntKey(element, &found);
    Slot& slot = m_classes.slotAt(index);
    if (found)
        return slot.poolClass;
    // One block: the class, then its name.
    static const char kSuffix[] = "Pool";
    const size_t nameLength = strlen(element->name);
    // The suffix size includes the terminating zero. For an element named "Bone" that is 4 + 5
    // bytes after the class, holding "BonePool" and its end.
    const size_t bytes = sizeof(CIdPoolClass) + nameLength + sizeof(kSuffix);
    if (bytes > size_t(INT32_MAX))
        paFatal("id pool class: element name too long");
    void* block = paAlloc(int32_t(bytes));
    if (!block)
        paFatal("id pool class: cannot allocate the class of %s", element->name);
    char* name = static_cast<char*>(block) + sizeof(CIdPoolClass);
    memcpy(name, element->name, nameLength);
    memcpy(name + nameLength, kSuffix, sizeof(kSuffix));
    slot.poolClass = new (block) CIdPoolClass(*element, name);
    return slot.poolClass;
}

const CIdPoolClass* CIdPoolClassRegistry::find(const CIdPoolElementType* element) const
{
    const Slot* slot = m_classes.find(element);
    return slot ? slot->poolClass : nullptr;
}
