#include "engine/core/math/random/paRandom.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <tuple>

namespace {
// 1 / (2^31 - 1): the largest state maps to exactly 1.
constexpr double kUnit = 1.0 / 2147483647.0;
} // namespace

Random Random::fromClock() { return Random(int32_t(uint32_t(uint64_t(currentTimeMicroseconds().microseconds)))); }

Random Random::fromTime(Time time) { return Random(int32_t(uint32_t(uint64_t(time.microseconds)))); }

int32_t Random::step(int32_t state)
{
    // Knuth's MMIX multiplier and increment over the sign-extended state;
    // bits 2 to 32 of the product become the new state.
    const uint64_t x = uint64_t(int64_t(state)) * 6364136223846793005ull + 1442695040888963407ull;
    return int32_t((x >> 2) & 0x7FFFFFFFu);
}

double Random::nextFloat01() { return nextInt31() * kUnit; }

bool Random::nextBool() { return float(nextInt31() * kUnit) > 0.5f; }

float Random::nextFloatInRange(float low, float high) { return float(low + nextInt31() * kUnit * (high - low)); }

int32_t Random::nextIntBelow(int32_t n)
{
    if (n == 0)
        paFatal("Random::nextIntBelow: no integer lies below 0");
    return nextInt31() % n;
}

int32_t nextAsSeed(Random& random) { return random.nextInt31() % (1 << 23); }

int32_t seedFromFloat(float x)
{
    const float scaled = x * 8388608.0f;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f))
        paFatal("seedFromFloat: %g is outside the seeds' range", double(x));
    return int32_t(scaled);
}

float CNormalRandom::next(Random& random) const
{
    const double u1 = random.nextFloat01();
    const double u2 = random.nextFloat01();
    float e = float(1.0 - u2);
    if (e < 1.1920929e-7f)
        e = 1.1920929e-7f;
    float f = -2.0f * paLog(e);
    if (f < 0.0f)
        f = 0.0f;
    return m_mean + m_deviation * std::sqrt(f) * paCos(float(u1) * 6.2831855f);
}

// ---------------------------------------------------------------- Lua classes "Random" and "CNormalRandom"

paLuaClassInfo g_RandomClassInfo;
paLuaClassInfo g_CNormalRandomClassInfo;
PA_LUA_REGISTRATION(luaRegisterRandom, g_RandomRegistration);

namespace {

// The new state modulo a divisor a script chose: 0 has no remainder.
int64_t nextModulo(lua_State* L, Random* random, int64_t divisor)
{
    if (divisor == 0)
        luaL_error(L, "Random: the range of integers is empty (a modulo of 0)");
    return random->nextInt31() % divisor;
}

int32_t randomInteger(Random* random, lua_State* L, int32_t n) { return int32_t(nextModulo(L, random, n)); }

// next(r): 0 to 1; next(r, a): 1 to a; next(r, a, b): a to b (a nil is 0).
// The span is taken in 64 bits, so the widest bounds do not wrap to 0.
double randomNext(Random* random, lua_State* L, paLuaOptional<int32_t> a, paLuaOptional<int32_t> b)
{
    if (!a.present && !b.present)
        return float(random->nextInt31() * kUnit);
    if (!b.present)
        return double(nextModulo(L, random, a.value) + 1);
    const int64_t low = a.present ? a.value : 0;
    return double(low + nextModulo(L, random, int64_t(b.value) - low + 1));
}

// The functional form: the seed travels as a plain number.
std::tuple<double, int32_t> nextRandom(int32_t seed)
{
    const int32_t state = Random::step(seed);
    return {float(state * kUnit), state};
}

int32_t luaSeedFromFloat(lua_State* L, float x)
{
    const float scaled = x * 8388608.0f;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f))
        luaL_argerror(L, 1, lua_pushfstring(L, "%f is outside -256 to 256", double(x)));
    return seedFromFloat(x);
}

} // namespace

void luaRegisterRandom(paLuaTableScope& scope)
{
    luaBeginValueClass<Random>(scope, "Random", 1, luaConstructValue<Random, int32_t>)
        .function("FromSystemTime", &Random::fromClock)
        .function("FromTimeValue", &Random::fromTime)
        .method("randomInteger", &randomInteger)
        .method("randomBool", &Random::nextBool)
        .method("randomFloat", &Random::nextFloat01)
        .method("next", &randomNext)
        .function("nextRandom", &nextRandom)
        .method("nextAsSeed", &nextAsSeed)
        .function("seedFromFloat", &luaSeedFromFloat);

    luaBeginClass<CNormalRandom>(scope, "CNormalRandom")
        .ownedConstructor<float, float>()
        .method("next", &CNormalRandom::next);
}
