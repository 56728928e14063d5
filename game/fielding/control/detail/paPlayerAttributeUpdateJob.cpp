#include "game/fielding/control/detail/paPlayerAttributeUpdateJob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/update/CPlayerAttributeModifiersConfig.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"
#include "game/players/update/paAttributeComputation.h"

#include <cstring>

namespace {

bool playerAttributeUpdateJobCheckSize(const CJobBuffer& buffer, int32_t expected, const char* what, paJobFault* fault)
{
    if (!buffer.data || buffer.size != expected)
        return fault->set("%s: %s has %d bytes where its fetch size is %d", kPlayerAttributeUpdateJobName, what,
                          buffer.size, expected);
    return true;
}

// Room for a pool's header; what the header says is checked by checkPool.
bool checkPoolBuffer(const CJobBuffer& buffer, const char* what, paJobFault* fault)
{
    if (!buffer.data || buffer.size < CIdPool::kHeaderSize)
        return fault->set("%s: %s is not a pool (%d bytes)", kPlayerAttributeUpdateJobName, what, buffer.size);
    return true;
}

// A pool of elementSize-byte records whose header fits the buffer.
bool checkPool(const CJobBuffer& buffer, int32_t elementSize, const char* what, paJobFault* fault)
{
    const CIdPool* pool = static_cast<const CIdPool*>(buffer.data);
    if (pool->elementSize != elementSize)
        return fault->set("%s: %s holds %d-byte records, not %d", kPlayerAttributeUpdateJobName, what,
                          pool->elementSize, elementSize);
    if (pool->capacity < 0 || pool->capacity > kIdCount || pool->count < 0 || pool->count > pool->capacity)
        return fault->set("%s: %s has a bad header (count %d, capacity %d)", kPlayerAttributeUpdateJobName, what,
                          pool->count, pool->capacity);
    return playerAttributeUpdateJobCheckSize(buffer, CIdPool::totalSize(pool->capacity, elementSize), what, fault);
}

bool checkOutput(const CJobBuffer& from, const CJobBuffer& to, const char* what, paJobFault* fault)
{
    if (to.size != from.size)
        return fault->set("%s: %s has %d bytes, its input %d", kPlayerAttributeUpdateJobName, what, to.size,
                          from.size);
    if (!to.data)
        return fault->set("%s: %s has no buffer", kPlayerAttributeUpdateJobName, what);
    return true;
}

void copyPool(const CJobBuffer& from, const CJobBuffer& to)
{
    if (to.data != from.data)
        memmove(to.data, from.data, size_t(from.size));
}

// What the job record fixes: counts, sizes, buffers present.
bool checkShape(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs, int32_t outputCount,
                paJobFault* fault)
{
    if (inputCount != kPlayerAttributeUpdateInputs || outputCount != kPlayerAttributeUpdateOutputs)
        return fault->set("%s: %d inputs and %d outputs, where it takes %d and %d", kPlayerAttributeUpdateJobName,
                          inputCount, outputCount, kPlayerAttributeUpdateInputs, kPlayerAttributeUpdateOutputs);
    return playerAttributeUpdateJobCheckSize(inputs[0], CIdList::kFetchSize, "the player list", fault) &&
           checkPoolBuffer(inputs[1], "the modifier pool", fault) &&
           playerAttributeUpdateJobCheckSize(inputs[2], int32_t(sizeof(CTeamAttributeModifiers)), "the team modifiers", fault) &&
           playerAttributeUpdateJobCheckSize(inputs[3], int32_t(sizeof(CGlobalAttributeModifiers)), "the global modifiers", fault) &&
           checkPoolBuffer(inputs[4], "the base attributes pool", fault) &&
           playerAttributeUpdateJobCheckSize(inputs[5], CPlayerAttributeModifiersConfig::kFetchSize, "the configuration", fault) &&
           checkPoolBuffer(inputs[6], "the current attributes pool", fault) &&
           checkPoolBuffer(inputs[7], "the derived attributes pool", fault) &&
           checkOutput(inputs[6], outputs[0], "the current attributes output", fault) &&
           checkOutput(inputs[7], outputs[1], "the derived attributes output", fault);
}

// What the buffers hold, which may change between a push and the run: the
// list's count and the pools' headers. Needs checkShape first.
bool checkContents(const CJobBuffer* inputs, paJobFault* fault)
{
    const CIdList& players = *static_cast<const CIdList*>(inputs[0].data);
    if (players.count < 0 || players.count > kIdCount)
        return fault->set("%s: the player list holds %d ids", kPlayerAttributeUpdateJobName, players.count);
    return checkPool(inputs[1], int32_t(sizeof(CPlayerAttributeModifiers)), "the modifier pool", fault) &&
           checkPool(inputs[4], int32_t(sizeof(CAttributes)), "the base attributes pool", fault) &&
           checkPool(inputs[6], int32_t(sizeof(CAttributes)), "the current attributes pool", fault) &&
           checkPool(inputs[7], CDerivedAttributes::kFetchSize, "the derived attributes pool", fault);
}

} // namespace

bool checkPlayerAttributeUpdateBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                                       int32_t outputCount, paJobFault* fault)
{
    return checkShape(inputs, inputCount, outputs, outputCount, fault) && checkContents(inputs, fault);
}

void playerAttributeUpdateKernel(CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    // Everything is checked before an output changes.
    paJobFault fault;
    if (!checkShape(inputs, inputCount, outputs, outputCount, &fault))
        paFatal("%s", fault.text);
    // A script can change what the buffers hold after its push was checked:
    // then nothing is written.
    if (!checkContents(inputs, &fault))
        return;
    const CIdList& players = *static_cast<const CIdList*>(inputs[0].data);
    CIdPool* modifiers = static_cast<CIdPool*>(inputs[1].data);
    CIdPool* base = static_cast<CIdPool*>(inputs[4].data);
    const CTeamAttributeModifiers& team = *static_cast<const CTeamAttributeModifiers*>(inputs[2].data);
    const CGlobalAttributeModifiers& global = *static_cast<const CGlobalAttributeModifiers*>(inputs[3].data);
    const CPlayerAttributeModifiersConfig& config =
        *static_cast<const CPlayerAttributeModifiersConfig*>(inputs[5].data);

    copyPool(inputs[6], outputs[0]);
    copyPool(inputs[7], outputs[1]);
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

paJobType g_playerAttributeUpdateJobType(&paBufferJobEntry<playerAttributeUpdateKernel>, kPlayerAttributeUpdateJobName,
                                         &paBufferJobCheck<checkPlayerAttributeUpdateBuffers>);
