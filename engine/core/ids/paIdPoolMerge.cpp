#include "engine/core/ids/paIdPoolMerge.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/base/paFatal.h"

#include <cstring>

namespace {

// Room for a pool's header; what the header says is checked by checkPool.
bool checkPoolBuffer(const void* data, int32_t size, const char* what, int32_t index, paJobFault* fault)
{
    if (!data || size < CIdPool::kHeaderSize)
        return fault->set("%s: %s %d is not a pool (%d bytes)", kIdPoolMergeJobName, what, index, size);
    return true;
}

// The buffer holds a pool whose header matches the buffer's size. With
// consistent set, the two index tables must also agree (destinations are
// probed and inserted into); otherwise only the listed ids must be ids.
bool checkPool(const void* data, int32_t size, const char* what, int32_t index, bool consistent, paJobFault* fault)
{
    const CIdPool* pool = static_cast<const CIdPool*>(data);
    if (pool->elementSize < 0 || pool->capacity < 0 || pool->count < 0 || pool->count > pool->capacity ||
        pool->count > kIdCount)
        return fault->set("%s: %s %d has a bad header (count %d, capacity %d, element size %d)", kIdPoolMergeJobName,
                          what, index, pool->count, pool->capacity, pool->elementSize);
    const int64_t total = CIdPool::padded16(CIdPool::kHeaderSize +
                                            CIdPool::padded16(int64_t(pool->capacity) * pool->elementSize) +
                                            pool->capacity);
    if (total != size)
        return fault->set("%s: %s %d has %d bytes where its fetch size is %lld", kIdPoolMergeJobName, what, index,
                          size, static_cast<long long>(total));
    const uint8_t* ids = pool->positionToId();
    for (int32_t p = 0; p < pool->count; ++p) {
        if (ids[p] >= kIdCount || (consistent && pool->idToPosition[ids[p]] != p))
            return fault->set("%s: %s %d has a bad id %d at position %d", kIdPoolMergeJobName, what, index, ids[p],
                              p);
    }
    if (consistent) {
        int32_t placed = 0;
        for (int32_t id = 0; id < kIdCount; ++id)
            placed += pool->idToPosition[id] != kNoId;
        if (placed != pool->count)
            return fault->set("%s: %s %d maps %d ids for %d elements", kIdPoolMergeJobName, what, index, placed,
                              pool->count);
    }
    return true;
}

// What the job record fixes: counts, sizes, buffers present.
bool checkShape(void* const* inputData, const int32_t* inputSizes, int32_t inputCount, void* const* outputData,
                const int32_t* outputSizes, int32_t outputCount, paJobFault* fault)
{
    if (inputCount < 2 || outputCount < 1)
        return fault->set("%s: %d inputs and %d outputs, where it needs a manager, a base and a destination",
                          kIdPoolMergeJobName, inputCount, outputCount);
    if (inputCount - 2 > kIdPoolMergeMaxSources)
        return fault->set("%s: %d source pools, at most %d", kIdPoolMergeJobName, inputCount - 2,
                          kIdPoolMergeMaxSources);
    if (!inputData[0] || inputSizes[0] != CIdManager::kFetchSize)
        return fault->set("%s: the id manager has %d bytes, not %d", kIdPoolMergeJobName, inputSizes[0],
                          CIdManager::kFetchSize);
    if (!checkPoolBuffer(inputData[1], inputSizes[1], "input", 1, fault))
        return false;
    if (!outputData[0] || outputSizes[0] != inputSizes[1])
        return fault->set("%s: the destination has %d bytes, the base %d", kIdPoolMergeJobName, outputSizes[0],
                          inputSizes[1]);
    for (int32_t i = 2; i < inputCount; ++i)
        if (!checkPoolBuffer(inputData[i], inputSizes[i], "input", i, fault))
            return false;
    return true;
}

// What the buffers hold, which may change between a push and the run: the
// pools' headers and ids, their element sizes, and room in the destination
// for every id the merge brings. Needs checkShape first.
bool checkContents(void* const* inputData, const int32_t* inputSizes, int32_t inputCount, const void* destination,
                   paJobFault* fault)
{
    if (!checkPool(inputData[1], inputSizes[1], "input", 1, true, fault))
        return false;
    const CIdPool* base = static_cast<const CIdPool*>(inputData[1]);
    bool present[kIdCount] = {};
    int32_t merged = 0;
    for (int32_t i = 1; i < inputCount; ++i) {
        if (i > 1 && !checkPool(inputData[i], inputSizes[i], "input", i, false, fault))
            return false;
        const CIdPool* pool = static_cast<const CIdPool*>(inputData[i]);
        if (pool->elementSize != base->elementSize)
            return fault->set("%s: input %d has %d-byte elements, the destination %d", kIdPoolMergeJobName, i,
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
        return fault->set("%s: the merge holds %d ids, the destination has room for %d", kIdPoolMergeJobName,
                          merged, base->capacity);
    return true;
}

} // namespace

bool checkIdPoolMergeBuffers(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                             void* const* outputData, const int32_t* outputSizes, int32_t outputCount,
                             paJobFault* fault)
{
    return checkShape(inputData, inputSizes, inputCount, outputData, outputSizes, outputCount, fault) &&
           checkContents(inputData, inputSizes, inputCount, outputData[0], fault);
}

void idPoolMergeKernel(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                       void* const* outputData, const int32_t* outputSizes, int32_t outputCount)
{
    paJobFault fault;
    if (!checkShape(inputData, inputSizes, inputCount, outputData, outputSizes, outputCount, &fault))
        paFatal("%s", fault.text);
    // Everything is checked before the destination changes. A script can
    // change what the pools hold after its push was checked: then nothing
    // is written.
    if (!checkContents(inputData, inputSizes, inputCount, outputData[0], &fault))
        return;
    const CIdManager* manager = static_cast<const CIdManager*>(inputData[0]);
    const CIdPool* base = static_cast<const CIdPool*>(inputData[1]);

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
                element = destination->insert(id, manager); // room for every merged id was checked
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

bool checkIdPoolMergeJob(const CJob& job, paJobFault* fault)
{
    void* inputData[CJob::kMaxInputs];
    int32_t inputSizes[CJob::kMaxInputs];
    void* outputData[CJob::kMaxOutputs];
    int32_t outputSizes[CJob::kMaxOutputs];
    for (int32_t i = 0; i < job.inputCount; ++i) {
        inputData[i] = job.inputs[i].data;
        inputSizes[i] = job.inputs[i].size;
    }
    for (int32_t i = 0; i < job.outputCount; ++i) {
        outputData[i] = job.outputs[i].data;
        outputSizes[i] = job.outputs[i].size;
    }
    return checkIdPoolMergeBuffers(inputData, inputSizes, job.inputCount, outputData, outputSizes, job.outputCount,
                                   fault);
}

} // namespace

paJobType g_idPoolMergeJobType(&idPoolMergeJob, kIdPoolMergeJobName, &checkIdPoolMergeJob);
