#pragma once
// The developer sync client's message interface: text reports sent to the
// sync server. Safe to call from many threads at once.
#include <cstdint>

class paSyncMessageSink {
public:
    virtual ~paSyncMessageSink() = default;
    virtual void report(int32_t level, const char* category, const char* text, int32_t value, int32_t second) = 0;
};
