#pragma once
// A scene stream over bytes in memory, for tests and the fuzz targets: it
// reads the bytes it was given and collects what is written.
#include "engine/scene/PStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

class SceneMemoryStream : public PStream {
public:
    explicit SceneMemoryStream(std::vector<uint8_t> bytes = {}) : m_bytes(std::move(bytes)) { m_status = kPOk; }
    SceneMemoryStream(const uint8_t* data, size_t size) : m_bytes(data, data + size) { m_status = kPOk; }

    int64_t readRaw(void* destination, int64_t bytes) override
    {
        const int64_t left = int64_t(m_bytes.size()) - m_at;
        const int64_t n = bytes < left ? bytes : left;
        if (n <= 0)
            return 0;
        std::memcpy(destination, m_bytes.data() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    bool writeRaw(const void* source, int64_t bytes) override
    {
        const auto* in = static_cast<const uint8_t*>(source);
        written.insert(written.end(), in, in + bytes);
        return true;
    }
    void closeRaw() override {}
    bool isOpen() const override { return true; }
    int64_t size() const override { return int64_t(m_bytes.size()); }

    std::vector<uint8_t> written;

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_at = 0;
};
