#include "engine/animation/props/CAnimatedProp.h"

#include "engine/luabind/paLuaBind.h"

bool CAnimatedProp::record(CReplayRecordWriter& writer) const
{
    if (writer.remaining() < kStateBytes) {
        writer.failed = true;
        return false;
    }
    uint8_t bytes[kStateBytes];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(uint32_t(clip) >> (8 * i));
    CReplayRecordWriter inner(bytes + 4, 4);
    inner.writeF32(time);
    return writer.write(bytes, kStateBytes);
}

bool CAnimatedProp::apply(CReplayRecordReader& reader, const PlaybackParams& params)
{
    if (reader.remaining() < kStateBytes) {
        reader.failed = true;
        return false;
    }
    uint8_t b[4];
    reader.read(b, 4);
    AppliedState applied;
    applied.clip = int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    applied.time = reader.readF32();
    applied.params = params;
    lastApplied = applied;
    ++applyCount;
    return true;
}

// ---------------------------------------------------------------- Lua class "CAnimatedProp"

paLuaClassInfo g_CAnimatedPropClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimatedProp, g_CAnimatedPropRegistration);

namespace {

float lastWeight(const CAnimatedProp& p) { return p.lastApplied.params.weight; }
float lastTimeOffset(const CAnimatedProp& p) { return p.lastApplied.params.timeOffset; }
float lastTime(const CAnimatedProp& p) { return p.lastApplied.time; }
int32_t lastClip(const CAnimatedProp& p) { return p.lastApplied.clip; }

} // namespace

void luaRegisterCAnimatedProp(paLuaTableScope& scope)
{
    luaBeginClass<CAnimatedProp>(scope, "CAnimatedProp")
        .ownedConstructor<>()
        .field("clip", &CAnimatedProp::clip)
        .field("time", &CAnimatedProp::time)
        .readOnlyField("applyCount", &CAnimatedProp::applyCount)
        .property("lastAppliedClip", &lastClip)
        .property("lastAppliedTime", &lastTime)
        .property("lastAppliedWeight", &lastWeight)
        .property("lastAppliedTimeOffset", &lastTimeOffset);
}
