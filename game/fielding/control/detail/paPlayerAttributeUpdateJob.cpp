#include "game/fielding/control/detail/paPlayerAttributeUpdateJob.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/update/CPlayerAttributeModifiersConfig.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"
#include "game/players/update/paAttributeComputation.h"

namespace {

// What the job record fixes: counts, sizes, buffers present.
bool playerAttributeUpdateShape(const paKernelArgs& a)
{
    return a.counts(kPlayerAttributeUpdateInputs, kPlayerAttributeUpdateOutputs) &&
           a.record(a.in(0), CIdList::kFetchSize, "the player list") &&
           a.poolRoom(a.in(1), "the modifier pool") &&
           a.record(a.in(2), int32_t(sizeof(CTeamAttributeModifiers)), "the team modifiers") &&
           a.record(a.in(3), int32_t(sizeof(CGlobalAttributeModifiers)), "the global modifiers") &&
           a.poolRoom(a.in(4), "the base attributes pool") &&
           a.record(a.in(5), CPlayerAttributeModifiersConfig::kFetchSize, "the configuration") &&
           a.poolRoom(a.in(6), "the current attributes pool") &&
           a.poolRoom(a.in(7), "the derived attributes pool") &&
           a.copyStep(a.in(6), a.out(0), "the current attributes output") &&
           a.copyStep(a.in(7), a.out(1), "the derived attributes output");
}

// What the buffers hold, which may change between a push and the run: the
// list's count and the pools' headers.
bool playerAttributeUpdateContents(const paKernelArgs& a)
{
    const CIdList& players = *static_cast<const CIdList*>(a.in(0).data);
    if (players.count < 0 || players.count > kIdCount)
        return a.fault()->set("%s: the player list holds %d ids", a.jobName(), players.count);
    return a.pool(a.in(1), int32_t(sizeof(CPlayerAttributeModifiers)), "the modifier pool") &&
           a.pool(a.in(4), int32_t(sizeof(CAttributes)), "the base attributes pool") &&
           a.pool(a.in(6), int32_t(sizeof(CAttributes)), "the current attributes pool") &&
           a.pool(a.in(7), CDerivedAttributes::kFetchSize, "the derived attributes pool");
}

} // namespace

bool checkPlayerAttributeUpdateBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                                       int32_t outputCount, paJobFault* fault)
{
    const paKernelArgs a(kPlayerAttributeUpdateJobName, inputs, inputCount, outputs, outputCount, fault);
    return playerAttributeUpdateShape(a) && playerAttributeUpdateContents(a);
}

void playerAttributeUpdateKernel(CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    // Everything is checked before an output changes; a script can change
    // what the buffers hold after its push was checked: then nothing is
    // written.
    const paKernelArgs a(kPlayerAttributeUpdateJobName, inputs, inputCount, outputs, outputCount);
    if (!a.begin(&playerAttributeUpdateShape, &playerAttributeUpdateContents))
        return;
    const CIdList& players = *static_cast<const CIdList*>(inputs[0].data);
    CIdPool* modifiers = static_cast<CIdPool*>(inputs[1].data);
    CIdPool* base = static_cast<CIdPool*>(inputs[4].data);
    const CTeamAttributeModifiers& team = *static_cast<const CTeamAttributeModifiers*>(inputs[2].data);
    const CGlobalAttributeModifiers& global = *static_cast<const CGlobalAttributeModifiers*>(inputs[3].data);
    const CPlayerAttributeModifiersConfig& config =
        *static_cast<const CPlayerAttributeModifiersConfig*>(inputs[5].data);

    paKernelArgs::copyOver(inputs[6], outputs[0]);
    paKernelArgs::copyOver(inputs[7], outputs[1]);
    CIdPool* current = static_cast<CIdPool*>(outputs[0].data);
    CIdPool* derived = static_cast<CIdPool*>(outputs[1].data);

    for (int32_t i = 0; i < players.count; ++i) {
        const uint8_t id = players.ids[i];
        const auto* modifier = paFindPoolRecord<CPlayerAttributeModifiers>(modifiers, id);
        const auto* baseRecord = paFindPoolRecord<CAttributes>(base, id);
        auto* currentRecord = paFindPoolRecord<CAttributes>(current, id);
        auto* derivedRecord = paFindPoolRecord<CDerivedAttributes>(derived, id);
        if (!modifier || !baseRecord || !currentRecord || !derivedRecord)
            continue;
        computeCurrentAttributes(*baseRecord, *modifier, team, global, config, currentRecord);
        computeDerivedAttributes(*currentRecord, derivedRecord, *modifier, config);
    }
}

paJobType g_playerAttributeUpdateJobType(&paBufferJobEntry<playerAttributeUpdateKernel>, kPlayerAttributeUpdateJobName,
                                         &paBufferJobCheck<checkPlayerAttributeUpdateBuffers>);
