#pragma once
// Class tables, instances, the pointer cache and type checks: how a native
// class appears in Lua. Registration functions use these directly or through
// the templates of engine/luabind/paLuaBind.h.
#include "engine/luabind/paLuaClassInfo.h"

#include <lua.hpp>

#include <cstddef>

// ---- Bridge registries --------------------------------------------------------

// Creates the class-table registry, the pointer cache and the handle tables
// on a new state and resets their native halves. The host calls it once per
// state, right after opening the libraries.
void luaCreateBridgeRegistries(lua_State* L);
// Closes a state (its finalisers still use the bridge's context) and, when
// the bridge was serving it, serves none after: the context went with the
// state's memory. Every state with bridge registries closes through it.
void luaCloseBridgedState(lua_State* L);
// The main thread of the state the bridge serves (null when it serves
// none): where a function kept past the call that gave it runs later, since
// the coroutine that gave it may be suspended, dead or collected by then.
lua_State* luaServedMainThread();
// The thread to call into a state now, given its main thread: the running
// thread when it belongs to that state (a coroutine may be running; the main
// thread is not to be called while it resumes one), else the main thread.
lua_State* luaThreadToCallOn(lua_State* mainThread);
// Creates the bound-type registry (type key to bound class).
void luaCreateBoundTypeRegistry(lua_State* L);
// Records the class bound for a type key (run-time container bindings).
void luaSetBoundType(lua_State* L, const void* typeKey, const paLuaClassInfo* info);
// The class bound for a type key, or null when none is.
const paLuaClassInfo* luaFindBoundType(lua_State* L, const void* typeKey);

// ---- Class tables -------------------------------------------------------------

// Stack on entry: [..., base class table (when hasBase), descriptor]; on exit:
// [..., new class table]. The descriptor is a light userdata, or a full
// userdata holding a paLuaClassInfo for classes declared from Lua.
void luaCreateClassMetatable(lua_State* L, const char* name, bool hasBase);
// Pushes the class table of a descriptor (nil when none).
void luaPushClassMetatable(const paLuaClassInfo* info, lua_State* L);
// Adds a further base to an already bound class; the class table is on top.
void luaAddClassBase(lua_State* L, paLuaClassInfo* info, const paLuaClassInfo* base, int8_t offset);
// With the class table on top: the constructor, on the class table's own metatable.
void luaSetCallMetamethod(lua_State* L, const paLuaClassInfo* info);
void luaSetGcMetamethod(lua_State* L, lua_CFunction gc, const paLuaClassInfo* info);
void luaAddEqMetamethod(lua_State* L, const paLuaClassInfo* info);
// Virtual-table address -> descriptor, for most-derived pushes. At most 128.
void luaRegisterClassVtable(const void* vtable, paLuaClassInfo* info);
const paLuaClassInfo* luaFindClassByVtable(const void* vtable);

// Bound methods and accessors made by the typed builder are closures over a
// paLuaThunkData: the member (function or field) pointer's bytes, the class
// whose check takes self, and the typed code that does the call. The closure's
// C function is the builder's typed entry (or the shared trampoline) and its
// one upvalue a light userdata naming the data, which lives in a process-wide
// table of interned entries (equal registrations on any state share one), so
// that the class's __index and __newindex can tell a genuine entry by its
// address alone and run an accessor's code directly instead of through
// lua_call. Most entries have a C function of their own, which names the
// data without reading the upvalue (luaPooledThunkData). The function address
// is the first word, as the debugger's natives expect. The typed code reads self at index 1 and its arguments from `first`
// on (2 when called as a closure; a setter run by __newindex finds its value at 3).
struct paLuaThunkData;
using paLuaDirectThunk = int (*)(lua_State* L, const paLuaThunkData* data, int first);
struct paLuaThunkData {
    alignas(8) unsigned char function[16];
    const paLuaClassInfo* info;
    paLuaDirectThunk direct;
};
int luaThunkTrampoline(lua_State* L);
// With the class table on top: name -> closure(entry, thunk data) in the class
// table (methods and, with a null info, free functions), in __propget
// (getters) or in __propset (setters). A null entry uses the trampoline.
enum class paLuaThunkTable { Class, Getters, Setters };
void luaAddThunk(lua_State* L, paLuaThunkTable table, const char* name, paLuaDirectThunk direct, const void* function,
                 int size, const paLuaClassInfo* info, lua_CFunction entry = nullptr);
// The thunk data at `address` when it is one of the interned entries, else null
// (any other pointer, such as a script's light userdata, is never followed).
const paLuaThunkData* luaThunkDataAt(const void* address);
// The thunk data of an entry whose closure has `f` as its C function, when f
// is the C function of one entry alone (the first few thousand entries have
// one each; later ones share the typed entry), else null.
const paLuaThunkData* luaPooledThunkData(lua_CFunction f);
// Pushes the "getFetchSize" that the builder bound on the class (its own or
// inherited), whatever scripts have since stored in the class table, and
// returns true; false with nothing pushed when the class has none.
bool luaPushClassFetchSize(lua_State* L, const paLuaClassInfo* info);
// The fetch size that entry gives the instance at `index`, in *size, and
// true; false when the class has none. A Lua error when the entry's answer
// is not an integer.
bool luaClassFetchSize(lua_State* L, const paLuaClassInfo* info, int index, int64_t* size);
// With the class table on top: name -> closure(thunk, function address as light userdata).
void luaAddStaticFunction(lua_State* L, const char* name, lua_CFunction thunk, void* function);

// The common start of the class begin functions: with the namespace table on
// top, binds the class (after `base` when given, which must be bound),
// fills the descriptor's slots for its kind, stores the class table under
// `name` and leaves it on top.
enum class paLuaClassKind { Pointer, Handle, Value };
void luaBeginClassTable(lua_State* L, paLuaClassInfo* info, const char* name, const paLuaClassInfo* base,
                        paLuaClassKind kind);

// ---- Instances ------------------------------------------------------------------

// Inline instances: {storage pointer, descriptor word, instance}. The
// metatable is the value at `metatableIndex` when it is positive, else the
// descriptor's class table. They return the instance storage.
void* newInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);
void* newClassInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);
void* newAlignedInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);
void* newAlignedClassInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);
void* newOwnedInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size);
void* newAlignedOwnedInstanceUserdata(lua_State* L, const paLuaClassInfo* info, int size);
// Sets the owned bit of the inline instance at `index`: from then on its
// collection runs the descriptor's release. Constructors that can fail set it
// only once the instance is built.
void luaMarkInstanceOwned(lua_State* L, int index);
// Pointer userdata {pointer, descriptor} without a cache entry.
void newPointerUserdata(lua_State* L, const void* object, const paLuaClassInfo* info, int metatableIndex);
// Allocates the instance with paAlloc, wraps it as an owned pointer userdata.

// Pushes nil for null, else the one userdata of the object (most derived
// class): for an instance a script constructed, its own userdata.
int luaPushObjectPointer(lua_State* L, const paLuaClassInfo* info, const void* object);
// The same as a C function's one result: the userdata is on top, and what the
// push looked in may stay below it (the function returns the top value
// alone), which spares an existing object's push one API call.
int luaPushObjectResult(lua_State* L, const paLuaClassInfo* info, const void* object);
// The userdata on top keeps the value at `owner` alive (its environment
// table holds it): for a record inside the owner, which a script may keep
// after letting the owner go.
void luaKeepOwnerAlive(lua_State* L, int owner);
// Builds a record of the class at `storage`, memory its caller owns, from
// the constructor arguments at stack indices 2 to argumentCount + 1: the
// class's construct, then its after-construct. A constructor written for a
// new userdata marks the one on top as owning what it built: a scratch
// userdata pushed first takes that mark (and stays on the stack). The caller
// checks that the class builds plain records (instanceSize, construct and
// afterConstruct present; plainRecord).
void luaBuildRecordAt(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount);
// The bytes from the object of the userdata at `index` to the end of the
// userdata's block when the object lives inline in it (an instance a script
// constructed), else 0: the room an instance really has, whatever its bytes
// say about themselves.
int64_t luaInlineInstanceBytes(lua_State* L, int index);
// The room of the object of the userdata at `index`: an inline instance's
// bytes, else what its pusher recorded with luaSetViewRoom for a view (a
// pointer userdata into memory the pusher knows), else 0. Records whose
// bytes state their own size (a kernel may have written them) are checked
// against it.
int64_t luaInstanceRoom(lua_State* L, int index);
// The room of the inline instance whose release a finaliser runs now, else
// 0: a release that walks records its bytes state (a kernel may have written
// them) checks them against it.
int64_t luaReleasingRoom();
// Records `room` bytes as the room of the view at `index`, the userdata
// luaPushObjectPointer just pushed; a new userdata of the object starts at 0.
void luaSetViewRoom(lua_State* L, int index, int64_t room);
// Finalisers (__gc): each runs at most once for a userdata, whoever calls it.
int luaGcObjectPointer(lua_State* L);
// The object was given back by its owner (its record may be handed to
// another): its userdata, if it has one, stops pointing at it, so that every
// later use raises the argument error naming the class, and the next push of
// the same address makes a new userdata. (An instance a script constructed
// keeps its object, which is its memory: it only leaves the cache.) Both
// forgets also clear native holders' watched pointers to the object
// (paLuaWatched.h), bridge or none.
void luaForgetObjectPointer(const paLuaClassInfo* info, const void* object);
// The same for every object inside [begin, begin + size), of any class: a
// block of records that moves or goes takes its Lua views with it.
void luaForgetObjectPointersIn(const void* begin, size_t size);
// A script's dispose of an object that may live inside its own userdata (at
// `index`): when it does, its finaliser runs now and the answer is true;
// false for an object some native owner keeps.
bool luaDisposeInlineInstance(lua_State* L, int index, const void* object);
int luaGcInlineValue(lua_State* L);
// For a finaliser: the object of argument 1 when it is a live userdata of the
// finaliser's class (upvalue 1) or a derived one, which is marked dead; else null.
void* luaTakeFinalisedObject(lua_State* L);

// ---- Type checks ------------------------------------------------------------------

// The native pointer of the value as the class, or null: the bridge's own
// userdata of the class or of a class derived from it, or a table whose
// __cinstance is one.
void* luaToClassInstance(lua_State* L, const paLuaClassInfo* info, int index);
// The same, raising the standard argument error naming the class, or an
// error naming the value's class when its object was collected or disposed.
void* luaCheckClassArgument(lua_State* L, const paLuaClassInfo* info, int index);
// The descriptor of a userdata that carries a native object or value of a
// bound class (the bridge's own layout), or null for any other value.
const paLuaClassInfo* luaUserdataClass(lua_State* L, int index);
// The descriptor of the class table at `index`, or null when the value is not
// a class table of the bridge (its __classinfo must map back to it), so a
// table that only claims a descriptor is never taken for a class.
const paLuaClassInfo* luaClassTableDescriptor(lua_State* L, int index);
// The "script ran" re-check of the lifetime rule: after a call that can run
// script code (a metamethod, a callback, lua_getfield on a script's table), a
// binding checks that the value at `index` (self, or an object it holds) is
// still the live object it checked before; else a Lua error naming the class.
void luaCheckStillLive(lua_State* L, const paLuaClassInfo* info, int index, const void* object);

// A Lua error formatted as printf formats it. luaL_error and lua_pushfstring
// know only %s %d %f %p %c and %%: a 64-bit number, %u, %x or %g there
// prints "?" and makes the later arguments read the wrong bits. Formats
// into a bounded buffer (a longer message is cut), then raises it as
// luaL_error would. Never returns; the int lets a lua_CFunction write
// `return luaErrorf(...)`.
int luaErrorf(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The lifetime rule's holding reference for a holder with a userdata (at
// `holder`): slot `slot` of the userdata's own environment table (made on
// first use) keeps the value at `value` alive as long as the holder lives; a
// `value` of 0 clears the slot. The collector traces it, so a cycle between
// holder and held is still collected (a registry reference, paLuaRef, is a
// root: for holders without a userdata).
void luaKeepWith(lua_State* L, int holder, int slot, int value);
// Pushes what the slot keeps (nil when nothing).
void luaPushKept(lua_State* L, int holder, int slot);
// The live native pointer a bound object's userdata (or a table's
// __cinstance) carries; anything else raises an argument error.
void* luaToVoidPointer(lua_State* L, int index);
int luaPushLightUserdata(lua_State* L, void* pointer);
void* luaCheckBoundType(lua_State* L, int index, const void* typeKey);
int luaPushBoundObject(lua_State* L, const void* object, const void* typeKey);
int luaBoundTypeIndex(lua_State* L);

// The class-checked pointer of argument `index` (the method-thunk fast path:
// an exact descriptor match needs no call). Only the bridge's own full
// userdata pass a check: never a light userdata (its length is 0), never a
// block too small for the two words, never one whose object was collected or
// disposed.
inline void* luaCheckSelf(lua_State* L, const paLuaClassInfo* info, int index)
{
    void* const* words = static_cast<void* const*>(lua_touserdata(L, index));
    if (words && lua_objlen(L, index) >= 2 * sizeof(void*) &&
        (reinterpret_cast<uintptr_t>(words[1]) & ~uintptr_t(1)) == reinterpret_cast<uintptr_t>(info) && words[0])
        return words[0];
    return info->check(L, info, index, nullptr);
}

// ---- Common descriptor callbacks -----------------------------------------------

void* luaCheckBoundArg(lua_State* L, const paLuaClassInfo* info, int index, void* out);
void* luaCheckArgumentOut(lua_State* L, const paLuaClassInfo* info, int index, void* out);
void* luaCheckValue8(lua_State* L, const paLuaClassInfo* info, int index, void* out);
// Checks and copies the descriptor's valueSize bytes out (any size).
void* luaCheckValueOfSize(lua_State* L, const paLuaClassInfo* info, int index, void* out);

int luaPushObjectThunk(lua_State* L, const paLuaClassInfo* info, const void* object);
int luaPushValue8(lua_State* L, const paLuaClassInfo* info, const void* value);
// A new copy of the descriptor's valueSize bytes.
int luaPushValueOfSize(lua_State* L, const paLuaClassInfo* info, const void* value);
// A new copy of valueSize bytes in 16-byte aligned storage (SIMD values).
int luaPushAlignedValue(lua_State* L, const paLuaClassInfo* info, const void* value);

int returnConstant8(lua_State* L, const paLuaClassInfo* info, int argumentCount);
// The descriptor's valueSize.
int returnValueSize(lua_State* L, const paLuaClassInfo* info, int argumentCount);

void* newInstanceUserdataCallback(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);
void* luaNewAlignedValueUserdata(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);

void luaEmptyAfterConstruct(lua_State* L, const paLuaClassInfo* info, void* storage);
void luaEmptyRelease(const paLuaClassInfo* info, void* value);
// construct slot of value classes without a constructor: zero bytes.
void luaZeroConstruct(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount);
int luaGcObjectPointerCallback(lua_State* L);

// ---- Classes declared from Lua (natives of the `native` table) ---------------------

int luaNativeCreateClassMetatable(lua_State* L);   // createClassMetatable(name [, base])
int luaNativePushMetaIndexLua(lua_State* L);       // pushMetaIndexLua(class table, getter table)
int luaNativePushMetaNewIndexLua(lua_State* L);    // pushMetaNewIndexLua(setter table)

// ---- Counters for the developer overlay --------------------------------------------

int luaRefSlotsInUse();
int luaRefSlotsPeak();

// Capacities of the fixed tables.
constexpr int kLuaPointerCacheSlots = 10000;
// Slots of the table where a script's instances of pointer classes wait for
// a native push before they take one of the pointer cache (a power of two).
constexpr int kLuaScriptMadeSlots = 32768;
constexpr int kLuaVtableRegistryEntries = 128;
