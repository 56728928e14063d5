/*
 * Turns a pool record into calls on the live player animation it names, and shows Lua its wipe
 * counter and liveness. The object is looked up again by index and generation at each use, so a
 * record that outlives it still counts wipes and predicts no movement.
 */
#include "engine/animation/player/CPlayerAnimationRecord.h"

#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/luabind/paLuaBind.h"

CPlayerAnimation* CPlayerAnimationRecord::resolve() const { return CPlayerAnimation::resolve(index, generation); }

void CPlayerAnimationRecord::wipe()
{
    // The cast wraps the counter, so 255 is followed by 0.
    const uint8_t counter = uint8_t(wipeCounter + 1);
    if (CPlayerAnimation* animation = resolve()) {
        // The preference is widened to 64 bits before one is added, and moves on before the object
        // resets.
        animation->setPreference(int64_t(animation->getPreference()) + 1);
        animation->reset();
    }
    wipeCounter = counter;
}

vec2 CPlayerAnimationRecord::predictGroundPosition(vec2 current, float seconds) const
{
    const CPlayerAnimation* animation = resolve();
    if (!animation || !animation->getInstance())
        return current;
    vec2 out = current;
    animation->getInstance()->getBody().predictPosition(&out, seconds);
    return out;
}

// ---------------------------------------------------------------- Lua class "CPlayerAnimationRecord"

paLuaClassInfo g_CPlayerAnimationRecordClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationRecord, g_CPlayerAnimationRecordRegistration);

namespace {

int32_t recordWipeCounter(const CPlayerAnimationRecord& record) { return record.wipeCounter; }
bool recordIsLive(const CPlayerAnimationRecord& record) { return record.resolve() != nullptr; }

} // namespace

void luaRegisterCPlayerAnimationRecord(paLuaTableScope& scope)
{
    luaBeginValueClass<CPlayerAnimationRecord>(scope, "CPlayerAnimationRecord", 0,
                                               luaConstructValue<CPlayerAnimationRecord>)
        .property("wipeCounter", &recordWipeCounter)
        .property("isLive", &recordIsLive);
}
