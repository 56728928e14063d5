#pragma once
// Little-endian fields of animation blobs, read at a byte offset without
// alignment assumptions, and the range tests the blob checks share.
#include <cstdint>
#include <cstring>

template <class T>
inline T paReadBlob(const void* bytes, int64_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(bytes) + offset, sizeof value);
    return value;
}

// Whether [offset, offset + length) lies inside a block of `size` bytes.
inline bool paBlobRangeInside(int64_t offset, int64_t length, int64_t size)
{
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

// Whether a zero-terminated text starts at offset and ends inside the block.
inline bool paBlobTextInside(const void* bytes, int64_t offset, int64_t size)
{
    return offset >= 0 && offset < size &&
           std::memchr(static_cast<const uint8_t*>(bytes) + offset, 0, size_t(size - offset)) != nullptr;
}

// Writes the fault into error (when given) and answers false: the checks'
// one way of refusing a blob.
bool paBlobFail(char* error, int32_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The start every blob check shares: bytes present, 4-byte aligned (records
// are read in place as structures) and at least the header's size.
bool paBlobCheckStart(const void* block, uint32_t size, int32_t headerSize, char* error, int32_t capacity);
