#include "game/sim/locomotion/CStrikerMovementInfo.h"

#include "engine/animation/clips/CHand.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paSerialiseObject.h"

#include <cstdint>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr range2D kPoseOffsetRange{{-CStrikerMovementInfo::kPoseOffsetLimit, -CStrikerMovementInfo::kPoseOffsetLimit},
                                   {CStrikerMovementInfo::kPoseOffsetLimit, CStrikerMovementInfo::kPoseOffsetLimit},
                                   {0.01f, 0.01f}};

uint64_t countOf(const range1D& range) { return quantiseStepCount(range.min, range.max, range.resolution) + 1; }

} // namespace

paString CStrikerMovementInfo::typeName() const
{
    static const paString name = paString::makePermanent("paStrikerMovementInfo");
    return name;
}

Time CStrikerMovementInfo::getTargetTime() const
{
    const int64_t offset = Time::fromSeconds(double(dequantizeFromRange(targetTime, kTargetTimeRange))).microseconds;
    const int64_t start = startTime.microseconds;
    // The offset is never negative: only the top can be passed.
    return Time{start > INT64_MAX - offset ? INT64_MAX : start + offset};
}

void CStrikerMovementInfo::setTargetTime(Time t)
{
    const double seconds = (double(t.microseconds) - double(startTime.microseconds)) / 1000000.0;
    targetTime = quantizeToRange(float(seconds), kTargetTimeRange);
}

vec2 CStrikerMovementInfo::getTargetPoseOffset() const { return dequantiseVec2(targetPoseOffset, kPoseOffsetRange); }

void CStrikerMovementInfo::setTargetPoseOffset(const vec2& offset)
{
    targetPoseOffset = quantiseVec2(offset, kPoseOffsetRange);
}

uint16_t CStrikerMovementInfo::packFacing(const vec2& direction)
{
    // A direction that is not a unit vector is stored by its z alone.
    float z = direction.y;
    z = !(z >= -1.0f) ? -1.0f : (z > 1.0f ? 1.0f : z);
    const float a = paAcos(z);
    const float theta = direction.x < 0.0f ? a : -a;
    const float u = theta / kTwoPi + 0.5f;
    if (u > 1.0f)
        return 65535;
    return uint16_t((u > 0.0f ? u : 0.0f) * 65535.0f);
}

vec2 CStrikerMovementInfo::unpackFacing(uint16_t angle)
{
    const float theta = float(angle) / 65535.0f * kTwoPi - 3.1415927f;
    float s, c;
    paSinCos(theta, &s, &c);
    return {-s, c};
}

bool CStrikerMovementInfo::serialiseFields(paSerialiser& s)
{
    serialiseRangedUInt64(s, &targetTime, countOf(kTargetTimeRange));
    serialiseRangedUInt64(s, &startFraction, countOf(kFractionRange));
    serialiseQuantisedVec2(s, &targetPoseOffset, kPoseOffsetRange);
    serialiseUInt16(s, &effectiveStartFacing);
    serialiseUInt16(s, &endFacing);
    serialiseRangedUInt64(s, &startPlayrate, countOf(kPlayrateRange));
    serialiseRangedUInt64(s, &endPlayrate, countOf(kPlayrateRange));
    serialiseRangedUInt64(s, &blendTime, countOf(kBlendTimeRange));
    serialiseInt64Delta(s, &startTime.microseconds);
    serialiseStringRaw(s, &animName);
    serialiseUInt8(s, &hand);
    // A peer's hand beyond the three reads as None.
    if (s.isReading() && hand > CHand_None)
        hand = CHand_None;
    return s.isOk();
}

bool CStrikerMovementInfo::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CStrikerMovementInfo>(context, &g_CStrikerMovementInfoClassInfo);
}

// ---------------------------------------------------------------- Lua class "CStrikerMovementInfo"

paLuaClassInfo g_CStrikerMovementInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStrikerMovementInfo, g_CStrikerMovementInfoRegistration);

namespace {

using Info = CStrikerMovementInfo;

template <auto Member, const range1D& Range>
float rangedOf(const Info* info)
{
    return dequantizeFromRange(info->*Member, Range);
}
template <auto Member, const range1D& Range>
void setRanged(Info* info, float value)
{
    info->*Member = quantizeToRange(value, Range);
}
template <auto Member>
vec2 facingOf(const Info* info)
{
    return Info::unpackFacing(info->*Member);
}
template <auto Member>
void setFacing(Info* info, vec2 direction)
{
    info->*Member = Info::packFacing(direction);
}

Time targetTimeOf(const Info* info) { return info->getTargetTime(); }
void setTargetTime(Info* info, Time t) { info->setTargetTime(t); }
vec2 poseOffsetOf(const Info* info) { return info->getTargetPoseOffset(); }
void setPoseOffset(Info* info, vec2 offset) { info->setTargetPoseOffset(offset); }
Time startTimeOf(const Info* info) { return info->startTime; }
void setStartTime(Info* info, Time t) { info->startTime = t; }
paString animNameOf(const Info* info) { return info->animName; }
// A name the wire could not carry is refused when set, not when sent.
void setAnimName(Info* info, lua_State* L, paString name)
{
    if (name.length() > Info::kNameMax)
        luaL_error(L, "CStrikerMovementInfo.animName: %d characters; at most %d travel", name.length(),
                   Info::kNameMax);
    info->animName = name;
}
const char* handOf(const Info* info)
{
    static const char* const names[] = {"Left", "Right", "None"};
    return names[info->hand <= 2 ? info->hand : 2];
}
void setHand(Info* info, const char* text) { info->hand = uint8_t(handFromText(text)); }
int32_t motionStateOf(const Info* info) { return info->motionState; }
void setMotionState(Info* info, int32_t state) { info->motionState = uint8_t(uint32_t(state) & 0xFFu); }

} // namespace

void luaRegisterCStrikerMovementInfo(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CHandRegistration);
    luaBeginClass<Info>(scope, "CStrikerMovementInfo")
        .handleConstructor<>()
        .property("targetTime", &targetTimeOf, &setTargetTime)
        .property("startFraction", &rangedOf<&Info::startFraction, Info::kFractionRange>,
                  &setRanged<&Info::startFraction, Info::kFractionRange>)
        .property("targetPoseOffset", &poseOffsetOf, &setPoseOffset)
        .property("startPlayrate", &rangedOf<&Info::startPlayrate, Info::kPlayrateRange>,
                  &setRanged<&Info::startPlayrate, Info::kPlayrateRange>)
        .property("endPlayrate", &rangedOf<&Info::endPlayrate, Info::kPlayrateRange>,
                  &setRanged<&Info::endPlayrate, Info::kPlayrateRange>)
        .property("blendTime", &rangedOf<&Info::blendTime, Info::kBlendTimeRange>,
                  &setRanged<&Info::blendTime, Info::kBlendTimeRange>)
        .property("effectiveStartFacing", &facingOf<&Info::effectiveStartFacing>,
                  &setFacing<&Info::effectiveStartFacing>)
        .property("endFacing", &facingOf<&Info::endFacing>, &setFacing<&Info::endFacing>)
        .property("startTime", &startTimeOf, &setStartTime)
        .property("animName", &animNameOf, &setAnimName)
        .property("hand", &handOf, &setHand)
        .property("motionState", &motionStateOf, &setMotionState);
}
