#include "game/sim/prediction/CMovementPredictionService.h"

#include "engine/core/math/geometry/paGeometry2D.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/transport/CNetwork.h"
#include "game/sim/prediction/kuMovementPredictionMessage.h"

CMovementPredictionService::CMovementPredictionService() : m_predictions(-1, kNoId) {}

void CMovementPredictionService::recordPrediction(uint8_t id, vec2 position, vec2 target, bool force)
{
    if (id >= kNoId)
        return;
    bool found = false;
    const int32_t index = m_predictions.insertIntKey(id, &found);
    Slot& slot = m_predictions.slotAt(index);
    // Only a prediction of our own is kept within the tolerances: a peer's
    // entry for an object now local is replaced at once.
    if (found && !force && slot.local) {
        const CMovementPrediction& held = slot.prediction;
        const Time age = Time::subtract(m_frameTime, held.time);
        if (m_positionToleranceSquared > distanceSquared2D(held.position, position) &&
            m_positionToleranceSquared > distanceSquared2D(held.target, target) && age < m_timeTolerance)
            return;
    }
    slot.id = id;
    slot.local = true;
    slot.prediction = {m_frameTime, position, target};
}

const CMovementPrediction* CMovementPredictionService::find(uint8_t id) const
{
    if (id >= kNoId)
        return nullptr;
    const Slot* slot = m_predictions.find(id);
    return slot ? &slot->prediction : nullptr;
}

vec2 CMovementPredictionService::getPredictedPosition(uint8_t id, Time now, vec2 fallback) const
{
    const CMovementPrediction* entry = find(id);
    if (!entry)
        return fallback;
    const float elapsed = float(Time::toSeconds(Time::subtract(now, entry->time)));
    if (elapsed > m_validityTime)
        return fallback;
    // No look-ahead reads the target rather than dividing by zero.
    float g = 1.0f;
    if (m_predictAhead > 0.0f) {
        g = clamp1(elapsed / m_predictAhead, 0.0f, 1.0f);
    }
    const float keep = 1.0f - g;
    return {entry->position.x * keep + entry->target.x * g, entry->position.y * keep + entry->target.y * g};
}

void CMovementPredictionService::receiveMessage(const kuMovementPredictionMessage& message)
{
    if (message.time < m_barrierTime)
        return;
    for (const CMovementPredictionRecord& record : message.entries) {
        // 128 is "none" (and the map's empty key).
        if (record.objectId >= kNoId)
            continue;
        bool found = false;
        const int32_t index = m_predictions.insertIntKey(record.objectId, &found);
        Slot& slot = m_predictions.slotAt(index);
        if (found && !(slot.prediction.time < message.time))
            continue;
        slot.id = record.objectId;
        slot.local = false;
        slot.prediction = {message.time, kuMovementPredictionMessage::positionOf(record),
                           kuMovementPredictionMessage::targetOf(record)};
    }
}

void CMovementPredictionService::receivePredictions(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(kuMovementPredictionMessage::registeredName(), message, sender)) {
        // Filed by type name: only the native message carries records.
        if (const auto* predictions = dynamic_cast<const kuMovementPredictionMessage*>(message.get()))
            receiveMessage(*predictions);
        message.release();
    }
}

kuMovementPredictionMessage* CMovementPredictionService::makeMessage() const
{
    kuMovementPredictionMessage* message = nullptr;
    // Id order, so both machines' packets are alike for alike states.
    for (uint8_t id = 0; id < kNoId; ++id) {
        const Slot* slot = m_predictions.find(id);
        if (!slot || !slot->local)
            continue;
        if (!message)
            message = new kuMovementPredictionMessage(m_frameTime);
        message->addPrediction(id, slot->prediction.position, slot->prediction.target);
    }
    return message;
}

bool CMovementPredictionService::sendPredictions(CNetwork& network)
{
    // Held while queued: the network takes its own reference.
    const paCountedRef<CMessage> message(makeMessage());
    return message && network.broadcastUnreliable(message.get());
}

void CMovementPredictionService::setBarrier(Time time)
{
    m_predictions.clear();
    m_barrierTime = time;
}

// ---------------------------------------------------------------- Lua class "CMovementPredictionService"

paLuaClassInfo g_CMovementPredictionServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementPredictionService, g_CMovementPredictionServiceRegistration);

namespace {

using S = CMovementPredictionService;

void receivePredictions(S& service, CNetwork* network) { service.receivePredictions(*network); }
void sendPredictions(S& service, CNetwork* network) { service.sendPredictions(*network); }
void setPredictAhead(S& service, paLuaSeconds seconds) { service.setPredictAhead(float(seconds.seconds)); }
void setValidityTime(S& service, paLuaSeconds seconds) { service.setValidityTime(float(seconds.seconds)); }
void setTimeTolerance(S& service, paLuaSeconds seconds) { service.setTimeTolerance(seconds.time); }

} // namespace

void luaRegisterCMovementPredictionService(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_kuMovementPredictionMessageRegistration);
    luaBeginClass<CMovementPredictionService>(scope, "CMovementPredictionService")
        .ownedConstructor<>()
        .method("beginFrame", &S::beginFrame)
        .method("receivePredictions", &receivePredictions)
        .method("sendPredictions", &sendPredictions)
        .method("setPositionTolerance", &S::setPositionTolerance)
        .method("setPredictAhead", &setPredictAhead)
        .method("setTimeTolerance", &setTimeTolerance)
        .method("setValidityTime", &setValidityTime)
        .method("setBarrier", &S::setBarrier)
        .method("resetStats", &S::resetStats);
}
