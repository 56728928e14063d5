#pragma once
// What the bridge keeps for the Lua state it serves: the registry references
// of its tables, the native half of the pointer cache, the slot stacks of the
// cache and handle tables, and which registrations have run on the state.
//
// It lives in a plain userdata of that state, anchored in the registry: it is
// made with the state and freed with it, after every finaliser has run (the
// finalisers of bound objects still use it). The bridge serves one state at a
// time, the one whose registries were created last (luaCreateBridgeRegistries).
// Bridge internals only; binding code never needs it.
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/detail/paLuaPointerCacheMap.h"

#include <cstdint>

// Slot numbers 0..N-1 handed out and back, the last one returned first.
template <int N>
struct paLuaSlotStack {
    uint16_t free[N];
    int32_t inUse;
    int32_t peak;

    void reset()
    {
        for (int i = 0; i < N; ++i)
            free[i] = uint16_t(i);
        inUse = 0;
        peak = 0;
    }
    // Userdata that scripts dropped hold their slots until collected, so a
    // full stack first runs a full collection; still full raises a Lua error
    // whose message is `fullMessage` (formatted with N). Callers take the
    // slot before they change anything.
    int take(lua_State* L, const char* fullMessage);
    void give(int slot) { free[--inUse] = uint16_t(slot); }
};

// Owners in the views table per hash of the owner userdata's address: an
// owner whose bucket is empty has no views, and its finaliser skips the
// table. An owner the collector drops from the table (weak keys) without
// its finaliser leaves its count behind, which only costs a lookup.
struct paLuaViewOwnerCounts {
    static constexpr int32_t kBuckets = 4096;
    uint32_t counts[kBuckets];

    static int32_t bucket(const void* block)
    {
        return int32_t((uint64_t(uintptr_t(block)) * 0x9E3779B97F4A7C15ull) >> 52);
    }
    bool mayHold(const void* block) const { return counts[bucket(block)] != 0; }
    void add(const void* block) { ++counts[bucket(block)]; }
    void remove(const void* block) { --counts[bucket(block)]; }
};

struct paLuaBridgeState {
    int classTableRef;   // class tables by descriptor (weak values)
    int pointerCacheRef; // one userdata per native object, by cache slot (weak values)
    int scriptMadeRef;   // scripts' instances no native push asked for yet, by address (weak values)
    int boundTypeRef;    // type key to bound class; LUA_NOREF until created
    int viewsRef;        // owner userdata to the set of its views (weak keys)
    int handleTableRefs[2];
    lua_State* mainThread; // the thread the state was made with (luaServedMainThread)
    paLuaPointerCacheMap cacheMap;
    int64_t releasingRoom; // luaReleasingRoom: set while a finaliser's release runs
    paLuaSlotStack<kLuaPointerCacheSlots> cacheSlots;
    paLuaSlotStack<paLuaObjectHandle::kSlotCount> handleSlots;
    paLuaViewOwnerCounts viewOwners; // zero from the state's memset
    uint8_t registrationDone[kLuaMaxClassRegistrations];
};

// Makes the state's bridge context (reset) and serves it from now on.
paLuaBridgeState& luaCreateBridgeState(lua_State* L);

extern paLuaBridgeState* g_luaBridgeState;
// The context of the state being served.
inline paLuaBridgeState& luaBridge() { return *g_luaBridgeState; }
