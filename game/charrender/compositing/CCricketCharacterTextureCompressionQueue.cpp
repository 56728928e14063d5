/*
 * Paces work for clients one item at a time. add puts a client and kind at the back; step
 * completes the item begun by an earlier step and then begins whichever item is now at index 0. A
 * non-null m_currentTarget marks that front item as in progress, so code that reorders m_items
 * must keep it at index 0 until it finishes. The compressor's started and done flags carry the
 * progress from one step to the next.
 */
#include "game/charrender/compositing/CCricketCharacterTextureCompressionQueue.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "game/charrender/compositing/CCricketCharacterTextureCompressor.h"

using Q = CCricketCharacterTextureCompressionQueue;

Q::CCricketCharacterTextureCompressionQueue(CCricketCharacterTextureCompressor* compressor, int32_t capacity)
{
    m_compressor.reset(compressor);
    if (capacity > 0)
        m_items.setCapacity(capacity);
}

bool Q::add(CTextureCompressionClient* client, int32_t kind)
{
    // The duplicate test comes before the capacity test, so a pair that is already waiting gets
    // true even from a full queue.
    for (const Item& queued : m_items)
        if (queued.client == client && queued.kind == kind)
            return true;
    Item* slot = m_items.pushBack();
    if (!slot) {
        // The capacity is the scripts' choice: a full queue refuses.
        paLogLine("CCricketCharacterTextureCompressionQueue: full (%d items); kind %d not queued", capacity(), kind);
        return false;
    }
    *slot = Item{client, kind};
    return true;
}

void Q::removeClient(CTextureCompressionClient* client)
{
    // The item in progress is the one at index 0, so the current textures and the flags are reset
    // just when that item belongs to the leaving client.
    if (m_currentTarget && m_items.getCount() > 0 && m_items[0].client == client) {
        m_currentTarget = nullptr;
        m_currentSource = nullptr;
        if (CCricketCharacterTextureCompressor* compressor = m_compressor.get())
            compressor->started = compressor->done = false;
    }
    // In order: the item in progress stays at the front.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_items.getCount(); ++i)
        if (m_items[i].client != client)
            m_items[kept++] = m_items[i];
    while (m_items.getCount() > kept)
        m_items.removeAt(m_items.getCount() - 1);
}

void Q::step(PRenderInterface* renderInterface)
{
    // Without a compressor nothing advances and the items stay queued.
    CCricketCharacterTextureCompressor* compressor = m_compressor.get();
    if (!compressor)
        return;
    if (m_currentTarget) {
        // An item begun in one step is marked done by the next, so it takes two calls from its
        // beginning to its completion.
        if (!compressor->done && compressor->started)
            compressor->done = true;
        if (compressor->done) {
            compressor->started = false;
            compressor->done = false;
            const Item finished = m_items[0];
            m_currentTarget = nullptr;
            m_currentSource = nullptr;
            const int32_t last = m_items.getCount() - 1;
            // The last item fills the gap: A B C D becomes D B C when A finishes, then C B when D
            // does. With one item this copies it onto itself before removal.
            m_items[0] = m_items[last];
            m_items.removeAt(last);
            // Called after the item is removed and the current textures are cleared, so the client
            // may call add or removeClient from here.
            finished.client->onCompressionComplete(finished.kind);
        }
    }
    if (m_currentTarget || m_items.getCount() == 0)
        return;
    const Item front = m_items[0];
    // If the client leaves the target null, the item does not count as in progress and is begun
    // again at the next step.
    front.client->beginCompression(renderInterface, front.kind, &m_currentSource, &m_currentTarget);
    compressor->started = true;
}

// ---- Lua ------------------------------------------------------------------------------

namespace {

void luaConstructQueue(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    auto* compressor = luaCheckArgument<CCricketCharacterTextureCompressor*>(L, 2);
    const lua_Integer capacity = luaL_checkinteger(L, 3);
    if (!compressor)
        luaL_error(L, "CCricketCharacterTextureCompressionQueue: needs a compressor");
    // Tested as a lua_Integer, before the cast to int32_t could cut a large value down to one that
    // looks valid.
    if (capacity <= 0 || capacity > 4096)
        luaL_error(L, "CCricketCharacterTextureCompressionQueue: %d is not a capacity (1 to 4096)", int(capacity));
    ::new (storage) Q(compressor, int32_t(capacity));
    luaMarkInstanceOwned(L, instance);
}

void luaStep(Q& self, CRenderInterface* renderInterface)
{
    self.step(renderInterface ? renderInterface->getBackEnd() : nullptr);
}

} // namespace

paLuaClassInfo g_CCricketCharacterTextureCompressionQueueClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterTextureCompressionQueue,
                    g_CCricketCharacterTextureCompressionQueueRegistration);

void luaRegisterCCricketCharacterTextureCompressionQueue(paLuaTableScope& scope)
{
    luaBeginClass<Q>(scope, "CCricketCharacterTextureCompressionQueue")
        .ownedConstructor(luaConstructQueue, 2)
        .method("step", &luaStep);
}
