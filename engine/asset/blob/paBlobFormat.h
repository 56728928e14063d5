#pragma once
// The on-disk form of blob packages and loose blob files. All numbers are
// little-endian; the records are read from files byte for byte.
//
// A part whose stored size equals its unpacked size is raw. Any other part is
// packed: a u32 chunk count, the chunks' stored sizes (u32 each, their 4-byte
// prefix included), then the chunks. A chunk is a u32 unpacked size followed
// by its bytes: raw when the stored size is the unpacked size + 4, else the
// 5-byte LZMA properties header and an LZMA stream.
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "package records are read in place");

constexpr uint32_t kBlobPackageTag = 0x424C4F42u; // "BLOB"
constexpr int32_t kBlobIdentitySize = 20;
constexpr uint32_t kBlobStagingSize = 0x80000;  // one staging buffer; the largest chunk
constexpr uint32_t kBlobMaxChunks = 4096;
constexpr uint32_t kBlobChunkPrefix = 4;
constexpr uint32_t kBlobLzmaHeaderSize = 5;

// At the start of volume 0, followed by entryCount paBlobEntry records.
struct paBlobHeader {
    uint8_t identity[kBlobIdentitySize];
    uint32_t tag;
    int32_t volumeCount;
    int32_t entryCount;
};
static_assert(sizeof(paBlobHeader) == 32);

// Where a blob's two parts lie. A loose blob file holds these 24 bytes after
// a leading u32, with offsets counted from the start of the file.
struct paBlobParts {
    uint32_t offsetA;
    uint32_t storedSizeA;
    uint32_t sizeA;
    uint32_t offsetB;
    uint32_t storedSizeB;
    uint32_t sizeB;
};
static_assert(sizeof(paBlobParts) == 24);

// One index entry; both parts lie in the same volume.
struct paBlobEntry {
    paBlobParts parts;
    uint32_t nameHash;
    int32_t volume;
};
static_assert(sizeof(paBlobEntry) == 32);

// LZMA cannot unpack more than about 7,100 bytes per stored byte: a packed
// part claiming more than this many cannot be right.
constexpr uint64_t kBlobMaxPackRatio = 8192;

// Whether both parts of a record lie inside a file of fileSize bytes and
// claim sizes their stored bytes can hold (part B only when sizeB is not 0).
// A record that fails this cannot be read: its requests fail on their own.
bool paBlobPartsFit(const paBlobParts& parts, int64_t fileSize);
// The same for one part.
bool paBlobPartFits(uint32_t offset, uint32_t storedSize, uint32_t size, int64_t fileSize);

// murmurHash2 of the name with ".pc" appended, lower-cased. False (and *hash
// untouched) for a name too long to hash.
bool paBlobNameHash(const char* name, uint32_t* hash);
