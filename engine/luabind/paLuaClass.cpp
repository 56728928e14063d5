#include "engine/luabind/paLuaClass.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaWatched.h"

#include <array>
#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {
// Process-wide facts about descriptors (which are process-wide themselves);
// what belongs to one state lives in its bridge context.
int32_t s_nextClassId = 0;

// Virtual-table address to the descriptor of the class that owns it.
struct paLuaVtableSlot {
    const void* vtable;
    const paLuaClassInfo* info;
};
paInlineHashMap<paLuaVtableSlot, kLuaVtableRegistryEntries, paPointerKey<const void>> s_vtables;

// Every native descriptor ever bound: a userdata's descriptor word is only
// followed (for an ancestor search) once it is known to be one of these, so a
// foreign userdata fails the check instead of being read as a descriptor.
struct paLuaBoundClassSlot {
    const paLuaClassInfo* info;
};
paHashMap<paLuaBoundClassSlot, paPointerKey<const paLuaClassInfo>> s_boundClasses;
// Descriptors already confirmed, by address: a hit skips the map.
const paLuaClassInfo* s_confirmedClasses[64];

inline bool isBoundClass(const paLuaClassInfo* info)
{
    const paLuaClassInfo*& confirmed = s_confirmedClasses[(uintptr_t(info) >> 4) & 63];
    if (confirmed == info)
        return true;
    if (!s_boundClasses.find(info))
        return false;
    confirmed = info;
    return true;
}


constexpr uintptr_t kOwnedBit = 1;

inline const paLuaClassInfo* descriptorOf(uintptr_t word)
{
    return reinterpret_cast<const paLuaClassInfo*>(word & ~kOwnedBit);
}

inline uintptr_t wordOf(void* const* words) { return reinterpret_cast<uintptr_t>(words[1]); }

// The words of the value at `index` when it is a full userdata large enough
// for the bridge's two words, else null. Nothing else is ever read as them: a
// light userdata is a bare address, and a foreign block (newproxy, a file)
// may be smaller.
inline void** bridgeWords(lua_State* L, int index)
{
    // A light userdata has no length, so the length alone tells them apart.
    void** words = static_cast<void**>(lua_touserdata(L, index));
    if (!words || lua_objlen(L, index) < 2 * sizeof(void*))
        return nullptr;
    return words;
}

// Whether `wanted` is among the ancestors of the bound class `actual`, and
// where it lies in an object of it (the offset from the object's pointer).
inline bool findAncestor(const paLuaClassInfo* actual, const paLuaClassInfo* wanted, int* offset)
{
    for (int i = 0; i < actual->ancestorCount; ++i) {
        if (actual->ancestorIds[i] == wanted->classId) {
            *offset = actual->ancestorOffsets[i];
            return true;
        }
    }
    return false;
}

// True when a userdata of class `actual` may be used as class `wanted`: the
// same class, or a bound class with `wanted` among its ancestors.
inline bool isClassOrDerived(const paLuaClassInfo* actual, const paLuaClassInfo* wanted)
{
    int offset;
    return actual == wanted || (wanted && isBoundClass(actual) && findAncestor(actual, wanted, &offset));
}

// The userdata a finaliser was called with (argument 1) when it is the
// bridge's own of the finaliser's class (upvalue 1) or a derived one and its
// object has not been finalised yet. Scripts can reach a finaliser through
// the metatable and call it with anything, any number of times; the first
// call on a live userdata wins and marks it dead (no pointer, no owned bit),
// so later calls and later uses find nothing to free or touch.
void endViewsOf(lua_State* L, int owner);
void endViewsOfBlock(lua_State* L, int owner, const void* block);

inline void** takeFinalisedWords(lua_State* L, size_t* length = nullptr)
{
    void** words = static_cast<void**>(lua_touserdata(L, 1));
    const size_t bytes = words ? lua_objlen(L, 1) : 0;
    if (!words || bytes < 2 * sizeof(void*) || !words[0])
        return nullptr;
    if (length)
        *length = bytes;
    const paLuaClassInfo* own = static_cast<const paLuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!isClassOrDerived(descriptorOf(wordOf(words)), own))
        return nullptr;
    // Its views go first: what the release frees may be what they point into.
    endViewsOfBlock(L, 1, words);
    return words;
}

inline void markFinalised(void** words)
{
    words[0] = nullptr;
    words[1] = reinterpret_cast<void*>(wordOf(words) & ~kOwnedBit);
}

// The bytes from object to the end of the `length` bytes of a userdata's
// block (at its bridge words) when the object lives inline in it, else 0.
inline int64_t inlineBytesIn(void* const* words, size_t length, const void* object)
{
    if (!object)
        return 0;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(words);
    const uintptr_t end = begin + length;
    const uintptr_t at = reinterpret_cast<uintptr_t>(object);
    if (at < begin + 2 * sizeof(void*) || at > end)
        return 0;
    return int64_t(end - at);
}

// The same for the userdata at `index`.
inline int64_t inlineBytes(lua_State* L, int index, void* const* words, const void* object)
{
    return object ? inlineBytesIn(words, lua_objlen(L, index), object) : 0;
}

// What a finaliser takes from its userdata before marking it dead.
struct Finalised {
    void** words;
    void* object;
    uintptr_t word; // the descriptor word with its owned bit
    const paLuaClassInfo* info;
    size_t length; // the block's bytes
};

inline bool takeFinalised(lua_State* L, Finalised& taken)
{
    taken.words = takeFinalisedWords(L, &taken.length);
    if (!taken.words)
        return false;
    taken.object = taken.words[0];
    taken.word = wordOf(taken.words);
    taken.info = descriptorOf(taken.word);
    markFinalised(taken.words);
    return true;
}

// Releases what the userdata owned.
inline void releaseOwned(lua_State* L, const Finalised& taken)
{
    if (taken.word & kOwnedBit)
        paLuaWatchedPointer::forget(taken.object);
    if ((taken.word & kOwnedBit) && taken.info->release) {
        // What the release frees may have Lua values to kill or references to let go.
        const paLuaCurrentState current(L);
        // The finalised userdata is argument 1; a release may run another's.
        int64_t& room = luaBridge().releasingRoom;
        const int64_t outer = room;
        room = inlineBytesIn(taken.words, taken.length, taken.object);
        taken.info->release(taken.info, taken.object);
        room = outer;
    }
}

// Copies every field of the table at `from` into the table at `to` (raw);
// with `keepExisting`, fields already present in `to` win. Any walk order
// gives the same fields.
void copyFields(lua_State* L, int from, int to, bool keepExisting)
{
    lua_pushnil(L);
    while (lua_next(L, from)) {
        if (keepExisting) {
            lua_pushvalue(L, -2);
            lua_rawget(L, to);
            const bool present = !lua_isnil(L, -1);
            lua_settop(L, -2);
            if (present) {
                lua_settop(L, -2);
                continue;
            }
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, to);
    }
}

void rawGetField(lua_State* L, int table, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, table < 0 && table > LUA_REGISTRYINDEX ? table - 1 : table);
}

void pushMetatableFor(lua_State* L, const paLuaClassInfo* info, int metatableIndex)
{
    if (metatableIndex > 0)
        lua_pushvalue(L, metatableIndex);
    else
        luaPushClassMetatable(info, L);
    lua_setmetatable(L, -2);
}

// Raises a Lua error with the position of the Lua code that caused it: the
// bridge's own C functions have no line, so the first Lua level is used.
[[noreturn]] void raiseWithLocation(lua_State* L, const char* message)
{
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, message);
            lua_error(L);
        }
    }
    lua_pushstring(L, message);
    lua_error(L);
    __builtin_unreachable();
}

// Hand-written: the default __towatch every class table starts with.
int watchText(lua_State* L)
{
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    const void* instance = nullptr;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA)
        instance = lua_touserdata(L, 1);
    else if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*))
        instance = *static_cast<void* const*>(lua_touserdata(L, 1));
    char text[256];
    snprintf(text, sizeof(text), "%s[C] CI:%016llX UD:%016llX", name ? name : "?",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(instance)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lua_topointer(L, 1))));
    lua_pushstring(L, text);
    return 1;
}

// The thunk data of the value on top when it is a builder entry, else null
// (an entry without a C function of its own has its upvalue pushed above it).
inline const paLuaThunkData* trampolineData(lua_State* L)
{
    const lua_CFunction f = lua_tocfunction(L, -1);
    if (!f)
        return nullptr; // nothing, or a Lua function: a script's accessor
    // Free functions (no class) are called as the functions they are, with
    // the arguments the metamethod gives.
    if (const paLuaThunkData* data = luaPooledThunkData(f))
        return data->info ? data : nullptr;
    if (!lua_getupvalue(L, -1, 1)) // nothing pushed: a C function without upvalues
        return nullptr;
    const paLuaThunkData* data = luaThunkDataAt(lua_touserdata(L, -1));
    if (data && data->info)
        return data;
    lua_settop(L, -2);
    return nullptr;
}

// Calls the function on top with the values at 1..count; one result or none.
inline void callWith(lua_State* L, int count, int results)
{
    for (int i = 1; i <= count; ++i)
        lua_pushvalue(L, i);
    lua_call(L, count, results);
}

// Hand-written: the bridge's own metamethod, which the builder's entries run from.
// __index of native classes; upvalues (class table, getter table, "__arrayget").
// Arguments (instance, key); the answer is the value on top.
int instanceIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1; // methods, constants, class fields
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (const paLuaThunkData* data = trampolineData(L)) {
        if (data->direct(L, data, 2) < 1) // a getter reads the instance alone
            lua_pushnil(L);
        return 1;
    }
    if (!lua_isnil(L, -1)) {
        callWith(L, 1, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_rawget(L, lua_upvalueindex(1));
    if (const paLuaThunkData* data = trampolineData(L)) {
        if (data->direct(L, data, 2) < 1)
            lua_pushnil(L);
        return 1;
    }
    if (!lua_isnil(L, -1))
        callWith(L, 2, 1);
    return 1;
}

// Whether the key (argument 2) is a number or a numeric string, as
// lua_isnumber says. Property names start with a letter that no number text
// can start with, so most keys are told apart without scanning them.
inline bool isNumericKey(lua_State* L)
{
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING)
        return type == LUA_TNUMBER;
    const unsigned char first = static_cast<unsigned char>(*lua_tostring(L, 2));
    const unsigned char lower = first | 0x20;
    // Number texts start with a space, a sign, a digit or a point, or spell
    // "inf" or "nan" in any case.
    if ((lower >= 'a' && lower <= 'z' && lower != 'i' && lower != 'n') || first == '_')
        return false;
    return lua_isnumber(L, 2);
}

// Hand-written: the bridge's own metamethod, which the builder's entries run from.
// __newindex of native classes; upvalues (class table, setter table, "__arrayset").
// Arguments (instance, key, value).
int instanceNewIndex(lua_State* L)
{
    if (isNumericKey(L)) {
        lua_pushvalue(L, lua_upvalueindex(3));
        lua_rawget(L, lua_upvalueindex(1));
        if (const paLuaThunkData* data = trampolineData(L)) {
            data->direct(L, data, 2);
            return 0;
        }
        if (!lua_isnil(L, -1)) {
            callWith(L, 3, 0);
            return 0;
        }
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (const paLuaThunkData* data = trampolineData(L)) {
        data->direct(L, data, 3); // (instance, value): the value is read where it lies
        return 0;
    }
    if (lua_isnil(L, -1)) {
        char message[320];
        const char* key = lua_tostring(L, 2); // numbers become text here; that is the message's form
        if (!key)
            key = lua_typename(L, lua_type(L, 2));
        // Bounded: the text is cut to the buffer anyway, and a key of a megabyte
        // would otherwise be walked whole (twice under AddressSanitizer).
        constexpr int kKeyShown = int(sizeof(message) - sizeof("attempt to set , which isn't a property"));
        snprintf(message, sizeof(message), "attempt to set %.*s, which isn't a property", kKeyShown, key);
        raiseWithLocation(L, message);
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
}

void enterConstructedInstance(lua_State* L, int instance, const paLuaClassInfo* info);

// Hand-written: the bridge's own constructor call, driven by the descriptor.
// __call of a class table's metatable; upvalue the descriptor.
int constructInstance(lua_State* L)
{
    const paLuaClassInfo* info = static_cast<const paLuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    // The instance's metatable is argument 1: the class table called, or a
    // class a script passes calling the metamethod itself. Anything but a
    // table would be taken for one by lua_setmetatable.
    if (lua_type(L, 1) != LUA_TTABLE)
        luaL_argerror(L, 1, "a class table expected");
    const int n = lua_gettop(L) - 1;
    if (info->argumentCount > n)
        lua_settop(L, info->argumentCount + 1);
    const int size = info->instanceSize(L, info, n);
    void* storage = info->newStorage(L, info, size, 1);
    const int instance = lua_gettop(L);
    // Before the constructor runs: a push of the object from inside it finds
    // this userdata too.
    enterConstructedInstance(L, instance, info);
    info->construct(L, info, storage, n);
    if (info->afterConstruct != luaEmptyAfterConstruct)
        info->afterConstruct(L, info, storage);
    if (lua_gettop(L) != instance)
        lua_settop(L, instance);
    return 1;
}

// Hand-written: the bridge's default __eq, on the userdata words of any class.
int valueEquality(lua_State* L)
{
    void* const* a = bridgeWords(L, 1);
    void* const* b = bridgeWords(L, 2);
    if (!a || !b) {
        lua_pushboolean(L, lua_rawequal(L, 1, 2));
        return 1;
    }
    lua_pushboolean(L, a[0] == b[0] && (wordOf(a) & ~kOwnedBit) == (wordOf(b) & ~kOwnedBit));
    return 1;
}

// Not a Lua function: takes a slot of the pointer cache.
int takeRefSlot(lua_State* L)
{
    return luaBridge().cacheSlots.take(L, "Lua pointer cache is full: %d native objects have Lua values at once");
}

void returnRefSlot(int slot) { luaBridge().cacheSlots.give(slot); }

// The two slots of the script-made table that an object's address may
// take: its address's own (16 bytes apart is the closest two
// instances' objects lie, so instances made one after another sit side by
// side), else a hashed one. Instances that are garbage but not yet collected
// hold their slots until the next cycle, and their addresses come round
// again as the allocator reuses blocks: a second choice keeps most
// newcomers out of the cache all the same.
static_assert((kLuaScriptMadeSlots & (kLuaScriptMadeSlots - 1)) == 0);
inline int scriptMadeSlot(const void* object, int choice)
{
    const uint64_t at = uint64_t(uintptr_t(object)) >> 4;
    const uint64_t index = choice == 0 ? at : (at * 0x9E3779B97F4A7C15ull) >> 40;
    return int(index & uint64_t(kLuaScriptMadeSlots - 1)) + 1;
}

void* newInline(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex, uintptr_t owned, bool aligned)
{
    // LuaJIT userdata blocks are 8-byte aligned, so 8 bytes of slack reach a 16-byte boundary.
    const size_t header = 2 * sizeof(void*);
    // A fetch record's instance holds its whole fetch size (the tail zero).
    const int room = info && info->fetchStorage > size ? info->fetchStorage : size;
    void** words = static_cast<void**>(lua_newuserdata(L, header + (aligned ? 8 : 0) + size_t(room)));
    uintptr_t storage = reinterpret_cast<uintptr_t>(words) + header;
    if (aligned)
        storage = (storage + 15) & ~uintptr_t(15);
    // Zeroed whole before the class builds in it: records are copied into
    // game state and hashed as bytes, so padding that a constructor leaves
    // must not carry what the memory held before; a fetch record's tail past
    // its size stays zero.
    memset(reinterpret_cast<void*>(storage), 0, size_t(room));
    words[0] = reinterpret_cast<void*>(storage);
    words[1] = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(info) | owned);
    pushMetatableFor(L, info, metatableIndex);
    return words[0];
}

void createWeakTable(lua_State* L, int arraySize, int hashSize)
{
    lua_createtable(L, arraySize, hashSize);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}

void createWeakKeyTable(lua_State* L)
{
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}
}

// ---- Bridge registries --------------------------------------------------------

void luaCreateBridgeRegistries(lua_State* L)
{
    // A new state starts afresh, with no registration run on it yet.
    paLuaBridgeState& bridge = luaCreateBridgeState(L);
    createWeakTable(L, 0, 1264);
    bridge.classTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    createWeakTable(L, kLuaPointerCacheSlots, 0);
    bridge.pointerCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    createWeakTable(L, kLuaScriptMadeSlots, 0);
    bridge.scriptMadeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    createWeakKeyTable(L);
    bridge.viewsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    luaCreateHandleTables(L);
}

lua_State* luaServedMainThread() { return g_luaBridgeState ? g_luaBridgeState->mainThread : nullptr; }

lua_State* luaThreadToCallOn(lua_State* mainThread)
{
    lua_State* current = currentLuaState;
    if (!current || current == mainThread)
        return mainThread;
    // Threads of one state share its registry.
    lua_pushvalue(current, LUA_REGISTRYINDEX);
    lua_pushvalue(mainThread, LUA_REGISTRYINDEX);
    const bool same = lua_topointer(current, -1) == lua_topointer(mainThread, -1);
    lua_settop(current, -2);
    lua_settop(mainThread, -2);
    return same ? current : mainThread;
}

void luaCreateBoundTypeRegistry(lua_State* L)
{
    lua_createtable(L, 0, 16);
    luaBridge().boundTypeRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The application creates the bound-type registry after the host's state;
// a run-time binding before that is a start-up order fault.
static void checkBoundTypeRegistry()
{
    if (luaBridge().boundTypeRef == LUA_NOREF)
        paFatal("Lua: the bound-type registry has not been created on this state");
}

void luaSetBoundType(lua_State* L, const void* typeKey, const paLuaClassInfo* info)
{
    checkBoundTypeRegistry();
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().boundTypeRef);
    lua_pushlightuserdata(L, const_cast<void*>(typeKey));
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(info));
    lua_rawset(L, -3);
    lua_settop(L, -2);
}

const paLuaClassInfo* luaFindBoundType(lua_State* L, const void* typeKey)
{
    checkBoundTypeRegistry();
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().boundTypeRef);
    lua_pushlightuserdata(L, const_cast<void*>(typeKey));
    lua_rawget(L, -2);
    const paLuaClassInfo* info = static_cast<const paLuaClassInfo*>(lua_touserdata(L, -1));
    lua_settop(L, -3);
    return info;
}

int luaRefSlotsInUse() { return luaBridge().cacheSlots.inUse; }
int luaRefSlotsPeak() { return luaBridge().cacheSlots.peak; }

// ---- Class tables -------------------------------------------------------------

void luaCreateClassMetatable(lua_State* L, const char* name, bool hasBase)
{
    const int desc = lua_gettop(L);
    const int base = hasBase ? desc - 1 : 0;
    paLuaClassInfo* info = static_cast<paLuaClassInfo*>(lua_touserdata(L, desc));

    lua_createtable(L, 0, 24);
    const int table = lua_gettop(L);
    if (hasBase) {
        copyFields(L, base, table, false);
        lua_pushvalue(L, base);
        luaRawSetFieldFromTop(L, table, "__base");
    }
    lua_createtable(L, 0, 1);
    lua_setmetatable(L, table);
    lua_pushvalue(L, table);
    luaRawSetFieldFromTop(L, table, "__proto");
    lua_pushstring(L, name);
    luaRawSetFieldFromTop(L, table, "__type");
    lua_pushstring(L, name);
    luaRawSetFieldFromTop(L, table, "__ctype");
    lua_pushstring(L, name);
    lua_pushcclosure(L, watchText, 1);
    luaRawSetFieldFromTop(L, table, "__towatch");

    static const char* const kAccessorKeys[2][2] = {{"__index", "__propget"}, {"__newindex", "__propset"}};
    for (int k = 0; k < 2; ++k) {
        lua_createtable(L, 0, 8);
        const int accessors = lua_gettop(L);
        if (hasBase) {
            rawGetField(L, base, kAccessorKeys[k][1]);
            if (lua_istable(L, -1))
                copyFields(L, lua_gettop(L), accessors, false);
            lua_settop(L, accessors);
        }
        lua_pushvalue(L, table);
        lua_pushvalue(L, accessors);
        lua_pushstring(L, k == 0 ? "__arrayget" : "__arrayset"); // the key, interned once
        lua_pushcclosure(L, k == 0 ? instanceIndex : instanceNewIndex, 3);
        luaRawSetFieldFromTop(L, table, kAccessorKeys[k][0]);
        luaRawSetFieldFromTop(L, table, kAccessorKeys[k][1]);
    }

    const paLuaClassInfo* baseInfo = nullptr;
    if (hasBase) {
        rawGetField(L, base, "__classinfo");
        baseInfo = static_cast<const paLuaClassInfo*>(lua_touserdata(L, -1));
        lua_settop(L, table);
    }
    const int baseCount = baseInfo ? baseInfo->ancestorCount : 0;
    if (baseCount + 1 > paLuaClassInfo::kMaxAncestors)
        paFatal("Lua class %s has more than %d bound ancestors", name, paLuaClassInfo::kMaxAncestors);
    info->name = name;
    info->classId = ++s_nextClassId;
    info->fetchSizeThunk = baseInfo ? baseInfo->fetchSizeThunk : nullptr;
    info->fixedFetchSize = baseInfo ? baseInfo->fixedFetchSize : 0;
    info->fetchStorage = baseInfo ? baseInfo->fetchStorage : 0;
    for (int i = 0; i < baseCount; ++i) {
        info->ancestorIds[i] = baseInfo->ancestorIds[i];
        info->ancestorOffsets[i] = baseInfo->ancestorOffsets[i];
    }
    info->ancestorIds[baseCount] = info->classId;
    info->ancestorOffsets[baseCount] = 0;
    info->ancestorCount = baseCount + 1;
    if (lua_type(L, desc) == LUA_TLIGHTUSERDATA) {
        bool found;
        s_boundClasses.insertIntKey(info, &found);
    }

    lua_pushvalue(L, desc);
    luaRawSetFieldFromTop(L, table, "__classinfo");
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().classTableRef);
    lua_pushlightuserdata(L, info);
    lua_pushvalue(L, table);
    lua_rawset(L, -3);
    lua_settop(L, table);

    lua_replace(L, hasBase ? base : desc);
    lua_settop(L, hasBase ? base : desc);
}

void luaPushClassMetatable(const paLuaClassInfo* info, lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().classTableRef);
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(info));
    lua_rawget(L, -2);
    lua_replace(L, -2);
}

void luaAddClassBase(lua_State* L, paLuaClassInfo* info, const paLuaClassInfo* base, int8_t offset)
{
    const int n = base->ancestorCount;
    if (info->ancestorCount + n > paLuaClassInfo::kMaxAncestors)
        paFatal("Lua class %s has more than %d bound ancestors", info->name, paLuaClassInfo::kMaxAncestors);
    for (int i = info->ancestorCount - 1; i >= 0; --i) {
        info->ancestorIds[i + n] = info->ancestorIds[i];
        info->ancestorOffsets[i + n] = info->ancestorOffsets[i];
    }
    for (int i = 0; i < n; ++i) {
        info->ancestorIds[i] = base->ancestorIds[i];
        info->ancestorOffsets[i] = int8_t(uint8_t(base->ancestorOffsets[i]) + uint8_t(offset));
    }
    info->ancestorCount += n;
    if (!info->fetchSizeThunk) {
        info->fetchSizeThunk = base->fetchSizeThunk;
        info->fixedFetchSize = base->fixedFetchSize;
        info->fetchStorage = base->fetchStorage;
    }

    const int table = lua_gettop(L);
    luaPushClassMetatable(base, L);
    const int baseTable = lua_gettop(L);
    if (lua_istable(L, baseTable)) {
        copyFields(L, baseTable, table, true);
        static const char* const kAccessorTables[] = {"__propget", "__propset"};
        for (const char* key : kAccessorTables) {
            rawGetField(L, baseTable, key);
            rawGetField(L, table, key);
            if (lua_istable(L, -1) && lua_istable(L, -2))
                copyFields(L, lua_gettop(L) - 1, lua_gettop(L), true);
            lua_settop(L, baseTable);
        }
    }
    lua_settop(L, table);
}

void luaSetCallMetamethod(lua_State* L, const paLuaClassInfo* info)
{
    if (!lua_getmetatable(L, -1)) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -3);
    }
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(info));
    lua_pushcclosure(L, constructInstance, 1);
    luaRawSetFieldFromTop(L, -2, "__call");
    lua_settop(L, -2);
}

void luaSetGcMetamethod(lua_State* L, lua_CFunction gc, const paLuaClassInfo* info)
{
    if (!gc)
        return;
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(info));
    lua_pushcclosure(L, gc, 1);
    luaRawSetFieldFromTop(L, -2, "__gc");
}

void luaAddEqMetamethod(lua_State* L, const paLuaClassInfo* info)
{
    (void)info;
    lua_pushcfunction(L, valueEquality);
    luaRawSetFieldFromTop(L, -2, "__eq");
}

// Hand-written: the C function of entries added without a typed one.
int luaThunkTrampoline(lua_State* L)
{
    const paLuaThunkData* data = static_cast<const paLuaThunkData*>(lua_touserdata(L, lua_upvalueindex(1)));
    return data->direct(L, data, 2);
}

namespace {
// The interned thunk data of every state. Entries never change or go once
// made, so a state keeps a bare pointer to one, and an address is known to be
// an entry by where it lies: scripts that get hold of a light userdata cannot
// make the bridge follow it. Registration is rare and may run on any thread;
// a lookup by address takes no lock.
constexpr int32_t kThunkEntries = 16384;
constexpr int32_t kThunkIndexSlots = 2 * kThunkEntries;
paLuaThunkData s_thunks[kThunkEntries];
int32_t s_thunkIndex[kThunkIndexSlots]; // entry + 1, 0 when free
int32_t s_thunkCount = 0;
std::mutex s_thunkLock;

uint32_t thunkHash(const paLuaThunkData& data)
{
    unsigned char bytes[sizeof(paLuaThunkData)];
    memcpy(bytes, &data, sizeof bytes);
    uint32_t hash = 2166136261u;
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

const paLuaThunkData* internThunk(const paLuaThunkData& data)
{
    const std::lock_guard<std::mutex> lock(s_thunkLock);
    for (uint32_t at = thunkHash(data) & (kThunkIndexSlots - 1);; at = (at + 1) & (kThunkIndexSlots - 1)) {
        const int32_t entry = s_thunkIndex[at];
        if (entry == 0) {
            if (s_thunkCount == kThunkEntries)
                paFatal("Lua: more than %d distinct bound members", kThunkEntries);
            paLuaThunkData& made = s_thunks[s_thunkCount];
            memcpy(made.function, data.function, sizeof made.function);
            made.info = data.info;
            // Published last: a lookup that finds it set finds the rest written.
            __atomic_store_n(&made.direct, data.direct, __ATOMIC_RELEASE);
            s_thunkIndex[at] = ++s_thunkCount;
            return &made;
        }
        const paLuaThunkData& known = s_thunks[entry - 1];
        if (memcmp(&known, &data, sizeof data) == 0)
            return &known;
    }
}

// The first kPooledThunks entries each have a C function of their own that
// names its entry at compile time: a call reads no upvalue, and __index and
// __newindex know an accessor from its C function alone (lua_tocfunction),
// one API call where reading the upvalue takes two. Later entries fall back
// to the typed entry over the data's upvalue. Only native code makes C
// closures, so a pooled function is only ever found in a closure made for
// its entry. The program binds some 4,600 entries today.
constexpr int32_t kPooledThunks = 8192;

// Not instrumented: each is one load and a call, and instrumenting thousands
// of them took the sanitizer trees seconds of compile time.
template <int32_t N>
__attribute__((no_sanitize("address", "undefined", "thread"))) int pooledThunkEntry(lua_State* L)
{
    const paLuaThunkData* data = &s_thunks[N];
    return data->direct(L, data, 2);
}

template <int32_t... N>
constexpr std::array<lua_CFunction, sizeof...(N)> pooledThunkFunctions(std::integer_sequence<int32_t, N...>)
{
    return {&pooledThunkEntry<N>...};
}
constexpr std::array<lua_CFunction, kPooledThunks> kPooledThunkFunctions =
    pooledThunkFunctions(std::make_integer_sequence<int32_t, kPooledThunks>{});

// Pooled C function -> its entry: open addressing on the function's address.
struct paLuaPooledThunkIndex {
    static constexpr int32_t kSlotBits = 14;
    static constexpr int32_t kSlots = 1 << kSlotBits;
    static_assert(kSlots >= 2 * kPooledThunks);
    lua_CFunction functions[kSlots];
    int16_t entries[kSlots];

    static uint32_t home(lua_CFunction f)
    {
        return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(f)) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }
    paLuaPooledThunkIndex()
    {
        for (int32_t i = 0; i < kPooledThunks; ++i) {
            uint32_t at = home(kPooledThunkFunctions[i]);
            while (functions[at])
                at = (at + 1) & (kSlots - 1);
            functions[at] = kPooledThunkFunctions[i];
            entries[at] = int16_t(i);
        }
    }
    const paLuaThunkData* find(lua_CFunction f) const
    {
        for (uint32_t at = home(f);; at = (at + 1) & (kSlots - 1)) {
            if (functions[at] == f)
                return &s_thunks[entries[at]];
            if (!functions[at])
                return nullptr;
        }
    }
};
// Filled before main: a pooled closure can only be made after it exists.
const paLuaPooledThunkIndex s_pooledThunkIndex;
}

const paLuaThunkData* luaPooledThunkData(lua_CFunction f)
{
    if (!f)
        return nullptr;
    const paLuaThunkData* data = s_pooledThunkIndex.find(f);
    return data && __atomic_load_n(&data->direct, __ATOMIC_ACQUIRE) ? data : nullptr;
}

const paLuaThunkData* luaThunkDataAt(const void* address)
{
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(s_thunks);
    if (offset >= sizeof s_thunks || offset % sizeof(paLuaThunkData) != 0)
        return nullptr;
    const paLuaThunkData* data = static_cast<const paLuaThunkData*>(address);
    return __atomic_load_n(&data->direct, __ATOMIC_ACQUIRE) ? data : nullptr;
}

// A free function's thunk names no class: the class is the one whose table
// is on top (its descriptor just stored there by luaCreateClassMetatable).
// A namespace's function of that name is not a class's and is not recorded.
static void recordFetchSize(lua_State* L, const paLuaClassInfo* info, const paLuaThunkData* thunk)
{
    if (!info) {
        rawGetField(L, -1, "__classinfo");
        info = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? static_cast<const paLuaClassInfo*>(lua_touserdata(L, -1))
                                                     : nullptr;
        lua_settop(L, -2);
    }
    if (info && isBoundClass(info)) {
        const_cast<paLuaClassInfo*>(info)->fetchSizeThunk = thunk;
        const_cast<paLuaClassInfo*>(info)->fixedFetchSize = 0; // the builder's fetchSize() sets it after
    }
}

void luaAddThunk(lua_State* L, paLuaThunkTable table, const char* name, paLuaDirectThunk direct, const void* function,
                 int size, const paLuaClassInfo* info, lua_CFunction entry)
{
    if (size < 0 || size_t(size) > sizeof(paLuaThunkData::function))
        paFatal("Lua: a bound member of %d bytes is larger than a thunk holds", size);
    paLuaThunkData data;
    memset(&data, 0, sizeof data); // padding too: entries are compared as bytes
    memcpy(data.function, function, size_t(size));
    data.info = info;
    data.direct = direct;
    const paLuaThunkData* interned = internThunk(data);
    if (table != paLuaThunkTable::Class)
        rawGetField(L, -1, table == paLuaThunkTable::Getters ? "__propget" : "__propset");
    const int32_t index = int32_t(interned - s_thunks);
    if (index < kPooledThunks)
        entry = kPooledThunkFunctions[size_t(index)];
    lua_pushlightuserdata(L, const_cast<paLuaThunkData*>(interned));
    lua_pushcclosure(L, entry ? entry : luaThunkTrampoline, 1);
    luaRawSetFieldFromTop(L, -2, name);
    if (table != paLuaThunkTable::Class)
        lua_settop(L, -2);
    else if (strcmp(name, "getFetchSize") == 0)
        recordFetchSize(L, info, interned);
}

bool luaPushClassFetchSize(lua_State* L, const paLuaClassInfo* info)
{
    if (!info || !info->fetchSizeThunk)
        return false;
    // One closure per entry and state, kept in the registry under the entry's
    // address: a job binds a dozen buffers a job, every frame, and a fresh
    // closure for each was most of what binding cost.
    void* key = const_cast<paLuaThunkData*>(info->fetchSizeThunk);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TFUNCTION)
        return true;
    lua_settop(L, -2);
    lua_pushlightuserdata(L, key);
    lua_pushcclosure(L, luaThunkTrampoline, 1);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

bool luaClassFetchSize(lua_State* L, const paLuaClassInfo* info, int index, int64_t* size)
{
    if (info && info->fetchSizeThunk && info->fixedFetchSize > 0) {
        *size = info->fixedFetchSize;
        return true;
    }
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    if (!luaPushClassFetchSize(L, info))
        return false;
    lua_pushvalue(L, index);
    lua_call(L, 1, 1);
    *size = luaL_checkinteger(L, -1);
    lua_settop(L, -2);
    return true;
}

void luaAddStaticFunction(lua_State* L, const char* name, lua_CFunction thunk, void* function)
{
    lua_pushlightuserdata(L, function);
    lua_pushcclosure(L, thunk, 1);
    luaRawSetFieldFromTop(L, -2, name);
}

void luaBeginClassTable(lua_State* L, paLuaClassInfo* info, const char* name, const paLuaClassInfo* base,
                        paLuaClassKind kind)
{
    if (base) {
        luaPushClassMetatable(base, L);
        if (!lua_istable(L, -1))
            paFatal("Lua class %s: its base %s is not bound", name, base->name ? base->name : "?");
    }
    lua_pushlightuserdata(L, info);
    luaCreateClassMetatable(L, name, base != nullptr);
    info->plainRecord = kind == paLuaClassKind::Value;
    switch (kind) {
    case paLuaClassKind::Pointer:
        info->check = luaCheckBoundArg;
        info->push = luaPushObjectThunk;
        luaSetGcMetamethod(L, luaGcObjectPointerCallback, info);
        break;
    case paLuaClassKind::Handle:
        info->check = luaCheckBoundArg;
        info->push = luaPushObjectHandleCallback;
        luaSetGcMetamethod(L, luaGcReleasePooledHandle, info);
        break;
    case paLuaClassKind::Value:
        info->check = luaCheckValueOfSize;
        info->instanceSize = returnValueSize;
        info->afterConstruct = luaEmptyAfterConstruct;
        info->release = luaEmptyRelease;
        break;
    }
    luaAddEqMetamethod(L, info);
    lua_pushvalue(L, -1);
    luaRawSetFieldFromTop(L, -3, name);
}

void luaRegisterClassVtable(const void* vtable, paLuaClassInfo* info)
{
    if (!s_vtables.find(vtable) && s_vtables.getCount() >= kLuaVtableRegistryEntries)
        paFatal("Lua vtable registry is full (%d classes with virtual functions)", kLuaVtableRegistryEntries);
    bool found;
    s_vtables.slotAt(s_vtables.insert(vtable, &found)).info = info;
    info->nativeVtable = vtable;
}

const paLuaClassInfo* luaFindClassByVtable(const void* vtable)
{
    const paLuaVtableSlot* slot = s_vtables.find(vtable);
    return slot ? slot->info : nullptr;
}

// ---- Instances ------------------------------------------------------------------

void* newInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex)
{
    return newInline(L, info, size, metatableIndex, 0, false);
}

void* newClassInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex)
{
    return newInline(L, info, size, metatableIndex, kOwnedBit, false);
}

void* newAlignedInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex)
{
    return newInline(L, info, size, metatableIndex, 0, true);
}

void* newAlignedClassInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex)
{
    return newInline(L, info, size, metatableIndex, kOwnedBit, true);
}

void* newOwnedInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size)
{
    return newInline(L, info, size, 0, kOwnedBit, false);
}

void* newAlignedOwnedInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size)
{
    return newInline(L, info, size, 0, kOwnedBit, true);
}

void luaMarkInstanceOwned(lua_State* L, int index)
{
    void** words = static_cast<void**>(lua_touserdata(L, index));
    words[1] = reinterpret_cast<void*>(wordOf(words) | kOwnedBit);
}

void newPointerUserdata(lua_State* L, const void* object, const paLuaClassInfo* info, int metatableIndex)
{
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    words[0] = const_cast<void*>(object);
    words[1] = const_cast<paLuaClassInfo*>(info);
    pushMetatableFor(L, info, metatableIndex);
}

// Every cached userdata needs a finaliser that hands its slot back. Pointer
// classes have one from the start; value classes start without, so their
// inline instances (vectors, times) cost the collector nothing, and get the
// pointer finaliser with their first cached userdata (a view into a record).
// The class table on top is left there.
static void ensureCacheFinaliser(lua_State* L, const paLuaClassInfo* info)
{
    if (!lua_istable(L, -1))
        return;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    const bool present = !lua_isnil(L, -1);
    lua_settop(L, -2);
    if (!present)
        luaSetGcMetamethod(L, luaGcObjectPointerCallback, info);
}

int64_t luaInlineInstanceBytes(lua_State* L, int index)
{
    void* const* words = bridgeWords(L, index);
    return words ? inlineBytes(L, index, words, words[0]) : 0;
}

int64_t luaReleasingRoom() { return luaBridge().releasingRoom; }

void luaBuildRecordAt(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount)
{
    void** scratch = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    scratch[0] = nullptr;
    scratch[1] = nullptr;
    info->construct(L, info, storage, argumentCount);
    info->afterConstruct(L, info, storage);
}

void luaKeepOwnerAlive(lua_State* L, int owner)
{
    if (owner < 0 && owner > LUA_REGISTRYINDEX)
        owner = lua_gettop(L) + owner + 1;
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, owner);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    // The owner's end (its finaliser, or its dispose through
    // luaForgetObjectPointer) ends the view: keeping the owner's userdata
    // does not keep memory its release frees. Weak keys both ways, so the
    // list keeps neither alive.
    const int view = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().viewsRef);
    lua_pushvalue(L, owner);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -2);
        lua_createtable(L, 0, 1);
        lua_getmetatable(L, -2); // the registry's own {__mode = "k"}
        lua_setmetatable(L, -2);
        lua_pushvalue(L, owner);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        if (lua_type(L, owner) == LUA_TUSERDATA)
            luaBridge().viewOwners.add(lua_touserdata(L, owner));
    }
    lua_pushvalue(L, view);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_settop(L, view);
}

// Marks every view of the owner userdata dead (and theirs in turn), as a
// finaliser marks its own: each later use is the argument error. A cached
// view leaves the pointer cache, as its own finaliser would.
namespace {
void endViewsOf(lua_State* L, int owner)
{
    if (lua_type(L, owner) == LUA_TUSERDATA)
        endViewsOfBlock(L, owner, lua_touserdata(L, owner));
}

// The same for the full userdata at `owner` whose block is known.
void endViewsOfBlock(lua_State* L, int owner, const void* block)
{
    // Most owners never had a view: no table to look in.
    if (!g_luaBridgeState || luaBridge().viewsRef == LUA_NOREF || !luaBridge().viewOwners.mayHold(block) ||
        !lua_checkstack(L, 6))
        return;
    if (owner < 0 && owner > LUA_REGISTRYINDEX)
        owner = lua_gettop(L) + owner + 1;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().viewsRef);
    lua_pushvalue(L, owner);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, owner);
        lua_pushnil(L);
        lua_rawset(L, top + 1);
        luaBridge().viewOwners.remove(block);
        // Every view ends, whatever the walk's order: nothing kept depends on it.
        lua_pushnil(L);
        while (lua_next(L, top + 2)) {
            lua_settop(L, -2);
            void** words = bridgeWords(L, -1);
            // (A view owns nothing; an owned userdata keeps its own memory.)
            if (words && words[0] && !(wordOf(words) & kOwnedBit)) {
                paLuaPointerCacheMap& cache = luaBridge().cacheMap;
                if (paLuaCacheEntry* entry = cache.find(descriptorOf(wordOf(words)), words[0]))
                    if (entry->userdata == words) {
                        returnRefSlot(entry->slot);
                        cache.erase(entry);
                    }
                markFinalised(words);
                endViewsOf(L, lua_gettop(L));
            }
        }
    }
    lua_settop(L, top);
}
} // namespace

namespace {
// Records the userdata on top (left there) as the one of {info, object}, in
// cache slot `slot`.
void cacheUserdataOnTop(lua_State* L, int slot, const paLuaClassInfo* info, const void* object)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().pointerCacheRef);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, slot + 1);
    lua_settop(L, -2);
    paLuaCacheEntry* entry = luaBridge().cacheMap.findOrAdd(info, object);
    entry->userdata = lua_touserdata(L, -1);
    entry->slot = uint16_t(slot);
    entry->room = 0;
}

bool pushScriptMadeInstance(lua_State* L, const paLuaClassInfo* info, const void* object);

inline int pushObjectPointer(lua_State* L, const paLuaClassInfo* info, const void* object, bool asResult)
{
    if (!object) {
        lua_pushnil(L);
        return 1;
    }
    if (info->nativeVtable || info->polymorphic) {
        const void* vtable = *static_cast<const void* const*>(object);
        if (vtable != info->nativeVtable) {
            const paLuaClassInfo* derived = luaFindClassByVtable(vtable);
            if (derived)
                info = derived;
            else if (info->nativeVtable)
                paFatal("Lua push of an object whose class is not bound (virtual table %p)", vtable);
            // else: a derived class that recorded no table is pushed as the base.
        }
    }
    if (paLuaCacheEntry* entry = luaBridge().cacheMap.find(info, object)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().pointerCacheRef);
        lua_rawgeti(L, -1, entry->slot + 1);
        // The cache table holds only full userdata (or nil once one is collected).
        void* const* words = static_cast<void* const*>(lua_touserdata(L, -1));
        // (A script's own instance carries the owned bit.)
        if (words && words[0] == object && descriptorOf(wordOf(words)) == info) {
            if (!asResult)
                lua_replace(L, -2);
            return 1;
        }
        // Collected (its finaliser still pending) or replaced. The entry
        // stops naming the old userdata, so its finaliser (which any
        // allocation below may run) leaves the entry and the slot alone.
        lua_settop(L, -3);
        returnRefSlot(entry->slot);
        entry->userdata = nullptr;
    }
    if (pushScriptMadeInstance(L, info, object))
        return 1;
    const int slot = takeRefSlot(L);
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    words[0] = const_cast<void*>(object);
    words[1] = const_cast<paLuaClassInfo*>(info);
    luaPushClassMetatable(info, L);
    ensureCacheFinaliser(L, info);
    lua_setmetatable(L, -2);
    cacheUserdataOnTop(L, slot, info, object);
    return 1;
}

// A script's instance of a pointer class is the one userdata of its object:
// native code that pushes the object back (a hook's argument, a result)
// gets this userdata, so what a method keeps with its self (luaKeepWith)
// lives as long as the object, whichever push the method was called
// through. Most instances are never pushed back, so an instance enters the
// pointer cache only with its first push: until then it waits in one of the
// two slots of the script-made table that its address picks, where a push
// (from its constructor on) finds it, and the collector empties that slot
// (weak values) before the finaliser runs. When both slots hold other
// values, this one enters the cache at once. Handle classes have their own
// table; value classes' instances are copied, never pushed back.
void enterConstructedInstance(lua_State* L, int instance, const paLuaClassInfo* info)
{
    void* const* words = bridgeWords(L, instance);
    if (info->push != luaPushObjectThunk || !words || !words[0] || descriptorOf(wordOf(words)) != info)
        return;
    // (A stale entry at this address, its userdata gone without a finaliser
    // run, is replaced by the first push, and this instance's finaliser
    // leaves the userdata it names alone.) Any value in a slot takes it: its
    // block is not read, which would cost a cache miss per construction.
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().scriptMadeRef);
    for (int choice = 0; choice < 2; ++choice) {
        const int at = scriptMadeSlot(words[0], choice);
        lua_rawgeti(L, -1, at);
        if (lua_isnil(L, -1)) {
            lua_pushvalue(L, instance);
            lua_rawseti(L, -3, at);
            lua_settop(L, -3);
            return;
        }
        lua_settop(L, -2);
    }
    lua_settop(L, -2);
    // A stale entry's slot is handed back before the entry is taken over.
    if (paLuaCacheEntry* entry = luaBridge().cacheMap.find(info, words[0])) {
        returnRefSlot(entry->slot);
        entry->userdata = nullptr;
    }
    const int slot = takeRefSlot(L);
    lua_pushvalue(L, instance);
    cacheUserdataOnTop(L, slot, info, words[0]);
    lua_settop(L, -2);
}

// Pushes the script's instance of the object that waits in its script-made
// slot, entered into the pointer cache now; false (nothing pushed) when
// there is none.
bool pushScriptMadeInstance(lua_State* L, const paLuaClassInfo* info, const void* object)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().scriptMadeRef);
    int at = 0;
    for (int choice = 0; choice < 2 && !at; ++choice) {
        at = scriptMadeSlot(object, choice);
        lua_rawgeti(L, -1, at);
        void* const* words = static_cast<void* const*>(lua_touserdata(L, -1));
        if (!words || words[0] != object || descriptorOf(wordOf(words)) != info) {
            lua_settop(L, -2);
            at = 0;
        }
    }
    if (!at) {
        lua_settop(L, -2);
        return false;
    }
    // The slot first: a full cache raises its error with nothing changed.
    const int slot = takeRefSlot(L);
    lua_pushnil(L);
    lua_rawseti(L, -3, at);
    lua_replace(L, -2);
    cacheUserdataOnTop(L, slot, info, object);
    return true;
}
} // namespace

int luaPushObjectPointer(lua_State* L, const paLuaClassInfo* info, const void* object)
{
    return pushObjectPointer(L, info, object, false);
}

int luaPushObjectResult(lua_State* L, const paLuaClassInfo* info, const void* object)
{
    return pushObjectPointer(L, info, object, true);
}

void luaSetViewRoom(lua_State* L, int index, int64_t room)
{
    void* const* words = bridgeWords(L, index);
    if (!words || !words[0])
        return;
    paLuaCacheEntry* entry = luaBridge().cacheMap.find(descriptorOf(wordOf(words)), words[0]);
    if (entry && entry->userdata == words)
        entry->room = room < 0 ? 0 : room > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(room);
}

int64_t luaInstanceRoom(lua_State* L, int index)
{
    if (const int64_t bytes = luaInlineInstanceBytes(L, index))
        return bytes;
    void* const* words = bridgeWords(L, index);
    if (!words || !words[0])
        return 0;
    const paLuaCacheEntry* entry = luaBridge().cacheMap.find(descriptorOf(wordOf(words)), words[0]);
    return entry && entry->userdata == words ? int64_t(entry->room) : 0;
}

// Hand-written: the bridge's own __gc of pointer classes, and of value classes once one is viewed.
int luaGcObjectPointer(lua_State* L)
{
    Finalised taken;
    if (!takeFinalised(L, taken))
        return 0;
    paLuaPointerCacheMap& cache = luaBridge().cacheMap;
    // Values and records never pushed from native code have no entry to look for.
    if (!cache.mayHold(taken.object)) {
        releaseOwned(L, taken);
        return 0;
    }
    if (paLuaCacheEntry* entry = cache.find(taken.info, taken.object)) {
        if (entry->userdata == taken.words) {
            returnRefSlot(entry->slot);
            cache.erase(entry);
        } else if ((taken.word & kOwnedBit) && entry->userdata) {
            // A pointer userdata that native code pushed for an object this
            // userdata owns must not outlive it. A live one is still in its
            // cache slot; an entry whose slot lost it names a block that
            // was collected (its finaliser pending, or replaced by a script)
            // and is only taken out.
            lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().pointerCacheRef);
            lua_rawgeti(L, -1, entry->slot + 1);
            if (lua_touserdata(L, -1) == entry->userdata)
                markFinalised(static_cast<void**>(entry->userdata));
            lua_settop(L, -3);
            returnRefSlot(entry->slot);
            cache.erase(entry);
        }
    }
    releaseOwned(L, taken);
    return 0;
}

int luaGcObjectPointerCallback(lua_State* L) { return luaGcObjectPointer(L); }

bool luaDisposeInlineInstance(lua_State* L, int index, const void* object)
{
    const char* block = static_cast<const char*>(lua_touserdata(L, index));
    const char* at = static_cast<const char*>(object);
    if (!block || at < block || at >= block + lua_objlen(L, index))
        return false;
    if (luaL_getmetafield(L, index, "__gc")) {
        lua_pushvalue(L, index);
        lua_call(L, 1, 0);
    }
    return true;
}

// Whether the entry's userdata is still the one its cache slot holds. The
// class's finaliser erases the entry of a collected userdata, but a script
// may have replaced that finaliser, and then the entry names freed memory;
// the weak cache slot no longer holds it.
static bool cachedUserdataIsLive(const paLuaCacheEntry* entry)
{
    lua_State* L = currentLuaState;
    if (!L)
        return true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().pointerCacheRef);
    lua_rawgeti(L, -1, entry->slot + 1);
    const bool live = lua_touserdata(L, -1) == entry->userdata;
    lua_settop(L, -3);
    return live;
}

void luaForgetObjectPointer(const paLuaClassInfo* info, const void* object)
{
    paLuaWatchedPointer::forget(object);
    if (!g_luaBridgeState)
        return;
    paLuaCacheEntry* entry = luaBridge().cacheMap.find(info, object);
    if (!entry)
        return;
    // A null object also keeps the userdata's finaliser away from the cache.
    void** words = static_cast<void**>(entry->userdata);
    lua_State* L = currentLuaState;
    bool pushed = false;
    // A script's own instance keeps its object (its memory is the userdata's):
    // it only leaves the cache.
    if (words && cachedUserdataIsLive(entry) && !(wordOf(words) & kOwnedBit)) {
        words[0] = nullptr;
        if (L) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, luaBridge().pointerCacheRef);
            lua_rawgeti(L, -1, entry->slot + 1);
            pushed = true;
        }
    }
    returnRefSlot(entry->slot);
    luaBridge().cacheMap.erase(entry);
    // Its views end with it (ending them may erase other entries).
    if (pushed) {
        endViewsOf(L, -1);
        lua_settop(L, -3);
    }
}

void luaForgetObjectPointersIn(const void* begin, size_t size)
{
    paLuaWatchedPointer::forgetIn(begin, size);
    if (!g_luaBridgeState)
        return;
    paLuaPointerCacheMap& map = luaBridge().cacheMap;
    if (map.count() == 0)
        return;
    const uintptr_t low = reinterpret_cast<uintptr_t>(begin);
    // Walked by pointer: a call per slot made every freed block cost a
    // sanitized build thirteen thousand calls.
    paLuaCacheEntry* const slots = map.slotAt(0);
    // A forget that also ended views erased more than its own entry, which
    // may shift an entry behind the scan: scan again then.
    for (bool again = true; again;) {
        again = false;
        for (int32_t i = 0; i < paLuaPointerCacheMap::kCapacity; ++i) {
            // Erasing shifts a later entry into this slot, so look at it again.
            for (paLuaCacheEntry* entry = slots + i; entry->info;) {
                const uintptr_t at = reinterpret_cast<uintptr_t>(entry->object);
                if (at < low || at - low >= size)
                    break;
                const int32_t before = map.count();
                luaForgetObjectPointer(entry->info, entry->object);
                again = again || map.count() < before - 1;
            }
        }
    }
}

// Hand-written: the bridge's own __gc of inline instances.
int luaGcInlineValue(lua_State* L)
{
    Finalised taken;
    if (takeFinalised(L, taken))
        releaseOwned(L, taken);
    return 0;
}

void* luaTakeFinalisedObject(lua_State* L)
{
    void** words = takeFinalisedWords(L);
    if (!words)
        return nullptr;
    void* object = words[0];
    markFinalised(words);
    return object;
}

// ---- Type checks ------------------------------------------------------------------

void* luaToClassInstance(lua_State* L, const paLuaClassInfo* info, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TTABLE: {
        rawGetField(L, index, "__cinstance");
        void* object = lua_type(L, -1) == LUA_TUSERDATA ? luaToClassInstance(L, info, -1) : nullptr;
        lua_settop(L, -2);
        return object;
    }
    case LUA_TUSERDATA: {
        void* const* words = bridgeWords(L, index);
        if (!words)
            return nullptr;
        char* object = static_cast<char*>(words[0]);
        const paLuaClassInfo* actual = descriptorOf(wordOf(words));
        if (actual == info)
            return object;
        if (!object || !isBoundClass(actual))
            return nullptr;
        int offset;
        return findAncestor(actual, info, &offset) ? object + offset : nullptr;
    }
    default:
        return nullptr;
    }
}

const paLuaClassInfo* luaUserdataClass(lua_State* L, int index)
{
    void* const* words = bridgeWords(L, index);
    if (!words)
        return nullptr;
    const paLuaClassInfo* info = descriptorOf(wordOf(words));
    return isBoundClass(info) ? info : nullptr;
}

// Raises the error for a bound userdata whose object is gone, naming its class.
static void checkNotDead(lua_State* L, int index)
{
    void* const* words = bridgeWords(L, index);
    if (!words || words[0])
        return;
    const paLuaClassInfo* actual = descriptorOf(wordOf(words));
    if (isBoundClass(actual))
        luaL_argerror(L, index, lua_pushfstring(L, "%s used after it was collected or disposed", actual->name));
}

void* luaCheckClassArgument(lua_State* L, const paLuaClassInfo* info, int index)
{
    void* object = luaToClassInstance(L, info, index);
    if (!object) {
        checkNotDead(L, index);
        luaL_typerror(L, index, info->name ? info->name : "?");
    }
    return object;
}

int luaErrorf(lua_State* L, const char* format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (length < 0)
        message[0] = '\0';
    return luaL_error(L, "%s", message);
}

void luaCheckStillLive(lua_State* L, const paLuaClassInfo* info, int index, const void* object)
{
    if (luaToClassInstance(L, info, index) == object)
        return;
    luaL_error(L, "%s used after it was collected or disposed (by script code it ran)", info->name ? info->name : "?");
}

// A userdata's environment starts as the globals of the function that made
// it: only a table of its own is the holder's.
static bool pushOwnEnvironment(lua_State* L, int holder)
{
    lua_getfenv(L, holder);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const bool own = lua_istable(L, -2) && !lua_rawequal(L, -1, -2);
    lua_pop(L, own ? 1 : 2);
    return own;
}

void luaKeepWith(lua_State* L, int holder, int slot, int value)
{
    const int top = lua_gettop(L);
    holder = holder < 0 && holder > LUA_REGISTRYINDEX ? top + holder + 1 : holder;
    value = value < 0 && value > LUA_REGISTRYINDEX ? top + value + 1 : value;
    if (!pushOwnEnvironment(L, holder)) {
        if (!value)
            return;
        lua_createtable(L, slot, 0);
        lua_pushvalue(L, -1);
        lua_setfenv(L, holder);
    }
    if (value)
        lua_pushvalue(L, value);
    else
        lua_pushnil(L);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

void luaPushKept(lua_State* L, int holder, int slot)
{
    if (!pushOwnEnvironment(L, holder)) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, slot);
    lua_remove(L, -2);
}

void* luaToVoidPointer(lua_State* L, int index)
{
    if (luaUserdataClass(L, index)) {
        if (void* object = *static_cast<void* const*>(lua_touserdata(L, index)))
            return object;
        checkNotDead(L, index);
    }
    luaL_typerror(L, index, "void");
    return nullptr;
}

int luaPushLightUserdata(lua_State* L, void* pointer)
{
    lua_pushlightuserdata(L, pointer);
    return 1;
}

static const paLuaClassInfo* boundTypeFor(lua_State* L, const void* typeKey)
{
    const paLuaClassInfo* info = luaFindBoundType(L, typeKey);
    if (!info)
        paFatal("Lua type key %p has no bound class", typeKey);
    return info;
}

void* luaCheckBoundType(lua_State* L, int index, const void* typeKey)
{
    return luaCheckClassArgument(L, boundTypeFor(L, typeKey), index);
}

int luaPushBoundObject(lua_State* L, const void* object, const void* typeKey)
{
    return luaPushObjectPointer(L, boundTypeFor(L, typeKey), object);
}

// Hand-written: __index of the bound-type tables, keyed by class tables.
int luaBoundTypeIndex(lua_State* L)
{
    void* info = nullptr;
    if (lua_istable(L, 2)) {
        rawGetField(L, 2, "__classinfo");
        info = lua_touserdata(L, -1);
        lua_settop(L, -2);
    }
    if (!info)
        return luaL_error(L, "Type not bound");
    const paLuaClassInfo* bound = luaFindBoundType(L, info);
    if (!bound) {
        lua_pushnil(L);
        return 1;
    }
    luaPushClassMetatable(bound, L);
    return 1;
}

// ---- Common descriptor callbacks -----------------------------------------------

void* luaCheckBoundArg(lua_State* L, const paLuaClassInfo* info, int index, void*)
{
    return luaCheckClassArgument(L, info, index);
}

static void* checkAndCopy(lua_State* L, const paLuaClassInfo* info, int index, void* out, size_t bytes)
{
    void* instance = luaCheckClassArgument(L, info, index);
    if (out)
        memcpy(out, instance, bytes);
    return instance;
}

void* luaCheckArgumentOut(lua_State* L, const paLuaClassInfo* info, int index, void* out)
{
    return checkAndCopy(L, info, index, out, 4);
}

void* luaCheckValue8(lua_State* L, const paLuaClassInfo* info, int index, void* out)
{
    return checkAndCopy(L, info, index, out, 8);
}

void* luaCheckValueOfSize(lua_State* L, const paLuaClassInfo* info, int index, void* out)
{
    return checkAndCopy(L, info, index, out, size_t(info->valueSize));
}

int luaPushObjectThunk(lua_State* L, const paLuaClassInfo* info, const void* object)
{
    return luaPushObjectPointer(L, info, object);
}

static int pushCopy(lua_State* L, const paLuaClassInfo* info, const void* value, int bytes, bool aligned)
{
    if (!value) {
        lua_pushnil(L);
        return 1;
    }
    memcpy(newInline(L, info, bytes, 0, 0, aligned), value, size_t(bytes));
    return 1;
}

int luaPushValue8(lua_State* L, const paLuaClassInfo* info, const void* value) { return pushCopy(L, info, value, 8, false); }

int luaPushValueOfSize(lua_State* L, const paLuaClassInfo* info, const void* value)
{
    return pushCopy(L, info, value, info->valueSize, false);
}

int luaPushAlignedValue(lua_State* L, const paLuaClassInfo* info, const void* value)
{
    return pushCopy(L, info, value, info->valueSize, true);
}

int returnConstant8(lua_State*, const paLuaClassInfo*, int) { return 8; }
int returnValueSize(lua_State*, const paLuaClassInfo* info, int) { return info->valueSize; }

void* newInstanceUserdataCallback(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex)
{
    return newInstanceUserdata(L, info, size, metatableIndex);
}

void* luaNewAlignedValueUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex)
{
    return newAlignedInstanceUserdata(L, info, size, metatableIndex);
}

void luaEmptyAfterConstruct(lua_State*, const paLuaClassInfo*, void*) {}
void luaEmptyRelease(const paLuaClassInfo*, void*) {}

void luaZeroConstruct(lua_State* L, const paLuaClassInfo* info, void* storage, int)
{
    currentLuaState = L;
    memset(storage, 0, size_t(info->valueSize));
}

// ---- Classes declared from Lua ------------------------------------------------------

const paLuaClassInfo* luaClassTableDescriptor(lua_State* L, int index)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    if (!lua_istable(L, index))
        return nullptr;
    rawGetField(L, index, "__classinfo");
    const int type = lua_type(L, -1);
    const paLuaClassInfo* info = static_cast<const paLuaClassInfo*>(lua_touserdata(L, -1));
    lua_settop(L, -2);
    if (type != LUA_TLIGHTUSERDATA && type != LUA_TUSERDATA)
        return nullptr;
    luaPushClassMetatable(info, L);
    const bool same = lua_rawequal(L, -1, index);
    lua_settop(L, -2);
    return same ? info : nullptr;
}

// Hand-written: the bridge's own class declaration for classes written in Lua.
int luaNativeCreateClassMetatable(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const bool hasBase = !lua_isnoneornil(L, 2);
    lua_settop(L, 2);
    if (hasBase) {
        const paLuaClassInfo* base = luaClassTableDescriptor(L, 2);
        if (!base)
            luaL_argerror(L, 2, "a class table expected");
        if (base->ancestorCount >= paLuaClassInfo::kMaxAncestors)
            luaL_error(L, "class %s: its base already has %d ancestors, the most a class holds", name,
                       paLuaClassInfo::kMaxAncestors);
        lua_pushvalue(L, 2);
    }
    new (lua_newuserdata(L, sizeof(paLuaClassInfo))) paLuaClassInfo();
    luaCreateClassMetatable(L, name, hasBase);
    return 1;
}

// Hand-written: the bridge's own metamethod of classes written in Lua.
// __index of table instances; upvalues (class table, getter table).
static int luaMetaIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 1);
    lua_call(L, 1, LUA_MULTRET);
    return lua_gettop(L) - 2;
}

// Hand-written: the bridge's own metamethod of classes written in Lua.
// __newindex of table instances; upvalue the setter table.
static int luaMetaNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) {
        lua_settop(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
}

// Hand-written: makes a closure over the script's tables (classes written in Lua).
int luaNativePushMetaIndexLua(lua_State* L)
{
    // The closure reads both with lua_rawget, which takes any value for a table.
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushcclosure(L, luaMetaIndex, 2);
    return 1;
}

// Hand-written: makes a closure over the script's table (classes written in Lua).
int luaNativePushMetaNewIndexLua(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE); // read with lua_rawget, as above
    lua_settop(L, 1);
    lua_pushcclosure(L, luaMetaNewIndex, 1);
    return 1;
}
