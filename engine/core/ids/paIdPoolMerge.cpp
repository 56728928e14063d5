#include "engine/core/ids/paIdPoolMerge.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paKernelArgs.h"

#include <cstdio>
#include <cstring>

namespace {

// "input i", the name the faults give a pool.
struct MergeInputName {
    explicit MergeInputName(int32_t i) { snprintf(text, sizeof text, "input %d", int(i)); }
    char text[24];
};

// The job's buffers as slots, and the kernel's view of them.
struct MergeSlots {
    MergeSlots(void* const* inputData, const int32_t* inputSizes, int32_t inputCount, void* const* outputData,
               const int32_t* outputSizes, int32_t outputCount)
        : inputCount(inputCount < 0 ? 0 : inputCount > CJob::kMaxInputs ? CJob::kMaxInputs : inputCount),
          outputCount(outputCount < 0 ? 0 : outputCount > CJob::kMaxOutputs ? CJob::kMaxOutputs : outputCount)
    {
        for (int32_t i = 0; i < this->inputCount; ++i)
            inputs[i] = CJobBuffer{inputSizes[i], inputData[i]};
        for (int32_t i = 0; i < this->outputCount; ++i)
            outputs[i] = CJobBuffer{outputSizes[i], outputData[i]};
    }
    CJobBuffer inputs[CJob::kMaxInputs];
    CJobBuffer outputs[CJob::kMaxOutputs];
    int32_t inputCount;
    int32_t outputCount;
};

// The pool's listed ids are ids; with consistent set, the two index tables
// also agree (destinations are probed and inserted into).
bool checkPoolIds(const paKernelArgs& a, const CIdPool* pool, int32_t index, bool consistent)
{
    const uint8_t* ids = pool->positionToId();
    for (int32_t p = 0; p < pool->count; ++p) {
        if (ids[p] >= kIdCount || (consistent && pool->idToPosition[ids[p]] != p))
            return a.fault()->set("%s: input %d has a bad id %d at position %d", a.jobName(), index, ids[p], p);
    }
    if (consistent) {
        int32_t placed = 0;
        for (int32_t id = 0; id < kIdCount; ++id)
            placed += pool->idToPosition[id] != kNoId;
        if (placed != pool->count)
            return a.fault()->set("%s: input %d maps %d ids for %d elements", a.jobName(), index, placed,
                                  pool->count);
    }
    return true;
}

// What the job record fixes: counts, sizes, buffers present.
bool idPoolMergeShape(const paKernelArgs& a)
{
    if (a.inputCount() < 2 || a.outputCount() < 1)
        return a.fault()->set("%s: %d inputs and %d outputs, where it needs a manager, a base and a destination",
                              a.jobName(), a.inputCount(), a.outputCount());
    if (a.inputCount() - 2 > kIdPoolMergeMaxSources)
        return a.fault()->set("%s: %d source pools, at most %d", a.jobName(), a.inputCount() - 2,
                              kIdPoolMergeMaxSources);
    if (!a.record(a.in(0), CIdManager::kFetchSize, "the id manager") ||
        !a.poolRoom(a.in(1), MergeInputName(1).text) || !a.copyStep(a.in(1), a.out(0), "the destination"))
        return false;
    for (int32_t i = 2; i < a.inputCount(); ++i)
        if (!a.poolRoom(a.in(i), MergeInputName(i).text))
            return false;
    return true;
}

// What the buffers hold, which may change between a push and the run: the
// pools' headers and ids, their element sizes, and room in the destination
// for every id the merge brings.
bool idPoolMergeContents(const paKernelArgs& a)
{
    if (!a.pool(a.in(1), -1, MergeInputName(1).text))
        return false;
    const CIdPool* base = static_cast<const CIdPool*>(a.in(1).data);
    if (!checkPoolIds(a, base, 1, true))
        return false;
    const void* destination = a.out(0).data;
    bool present[kIdCount] = {};
    int32_t merged = 0;
    for (int32_t i = 1; i < a.inputCount(); ++i) {
        const CIdPool* pool = static_cast<const CIdPool*>(a.in(i).data);
        if (i > 1 && !(a.pool(a.in(i), -1, MergeInputName(i).text) && checkPoolIds(a, pool, i, false)))
            return false;
        if (pool->elementSize != base->elementSize)
            return a.fault()->set("%s: input %d has %d-byte elements, the destination %d", a.jobName(), i,
                                  pool->elementSize, base->elementSize);
        // A source that is the destination holds the base's ids by the time
        // it is read.
        const bool readAsBase = i > 1 && pool == destination && destination != base;
        for (int32_t p = 0; p < (readAsBase ? 0 : pool->count); ++p) {
            const uint8_t id = pool->positionToId()[p];
            merged += present[id] ? 0 : 1;
            present[id] = true;
        }
    }
    if (merged > base->capacity)
        return a.fault()->set("%s: the merge holds %d ids, the destination has room for %d", a.jobName(), merged,
                              base->capacity);
    return true;
}

// The merge, once everything is checked: a script can change what the
// pools hold after its push was checked, and then nothing is written.
void mergeIdPools(const paKernelArgs& a)
{
    const CIdManager* manager = static_cast<const CIdManager*>(a.in(0).data);
    paKernelArgs::copyOver(a.in(1), a.out(0));
    CIdPool* destination = static_cast<CIdPool*>(a.out(0).data);
    const size_t elementSize = size_t(destination->elementSize);
    for (int32_t i = 2; i < a.inputCount(); ++i) {
        const CIdPool* source = static_cast<const CIdPool*>(a.in(i).data);
        const uint8_t* ids = source->positionToId();
        // A source that is the destination itself keeps its own count.
        const int32_t count = source->count;
        for (int32_t j = 0; j < count; ++j) {
            const uint8_t id = ids[j];
            void* element = destination->find(id);
            if (!element)
                element = destination->insert(id, manager); // room for every merged id was checked
            memmove(element, source->elementAt(j), elementSize);
        }
    }
}

} // namespace

bool checkIdPoolMergeBuffers(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                             void* const* outputData, const int32_t* outputSizes, int32_t outputCount,
                             paJobFault* fault)
{
    const MergeSlots slots(inputData, inputSizes, inputCount, outputData, outputSizes, outputCount);
    const paKernelArgs a(kIdPoolMergeJobName, slots.inputs, slots.inputCount, slots.outputs, slots.outputCount,
                         fault);
    return idPoolMergeShape(a) && idPoolMergeContents(a);
}

void idPoolMergeKernel(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                       void* const* outputData, const int32_t* outputSizes, int32_t outputCount)
{
    const MergeSlots slots(inputData, inputSizes, inputCount, outputData, outputSizes, outputCount);
    const paKernelArgs a(kIdPoolMergeJobName, slots.inputs, slots.inputCount, slots.outputs, slots.outputCount);
    if (!a.begin(&idPoolMergeShape, &idPoolMergeContents))
        return;
    mergeIdPools(a);
}

paJobType g_idPoolMergeJobType =
    paKernelJobType<idPoolMergeShape, idPoolMergeContents, mergeIdPools>(kIdPoolMergeJobName);
