/*
 * Turns stream positions into chunk numbers and copies unpacked bytes out of two buffers that swap
 * roles as reading moves on. For each chunk, read calls load to start the unpacking job and settle
 * to wait for it and check the result, then loads the following chunk into the other buffer.
 * Buffers, jobs and the current index carry over between reads, so sequential reading finds its
 * next chunk already started. The image is not owned and must outlive the reader, since the jobs
 * read from it.
 */
#include "engine/asset/mempack/detail/paMemChunkReader.h"

#include "engine/asset/blob/paBlobDecompression.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "platform/sys/atomic.h"

#include <cstring>
#include <new>

paMemChunkReader* paMemChunkReader::create(const uint8_t* image, const paMemPackHeader& header, CJobManager* jobs)
{
    void* block = paAllocAligned(int32_t(sizeof(paMemChunkReader)), 16);
    if (!block)
        return nullptr;
    paMemChunkReader* reader = new (block) paMemChunkReader();
    reader->m_image = image;
    reader->m_chunkTableOffset = header.chunkTableOffset;
    reader->m_chunkCount = header.chunkCount;
    reader->m_jobs = jobs;
    reader->m_current = 0;
    for (Buffer& buffer : reader->m_buffers) {
        buffer.job = nullptr;
        buffer.chunk = -1;
        buffer.failed = 0;
    }
    return reader;
}

void paMemChunkReader::destroy(paMemChunkReader* reader)
{
    if (!reader)
        return;
    // A running job writes into a buffer inside this block, so both jobs must end before the
    // memory is freed.
    for (Buffer& buffer : reader->m_buffers)
        reader->waitJob(&buffer);
    reader->~paMemChunkReader();
    paFree(reader);
}

void paMemChunkReader::waitJob(Buffer* buffer)
{
    if (!buffer->job)
        return;
    m_jobs->waitHelping(buffer->job, 1);
    // A closed queue ignores the push: the job never ran, its chunk is not there.
    if (buffer->job->getState() != CJob::kDone)
        plat::interlockedExchange(&buffer->failed, 1);
    m_jobs->deleteJob(buffer->job);
    buffer->job = nullptr;
}

bool paMemChunkReader::load(Buffer* buffer, uint32_t chunk)
{
    // Also true while the chunk's job is still running; only settle tells whether its bytes are
    // good.
    if (buffer->chunk == int32_t(chunk))
        return true;
    waitJob(buffer);
    // Marked empty first, so that an early return below does not leave the buffer naming a chunk.
    buffer->chunk = -1;
    buffer->failed = 0;
    CJob* job = m_jobs ? m_jobs->tryCreateJob() : nullptr;
    if (!job)
        return false;
    const paMemPackChunkEntry entry = paMemPackChunk(m_image, m_chunkTableOffset, chunk);
    // The job gets the address of the failed flag, so the buffer must stay in place until the job
    // has ended.
    job->setTypeWithParam(&g_blobDecompressionJobType, reinterpret_cast<paJobWord>(&buffer->failed));
    // Validation bounded the packed size by what a job takes.
    if (job->addInput(const_cast<uint8_t*>(m_image + entry.offset), int32_t(entry.packedSize)) < 0 ||
        job->addOutput(buffer->data, int32_t(entry.unpackedSize)) < 0) {
        m_jobs->deleteJob(job);
        return false;
    }
    buffer->job = job;
    buffer->chunk = int32_t(chunk);
    m_jobs->getDefaultJobQueue(1)->pushJob(job, 0);
    return true;
}

bool paMemChunkReader::settle(Buffer* buffer)
{
    waitJob(buffer);
    if (plat::atomicLoad(&buffer->failed) != 0) {
        // Forgotten, so that a later read tries the chunk again rather than
        // taking whatever the failed job left in the buffer.
        buffer->chunk = -1;
        return false;
    }
    return true;
}

// With 32 KB chunks, 100 bytes from position 32700 take the last 68 bytes of chunk 0, swap buffers
// and take 32 from chunk 1.
uint32_t paMemChunkReader::read(uint64_t p, void* out, uint32_t n)
{
    uint8_t* to = static_cast<uint8_t*>(out);
    uint32_t copied = 0;
    while (copied < n) {
        const uint64_t chunk = p / kMemPackChunkSize;
        const uint32_t offset = uint32_t(p % kMemPackChunkSize);
        if (chunk >= m_chunkCount)
            break;
        Buffer* current = &m_buffers[m_current];
        // The wanted chunk may be the one loaded ahead, for instance after a seek; swapping then
        // saves unpacking it again.
        if (current->chunk != int32_t(chunk) && m_buffers[1 - m_current].chunk == int32_t(chunk)) {
            m_current = 1 - m_current;
            current = &m_buffers[m_current];
        }
        if (!load(current, uint32_t(chunk)) || !settle(current))
            break;
        const uint32_t unpacked = paMemPackChunk(m_image, m_chunkTableOffset, uint32_t(chunk)).unpackedSize;
        // A chunk can unpack to less than the full chunk size, so a position may lie beyond its
        // data.
        if (offset >= unpacked)
            break;
        const uint32_t available = unpacked - offset;
        const uint32_t count = n - copied < available ? n - copied : available;
        memcpy(to + copied, current->data + offset, count);
        copied += count;
        p += count;
        // The next chunk unpacks while the caller works; without a job it is
        // simply unpacked when it is needed.
        if (chunk + 1 < m_chunkCount)
            load(&m_buffers[1 - m_current], uint32_t(chunk + 1));
        // This chunk is used up, so the buffer that was given the following one becomes current.
        if (offset + count == unpacked)
            m_current = 1 - m_current;
    }
    return copied;
}
