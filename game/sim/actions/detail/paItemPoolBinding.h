#pragma once
// The script side that CFlowchartPool and CBehaviourTablePool share: both are
// a paBlockPool laid out as one record (header, items, bitmap) whose size
// for n items is paBlockPool::getFetchSize(n, item size). Include it only in
// their binding sources.
//
// Items reach scripts as views into the pool: `free` forgets an item's view
// at once, so a script that kept it gets the argument error naming the item
// class, never the item's next owner.
#include "engine/core/containers/paBlockPool.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

// Traits: kItemSize, kName, poolInfo(), itemInfo(), initItem(void*, index), emptyItem(void*).
template <class Traits>
struct paItemPoolBinding {
    static constexpr int64_t kMostItems = kLuaMaxBlockBytes / Traits::kItemSize;

    static int32_t checkCount(lua_State* L)
    {
        const lua_Integer n = luaL_checkinteger(L, 2);
        if (n < 0 || n > kMostItems)
            luaL_argerror(L, 2, lua_pushfstring(L, "%s: %d items is outside 0 to %d", Traits::kName, int(n),
                                                int(kMostItems)));
        return int32_t(n);
    }
    static int instanceSize(lua_State* L, const paLuaClassInfo*, int)
    {
        return paBlockPool::getFetchSize(checkCount(L), Traits::kItemSize);
    }
    // The userdata (or game-state scratch) on top owns the pool once built.
    static void construct(lua_State* L, const paLuaClassInfo*, void* storage, int)
    {
        const int instance = lua_gettop(L);
        const int32_t n = checkCount(L);
        memset(storage, 0, size_t(paBlockPool::getFetchSize(n, Traits::kItemSize)));
        static_cast<paBlockPool*>(storage)->init(n, Traits::kItemSize);
        luaMarkInstanceOwned(L, instance);
    }
    // Empties every item in use, leaving the bitmap as it is; their views go.
    static void release(const paLuaClassInfo*, void* value)
    {
        paBlockPool* pool = static_cast<paBlockPool*>(value);
        for (int32_t i = 0; i < pool->getCapacity(); ++i)
            if (pool->isUsed(i))
                Traits::emptyItem(pool->getElement(i));
        luaForgetObjectPointersIn(pool->getData(), size_t(pool->getCapacity()) * Traits::kItemSize);
    }

    // The index of the item argument in this pool, or -1 when it lies elsewhere.
    static int32_t indexOf(paBlockPool* pool, const void* item)
    {
        const int64_t offset = static_cast<const uint8_t*>(item) - pool->getData();
        if (offset < 0 || offset % Traits::kItemSize != 0 || offset / Traits::kItemSize >= pool->getCapacity())
            return -1;
        return int32_t(offset / Traits::kItemSize);
    }

    // Hand-written: the pool is a bare paBlockPool and its items' class comes
    // from the traits at run time, which typed entries cannot name.
    static int alloc(lua_State* L)
    {
        paBlockPool* pool = static_cast<paBlockPool*>(luaCheckSelf(L, Traits::poolInfo(), 1));
        const paLuaCurrentState current(L);
        void* item = pool->alloc();
        if (!item) {
            lua_pushnil(L);
            return 1;
        }
        Traits::initItem(item, indexOf(pool, item));
        return luaPushObjectPointer(L, Traits::itemInfo(), item);
    }
    static int free(lua_State* L)
    {
        paBlockPool* pool = static_cast<paBlockPool*>(luaCheckSelf(L, Traits::poolInfo(), 1));
        void* item = luaCheckClassArgument(L, Traits::itemInfo(), 2);
        const int32_t index = indexOf(pool, item);
        if (index < 0 || !pool->isUsed(index))
            luaL_argerror(L, 2, lua_pushfstring(L, "not an item in use of this %s", Traits::kName));
        const paLuaCurrentState current(L);
        Traits::emptyItem(item);
        luaForgetObjectPointer(Traits::itemInfo(), item);
        pool->free(item);
        return 0;
    }
    static int get(lua_State* L)
    {
        paBlockPool* pool = static_cast<paBlockPool*>(luaCheckSelf(L, Traits::poolInfo(), 1));
        void* item = luaCheckClassArgument(L, Traits::itemInfo(), 2);
        const int32_t index = indexOf(pool, item);
        if (index < 0) {
            lua_pushnil(L);
            return 1;
        }
        return luaPushObjectPointer(L, Traits::itemInfo(), pool->getElement(index));
    }
    static int32_t fetchSize(const paBlockPool& pool)
    {
        return paBlockPool::getFetchSize(pool.getCapacity(), pool.getElementSize());
    }
    template <class Pool>
    static int32_t poolFetchSize(const Pool& pool)
    {
        return fetchSize(pool);
    }
    // The pool class's entries: the sized constructor, alloc, free, get and
    // getFetchSize. Items hold no handles, so a pool copies as bytes.
    template <class Pool>
    static void bind(paLuaClass<Pool>& builder)
    {
        builder.ownedConstructor(construct, 1, instanceSize, release);
        builder.info()->plainRecord = true;
        builder.rawFunction("alloc", alloc)
            .rawFunction("free", free)
            .rawFunction("get", get)
            .method("getFetchSize", &poolFetchSize<Pool>);
    }
};
