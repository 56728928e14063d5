#pragma once
// The layout of a memory pack: the unpacked bytes of its blob, little-endian.
//
//   0   u32  not read
//   4   u32  fileCount
//   8   u32  chunkCount
//   12  u32  chunkTableOffset (from the start of the image)
//   16  fileCount file entries of 16 bytes: dataOffset (in the unpacked
//       stream), size, nameOffset (from the start of the image, to a
//       zero-terminated path), not read
//   chunkTableOffset: chunkCount entries of 12 bytes: offset of the packed
//       bytes (from the start of the image), packed size, unpacked size
//
// The unpacked stream is the chunks' contents in table order; every chunk but
// the last unpacks to exactly kMemPackChunkSize bytes. Chunks are LZMA with
// the 5-byte properties header (paBlobDecompression.h).
//
// An image comes from a file: paMemPackValidate checks every field before
// anything reads through it, and the readers below trust only what it passed.
#include <cstdint>
#include <cstring>

constexpr uint32_t kMemPackChunkSize = 0x8000;
constexpr uint32_t kMemPackHeaderSize = 16;
constexpr uint32_t kMemPackFileEntrySize = 16;
constexpr uint32_t kMemPackChunkEntrySize = 12;
// Longest path a pack may hold, without its terminator: longer ones could
// never be opened, and the bound keeps validation linear in the image.
constexpr uint32_t kMemPackMaxNameLength = 260;

struct paMemPackFileEntry {
    uint32_t dataOffset;
    uint32_t size;
    uint32_t nameOffset;
};

struct paMemPackChunkEntry {
    uint32_t offset;
    uint32_t packedSize;
    uint32_t unpackedSize;
};

inline uint32_t paMemPackU32(const uint8_t* image, uint64_t offset)
{
    uint32_t value;
    memcpy(&value, image + offset, 4);
    return value;
}

struct paMemPackHeader {
    uint32_t fileCount;
    uint32_t chunkCount;
    uint32_t chunkTableOffset;
    uint64_t streamSize; // bytes of the unpacked stream
};

// Null when the whole image is sound, else what is wrong with it. Fills
// header either way (with what could be read).
const char* paMemPackValidate(const uint8_t* image, uint32_t imageSize, paMemPackHeader* header);

// Entries of a validated image.
paMemPackFileEntry paMemPackFile(const uint8_t* image, uint32_t index);
const char* paMemPackFileName(const uint8_t* image, uint32_t index);
paMemPackChunkEntry paMemPackChunk(const uint8_t* image, uint32_t chunkTableOffset, uint32_t index);
