#pragma once
// A data buffer over an allocation of exactly n bytes (the engine heap pads
// blocks), so that AddressSanitizer's red zone starts right after them: a
// read past the end is reported, never a quiet read of padding.
#include "engine/core/serial/CDataBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tvtest {

struct ExactBuffer {
    // n bytes, a copy of `from` when it is given.
    explicit ExactBuffer(size_t n, const uint8_t* from = nullptr) : bytes(new uint8_t[n ? n : 1]), buffer(0)
    {
        if (from && n > 0)
            memcpy(bytes.get(), from, n);
        buffer.data = bytes.get();
        buffer.size = int32_t(n);
        buffer.capacity = int32_t(n);
    }
    ~ExactBuffer() { buffer.data = nullptr; }
    std::unique_ptr<uint8_t[]> bytes;
    CDataBuffer buffer;
};

} // namespace tvtest
