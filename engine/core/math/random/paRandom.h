#pragma once
// The engine's small deterministic generator: a 31-bit state stepped by a
// 64-bit linear congruence. Cheap to copy inside game-state records, and two
// machines that share a seed draw the same numbers.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct Time;

struct Random {
    int32_t state = 0; // the last output; a seed may be any 32-bit value

    Random() = default;
    explicit Random(int32_t seed) : state(seed) {}
    // Seeded with the low 32 bits of the clock in microseconds.
    static Random fromClock();
    // Seeded with the low 32 bits of a time value.
    static Random fromTime(Time time);

    // The state after one step of the given one.
    static int32_t step(int32_t state);

    int32_t nextInt31() { return state = step(state); }
    // 0 to 1, both ends reachable.
    double nextFloat01();
    bool nextBool();
    float nextFloatInRange(float low, float high);
    // The new state modulo n: 0 to n - 1 for positive n; n must not be 0.
    int32_t nextIntBelow(int32_t n);
};

// The new state modulo 2^23: a seed a single-precision number holds exactly.
int32_t nextAsSeed(Random& random);
// x * 2^23 in single precision, truncated toward zero; |x| must be below 256.
int32_t seedFromFloat(float x);

// Normally distributed values drawn from a Random (the Box-Muller transform).
class CNormalRandom {
public:
    CNormalRandom(float mean, float deviation) : m_mean(mean), m_deviation(deviation) {}
    // One value; the generator steps twice.
    float next(Random& random) const;

private:
    float m_mean;
    float m_deviation;
};

PA_LUA_VALUE_CLASS(Random, g_RandomClassInfo);
PA_LUA_CLASS(CNormalRandom, g_CNormalRandomClassInfo);
// Binds "Random" and "CNormalRandom"; registers through the registration list.
extern int32_t g_RandomRegistration;
void luaRegisterRandom(paLuaTableScope& scope);
