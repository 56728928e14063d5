/*
 * Decodes the tables of a memory-pack image and checks them against the image's size.
 * paMemPackValidate has to pass before other code uses the entry readers on an image, since these
 * do no bounds checks of their own. It calls the same readers itself, but only once the table they
 * read from is known to fit.
 */
#include "engine/asset/mempack/paMemPackImage.h"

#include "engine/asset/blob/paBlobDecompression.h"
#include "engine/core/jobs/paJob.h"

namespace {

// The largest packed chunk a decompression job can take as its input.
constexpr uint64_t kMaxPackedChunk = uint64_t(CJob::kMaxInputBlocks) * CJob::kInputBlockSize;

} // namespace

paMemPackFileEntry paMemPackFile(const uint8_t* image, uint32_t index)
{
    // Entry 2 starts at 16 + 2 * 16 = 48, so its fields are read at 48, 52 and 56; the word at 60
    // is skipped.
    const uint64_t at = kMemPackHeaderSize + uint64_t(index) * kMemPackFileEntrySize;
    return {paMemPackU32(image, at), paMemPackU32(image, at + 4), paMemPackU32(image, at + 8)};
}

const char* paMemPackFileName(const uint8_t* image, uint32_t index)
{
    return reinterpret_cast<const char*>(image + paMemPackFile(image, index).nameOffset);
}

paMemPackChunkEntry paMemPackChunk(const uint8_t* image, uint32_t chunkTableOffset, uint32_t index)
{
    // Widened to 64 bits before the multiplication, so a large index cannot wrap the offset.
    const uint64_t at = chunkTableOffset + uint64_t(index) * kMemPackChunkEntrySize;
    return {paMemPackU32(image, at), paMemPackU32(image, at + 4), paMemPackU32(image, at + 8)};
}

const char* paMemPackValidate(const uint8_t* image, uint32_t imageSize, paMemPackHeader* header)
{
    *header = {};
    if (!image || imageSize < kMemPackHeaderSize)
        return "the image is smaller than its header";
    header->fileCount = paMemPackU32(image, 4);
    header->chunkCount = paMemPackU32(image, 8);
    header->chunkTableOffset = paMemPackU32(image, 12);
    // 64-bit sums: no count or offset of 32 bits can wrap them.
    if (kMemPackHeaderSize + uint64_t(header->fileCount) * kMemPackFileEntrySize > imageSize)
        return "the file table runs past the image";
    if (uint64_t(header->chunkTableOffset) + uint64_t(header->chunkCount) * kMemPackChunkEntrySize > imageSize)
        return "the chunk table runs past the image";

    // Chunks are checked before files because the file check needs streamSize, which is built from
    // the chunk table.
    for (uint32_t i = 0; i < header->chunkCount; ++i) {
        const paMemPackChunkEntry chunk = paMemPackChunk(image, header->chunkTableOffset, i);
        if (uint64_t(chunk.offset) + chunk.packedSize > imageSize)
            return "a chunk's packed bytes run past the image";
        if (chunk.packedSize > kMaxPackedChunk)
            return "a chunk's packed size is larger than a job takes";
        const bool last = i + 1 == header->chunkCount;
        if (last ? (chunk.unpackedSize == 0 || chunk.unpackedSize > kMemPackChunkSize)
                 : chunk.unpackedSize != kMemPackChunkSize)
            return "a chunk's unpacked size is not 0x8000 (or 1 to 0x8000 for the last)";
    }
    // Two full chunks and a last one of 100 bytes give 2 * 32768 + 100 = 65636. Without chunks
    // streamSize stays 0, so only empty files at offset 0 pass the check below.
    if (header->chunkCount > 0)
        header->streamSize = uint64_t(header->chunkCount - 1) * kMemPackChunkSize +
                             paMemPackChunk(image, header->chunkTableOffset, header->chunkCount - 1).unpackedSize;

    for (uint32_t i = 0; i < header->fileCount; ++i) {
        const paMemPackFileEntry file = paMemPackFile(image, i);
        if (uint64_t(file.dataOffset) + file.size > header->streamSize)
            return "a file's data runs past the unpacked stream";
        if (file.nameOffset >= imageSize)
            return "a file's name lies outside the image";
        const uint32_t room = imageSize - file.nameOffset;
        // Looks at no more than 261 bytes, the longest name plus its terminator, and stops at the
        // image's end: a name starting 10 bytes before it gets a scan of 10.
        const uint32_t scan = room < kMemPackMaxNameLength + 1 ? room : kMemPackMaxNameLength + 1;
        if (!memchr(image + file.nameOffset, 0, scan))
            return "a file's name is not terminated inside the image (or is too long)";
    }
    return nullptr;
}
