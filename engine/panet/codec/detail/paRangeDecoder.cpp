#include "engine/panet/codec/detail/paRangeDecoder.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>

namespace {
constexpr uint64_t kMask63 = (uint64_t(1) << 63) - 1;
} // namespace

void* paRangeDecoder::operator new(size_t size) { return paAllocObject(size, nullptr, "a range decoder"); }
void paRangeDecoder::operator delete(void* block) { paFree(block); }

paRangeDecoder::paRangeDecoder(int32_t size) : m_size(size), m_input(nullptr)
{
    if (size < 0)
        paFatal("range decoder of %d bytes", size);
    if (size > 0) {
        m_input = static_cast<uint8_t*>(paAlloc(size));
        if (m_input == nullptr)
            paFatal("no memory for a range decoder of %d bytes", size);
        memset(m_input, 0, size_t(size));
    }
}

paRangeDecoder::~paRangeDecoder() { paFree(m_input); }

// The input shifted right by one bit, so the code lines up with the encoder's
// 63-bit low; bytes past the end are zeros.
uint64_t paRangeDecoder::nextInput()
{
    const int32_t p = m_position;
    const uint32_t current = p < m_size ? m_input[p] : 0;
    const uint32_t previous = (p > 0 && p <= m_size) ? m_input[p - 1] : 0;
    if (m_position <= m_size)
        ++m_position;
    return (current >> 1) + ((previous & 1) << 7);
}

void paRangeDecoder::start()
{
    for (int i = 0; i < 8; ++i)
        m_code = (m_code << 8) | nextInput();
}

void paRangeDecoder::renormalise()
{
    while (m_range <= kTop) {
        m_range <<= 8;
        m_low = (m_low << 8) & kMask63;
        m_code = (m_code << 8) & kMask63;
        if (m_code < m_low)
            m_code |= uint64_t(1) << 63;
        m_code |= nextInput();
    }
}
