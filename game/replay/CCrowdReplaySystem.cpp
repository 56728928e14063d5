#include "game/replay/CCrowdReplaySystem.h"

#include "engine/animation/props/CAnimatedProp.h"
#include "engine/luabind/paLuaBind.h"

void CReplayPropList::luaAdd(lua_State* L, int index, const char* owner)
{
    luaCheckClassArgument(L, &g_CAnimatedPropClassInfo, index);
    if (m_count == kMaxProps)
        luaL_error(L, "%s: at most %d props", owner, kMaxProps);
    m_props[m_count++].assign(L, index);
}

CAnimatedProp* CReplayPropList::prop(lua_State* L, int32_t i) const { return m_props[i].get<CAnimatedProp>(L); }

namespace {

// One prop's state behind its u16 length, so a reader takes only its own
// bytes and can step over what it cannot read.
bool recordProp(const CAnimatedProp& prop, CReplayRecordWriter& writer)
{
    uint8_t bytes[CCrowdReplaySystem::kPropBytes];
    paByteStream stream(paByteStream::kWrite, bytes, sizeof bytes);
    prop.writeState(stream);
    if (!stream.ok)
        return false;
    return writer.writeU16(uint16_t(stream.position)) && writer.write(bytes, int32_t(stream.position));
}

// Reads the next prop's state into the prop (null: skipped); false once the
// payload holds no more whole states.
bool playbackProp(CAnimatedProp* prop, CReplayRecordReader& reader, CAnimationStateBlend blend)
{
    if (reader.remaining() < 2)
        return false;
    const int32_t length = reader.readU16();
    if (length > reader.remaining()) {
        reader.failed = true;
        return false;
    }
    if (prop) {
        paByteStream stream(const_cast<uint8_t*>(reader.data + reader.position), size_t(length));
        prop->readState(stream, blend);
    }
    return reader.skip(length);
}

} // namespace

void CCrowdReplaySystem::record(CReplayRecordWriter& writer, int32_t)
{
    lua_State* L = currentLuaState;
    // The props record into a local writer of their own; what fits the
    // manager's writer is copied there, anything more drops the payload.
    uint8_t local[kLocalBytes];
    CReplayRecordWriter mine(local, kLocalBytes);
    for (int32_t i = 0; i < props.count(); ++i)
        if (CAnimatedProp* prop = props.prop(L, i))
            if (!recordProp(*prop, mine))
                mine.failed = true;
    if (mine.failed || !writer.write(local, mine.used))
        writer.failed = true;
}

void CCrowdReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0, const uint8_t* record0,
                                                       CReplayRecordReader& reader1, const uint8_t* record1, float t,
                                                       int32_t)
{
    lua_State* L = currentLuaState;
    const CAnimationStateBlend full{1.0f, 0.0f, 0};
    CReplayRecordReader later = reader1;
    for (int32_t i = 0; i < props.count(); ++i)
        if (!playbackProp(props.prop(L, i), later, full))
            break;
    for (int32_t i = 0; i < props.count(); ++i)
        if (!playbackProp(props.prop(L, i), reader0, full))
            break;
    const Time time0 = paReplayFrame::readTime(record0);
    const Time at = Time::lerp(double(t), time0, paReplayFrame::readTime(record1));
    const CAnimationStateBlend blend{t, float(Time::toSeconds(Time::subtract(at, time0))), 0};
    for (int32_t i = 0; i < props.count(); ++i)
        if (!playbackProp(props.prop(L, i), reader1, blend))
            break;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CCrowdReplaySystemClassInfo;
paLuaClassInfo g_CCrowdReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCrowdReplaySystem, g_CCrowdReplaySystemRegistration);

namespace {
void addSystemProp(CCrowdReplaySystem& s, lua_State* L) { s.props.luaAdd(L, 2, "CCrowdReplaySystem"); }
void addPlaybackProp(CCrowdReplaySystemPlaybackInstance& p, lua_State* L)
{
    p.props.luaAdd(L, 2, "CCrowdReplaySystemPlaybackInstance");
}
} // namespace

void luaRegisterCCrowdReplaySystem(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CAnimatedPropRegistration);
    luaBeginClass<CCrowdReplaySystem, CReplaySystem>(scope, "CCrowdReplaySystem")
        .ownedConstructor(luaConstructReplay<CCrowdReplaySystem>, 2)
        .method("addProp", &addSystemProp);
    luaBeginClass<CCrowdReplaySystemPlaybackInstance, CReplaySystemPlaybackInstance>(
        scope, "CCrowdReplaySystemPlaybackInstance")
        .ownedConstructor(luaConstructReplay<CCrowdReplaySystemPlaybackInstance>, 2)
        .method("addProp", &addPlaybackProp);
}
