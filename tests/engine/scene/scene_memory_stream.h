#pragma once
// A memory stream that owns the bytes it reads, for tests and the fuzz
// targets; written() gives what was written.
#include "engine/scene/files/PMemoryStream.h"

#include <cstdint>
#include <vector>

struct SceneOwnedBytes {
    std::vector<uint8_t> bytes;
};

class SceneMemoryStream : private SceneOwnedBytes, public PMemoryStream {
public:
    explicit SceneMemoryStream(std::vector<uint8_t> input = {})
        : SceneOwnedBytes{std::move(input)}, PMemoryStream(bytes.data(), int64_t(bytes.size()))
    {
    }
    SceneMemoryStream(const uint8_t* data, size_t size) : SceneMemoryStream(std::vector<uint8_t>(data, data + size)) {}

    std::vector<uint8_t> written() const
    {
        return std::vector<uint8_t>(writtenBytes(), writtenBytes() + writtenSize());
    }
};
