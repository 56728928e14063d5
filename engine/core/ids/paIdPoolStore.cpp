/*
 * Copies a job's input records into elements a pool already holds, through one job type built from
 * three functions: a test of counts and sizes, a test of the pool header and records, and the
 * copy, which relies on both.
 */
#include "engine/core/ids/paIdPoolStore.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paKernelArgs.h"

#include <cstring>

namespace {

bool idPoolStoreShape(const paKernelArgs& a)
{
    if (a.inputCount() < 1 || a.outputCount() != 1)
        return a.fault()->set("%s: %d inputs and %d outputs, where it needs a player list, its records and a pool",
                              a.jobName(), a.inputCount(), a.outputCount());
    return a.record(a.in(0), CIdList::kFetchSize, "the player list") && a.poolRoom(a.out(0), "the pool");
}

bool idPoolStoreContents(const paKernelArgs& a)
{
    if (!a.pool(a.out(0), -1, "the pool"))
        return false;
    // Read only after the header has passed the test above.
    const int32_t elementSize = static_cast<const CIdPool*>(a.out(0).data)->elementSize;
    // Records past the list's count are tested too, so a short one fails the check even if no id
    // would use it.
    for (int32_t i = 1; i < a.inputCount(); ++i)
        if (!a.in(i).data || a.in(i).size < elementSize)
            return a.fault()->set("%s: record %d holds %d bytes, the pool's elements %d", a.jobName(), i,
                                  a.in(i).size, elementSize);
    return true;
}

void storeIntoIdPool(const paKernelArgs& a)
{
    const CIdList& list = *static_cast<const CIdList*>(a.in(0).data);
    CIdPool* pool = static_cast<CIdPool*>(a.out(0).data);
    // The shorter side decides: 5 ids with 4 inputs (the list and 3 records) store 3.
    const int32_t count = list.usedCount() < a.inputCount() - 1 ? list.usedCount() : a.inputCount() - 1;
    for (int32_t k = 0; k < count; ++k) {
        // An id listed twice keeps the later record.
        const uint8_t id = list.at(k);
        void* element = id < kIdCount ? pool->find(id) : nullptr;
        if (element)
            memcpy(element, a.in(k + 1).data, size_t(pool->elementSize));
    }
}

} // namespace

paJobType g_idPoolStoreJobType =
    paKernelJobType<idPoolStoreShape, idPoolStoreContents, storeIntoIdPool>(kIdPoolStoreJobName);
