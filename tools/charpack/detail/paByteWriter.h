#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace charpack::detail {

// The growing image of a little-endian file the character writers lay out:
// appends give their offset, puts patch a field in place, and links write
// the self-relative offsets the readers follow.
class ByteWriter {
public:
    int32_t size() const { return int32_t(m_bytes.size()); }
    void align(int32_t n)
    {
        while (m_bytes.size() % size_t(n))
            m_bytes.push_back(0);
    }
    int32_t append(const void* data, size_t n)
    {
        const int32_t at = size();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return at;
    }
    int32_t appendZeros(size_t n)
    {
        const int32_t at = size();
        m_bytes.resize(m_bytes.size() + n, 0);
        return at;
    }
    int32_t appendText(const std::string& text) { return append(text.c_str(), text.size() + 1); }
    // A fixed field of n bytes, cut to n - 1 characters and zero-padded.
    void putText(int32_t at, const std::string& text, size_t n)
    {
        const size_t length = std::min(text.size(), n - 1);
        memcpy(&m_bytes[size_t(at)], text.data(), length);
    }
    void putInt(int32_t at, int32_t value) { memcpy(&m_bytes[size_t(at)], &value, 4); }
    void putByte(int32_t at, uint8_t value) { m_bytes[size_t(at)] = value; }
    void putFloats(int32_t at, const float* values, int32_t count) { memcpy(&m_bytes[size_t(at)], values, size_t(count) * 4); }
    // The field at `at` points at `target`; a field never linked stays 0,
    // which the readers take as "none".
    void link(int32_t at, int32_t target) { putInt(at, target - at); }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace charpack::detail
