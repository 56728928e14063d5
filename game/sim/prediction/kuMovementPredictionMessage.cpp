#include "game/sim/prediction/kuMovementPredictionMessage.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"

namespace {

// The float nearest 0.1 lies above it, so these grids have 4,999 and 39
// steps: the coded ranges are 5,000 and 40.
constexpr range2D kPositionTable{{-250.0f, -250.0f}, {250.0f, 250.0f}, {0.1f, 0.1f}};
constexpr range2D kMotionTable{{-2.0f, -2.0f}, {2.0f, 2.0f}, {0.1f, 0.1f}};

// A step pair as the grid's unsigned steps; false when either lies outside
// the grid (only a record filled by hand can hold one).
bool toSteps(int64_t x, int64_t z, const range2D& table, quantisedVec2* steps)
{
    const int64_t stepsX = int64_t(quantiseStepCount(table.min.x, table.max.x, table.resolution.x));
    const int64_t stepsZ = int64_t(quantiseStepCount(table.min.y, table.max.y, table.resolution.y));
    if (x < 0 || z < 0 || x > stepsX || z > stepsZ)
        return false;
    *steps = {uint64_t(x), uint64_t(z)};
    return true;
}

} // namespace

const range2D& kuMovementPredictionMessage::positionTable() { return kPositionTable; }
const range2D& kuMovementPredictionMessage::motionTable() { return kMotionTable; }

bool kuMovementPredictionMessage::addPrediction(uint8_t objectId, vec2 position, vec2 target)
{
    if (entries.getCount() >= kMaxEntries)
        return false;
    const quantisedVec2 p = quantiseVec2(position, kPositionTable);
    const vec2 motion{target.x - position.x, target.y - position.y};
    const quantisedVec2 m = quantiseVec2(motion, kMotionTable);
    CMovementPredictionRecord* record = entries.pushBack();
    if (!record)
        return false;
    *record = {objectId < 128 ? objectId : uint8_t(128), int64_t(p.x), int64_t(p.y), int64_t(m.x), int64_t(m.y)};
    return true;
}

vec2 kuMovementPredictionMessage::positionOf(const CMovementPredictionRecord& record)
{
    return dequantiseVec2({uint64_t(record.positionX), uint64_t(record.positionZ)}, kPositionTable);
}

vec2 kuMovementPredictionMessage::targetOf(const CMovementPredictionRecord& record)
{
    const vec2 position = positionOf(record);
    const vec2 motion = dequantiseVec2({uint64_t(record.motionX), uint64_t(record.motionZ)}, kMotionTable);
    return {position.x + motion.x, position.y + motion.y};
}

bool kuMovementPredictionMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt64Delta(s, &time.microseconds);
    uint64_t count = uint64_t(entries.getCount());
    if (s.isWriting() && count > uint64_t(kMaxEntries)) {
        s.setFailed();
        return false;
    }
    serialiseRangedUInt64(s, &count, kCountRange);
    if (!s.isOk())
        return false;

    if (s.isWriting()) {
        for (const CMovementPredictionRecord& record : entries) {
            uint64_t id = record.objectId < 128 ? record.objectId : 128;
            quantisedVec2 position, motion;
            if (!toSteps(record.positionX, record.positionZ, kPositionTable, &position) ||
                !toSteps(record.motionX, record.motionZ, kMotionTable, &motion)) {
                s.setFailed();
                return false;
            }
            serialiseRangedUInt64(s, &id, kIdRange);
            serialiseQuantisedVec2(s, &position, kPositionTable);
            serialiseQuantisedVec2(s, &motion, kMotionTable);
        }
        return s.isOk();
    }

    // A peer's count: never more records than objects, nor than the block
    // has bits (each record takes over 40), before anything is allocated.
    if (count > uint64_t(kMaxEntries) || count > 8 * uint64_t(s.coder()->size())) {
        s.setFailed();
        return false;
    }
    entries.clear();
    if (entries.getCapacity() < int32_t(count) && !entries.setCapacity(int32_t(count))) {
        s.setFailed();
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t id = 0;
        quantisedVec2 position{}, motion{};
        serialiseRangedUInt64(s, &id, kIdRange);
        serialiseQuantisedVec2(s, &position, kPositionTable);
        serialiseQuantisedVec2(s, &motion, kMotionTable);
        if (!s.isOk())
            return false;
        CMovementPredictionRecord* record = entries.pushBack();
        if (!record) {
            s.setFailed();
            return false;
        }
        *record = {uint8_t(id), int64_t(position.x), int64_t(position.y), int64_t(motion.x), int64_t(motion.y)};
    }
    return true;
}

// ---------------------------------------------------------------- Lua class "kuMovementPredictionMessage"

paLuaClassInfo g_kuMovementPredictionMessageClassInfo;
PA_LUA_REGISTRATION(luaRegisterkuMovementPredictionMessage, g_kuMovementPredictionMessageRegistration);

namespace {

int32_t entryCount(const kuMovementPredictionMessage& message) { return message.entries.getCount(); }

} // namespace

void luaRegisterkuMovementPredictionMessage(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMessageRegistration);
    // kuMovementPredictionMessage(time): an empty batch.
    luaBeginClass<kuMovementPredictionMessage, CMessage>(scope, "kuMovementPredictionMessage")
        .handleConstructor<Time>()
        .readOnlyField("time", &kuMovementPredictionMessage::time)
        .property("entryCount", &entryCount);
}
