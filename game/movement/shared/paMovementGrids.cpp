#include "game/movement/shared/paMovementGrids.h"

#include "engine/core/math/paElementary.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cmath>
#include <cstring>

paGroundPoint paGroundPoint::of(vec2 point)
{
    return {quantizeToRange(point.x, POSITION_GRID), quantizeToRange(point.y, POSITION_GRID)};
}

vec2 paGroundPoint::value() const
{
    return {dequantizeFromRange(x, POSITION_GRID), dequantizeFromRange(z, POSITION_GRID)};
}

void paOptionalString::setName(const paString& name)
{
    if (name.isNull() || name.c_str()[0] == '\0') {
        value = paString();
        present = false;
        return;
    }
    value = name;
    present = true;
}

float headingAngleOf(vec2 direction)
{
    float z = direction.y;
    if (!(z >= -1.0f))
        z = -1.0f;
    if (z > 1.0f)
        z = 1.0f;
    const float angle = paAcos(z) * 57.295776f;
    return direction.x >= 0.0f ? -angle : angle;
}

vec2 headingDirection(float degrees)
{
    const float radians = degrees / 57.295776f;
    return {-paSin(radians), paCos(radians)};
}

void serialiseGridStep(paSerialiser& s, uint64_t* step, const range1D& grid)
{
    serialiseRangedUInt64(s, step, quantiseStepCount(grid.min, grid.max, grid.resolution) + 1);
}

void serialiseGroundPoint(paSerialiser& s, paGroundPoint* point)
{
    serialiseGridStep(s, &point->x, POSITION_GRID);
    serialiseGridStep(s, &point->z, POSITION_GRID);
}

void serialiseOptionalGridStep(paSerialiser& s, paOptionalGridStep* value, const range1D& grid)
{
    serialiseBool(s, &value->present);
    if (value->present)
        serialiseGridStep(s, &value->step, grid);
    else if (s.isReading())
        value->step = 0;
}

void serialiseOptionalGroundPoint(paSerialiser& s, paOptionalGroundPoint* value)
{
    serialiseBool(s, &value->present);
    if (value->present)
        serialiseGroundPoint(s, &value->point);
}

void serialiseTime(paSerialiser& s, Time* time) { serialiseInt64Delta(s, &time->microseconds); }

void serialiseOptionalTime(paSerialiser& s, paOptionalTime* value)
{
    serialiseBool(s, &value->present);
    if (value->present)
        serialiseTime(s, &value->time);
}

void serialiseOptionalInt32(paSerialiser& s, paOptionalInt32* value)
{
    serialiseBool(s, &value->present);
    if (value->present)
        serialiseInt32(s, &value->value);
    else if (s.isReading())
        value->value = -1;
}

void serialiseIdlePolicy(paSerialiser& s, paOptionalString* value)
{
    static const paString category = paString::makePermanent("idlePolicy");
    serialiseBool(s, &value->present);
    if (value->present)
        serialiseString(s, paSerialisedString{&value->value, &category});
    else if (s.isReading())
        value->value = paString();
}

void serialisePolicies(paSerialiser& s, paMovementPolicies* policies)
{
    serialiseIdlePolicy(s, &policies->idlePolicy);
    serialiseOptionalInt32(s, &policies->movePolicy);
    serialiseOptionalInt32(s, &policies->strafePolicy);
}

bool isFinite(float value) { return std::isfinite(value); }
bool isFinite(vec2 value) { return std::isfinite(value.x) && std::isfinite(value.y); }

void serialiseFiniteFloat(paSerialiser& s, float* value)
{
    uint32_t bits = 0;
    if (s.isWriting())
        memcpy(&bits, value, 4);
    serialiseUInt32(s, &bits);
    if (!s.isReading())
        return;
    float read;
    memcpy(&read, &bits, 4);
    // A number that is not finite never enters a command.
    if (!std::isfinite(read)) {
        s.setFailed();
        return;
    }
    *value = read;
}

void serialiseFiniteVec2(paSerialiser& s, vec2* value)
{
    serialiseFiniteFloat(s, &value->x);
    serialiseFiniteFloat(s, &value->y);
}

void serialiseOptionalFiniteFloat(paSerialiser& s, float* value, bool* present)
{
    serialiseBool(s, present);
    if (*present)
        serialiseFiniteFloat(s, value);
}
