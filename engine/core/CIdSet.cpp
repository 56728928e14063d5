/*
 * Holds a set of ids as bits in four 32-bit words: the upper bits of an id pick the word, the low
 * five the bit. Inserting an id out of range is fatal, while removing or testing one is harmless.
 */
#include "engine/core/CIdSet.h"

#include "engine/core/CIdManager.h"
#include "engine/core/paFatal.h"
#include "engine/core/paFixedString.h"

#include <cstdio>

void CIdSet::insert(uint8_t id)
{
    if (id >= kIdCount)
        paFatal("id set: insertion of id %d", id);
    words[id >> 5] |= 1u << (id & 31);
}

void CIdSet::remove(uint8_t id)
{
    if (id < kIdCount)
        words[id >> 5] &= ~(1u << (id & 31));
}

bool CIdSet::contains(uint8_t id) const
{
    return id < kIdCount && (words[id >> 5] >> (id & 31) & 1u) != 0;
}

int32_t CIdSet::count() const
{
    return __builtin_popcount(words[0]) + __builtin_popcount(words[1]) + __builtin_popcount(words[2]) +
           __builtin_popcount(words[3]);
}

void CIdSet::setAll()
{
    for (uint32_t& word : words)
        word = 0xFFFFFFFFu;
}

void CIdSet::clear()
{
    for (uint32_t& word : words)
        word = 0;
}

void CIdSet::copy(const CIdSet& other)
{
    for (int32_t i = 0; i < 4; ++i)
        words[i] = other.words[i];
}

// Returns the next member above previous, or -1; passing -1 starts a walk. With members 3 and 40,
// starting after 3 finds nothing from bit 4 of word 0 and skips to id 32, where the lowest set bit
// is 8, giving 40.
int32_t CIdSet::nextMember(int32_t previous) const
{
    int32_t id = previous < -1 ? 0 : previous + 1;
    while (id < kIdCount) {
        const uint32_t rest = words[id >> 5] >> (id & 31);
        // The zero test must come first, as __builtin_ctz is undefined for 0.
        if (rest)
            return id + __builtin_ctz(rest);
        id = (id | 31) + 1;
    }
    return -1;
}

void CIdSet::toText(paFixedString* text) const
{
    for (int32_t id = nextMember(-1); id >= 0; id = nextMember(id)) {
        char item[8];
        snprintf(item, sizeof(item), "[%d]", id);
        text->append(item);
    }
}
