#pragma once
// The latest short-term movement prediction of each object (8-bit id): where
// it was at a time and where it is expected predictAhead seconds later.
// Local objects are recorded each step from their animation and sent to the
// other machine once a frame; remote objects' predictions arrive as
// "kuMovementPredictionMessage" and are read back, interpolated, for the
// remote players' positions.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CNetwork;
class kuMovementPredictionMessage;

// A prediction: the object was at position at time and is expected at
// target predictAhead seconds later (ground points x, z).
struct CMovementPrediction {
    Time time;
    vec2 position;
    vec2 target;
};

class CMovementPredictionService {
public:
    // The map's value slot: 32 bytes. `local` marks an entry recorded on this
    // machine (recordPrediction), which sendPredictions sends; a received
    // entry is the peer's.
    struct Slot {
        uint8_t id;
        bool local;
        uint8_t reserved[6];
        CMovementPrediction prediction;
    };

    CMovementPredictionService();
    ~CMovementPredictionService() = default;
    CMovementPredictionService(const CMovementPredictionService&) = delete;
    CMovementPredictionService& operator=(const CMovementPredictionService&) = delete;

    void beginFrame(Time time) { m_frameTime = time; }

    // For a local object. Unless forced, an entry within both position
    // tolerances and younger than the time tolerance stays; otherwise the
    // entry becomes {frameTime, position, target}. Ids above 127 are ignored.
    void recordPrediction(uint8_t id, vec2 position, vec2 target, bool force);
    // For a remote object: the entry interpolated at now, or the fallback
    // when there is none or it is older than the validity time.
    vec2 getPredictedPosition(uint8_t id, Time now, vec2 fallback) const;
    // The entry of the id, or null.
    const CMovementPrediction* find(uint8_t id) const;
    int32_t count() const { return m_predictions.getCount(); }

    // Merges a message: skipped whole before the barrier; each record (id 128
    // skipped) is inserted, or replaces an entry of an earlier time.
    void receiveMessage(const kuMovementPredictionMessage& message);
    // Merges every received "kuMovementPredictionMessage" of the network.
    void receivePredictions(CNetwork& network);
    // A message of the local entries, timed frameTime, or null when there
    // are none (the caller owns it).
    kuMovementPredictionMessage* makeMessage() const;
    // Sends makeMessage's message to the other machine, unreliably: each
    // frame's predictions replace the last. False when nothing was queued.
    bool sendPredictions(CNetwork& network);

    // Empties the map; messages timed before the time are ignored from now on.
    void setBarrier(Time time);
    void resetStats() { m_statistics = 0; }

    // Metres; the square is kept.
    void setPositionTolerance(float metres) { m_positionToleranceSquared = metres * metres; }
    void setPredictAhead(float seconds) { m_predictAhead = seconds; }
    void setValidityTime(float seconds) { m_validityTime = seconds; }
    void setTimeTolerance(Time span) { m_timeTolerance = span; }

    Time frameTime() const { return m_frameTime; }
    Time barrierTime() const { return m_barrierTime; }
    float predictAhead() const { return m_predictAhead; }
    float validityTime() const { return m_validityTime; }
    float positionToleranceSquared() const { return m_positionToleranceSquared; }
    Time timeTolerance() const { return m_timeTolerance; }
    uint64_t statistics() const { return m_statistics; }

private:
    paHashMap<Slot, paIdKey> m_predictions;
    Time m_frameTime;
    Time m_barrierTime;
    uint64_t m_statistics = 0;
    float m_positionToleranceSquared = 0;
    float m_validityTime = 1.0f;
    float m_predictAhead = 0.1f;
    Time m_timeTolerance;
};

static_assert(sizeof(CMovementPredictionService::Slot) == 32, "prediction map slots are 32 bytes");

PA_LUA_CLASS(CMovementPredictionService, g_CMovementPredictionServiceClassInfo);
extern int32_t g_CMovementPredictionServiceRegistration;
void luaRegisterCMovementPredictionService(paLuaTableScope& scope);
