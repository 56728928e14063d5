#pragma once
// The reading half of the range coder. Input bytes past the end read as
// zeros, so a block of 0 bytes decodes 0 for every value.
#include <bit>
#include <cstddef>
#include <cstdint>

class paRangeDecoder {
public:
    // An input block of size bytes (size >= 0) for the caller to fill.
    explicit paRangeDecoder(int32_t size);
    ~paRangeDecoder();
    paRangeDecoder(const paRangeDecoder&) = delete;
    paRangeDecoder& operator=(const paRangeDecoder&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    uint8_t* input() { return m_input; }
    int32_t size() const { return m_size; }
    void start();
    // A value in range n (1 <= n <= 2^32). Damaged input can give a value at
    // or above n; the caller decides what that means.
    // Inline: it runs once per coded value and mostly needs no renormalisation.
    uint64_t decode(uint64_t n)
    {
        if (m_range <= kTop)
            renormalise();
        const uint64_t r = share(m_range, n);
        m_range = r;
        const uint64_t v = (m_code - m_low) / r;
        m_low += v * r;
        return v;
    }

private:
    static constexpr uint64_t kTop = uint64_t(1) << 55;

    // range / n. Bools, bytes and the wide ranges are powers of two, where a
    // shift gives the same quotient without the division's latency.
    static uint64_t share(uint64_t range, uint64_t n)
    {
        return (n & (n - 1)) == 0 ? range >> std::countr_zero(n) : range / n;
    }

    uint64_t nextInput();
    void renormalise();

    int32_t m_size;
    int32_t m_position = 0;
    uint64_t m_low = 0;
    uint64_t m_range = uint64_t(1) << 63;
    uint64_t m_code = 0;
    uint8_t* m_input;
};
