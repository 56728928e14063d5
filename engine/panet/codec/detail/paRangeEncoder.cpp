#include "engine/panet/codec/detail/paRangeEncoder.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

namespace {
constexpr uint64_t kRangeEncoderMask63 = (uint64_t(1) << 63) - 1;
} // namespace

void* paRangeEncoder::operator new(size_t size) { return paAllocObject(size, nullptr, "a range encoder"); }
void paRangeEncoder::operator delete(void* block) { paFree(block); }

paRangeEncoder::paRangeEncoder(int32_t capacity)
    : m_capacity(capacity), m_output(static_cast<uint8_t*>(paAlloc(capacity)))
{
    if (m_output == nullptr)
        paFatal("no memory for a range encoder of %d bytes", capacity);
}

paRangeEncoder::~paRangeEncoder() { paFree(m_output); }

// Appends one output byte; b above 255 carries into the bytes already out.
void paRangeEncoder::emit(uint32_t b)
{
    if (b >= 256) {
        for (int32_t i = m_length - 1; i >= 0; --i) {
            if (m_output[i] != 0xFF) {
                ++m_output[i];
                break;
            }
            m_output[i] = 0;
        }
        b -= 256;
    }
    if (m_length >= m_capacity) {
        // Past the format's block size: the block is dropped, not overrun.
        m_overflow = true;
        return;
    }
    m_output[m_length++] = uint8_t(b);
}

void paRangeEncoder::renormalise()
{
    while (m_range <= kTop) {
        emit(uint32_t(m_low >> 55));
        m_range <<= 8;
        m_low = (m_low << 8) & kRangeEncoderMask63;
    }
}

void paRangeEncoder::finish()
{
    renormalise();
    if (m_low != 0)
        emit(uint32_t((m_low + m_range - 1) >> 55));
    else if (m_length < 8 && m_range < (uint64_t(1) << 63))
        emit(0);
}
