#pragma once
// The 64-bit id of a simulation object that is named across states and
// machines: bits 0-5 the creating machine, 6-11 the predicting participant,
// 12-19 a derivation counter (255: no further derivation), 20-63 the
// creating machine's sequence number. Zero names no object (nil in Lua).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaMarshal.h"

#include <cstdint>

struct CGuid {
    static constexpr uint32_t kNoFurtherDerivation = 255;
    static constexpr uint32_t kDerivedPredictor = 63;
    static constexpr uint64_t kSequenceMask = (uint64_t(1) << 44) - 1;
    // The text form's capacity, terminator included.
    static constexpr int32_t kTextCapacity = 96;

    uint64_t value = 0;

    CGuid() = default;
    explicit CGuid(uint64_t raw) : value(raw) {}
    // Each field is cut to its width (machine and predictor modulo 64,
    // derived modulo 256, the sequence's low 44 bits).
    static CGuid make(uint32_t machine, uint32_t predictor, uint32_t derived, uint64_t sequence);

    uint32_t machine() const { return uint32_t(value & 63); }
    uint32_t predictor() const { return uint32_t((value >> 6) & 63); }
    uint32_t derived() const { return uint32_t((value >> 12) & 255); }
    uint64_t sequence() const { return value >> 20; }
    bool isZero() const { return value == 0; }

    // FNV-1a over the high word's bytes then the low word's, each least
    // significant first; also places ids in hash maps.
    uint32_t hash() const;
    uint32_t hashExcludingPrediction() const;

    CGuid derive(uint32_t derivedValue) const;
    CGuid derivePredicted(uint32_t derivedValue, uint32_t predictorId) const;
    // False (out untouched) when the derived field is already 255.
    bool derivePredictedSequence(uint32_t predictorId, CGuid* out) const;
    // Equal in every bit but the predictor field.
    bool sameOrigin(const CGuid& other) const;

    bool operator==(const CGuid& other) const { return value == other.value; }
    bool operator!=(const CGuid& other) const { return value != other.value; }

    // "machine=%d, guid=%lld, predictor=%d, derived=%d"; returns the length.
    int32_t writeText(char* out, int32_t capacity) const;
};

// A guid as scripts see it: nil for zero, and back.
inline paLuaOptional<CGuid> luaOptionalGuid(const CGuid& guid) { return {guid, !guid.isZero()}; }
inline CGuid guidOrZero(const paLuaOptional<CGuid>& guid) { return guid.present ? guid.value : CGuid(); }

// One machine's id source: hands out the sequence numbers after `sequence`.
struct CGuidManager {
    uint32_t participantId = 0;
    uint64_t sequence = 0;

    CGuidManager() = default;
    CGuidManager(uint32_t participant, uint64_t start) : participantId(participant), sequence(start) {}

    CGuid alloc();
    uint64_t currentSequenceIndex() const { return sequence; }
    // The global participant (0-based 2).
    static constexpr uint32_t kGlobalParticipantId = 2;
};

PA_LUA_VALUE_CLASS(CGuid, g_CGuidClassInfo);
PA_LUA_VALUE_CLASS(CGuidManager, g_CGuidManagerClassInfo);
// Binds "CGuid", "CGuidManager" and Random.FromGuid.
extern int32_t g_CGuidRegistration;
void luaRegisterCGuid(paLuaTableScope& scope);
