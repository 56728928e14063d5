#pragma once
// Unpacking one LZMA chunk of a packed blob part: the 5-byte properties header
// of the LZMA SDK (lc + 9 lp + 45 pb, then the u32 dictionary size) followed by
// a raw LZMA1 stream, decoded by liblzma into exactly outSize bytes.
//
// The decoder lives in a fixed arena on the caller's stack: no heap memory is
// touched. A dictionary larger than the output is cut to the output's size
// (decoding never looks further back than the start of the output); what is
// left above kBlobMaxDictionary fails, as do lc + lp above 4, a stream that
// ends early, is corrupt, or yields a different number of bytes.
#include <cstdint>

constexpr uint32_t kBlobMaxDictionary = 32 * 1024;

enum paBlobDecodeResult : int32_t {
    kBlobDecodeOk = 0,
    kBlobDecodeBadHeader = 1,     // fewer than 5 bytes, or a properties byte above 224
    kBlobDecodeBadOptions = 2,    // lc + lp above 4
    kBlobDecodeDictionary = 3,    // dictionary above kBlobMaxDictionary
    kBlobDecodeNoMemory = 4,      // the arena cannot hold the decoder
    kBlobDecodeCorrupt = 5,       // the decoder reported an error
    kBlobDecodeWrongSize = 6,     // the stream did not produce exactly outSize bytes
};

paBlobDecodeResult paBlobDecompress(const void* in, uint32_t inSize, void* out, uint32_t outSize);

class CJob;
struct CJobBuffer;
class paJobType;

// Job kernels of the asset loaders, registered under their job names.
//
// "paBlobDecompression_job_": input 0 = the chunk after its 4-byte prefix,
// output 0 = the destination of exactly its unpacked size. Parameter word 0,
// when present and not null, points at an int32 that is set to 1 when the
// chunk does not unpack, so that its request reports the failure.
void paBlobDecompression_job_(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                              int32_t outputCount);
// "paBlobMemcpy_job_": copies output 0's size from input 0 to output 0. An
// input smaller than the output, or a missing buffer, is a fatal stop.
void paBlobMemcpy_job_(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                       int32_t outputCount);

extern paJobType g_blobDecompressionJobType;
extern paJobType g_blobMemcpyJobType;
