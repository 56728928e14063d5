/*
 * Loads textures by name in the background and hands each to its parameter collection once loaded,
 * so the old texture stays until then. request and cancel only record the wanted name in an entry;
 * update walks the entries, and step loads, hands over or drops. Collections are also linked in a
 * list through their own members, which shutdown uses to detach them. Callbacks from outside may
 * change the entries during a walk, so m_updating delays their removal. When update leaves no
 * entries, the completion callbacks fire.
 */
#include "engine/render/shaders/CTextureSwapService.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"

#include <utility>

namespace {
// The service constructed last, or null once that one has shut down.
CTextureSwapService* s_instance = nullptr;
}

CTextureSwapService::CTextureSwapService(paTextureManager* textureManager) : m_textureManager(textureManager)
{
    s_instance = this;
}

CTextureSwapService::~CTextureSwapService()
{
    // shutdown may have run already; a second call finds no entries, collections or callbacks
    // left.
    shutdown();
    luaForgetObjectPointer(&g_CTextureSwapServiceClassInfo, this);
}

CTextureSwapService* CTextureSwapService::instance() { return s_instance; }

// Finished entries are passed over, so a request made during a walk for a collection already dealt
// with gets a new entry.
int32_t CTextureSwapService::findEntry(const CShaderParameterCollection* collection) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].finished && m_entries[i].collection == collection)
            return int32_t(i);
    return -1;
}

void CTextureSwapService::unlink(CShaderParameterCollection* collection)
{
    if (collection->m_listService != this)
        return;
    // No previous collection means this one is the head, so the head itself must move on.
    if (collection->m_previousInService)
        collection->m_previousInService->m_nextInService = collection->m_nextInService;
    else
        m_collections = collection->m_nextInService;
    if (collection->m_nextInService)
        collection->m_nextInService->m_previousInService = collection->m_previousInService;
    collection->m_nextInService = collection->m_previousInService = nullptr;
    collection->m_listService = nullptr;
}

void CTextureSwapService::moveToHead(CShaderParameterCollection* collection)
{
    // A collection is in one service's list at most.
    if (collection->m_listService && collection->m_listService != this)
        collection->m_listService->forget(collection);
    // Unlinking first makes this work for new and already listed collections alike, and leaves the
    // previous link null as a head needs.
    unlink(collection);
    collection->m_nextInService = m_collections;
    if (m_collections)
        m_collections->m_previousInService = collection;
    m_collections = collection;
    collection->m_listService = this;
}

void CTextureSwapService::request(CShaderParameterCollection* collection, const paString& name)
{
    const int32_t at = findEntry(collection);
    // Only the wanted name changes here. If "a" is loading and "b" is requested, the next step
    // drops "a" and loads "b", unless "a" is already loaded; then "a" is handed over first.
    if (at >= 0)
        m_entries[size_t(at)].requestedName = name;
    else
        m_entries.push_back(Entry{paString(), paString(), name, collection, nullptr, false});
    moveToHead(collection);
}

void CTextureSwapService::cancel(CShaderParameterCollection* collection)
{
    const int32_t at = findEntry(collection);
    // The empty name marks the entry as cancelled; the next step releases its texture and ends it.
    if (at >= 0)
        m_entries[size_t(at)].requestedName = paString();
    moveToHead(collection);
}

void CTextureSwapService::forget(CShaderParameterCollection* collection)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (entry.collection != collection)
            continue;
        // The null collection and the finished flag make a walk in progress skip this entry
        // instead of touching a collection that may be going away.
        entry.collection = nullptr;
        if (entry.loadingTexture)
            entry.loadingTexture->release();
        entry.loadingTexture = nullptr;
        entry.finished = true;
    }
    // A walk in progress compacts afterwards.
    if (!m_updating)
        std::erase_if(m_entries, [](const Entry& e) { return e.finished; });
    unlink(collection);
}

bool CTextureSwapService::cannotLoad(const CTexture2* texture)
{
    // All four conditions must hold before a load is given up; otherwise the entry keeps waiting.
    return !const_cast<CTexture2*>(texture)->isLoaded() && texture->getFileState() == 0 && !texture->getSupplier() &&
           texture->pendingSourceCount() == 0;
}

// Advances one entry and returns true when it is done. For a request of "a", the first step starts
// the load and returns false, later steps wait, and the step that finds it loaded hands it over
// and returns true.
bool CTextureSwapService::step(int32_t index)
{
    Entry* entry = &m_entries[size_t(index)];
    if (entry->finished || !entry->collection)
        return true;
    if (entry->requestedName.length() == 0) {
        if (entry->loadingTexture)
            entry->loadingTexture->release();
        entry->loadingTexture = nullptr;
        return true;
    }
    if (entry->loadingTexture && cannotLoad(entry->loadingTexture)) {
        paLogLine("CTextureSwapService: texture \"%s\" cannot be loaded; the old texture stays",
                  entry->loadingName.c_str());
        entry->loadingTexture->release();
        entry->loadingTexture = nullptr;
        // If another name was requested meanwhile, the entry stays and the next step loads that
        // one.
        return entry->requestedName == entry->loadingName;
    }
    if (entry->loadingTexture && entry->loadingTexture->isLoaded()) {
        CTexture2* loaded = entry->loadingTexture;
        // Cleared before the hand-over without a release, so a listener that calls forget cannot
        // release the texture through this entry.
        entry->loadingTexture = nullptr;
        entry->currentName = entry->loadingName;
        // The collection's listener runs here and may request, cancel or end
        // collections: the entry is found again afterwards.
        entry->collection->takeLoadedTexture(loaded);
        // A request from the listener may have grown the vector and moved the entries, but the
        // index still holds because nothing is erased during a walk.
        entry = &m_entries[size_t(index)];
        if (entry->finished || !entry->collection || entry->requestedName.length() == 0)
            return true;
        if (entry->requestedName == entry->loadingName)
            return true;
    }
    if (!(entry->requestedName == entry->loadingName)) {
        if (entry->loadingTexture)
            entry->loadingTexture->release();
        entry->loadingTexture = nullptr;
        // A service without a manager loads nothing: the entry finishes.
        if (!m_textureManager)
            return true;
        entry->loadingTexture = m_textureManager->load(entry->requestedName.c_str());
        entry->loadingName = entry->requestedName;
    }
    return false;
}

void CTextureSwapService::update()
{
    // A nested call from a listener does nothing; the outer walk carries on.
    if (m_updating)
        return;
    ++m_updating;
    // The count is fixed up front, so entries added during the walk wait for the next update.
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i) {
        if (!step(int32_t(i)))
            continue;
        Entry& entry = m_entries[i];
        entry.finished = true;
        if (entry.collection && entry.collection->swapService() == this)
            entry.collection->clearSwapService();
    }
    // Lowered before the callbacks fire, so forget erases entries directly again from there on.
    --m_updating;
    std::erase_if(m_entries, [](const Entry& e) { return e.finished; });
    if (m_entries.empty())
        fireCompletionCallbacks();
}

void CTextureSwapService::addCompletionCallback(lua_State* L, int index)
{
    // With entries pending the function is kept by reference; otherwise it is called at once, on a
    // pushed copy, and the stack is restored.
    if (!m_entries.empty()) {
        m_L = luaServedMainThread();
        m_callbacks.emplace_back(L, index);
        return;
    }
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
    lua_settop(L, top);
}

void CTextureSwapService::fireCompletionCallbacks()
{
    if (m_callbacks.empty())
        return;
    // Moved out first: a callback may add callbacks (kept for a later
    // completion) or request textures.
    std::vector<paLuaRef> callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    lua_State* L = luaThreadToCallOn(m_L);
    const paLuaCurrentState current(L);
    for (paLuaRef& callback : callbacks) {
        const int top = lua_gettop(L);
        callback.push(L);
        // The pushed function stays on the stack for the call, so the reference can go first and
        // each callback runs once.
        callback.release();
        paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
        lua_settop(L, top);
    }
}

void CTextureSwapService::shutdown()
{
    // A newer service may have taken the place, and it must stay.
    if (s_instance == this)
        s_instance = nullptr;
    for (Entry& entry : m_entries)
        if (entry.loadingTexture)
            entry.loadingTexture->release();
    // unlink moves m_collections on, so reading the head again each round ends the loop.
    while (CShaderParameterCollection* collection = m_collections) {
        unlink(collection);
        if (collection->swapService() == this)
            collection->clearSwapService();
    }
    if (!m_callbacks.empty()) {
        const paLuaCurrentState current(luaThreadToCallOn(m_L));
        for (paLuaRef& callback : m_callbacks)
            callback.release();
    }
    m_callbacks.clear();
    m_entries.clear();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextureSwapServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureSwapService, g_CTextureSwapServiceRegistration);

namespace {

CTextureSwapService* instanceFromLua() { return CTextureSwapService::instance(); }
void addCallbackFromLua(CTextureSwapService& self, paLuaFunction function)
{
    // The index refers to the caller's Lua stack, so the function is called or referenced before
    // this returns.
    self.addCompletionCallback(function.state(), function.index());
}

} // namespace

void luaRegisterCTextureSwapService(paLuaTableScope& scope)
{
    luaBeginClass<CTextureSwapService>(scope, "CTextureSwapService")
        .function("Instance", &instanceFromLua)
        .method("addCompletionCallback", &addCallbackFromLua);
}
