#pragma once
// Sequence numbers: 16 bits, the low 14 a sequence (0 to 16383) and the top
// 2 a channel (a machine's participant id). Sequences wrap around, so one
// comes before another when it is at most half the circle (8192) behind it.
#include <cstdint>

class paLuaTableScope;

constexpr int32_t kMaxSequenceNumber = 0x3FFF;

// ((channel AND 3) << 14) OR (sequence AND 0x3FFF).
constexpr int32_t makeSequenceNumber(int32_t sequence, int32_t channel)
{
    return ((channel & 3) << 14) | (sequence & kMaxSequenceNumber);
}

// Whether a comes before b: equal whole values never do; otherwise only the
// sequences count, a coming first when b is 1 to 8192 ahead of it or a is
// more than 8192 ahead of b (b has wrapped around).
constexpr bool compareSequenceNumbers(int32_t a, int32_t b)
{
    if (a == b)
        return false;
    const int32_t x = a & kMaxSequenceNumber;
    const int32_t y = b & kMaxSequenceNumber;
    if (x < y && y - x <= 8192)
        return true;
    return x - y > 8192;
}

// makeSequenceNumber, maxSequenceNumber and compareSequenceNumbers for scripts.
void luaRegisterSequenceNumbers(paLuaTableScope& scope);
