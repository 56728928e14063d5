#pragma once
// The writing half of the range coder: every value is one of n equally
// likely values, so it costs log2 n bits. The arithmetic is a wire format
// shared with every peer and must not change.
#include <bit>
#include <cstddef>
#include <cstdint>

class paRangeEncoder {
public:
    static constexpr int32_t kDefaultCapacity = 0x40000;

    // The output block of capacity bytes is allocated here.
    explicit paRangeEncoder(int32_t capacity = kDefaultCapacity);
    ~paRangeEncoder();
    paRangeEncoder(const paRangeEncoder&) = delete;
    paRangeEncoder& operator=(const paRangeEncoder&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // value < n, 1 <= n <= 2^32. Inline: it runs once per coded value and
    // mostly needs no renormalisation.
    void encode(uint64_t value, uint64_t n)
    {
        if (m_range <= kTop)
            renormalise();
        const uint64_t r = share(m_range, n);
        m_range = r;
        m_low += value * r;
    }
    // Flushes the interval; the output is then bytes()/length().
    void finish();

    const uint8_t* bytes() const { return m_output; }
    int32_t length() const { return m_length; }
    // False once the output would have run past its capacity.
    bool isOk() const { return !m_overflow; }

private:
    static constexpr uint64_t kTop = uint64_t(1) << 55;

    // range / n. Bools, bytes and the wide ranges are powers of two, where a
    // shift gives the same quotient without the division's latency.
    static uint64_t share(uint64_t range, uint64_t n)
    {
        return (n & (n - 1)) == 0 ? range >> std::countr_zero(n) : range / n;
    }

    void renormalise();
    void emit(uint32_t byteWithCarry);

    uint64_t m_low = 0;
    uint64_t m_range = uint64_t(1) << 63;
    int32_t m_length = 0;
    int32_t m_capacity;
    uint8_t* m_output;
    bool m_overflow = false;
};
