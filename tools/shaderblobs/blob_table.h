#pragma once
// The table `shaderblobs ... --table NAME` writes: each manifest line's
// name and blob, for programs outside the engine (test fixtures).
#include <cstddef>
#include <cstdint>

namespace tools::shaderblobs {

struct BlobTableEntry {
    const char* name;
    const uint8_t* bytes;
    size_t size;
};

} // namespace tools::shaderblobs
