#include "game/fielding/paPlayerAttributeUpdateJob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/CAttributes.h"
#include "game/players/CDerivedAttributes.h"
#include "game/players/CGlobalAttributeModifiers.h"
#include "game/players/CPlayerAttributeModifiers.h"
#include "game/players/CPlayerAttributeModifiersConfig.h"
#include "game/players/CTeamAttributeModifiers.h"
#include "game/players/paAttributeComputation.h"

#include <cstring>

namespace {

void checkSize(const CJobBuffer& buffer, int32_t expected, const char* what)
{
    if (!buffer.data || buffer.size != expected)
        paFatal("%s: %s has %d bytes where its fetch size is %d", kPlayerAttributeUpdateJobName, what, buffer.size,
                expected);
}

// A pool of elementSize-byte records whose header fits the buffer.
CIdPool* checkPool(const CJobBuffer& buffer, int32_t elementSize, const char* what)
{
    if (!buffer.data || buffer.size < CIdPool::kHeaderSize)
        paFatal("%s: %s is not a pool (%d bytes)", kPlayerAttributeUpdateJobName, what, buffer.size);
    CIdPool* pool = static_cast<CIdPool*>(buffer.data);
    if (pool->elementSize != elementSize)
        paFatal("%s: %s holds %d-byte records, not %d", kPlayerAttributeUpdateJobName, what, pool->elementSize,
                elementSize);
    if (pool->capacity < 0 || pool->capacity > kIdCount || pool->count < 0 || pool->count > pool->capacity)
        paFatal("%s: %s has a bad header (count %d, capacity %d)", kPlayerAttributeUpdateJobName, what, pool->count,
                pool->capacity);
    checkSize(buffer, CIdPool::totalSize(pool->capacity, elementSize), what);
    return pool;
}

void copyPool(const CJobBuffer& from, const CJobBuffer& to, const char* what)
{
    if (to.size != from.size)
        paFatal("%s: %s has %d bytes, its input %d", kPlayerAttributeUpdateJobName, what, to.size, from.size);
    if (!to.data)
        paFatal("%s: %s has no buffer", kPlayerAttributeUpdateJobName, what);
    if (to.data != from.data)
        memmove(to.data, from.data, size_t(from.size));
}

} // namespace

void playerAttributeUpdateKernel(CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    if (inputCount != kPlayerAttributeUpdateInputs || outputCount != kPlayerAttributeUpdateOutputs)
        paFatal("%s: %d inputs and %d outputs, where it takes %d and %d", kPlayerAttributeUpdateJobName, inputCount,
                outputCount, kPlayerAttributeUpdateInputs, kPlayerAttributeUpdateOutputs);
    // Everything is checked before an output changes.
    checkSize(inputs[0], CIdList::kFetchSize, "the player list");
    const CIdList& players = *static_cast<const CIdList*>(inputs[0].data);
    if (players.count < 0 || players.count > kIdCount)
        paFatal("%s: the player list holds %d ids", kPlayerAttributeUpdateJobName, players.count);
    CIdPool* modifiers = checkPool(inputs[1], int32_t(sizeof(CPlayerAttributeModifiers)), "the modifier pool");
    checkSize(inputs[2], int32_t(sizeof(CTeamAttributeModifiers)), "the team modifiers");
    checkSize(inputs[3], int32_t(sizeof(CGlobalAttributeModifiers)), "the global modifiers");
    CIdPool* base = checkPool(inputs[4], int32_t(sizeof(CAttributes)), "the base attributes pool");
    checkSize(inputs[5], CPlayerAttributeModifiersConfig::kFetchSize, "the configuration");
    checkPool(inputs[6], int32_t(sizeof(CAttributes)), "the current attributes pool");
    checkPool(inputs[7], CDerivedAttributes::kFetchSize, "the derived attributes pool");
    const CTeamAttributeModifiers& team = *static_cast<const CTeamAttributeModifiers*>(inputs[2].data);
    const CGlobalAttributeModifiers& global = *static_cast<const CGlobalAttributeModifiers*>(inputs[3].data);
    const CPlayerAttributeModifiersConfig& config =
        *static_cast<const CPlayerAttributeModifiersConfig*>(inputs[5].data);

    copyPool(inputs[6], outputs[0], "the current attributes output");
    copyPool(inputs[7], outputs[1], "the derived attributes output");
    CIdPool* current = static_cast<CIdPool*>(outputs[0].data);
    CIdPool* derived = static_cast<CIdPool*>(outputs[1].data);

    for (int32_t i = 0; i < players.count; ++i) {
        const uint8_t id = players.ids[i];
        const auto* modifier = static_cast<const CPlayerAttributeModifiers*>(modifiers->find(id));
        const auto* baseRecord = static_cast<const CAttributes*>(base->find(id));
        auto* currentRecord = static_cast<CAttributes*>(current->find(id));
        auto* derivedRecord = static_cast<CDerivedAttributes*>(derived->find(id));
        if (!modifier || !baseRecord || !currentRecord || !derivedRecord)
            continue;
        computeCurrentAttributes(*baseRecord, *modifier, team, global, config, currentRecord);
        computeDerivedAttributes(*currentRecord, derivedRecord, *modifier, config);
    }
}

namespace {

void playerAttributeUpdateJob(CJob*, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    playerAttributeUpdateKernel(inputs, inputCount, outputs, outputCount);
}

} // namespace

paJobType g_playerAttributeUpdateJobType(&playerAttributeUpdateJob, kPlayerAttributeUpdateJobName);
