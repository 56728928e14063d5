/*
 * Unpacks one LZMA chunk with liblzma and offers that, next to a plain copy, as job kernels. The
 * kernel hands its job's buffers to the decoder and turns a bad result into a flag that the job's
 * parameter points at. Decoder state lives in the call's own stack frame, so chunks with separate
 * outputs can be unpacked on several threads at once.
 */
#include "engine/asset/blob/paBlobDecompression.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/base/paFatal.h"
#include "platform/sys/atomic.h"

#include <lzma.h>

#include <cstddef>
#include <cstring>

namespace {

// liblzma's decoder takes about 33 KB of fixed state besides its dictionary.
constexpr size_t kDecoderReserve = 40 * 1024;
// 40 KB + 32 KB = 73728 bytes, which a thread that unpacks must have free on its stack.
constexpr size_t kArenaSize = kDecoderReserve + kBlobMaxDictionary;

// Hands out its bytes in order, 16-byte aligned; freeing does nothing.
struct StackArena {
    alignas(16) uint8_t bytes[kArenaSize];
    size_t used;
};

void* arenaAlloc(void* opaque, size_t count, size_t size)
{
    StackArena* arena = static_cast<StackArena*>(opaque);
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    // Rounding up, 100 to 112 say, keeps `used` a multiple of 16 and so the next block aligned.
    const size_t n = (count * size + 15) & ~size_t(15);
    // `used` never exceeds the arena, so this subtraction cannot wrap; null makes liblzma report
    // LZMA_MEM_ERROR.
    if (n > kArenaSize - arena->used)
        return nullptr;
    void* block = arena->bytes + arena->used;
    arena->used += n;
    return block;
}

void arenaFree(void*, void*) {}

} // namespace

paBlobDecodeResult paBlobDecompress(const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    if (inSize < 5 || bytes[0] > 224)
        return kBlobDecodeBadHeader;

    lzma_options_lzma options;
    memset(&options, 0, sizeof options);
    // Example: 93 = 2 * 45 + 0 * 9 + 3 gives pb 2, lp 0, lc 3.
    uint32_t d = bytes[0];
    options.pb = d / 45;
    d %= 45;
    options.lp = d / 9;
    options.lc = d % 9;
    if (options.lc + options.lp > LZMA_LCLP_MAX)
        return kBlobDecodeBadOptions;

    uint32_t dictionary;
    memcpy(&dictionary, bytes + 1, 4);
    if (dictionary > outSize)
        dictionary = outSize;
    // liblzma's smallest dictionary. A 1000-byte output with a 1 MB dictionary is cut to 1000,
    // then raised to 4096.
    if (dictionary < 4096)
        dictionary = 4096;
    if (dictionary > kBlobMaxDictionary)
        return kBlobDecodeDictionary;
    options.dict_size = dictionary;
    // With the size given and the end marker allowed, the stream may finish with or without one.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, uint64_t(outSize));

    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    StackArena arena;
    arena.used = 0;
    const lzma_allocator allocator = {&arenaAlloc, &arenaFree, &arena};
    lzma_stream stream = LZMA_STREAM_INIT;
    stream.allocator = &allocator;
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    if (init != LZMA_OK) {
        lzma_end(&stream);
        return init == LZMA_MEM_ERROR ? kBlobDecodeNoMemory : kBlobDecodeBadOptions;
    }

    stream.next_in = bytes + 5;
    stream.avail_in = inSize - 5;
    stream.next_out = static_cast<uint8_t*>(out);
    stream.avail_out = outSize;
    // All input and the whole output are present, so one call must reach the end of the stream.
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const uint64_t produced = stream.total_out;
    lzma_end(&stream);

    if (ret == LZMA_MEM_ERROR)
        return kBlobDecodeNoMemory;
    if (ret != LZMA_STREAM_END)
        return kBlobDecodeCorrupt;
    if (produced != outSize)
        return kBlobDecodeWrongSize;
    return kBlobDecodeOk;
}

// ---- Job kernels ----------------------------------------------------------------

paJobType g_blobDecompressionJobType(&paBlobDecompression_job_, "paBlobDecompression_job_");
paJobType g_blobMemcpyJobType(&paBlobMemcpy_job_, "paBlobMemcpy_job_");

void paBlobDecompression_job_(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                              int32_t outputCount)
{
    if (inputCount < 1 || outputCount < 1 || inputs[0].size < 0 || outputs[0].size < 0)
        paFatal("paBlobDecompression_job_: wants one input and one output (%d, %d)", inputCount, outputCount);
    const paBlobDecodeResult result = paBlobDecompress(inputs[0].data, uint32_t(inputs[0].size), outputs[0].data,
                                                       uint32_t(outputs[0].size));
    // The flag is only ever set to 1, never cleared here, so jobs sharing it cannot hide each
    // other's failure.
    if (result != kBlobDecodeOk && job->paramCount > 0 && job->params[0] != 0)
        plat::interlockedExchange(reinterpret_cast<volatile int32_t*>(job->params[0]), 1);
}

void paBlobMemcpy_job_(CJob*, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    if (inputCount < 1 || outputCount < 1)
        paFatal("paBlobMemcpy_job_: wants one input and one output (%d, %d)", inputCount, outputCount);
    // A larger input is fine: 100 bytes in and 64 out copies the first 64.
    if (outputs[0].size < 0 || inputs[0].size < outputs[0].size)
        paFatal("paBlobMemcpy_job_: copies %d bytes from an input of %d", outputs[0].size, inputs[0].size);
    if (outputs[0].size > 0)
        memcpy(outputs[0].data, inputs[0].data, size_t(outputs[0].size));
}
