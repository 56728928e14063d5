#include "game/sim/ids/CGuid.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint64_t kPredictorBits = uint64_t(63) << 6;

uint32_t fnvWord(uint32_t hash, uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        hash ^= (word >> (8 * i)) & 0xFFu;
        hash *= kFnvPrime;
    }
    return hash;
}

uint32_t guidHash(uint64_t value)
{
    return fnvWord(fnvWord(kFnvOffsetBasis, uint32_t(value >> 32)), uint32_t(value));
}

} // namespace

CGuid CGuid::make(uint32_t machine, uint32_t predictor, uint32_t derived, uint64_t sequence)
{
    return CGuid(uint64_t(machine & 63) | (uint64_t(predictor & 63) << 6) | (uint64_t(derived & 255) << 12) |
                 ((sequence & kSequenceMask) << 20));
}

uint32_t CGuid::hash() const { return guidHash(value); }

uint32_t CGuid::hashExcludingPrediction() const { return guidHash(value & ~kPredictorBits); }

CGuid CGuid::derive(uint32_t derivedValue) const
{
    return make(machine(), kDerivedPredictor, derivedValue, sequence());
}

CGuid CGuid::derivePredicted(uint32_t derivedValue, uint32_t predictorId) const
{
    return make(machine(), predictorId, derivedValue, sequence());
}

bool CGuid::derivePredictedSequence(uint32_t predictorId, CGuid* out) const
{
    if (derived() == kNoFurtherDerivation)
        return false;
    *out = make(machine(), predictorId, derived() + 1, sequence());
    return true;
}

bool CGuid::sameOrigin(const CGuid& other) const { return (value & ~kPredictorBits) == (other.value & ~kPredictorBits); }

int32_t CGuid::writeText(char* out, int32_t capacity) const
{
    const int written = snprintf(out, size_t(capacity), "machine=%d, guid=%lld, predictor=%d, derived=%d",
                                 int(machine()), static_cast<long long>(sequence()), int(predictor()), int(derived()));
    return written < 0 ? 0 : (written >= capacity ? capacity - 1 : written);
}

CGuid CGuidManager::alloc()
{
    ++sequence;
    return CGuid::make(participantId, 0, 0, sequence);
}

// ---------------------------------------------------------------- Lua classes "CGuid" and "CGuidManager"

paLuaClassInfo g_CGuidClassInfo;
paLuaClassInfo g_CGuidManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGuid, g_CGuidRegistration);

namespace {

// The zero id crosses as nil both ways; nil or a missing argument reads as it.
void* checkGuid(lua_State* L, const paLuaClassInfo* info, int index, void* out)
{
    static const CGuid kZero;
    if (lua_isnoneornil(L, index)) {
        if (out)
            memcpy(out, &kZero, sizeof(CGuid));
        return const_cast<CGuid*>(&kZero);
    }
    return luaCheckValue8(L, info, index, out);
}

int pushGuid(lua_State* L, const paLuaClassInfo* info, const void* value)
{
    if (!value || static_cast<const CGuid*>(value)->isZero()) {
        lua_pushnil(L);
        return 1;
    }
    return luaPushValue8(L, info, value);
}

paLuaInteger getHash(const CGuid& guid) { return paLuaInteger{lua_Integer(guid.hash())}; }
paLuaInteger getHashExcludingPrediction(const CGuid& guid)
{
    return paLuaInteger{lua_Integer(guid.hashExcludingPrediction())};
}
CGuid derive(const CGuid& guid, int32_t derived) { return guid.derive(uint32_t(derived)); }
// predictor: a 1-based participant index.
CGuid derivePredicted(const CGuid& guid, int32_t derived, int32_t predictor)
{
    return guid.derivePredicted(uint32_t(derived), uint32_t(predictor) - 1u);
}
CGuid derivePredictedSequence(const CGuid& guid, int32_t predictor)
{
    CGuid out;
    return guid.derivePredictedSequence(uint32_t(predictor) - 1u, &out) ? out : CGuid();
}
bool sameOrigin(const CGuid& a, const CGuid& b) { return a.sameOrigin(b); }
bool notEqual(const CGuid& a, const CGuid& b) { return a != b; }
int32_t writeGuidText(char* out, int32_t capacity, const CGuid& guid) { return guid.writeText(out, capacity); }

// participant: a 1-based index.
CGuidManager createManager(int32_t participant, uint64_t start)
{
    return CGuidManager(uint32_t(participant) - 1u, start);
}
CGuid allocGuid(CGuidManager& manager) { return manager.alloc(); }
uint64_t currentSequenceIndex(const CGuidManager& manager) { return manager.currentSequenceIndex(); }
int32_t globalParticipantId() { return int32_t(CGuidManager::kGlobalParticipantId + 1); }

// The construct slot (scripts and game-state blocks): the participant as a
// 1-based index, sequence 0.
void constructManager(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const paLuaCurrentState current(L);
    const int32_t participant = int32_t(luaL_checkinteger(L, 2));
    ::new (storage) CGuidManager(uint32_t(participant) - 1u, 0);
}

Random randomFromGuid(const CGuid& guid) { return Random(int32_t(guid.hash())); }

} // namespace

void luaRegisterCGuid(paLuaTableScope& scope)
{
    luaBeginValueClass<CGuid>(scope, "CGuid")
        .method("getHash", &getHash)
        .method("getHashExcludingPrediction", &getHashExcludingPrediction)
        .method("derive", &derive)
        .method("derivePredicted", &derivePredicted)
        .method("derivePredictedSequence", &derivePredictedSequence)
        .method("sameOrigin", &sameOrigin)
        .equality()
        .function("__neq", &notEqual)
        .text<CGuid::kTextCapacity>(&writeGuidText);
    g_CGuidClassInfo.check = checkGuid;
    g_CGuidClassInfo.push = pushGuid;

    luaBeginValueClass<CGuidManager>(scope, "CGuidManager", 1, constructManager, false)
        .function("create", &createManager)
        .method("alloc", &allocGuid)
        .method("getCurrentSequenceIndex", &currentSequenceIndex)
        .function("getGlobalParticipantId", &globalParticipantId);

    lua_State* L = scope.state();
    luaRunClassRegistration(scope, g_RandomRegistration);
    lua_getfield(L, -1, "Random");
    luaAddStaticFunction(L, "FromGuid", paLuaDetail::Static<Random (*)(const CGuid&)>::kThunk,
                         reinterpret_cast<void*>(&randomFromGuid));
    lua_settop(L, -2);
}
