#pragma once
// Reads the unpacked stream of a mounted memory pack: two 32 KB buffers, one
// holding the chunk being read, the other the chunk after it, each filled by
// a "paBlobDecompression_job_" job on job queue 1. A read waits only for the
// chunk it needs (running queue 1's jobs meanwhile) and starts the next one
// so that it unpacks while the caller works.
//
// Used by one thread at a time. The image must have passed paMemPackValidate.
#include "engine/asset/mempack/paMemPackImage.h"

class CJob;
class CJobManager;

class paMemChunkReader {
public:
    // Null when the global heap has no room.
    static paMemChunkReader* create(const uint8_t* image, const paMemPackHeader& header, CJobManager* jobs);
    // Waits for both buffers' jobs.
    static void destroy(paMemChunkReader* reader);

    // Copies n bytes from stream position p; answers how many were copied.
    // Fewer than n when a chunk does not unpack (or no job could run it):
    // the bytes of a failed chunk are never handed out.
    uint32_t read(uint64_t p, void* out, uint32_t n);

private:
    struct Buffer {
        CJob* job;
        int32_t chunk;  // the chunk held or unpacking; -1 none
        int32_t failed; // set by the job when the chunk does not unpack
        uint8_t data[kMemPackChunkSize];
    };

    paMemChunkReader() = default;
    // Makes the buffer hold the chunk (starting its job); false when no job could be had.
    bool load(Buffer* buffer, uint32_t chunk);
    // Waits for the buffer's job and gives it back; false when the chunk is not good.
    bool settle(Buffer* buffer);
    void waitJob(Buffer* buffer);

    const uint8_t* m_image;
    uint32_t m_chunkTableOffset;
    uint32_t m_chunkCount;
    CJobManager* m_jobs;
    int32_t m_current;
    Buffer m_buffers[2];
};
