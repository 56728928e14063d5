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
