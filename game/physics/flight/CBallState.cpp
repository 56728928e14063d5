#include "game/physics/flight/CBallState.h"

#include "engine/core/math/paMatrix.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <cstring>

namespace {

// A stored pair as two floats, or false when it is not two finite numbers.
bool readPair(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name, vec2* pair,
              bool* ok)
{
    float words[2] = {pair->x, pair->y};
    if (blob.readField(buffer, base, name, words, int32_t(sizeof words)) == paKeyedBlob::kError ||
        !std::isfinite(words[0]) || !std::isfinite(words[1])) {
        *ok = false;
        return false;
    }
    *pair = vec2(words[0], words[1]);
    return true;
}

} // namespace

void CBallState::calculateDegradation(const quat& orientation, const vec3& direction, float amount)
{
    float rotation[16];
    matrix33FromQuat(rotation, orientation);
    // The seam axis is the first row: the ball's local x turned by its orientation.
    const float h = rotation[0] * direction.x + rotation[1] * direction.y + rotation[2] * direction.z;
    if (h > 0.0f)
        degradation.y = clamp1(degradation.y + h * amount, 0.0f, 1.0f);
    else
        degradation.x = clamp1(degradation.x - h * amount, 0.0f, 1.0f);
    if (degradation.x > highestDegradation.x)
        highestDegradation.x = degradation.x;
    if (degradation.y > highestDegradation.y)
        highestDegradation.y = degradation.y;
}

void CBallState::addKeyedFields(paKeyedBlob* blob)
{
    blob->addField("ballDegradation", 8);
    blob->addField("highestBallDegradation", 8);
}

void CBallState::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const float current[2] = {degradation.x, degradation.y};
    const float highest[2] = {highestDegradation.x, highestDegradation.y};
    blob.writeField(buffer, base, "ballDegradation", current, int32_t(sizeof current));
    blob.writeField(buffer, base, "highestBallDegradation", highest, int32_t(sizeof highest));
}

bool CBallState::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    CBallState read = *this;
    bool ok = true;
    readPair(blob, buffer, base, "ballDegradation", &read.degradation, &ok);
    readPair(blob, buffer, base, "highestBallDegradation", &read.highestDegradation, &ok);
    if (ok)
        *this = read;
    return ok;
}

// ---------------------------------------------------------------- Lua class "CBallState"

paLuaClassInfo g_CBallStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallState, g_CBallStateRegistration);

namespace {

void setDegradation(CBallState& s, const vec2& value) { s.setDegradation(value); }
void resetDegradation(CBallState& s) { s.resetDegradation(); }
void calculateDegradation(CBallState& s, const quat& q, const vec3& d, float amount)
{
    s.calculateDegradation(q, d, amount);
}

} // namespace

void luaRegisterCBallState(paLuaTableScope& scope)
{
    luaBeginValueClass<CBallState>(scope, "CBallState")
        .defaultConstructed()
        .readOnlyField("degradation", &CBallState::degradation)
        .readOnlyField("highestDegradation", &CBallState::highestDegradation)
        .method("setDegradation", &setDegradation)
        .method("resetDegradation", &resetDegradation)
        .method("calculateDegradation", &calculateDegradation);
}
