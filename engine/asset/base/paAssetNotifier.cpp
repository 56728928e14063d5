/*
 * Keeps callbacks for assets that are still loading in per-asset lists of nodes from a fixed pool.
 * Adding to a loaded asset runs the callback inside the add; otherwise a node is taken and
 * attached, and loaded() or cancelled() later detaches the asset's list, runs it and returns the
 * nodes. Native joins are built on the same nodes, which share one counted record. The script join
 * count is separate: it starts no callback and only adds to getPendingCount(). stop() drops
 * waiting nodes unrun.
 */
#include "engine/asset/base/paAssetNotifier.h"

#include "engine/asset/base/detail/CJoin.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdio>
#include <cstring>
#include <new>

// A node is either on the free list or on one asset's list, and next links it in both. state is
// null for a native callback, whose Lua references stay empty.
struct paAssetNotifier::Node {
    paLuaRef onLoadedLua;
    paLuaRef onCancelledLua;
    lua_State* state; // the state that holds the Lua references
    paAssetCallbackFn onLoaded;
    paAssetCallbackFn onCancelled;
    void* userData;
    Node* next;
    paString name;
};

namespace {

constexpr int32_t kWaitingCapacity = 512;
constexpr int32_t kJoinNameCapacity = 512;

// A callback of a loaded asset runs while the add that brought it is still on the stack, so the
// depth here is the chain of such adds. Eight nested adds pass and the ninth is fatal.
thread_local int32_t t_nesting = 0;

// Counts the callbacks that add callbacks on this thread.
struct NestingScope {
    NestingScope()
    {
        if (++t_nesting > paAssetNotifier::kMaxNesting)
            paFatal("asset callbacks nest deeper than %d (callbacks that add callbacks without end)",
                    paAssetNotifier::kMaxNesting);
    }
    ~NestingScope() { --t_nesting; }
};

// A native join: its function runs when `remaining` reaches 0. The record goes
// once every node that points at it has run or been dropped.
struct JoinRecord {
    paAssetJoinFn function;
    void* userData;
    // remaining falls only when an asset loads, nodes on either ending. With three assets, one of
    // them cancelled, nodes goes 3, 2, 1, 0 and the record is freed, while remaining stops at 1
    // and the function does not run.
    int32_t remaining;
    int32_t nodes;
};

void freeJoinNode(JoinRecord* join)
{
    if (--join->nodes == 0)
        paFree(join);
}

void joinStep(CIAsset*, void* userData)
{
    JoinRecord* join = static_cast<JoinRecord*>(userData);
    if (--join->remaining == 0)
        join->function(join->userData);
    // Given up after the function has run, so the record still exists while it is called.
    freeJoinNode(join);
}

// A cancelled asset never counts its join down.
void joinCancelled(CIAsset*, void* userData)
{
    freeJoinNode(static_cast<JoinRecord*>(userData));
}

// Runs a Lua callback protected, leaving the stack as it was.
void callLua(lua_State* L, const paLuaRef& function)
{
    if (!L || function.isNone())
        return;
    const int top = lua_gettop(L);
    function.push(L);
    if (lua_isfunction(L, -1)) {
        const paLuaCurrentState current(L);
        paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
    }
    lua_settop(L, top);
}

} // namespace

paAssetNotifier::paAssetNotifier(const char* name)
    : m_inUse(0), m_mostInUse(0), m_waiting(-1), m_joinCount(0), m_joinNames(-1)
{
    snprintf(m_name, sizeof m_name, "%s", name ? name : "");
    m_pool = static_cast<Node*>(paAllocAligned(int32_t(sizeof(Node)) * kPoolSize, 16));
    m_free = nullptr;
    // Linked from the back, so that m_pool[0] is handed out first.
    for (int32_t i = kPoolSize - 1; i >= 0; --i) {
        Node* node = new (&m_pool[i]) Node();
        node->next = m_free;
        m_free = node;
    }
    m_waiting.resizeIntKeys(kWaitingCapacity);
    m_joinNames.resizeStringKeys(kJoinNameCapacity);
}

paAssetNotifier::~paAssetNotifier()
{
    stop();
    m_joinNames.freeStringKeys();
    for (int32_t i = 0; i < kPoolSize; ++i)
        m_pool[i].~Node();
    paFree(m_pool);
}

paAssetNotifier::Node* paAssetNotifier::takeNode()
{
    // The name and the Lua references need no reset here, because releaseNode() cleared them
    // before the node went back to the free list.
    Node* node = m_free;
    if (!node)
        paFatal("asset notifier \"%s\": more than %d callbacks waiting", m_name, kPoolSize);
    m_free = node->next;
    node->next = nullptr;
    node->state = nullptr;
    node->onLoaded = nullptr;
    node->onCancelled = nullptr;
    node->userData = nullptr;
    if (++m_inUse > m_mostInUse)
        m_mostInUse = m_inUse;
    return node;
}

void paAssetNotifier::releaseNode(Node* node)
{
    if (node->state) {
        const paLuaCurrentState current(node->state); // the references belong to it
        node->onLoadedLua.release();
        node->onCancelledLua.release();
    }
    node->name = paString();
    node->next = m_free;
    m_free = node;
    --m_inUse;
}

void paAssetNotifier::attach(CIAsset* asset, Node* node)
{
    bool found;
    // Adding A, B, C, D to one asset gives the list A, D, C, B: once A is there, a new node goes
    // directly behind it, so no tail pointer is needed.
    const int32_t index = m_waiting.insertIntKey(asset, &found);
    WaitingSlot& slot = m_waiting.slotAt(index);
    if (!found) {
        slot.first = node;
        node->next = nullptr;
    } else {
        // After the first: the first added runs first, the rest newest first.
        node->next = slot.first->next;
        slot.first->next = node;
    }
}

paAssetNotifier::Node* paAssetNotifier::detach(CIAsset* asset)
{
    bool found;
    const int32_t index = m_waiting.lookup(asset, &found);
    if (!found)
        return nullptr;
    Node* first = m_waiting.slotAt(index).first;
    // Erased before any callback runs, so a callback that adds to the same asset starts a new list
    // instead of changing the one being walked.
    m_waiting.eraseAt(index);
    return first;
}

void paAssetNotifier::addCallback(const paAssetCallback& record)
{
    NestingScope nesting;
    if (record.asset->isLoaded()) {
        if (record.onLoaded)
            record.onLoaded(record.asset, record.userData);
        return;
    }
    Node* node = takeNode();
    node->onLoaded = record.onLoaded;
    node->onCancelled = record.onCancelled;
    node->userData = record.userData;
    node->name = paString::fromCString(record.name ? record.name : "");
    attach(record.asset, node);
}

void paAssetNotifier::addLuaCallback(CIAsset* asset, const paLuaFunction& onLoaded, const paLuaFunction& onCancelled)
{
    NestingScope nesting;
    lua_State* L = onLoaded.state();
    if (asset->isLoaded()) {
        if (onLoaded.isValid()) {
            const int top = lua_gettop(L);
            onLoaded.push();
            const paLuaCurrentState current(L);
            paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
            lua_settop(L, top);
        }
        return;
    }
    Node* node = takeNode();
    node->state = L;
    if (onLoaded.isValid())
        node->onLoadedLua.assignFromStack(L, onLoaded.index());
    if (onCancelled.isValid())
        node->onCancelledLua.assignFromStack(onCancelled.state(), onCancelled.index());
    attach(asset, node);
}

void paAssetNotifier::luaAddCallback(lua_State* L, CIAsset* asset, const paLuaFunction& onLoaded,
                                     const paLuaFunction& onCancelled)
{
    // Both tests repeat those of NestingScope and takeNode() ahead of them, so the Lua error comes
    // before the depth is raised or a node is taken and leaves nothing to undo.
    if (t_nesting >= kMaxNesting)
        luaL_error(L, "asset callbacks nest deeper than %d (callbacks that add callbacks without end)", kMaxNesting);
    if (!asset->isLoaded() && !m_free)
        luaL_error(L, "asset notifier \"%s\": more than %d callbacks waiting", m_name, kPoolSize);
    addLuaCallback(asset, onLoaded, onCancelled);
}

void paAssetNotifier::addJoinCallback(CIAsset* const* assets, int32_t count, paAssetJoinFn function,
                                      void* userData)
{
    if (count <= 0 || !function)
        return;
    int32_t live = 0;
    // Null entries are left out, and an asset listed twice counts twice and gets two nodes, so
    // both counters can still reach 0. With no asset left the function is not run.
    for (int32_t i = 0; i < count; ++i)
        live += assets[i] ? 1 : 0;
    if (live == 0)
        return;
    // Both counters get the full number before the first add, because an asset already loaded runs
    // joinStep() inside addCallback(). With two loaded assets the function runs in the second add
    // and the record is freed there, so the loop must not read it afterwards.
    JoinRecord* join = static_cast<JoinRecord*>(paAlloc(sizeof(JoinRecord)));
    *join = JoinRecord{function, userData, live, live};
    for (int32_t i = 0; i < count; ++i)
        if (assets[i])
            addCallback({"", assets[i], &joinStep, &joinCancelled, join});
}

int32_t paAssetNotifier::runCallbacks(CIAsset* asset, bool loaded)
{
    int32_t ran = 0;
    for (Node* node = detach(asset); node;) {
        // Read before the node is released, since releaseNode() reuses next for the free list. The
        // node stays taken while its callbacks run, so adds made by them draw on other nodes.
        Node* next = node->next;
        callLua(node->state, loaded ? node->onLoadedLua : node->onCancelledLua);
        if (paAssetCallbackFn callback = loaded ? node->onLoaded : node->onCancelled)
            callback(asset, node->userData);
        releaseNode(node);
        ++ran;
        node = next;
    }
    return ran;
}

int32_t paAssetNotifier::loaded(CIAsset* asset) { return runCallbacks(asset, true); }

void paAssetNotifier::cancelled(CIAsset* asset) { runCallbacks(asset, false); }

int32_t paAssetNotifier::getPendingCount()
{
    // Two assets with three callbacks each and a join count of 1 give 3, since the map holds one
    // slot per asset.
    return m_waiting.getCount() + m_joinCount;
}

void paAssetNotifier::printPending() {}

void paAssetNotifier::stop()
{
    // The join functions do not run, and the counts kept by joinIncrement() stay as they are.
    for (WaitingSlot& slot : m_waiting) {
        for (Node* node = slot.first; node;) {
            Node* next = node->next;
            // A native join's record is freed once none of its nodes is left.
            if (node->onLoaded == &joinStep)
                freeJoinNode(static_cast<JoinRecord*>(node->userData));
            releaseNode(node);
            node = next;
        }
    }
    m_waiting.clear();
}

const char* paAssetNotifier::getName()
{
    return "paAssetNotifier";
}

void paAssetNotifier::joinIncrement(const paString* name)
{
    ++m_joinCount;
    if (!name)
        return;
    bool found;
    const int32_t index = m_joinNames.insertStringKey(*name, &found);
    JoinNameSlot& slot = m_joinNames.slotAt(index); // the key is the map's, with its own reference
    slot.count = found ? slot.count + 1 : 1;
}

void paAssetNotifier::joinDecrement(const paString* name)
{
    --m_joinCount;
    if (!name)
        return;
    bool found;
    const int32_t index = m_joinNames.lookup(*name, &found);
    if (!found)
        return;
    JoinNameSlot& slot = m_joinNames.slotAt(index);
    // Erasing at 0 keeps the map to names that still have a count, and a later increment starts
    // again at 1.
    if (--slot.count == 0)
        m_joinNames.eraseStringKeySlot(index);
}

int32_t paAssetNotifier::getNamedJoinCount(const paString& name) const
{
    const JoinNameSlot* slot = m_joinNames.find(name);
    return slot ? slot->count : 0;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAssetNotifierClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAssetNotifier, g_CAssetNotifierRegistration);

namespace {

// addCallback(asset, onLoaded [, onCancelled] [, name]); the name is read and not used.
void assetNotifierAddCallback(paAssetNotifier* notifier, lua_State* L, CIAsset* asset, paLuaFunction onLoaded,
                              paLuaOptional<paLuaFunction> onCancelled, paLuaOptional<const char*>)
{
    notifier->luaAddCallback(L, asset, onLoaded, onCancelled.value);
}

void printPendingLoads(paAssetNotifier* self)
{
    self->printPending();
}

void assetJoinIncrement(paAssetNotifier* self, paLuaOptional<paString> name)
{
    self->joinIncrement(name.present ? &name.value : nullptr);
}

void assetJoinDecrement(paAssetNotifier* self, paLuaOptional<paString> name)
{
    self->joinDecrement(name.present ? &name.value : nullptr);
}

} // namespace

void luaRegisterCAssetNotifier(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    luaBeginClass<paAssetNotifier>(scope, "CAssetNotifier")
        .method("addCallback", &assetNotifierAddCallback)
        .method("printPendingLoads", &printPendingLoads)
        .method("assetJoinIncrement", &assetJoinIncrement)
        .method("assetJoinDecrement", &assetJoinDecrement);
    // Joins and holds come with the notifier (nothing native links their file).
    luaRunClassRegistration(scope, g_CJoinRegistration);
    luaRunClassRegistration(scope, g_CHoldRegistration);
}
