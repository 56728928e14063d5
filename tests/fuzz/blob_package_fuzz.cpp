// Feeds arbitrary bytes as volume 0 of a package (and as a loose blob file)
// through open and reads; see tests/engine/asset/blob_package_input.h.
#include "engine/core/jobs/paJobManager.h"
#include "tests/engine/asset/blob_package_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static blobtest::MemoryFileSystem* fs = new blobtest::MemoryFileSystem();
    static CJobManager* jobs = [] {
        const CJobQueueConfig configs[2] = {{2, 0}, {1, 1}};
        return new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
    }();
    if (!blobtest::feedBlobPackageInput(data, size, fs, jobs)) {
        fprintf(stderr, "blob request never finished\n");
        __builtin_trap();
    }
    return 0;
}
