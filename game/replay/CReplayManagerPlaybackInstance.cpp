#include "game/replay/CReplayManagerPlaybackInstance.h"

#include "engine/luabind/paLuaBind.h"
#include "game/replay/CReplayManager.h"
#include "game/replay/CReplayRingBuffer.h"

void CReplayManagerPlaybackInstance::beginPlayback(lua_State* L, CReplayPlaybackContext& context,
                                                   const CIdList* idList)
{
    for (int32_t i = 0; i < m_count; ++i) {
        CReplaySystemPlaybackInstance* p = instance(L, i);
        context.playbackValues[i] = p ? p->beginPlayback(idList) : 0;
    }
}

void CReplayManagerPlaybackInstance::endPlayback(lua_State* L, CReplayPlaybackContext& context)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (CReplaySystemPlaybackInstance* p = instance(L, i))
            p->endPlayback(context.playbackValues[i]);
}

bool CReplayManagerPlaybackInstance::playbackFrame(lua_State* L, CReplayPlaybackContext& context,
                                                   CReplaySystemPlaybackLocation location, Time time)
{
    bool after = false;
    // Instances are found again on each pass: an instance may run script
    // code that changes what is held.
    for (int32_t i = 0; i < m_count; ++i) {
        CReplaySystemPlaybackInstance* p = instance(L, i);
        if (!p || p->getPlaybackLocation() != location)
            continue;
        CReplayRingBuffer* ring = p->ringBuffer(L);
        int32_t i0, i1;
        float t;
        if (!ring || !ring->findBracket(time, &i0, &i1, &t))
            continue;
        after = after || ring->newestTime() < time;
        const CReplayRingBuffer::Entry& e0 = ring->entry(i0);
        const CReplayRingBuffer::Entry& e1 = ring->entry(i1);
        CReplayRecordReader reader0, reader1;
        if (paReplayFrame::findPayload(e0.record, e0.length, p->systemId(), &reader0) &&
            paReplayFrame::findPayload(e1.record, e1.length, p->systemId(), &reader1))
            p->playbackFrame(reader0, e0.record, reader1, e1.record, t, context.playbackValues[i]);
    }
    return after;
}

void CReplayManagerPlaybackInstance::luaAddInstance(lua_State* L, int index)
{
    CReplaySystemPlaybackInstance* added = static_cast<CReplaySystemPlaybackInstance*>(
        luaCheckClassArgument(L, &g_CReplaySystemPlaybackInstanceClassInfo, index));
    if (m_count == kMaxInstances)
        luaL_error(L, "CReplayManagerPlaybackInstance: at most %d playback instances", kMaxInstances);
    CReplayRingBuffer* ring = added->ringBuffer(L);
    for (int32_t i = 0; i < m_count; ++i) {
        CReplaySystemPlaybackInstance* other = instance(L, i);
        if (other && other->systemId() == added->systemId() && other->ringBuffer(L) == ring &&
            !(other->systemName() == added->systemName()))
            luaL_error(L,
                       "CReplayManagerPlaybackInstance: playback instances \"%s\" and \"%s\" share a system id on "
                       "one ring buffer",
                       other->systemName().c_str(), added->systemName().c_str());
    }
    m_instances[m_count].assign(L, index);
    m_names[m_count] = added->systemName();
    ++m_count;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CReplayPlaybackContextClassInfo;
paLuaClassInfo g_CReplayManagerPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReplayManagerPlaybackInstance, g_CReplayManagerPlaybackInstanceRegistration);

namespace {

// The manager it plays for is argument 2, held while the player lives.
void construct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    luaCheckClassArgument(L, &g_CReplayManagerClassInfo, 2);
    auto* player = new (storage) CReplayManagerPlaybackInstance();
    player->managerValue().assign(L, 2);
    luaMarkInstanceOwned(L, instance);
}

void addInstance(CReplayManagerPlaybackInstance& player, lua_State* L) { player.luaAddInstance(L, 2); }
void beginPlayback(CReplayManagerPlaybackInstance& player, lua_State* L, CReplayPlaybackContext& context,
                   CIdList& idList)
{
    player.beginPlayback(L, context, &idList);
}
bool playbackFrame(CReplayManagerPlaybackInstance& player, lua_State* L, CReplayPlaybackContext& context,
                   CReplaySystemPlaybackLocation location, Time time)
{
    return player.playbackFrame(L, context, location, time);
}
void endPlayback(CReplayManagerPlaybackInstance& player, lua_State* L, CReplayPlaybackContext& context)
{
    player.endPlayback(L, context);
}

} // namespace

void luaRegisterCReplayManagerPlaybackInstance(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplayManagerRegistration);
    luaBeginClass<CReplayPlaybackContext>(scope, "CReplayPlaybackContext").ownedConstructor<>();
    luaBeginClass<CReplayManagerPlaybackInstance>(scope, "CReplayManagerPlaybackInstance")
        .ownedConstructor(construct, 1)
        .method("addReplaySystemPlaybackInstance", &addInstance)
        .method("beginPlayback", &beginPlayback)
        .method("playbackFrame", &playbackFrame)
        .method("endPlayback", &endPlayback);
}
