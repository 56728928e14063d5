#include "engine/core/CIdManager.h"

#include "engine/core/paFatal.h"
#include "engine/core/paFixedString.h"

#include <cstdio>
#include <cstring>

uint8_t idFromInteger(int64_t value)
{
    return value < 0 ? kNoId : uint8_t(value & 0xFF);
}

CIdManager::CIdManager() : count(0), freeCount(0)
{
    memset(freeStack, kNoId, sizeof(freeStack));
    memset(order, 0, sizeof(order));
}

uint8_t CIdManager::allocateId(int32_t orderKey)
{
    int32_t id;
    if (freeCount > 0) {
        id = freeStack[freeCount - 1];
        --freeCount;
    } else {
        id = count; // every id below count is in use
    }
    if (id < 0 || id >= kIdCount)
        paFatal("id manager: no free id (%d in use)", count);
    ++count;
    order[id] = uint8_t(orderKey);
    return uint8_t(id);
}

void CIdManager::releaseId(uint8_t id)
{
    if (id >= kIdCount)
        paFatal("id manager: release of id %d", id);
    if (freeCount >= kIdCount)
        paFatal("id manager: release of id %d with %d ids already free", id, freeCount);
    freeStack[freeCount] = id;
    ++freeCount;
    --count;
}

CIdList::CIdList(CIdManager* idManager) : count(0), manager(idManager)
{
    memset(ids, kNoId, sizeof(ids));
}

void CIdList::insertSorted(uint8_t id)
{
    if (count >= kIdCount)
        paFatal("id list: insertion of id %d into a full list", id);
    if (id >= kIdCount)
        paFatal("id list: insertion of id %d", id);
    if (!manager)
        paFatal("id list: insertion into a list without an id manager");
    const int32_t first = manager->lowerBound(ids, count, id);
    memmove(ids + first + 1, ids + first, size_t(count - first));
    ids[first] = id;
    ++count;
}

void CIdList::remove(uint8_t id)
{
    int32_t position;
    if (!indexOf(id, &position))
        return;
    memmove(ids + position, ids + position + 1, size_t(count - position - 1));
    --count;
}

bool CIdList::indexOf(uint8_t id, int32_t* position) const
{
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] == id) {
            *position = i;
            return true;
        }
    }
    return false;
}

bool CIdList::contains(uint8_t id) const
{
    int32_t position;
    return indexOf(id, &position);
}

uint8_t CIdList::at(int32_t index) const
{
    if (index < 0 || index >= kIdCount)
        paFatal("id list: slot %d is outside the list", index);
    return ids[index];
}

int32_t CIdList::nextPosition(int32_t previous) const
{
    const int32_t next = previous + 1;
    return next >= 0 && next < count ? next : -1;
}

void CIdList::copy(const CIdList& other)
{
    if (&other != this)
        memcpy(static_cast<void*>(this), &other, sizeof(CIdList));
}

void CIdList::toText(paFixedString* text) const
{
    for (int32_t i = 0; i < count; ++i) {
        char item[8];
        snprintf(item, sizeof(item), "[%d]", ids[i]);
        text->append(item);
    }
}

int32_t CIdManager::lowerBound(const uint8_t* ids, int32_t count, uint8_t id) const
{
    int32_t first = 0;
    int32_t n = count;
    while (n > 0) {
        const int32_t half = n / 2;
        if (sortsBefore(ids[first + half], id)) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}
