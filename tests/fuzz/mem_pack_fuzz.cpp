// Feeds arbitrary bytes as a memory pack: checked, mounted when sound, every
// file read in uneven pieces; see tests/engine/asset/mem_pack_input.h.
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/asset/mem_pack_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CJobManager* jobs = [] {
        const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
        return new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
    }();
    if (!blobtest::feedMemPackInput(data, size, jobs)) {
        fprintf(stderr, "a memory pack was mounted against its check, or read back differently\n");
        __builtin_trap();
    }
    return 0;
}
