#pragma once
// A batch of short-term position predictions sent to the other machine
// ("kuMovementPredictionMessage"): one record per object with its ground
// position on a 0.1 m grid over [-250, 250] and its motion over the
// prediction's look-ahead on a 0.1 m grid over [-2, 2], both axes x then z.
// The message's time is the frame the predictions were made in.
//
// Peers' bytes are checked before anything is allocated: at most
// kMaxEntries records, and no more than the block's bits could hold.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "engine/panet/transport/CMessage.h"

#include <cstdint>

struct range2D;

// One object's prediction as steps of the two grids.
struct CMovementPredictionRecord {
    uint8_t objectId = 128; // 128: none
    int64_t positionX = 0;
    int64_t positionZ = 0;
    int64_t motionX = 0;
    int64_t motionZ = 0;
};

class kuMovementPredictionMessage;
PA_LUA_CLASS(kuMovementPredictionMessage, g_kuMovementPredictionMessageClassInfo);

class kuMovementPredictionMessage final : public paSerialisable<kuMovementPredictionMessage, CMessage> {
public:
    static constexpr const char* kRegisteredName = "kuMovementPredictionMessage";
    // One record per 8-bit object id at most.
    static constexpr int32_t kMaxEntries = 128;
    // The wire ranges: the count, the id (128 = none).
    static constexpr uint64_t kCountRange = uint64_t(1) << 31;
    static constexpr uint64_t kIdRange = 129;

    // The grids: positions on [-250, 250] and motions on [-2, 2], 0.1 apart.
    static const range2D& positionTable();
    static const range2D& motionTable();

    kuMovementPredictionMessage() = default;
    explicit kuMovementPredictionMessage(Time time) : time(time) {}

    paString typeName() const override { return registeredName(); }
    const paLuaClassInfo* getClassInfo() const override { return &g_kuMovementPredictionMessageClassInfo; }

    // Quantises and appends; false (nothing appended) once kMaxEntries are
    // held or the list cannot grow. An id above 127 is kept as 128.
    bool addPrediction(uint8_t objectId, vec2 position, vec2 target);
    // The record's dequantised position, and its target (position + motion).
    static vec2 positionOf(const CMovementPredictionRecord& record);
    static vec2 targetOf(const CMovementPredictionRecord& record);

    // Both directions. Writing fails the block for more than kMaxEntries
    // records or a step outside its grid; reading replaces the records.
    bool serialiseFields(paSerialiser& s);

    Time time;
    paGrowArray<CMovementPredictionRecord> entries;
};

extern int32_t g_kuMovementPredictionMessageRegistration;
void luaRegisterkuMovementPredictionMessage(paLuaTableScope& scope);
