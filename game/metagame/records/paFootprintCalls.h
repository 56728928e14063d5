#pragma once
// The memory-footprint operations a profile's record holders answer: until
// their tables are compressed, each call is only counted.
#include <cstdint>

class paFootprintCalls {
public:
    void increaseMemoryFootprint(bool flag)
    {
        (void)flag;
        ++m_calls;
    }
    void reduceMemoryFootprintBegin() { ++m_calls; }
    int32_t getFootprintCallCount() const { return m_calls; }

private:
    int32_t m_calls = 0;
};
