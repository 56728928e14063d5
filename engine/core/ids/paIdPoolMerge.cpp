#include "engine/core/ids/paIdPoolMerge.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/base/paFatal.h"

#include <cstring>

namespace {

// The buffer holds a pool whose header matches the buffer's size. With
// consistent set, the two index tables must also agree (destinations are
// probed and inserted into); otherwise only the listed ids must be ids.
const CIdPool* checkedPool(const void* data, int32_t size, const char* what, int32_t index, bool consistent)
{
    if (!data || size < CIdPool::kHeaderSize)
        paFatal("%s: %s %d is not a pool (%d bytes)", kIdPoolMergeJobName, what, index, size);
    const CIdPool* pool = static_cast<const CIdPool*>(data);
    if (pool->elementSize < 0 || pool->capacity < 0 || pool->count < 0 || pool->count > pool->capacity ||
        pool->count > kIdCount)
        paFatal("%s: %s %d has a bad header (count %d, capacity %d, element size %d)", kIdPoolMergeJobName, what,
                index, pool->count, pool->capacity, pool->elementSize);
    const int64_t total = CIdPool::padded16(CIdPool::kHeaderSize +
                                            CIdPool::padded16(int64_t(pool->capacity) * pool->elementSize) +
                                            pool->capacity);
    if (total != size)
        paFatal("%s: %s %d has %d bytes where its fetch size is %lld", kIdPoolMergeJobName, what, index, size,
                static_cast<long long>(total));
    const uint8_t* ids = pool->positionToId();
    for (int32_t p = 0; p < pool->count; ++p) {
        if (ids[p] >= kIdCount || (consistent && pool->idToPosition[ids[p]] != p))
            paFatal("%s: %s %d has a bad id %d at position %d", kIdPoolMergeJobName, what, index, ids[p], p);
    }
    if (consistent) {
        int32_t placed = 0;
        for (int32_t id = 0; id < kIdCount; ++id)
            placed += pool->idToPosition[id] != kNoId;
        if (placed != pool->count)
            paFatal("%s: %s %d maps %d ids for %d elements", kIdPoolMergeJobName, what, index, placed, pool->count);
    }
    return pool;
}

} // namespace

void idPoolMergeKernel(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                       void* const* outputData, const int32_t* outputSizes, int32_t outputCount)
{
    if (inputCount < 2 || outputCount < 1)
        paFatal("%s: %d inputs and %d outputs, where it needs a manager, a base and a destination",
                kIdPoolMergeJobName, inputCount, outputCount);
    if (inputCount - 2 > kIdPoolMergeMaxSources)
        paFatal("%s: %d source pools, at most %d", kIdPoolMergeJobName, inputCount - 2, kIdPoolMergeMaxSources);
    if (!inputData[0] || inputSizes[0] != CIdManager::kFetchSize)
        paFatal("%s: the id manager has %d bytes, not %d", kIdPoolMergeJobName, inputSizes[0],
                CIdManager::kFetchSize);
    const CIdManager* manager = static_cast<const CIdManager*>(inputData[0]);

    // Everything is checked before the destination changes.
    const CIdPool* base = checkedPool(inputData[1], inputSizes[1], "input", 1, true);
    if (!outputData[0] || outputSizes[0] != inputSizes[1])
        paFatal("%s: the destination has %d bytes, the base %d", kIdPoolMergeJobName, outputSizes[0],
                inputSizes[1]);
    for (int32_t i = 2; i < inputCount; ++i) {
        const CIdPool* source = checkedPool(inputData[i], inputSizes[i], "input", i, false);
        if (source->elementSize != base->elementSize)
            paFatal("%s: input %d has %d-byte elements, the destination %d", kIdPoolMergeJobName, i,
                    source->elementSize, base->elementSize);
    }

    CIdPool* destination = static_cast<CIdPool*>(outputData[0]);
    if (destination != base)
        memmove(static_cast<void*>(destination), base, size_t(outputSizes[0]));
    const size_t elementSize = size_t(destination->elementSize);
    for (int32_t i = 2; i < inputCount; ++i) {
        const CIdPool* source = static_cast<const CIdPool*>(inputData[i]);
        const uint8_t* ids = source->positionToId();
        // A source that is the destination itself keeps its own count.
        const int32_t count = source->count;
        for (int32_t j = 0; j < count; ++j) {
            const uint8_t id = ids[j];
            void* element = destination->find(id);
            if (!element)
                element = destination->insert(id, manager); // a full destination stops here
            memmove(element, source->elementAt(j), elementSize);
        }
    }
}

namespace {

void idPoolMergeJob(CJob*, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    void* inputData[CJob::kMaxInputs];
    int32_t inputSizes[CJob::kMaxInputs];
    void* outputData[CJob::kMaxOutputs];
    int32_t outputSizes[CJob::kMaxOutputs];
    for (int32_t i = 0; i < inputCount; ++i) {
        inputData[i] = inputs[i].data;
        inputSizes[i] = inputs[i].size;
    }
    for (int32_t i = 0; i < outputCount; ++i) {
        outputData[i] = outputs[i].data;
        outputSizes[i] = outputs[i].size;
    }
    idPoolMergeKernel(inputData, inputSizes, inputCount, outputData, outputSizes, outputCount);
}

} // namespace

paJobType g_idPoolMergeJobType(&idPoolMergeJob, kIdPoolMergeJobName);
