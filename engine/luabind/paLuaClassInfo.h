#pragma once
// Descriptors of the native types that scripts can see, and the process-wide
// list of registration functions that bind them. Light on purpose: class
// headers include it to name their descriptor.
#include <cstdint>

struct lua_State;
struct paLuaClassInfo;
struct paLuaThunkData;
class paLuaTableScope;

// The Lua state of the bound call in progress; native code without a state
// argument (destructors, references) uses it.
extern lua_State* currentLuaState;

// Makes L the current state for the scope of a call into native code and puts
// the previous one back at its end, so that a nested call from another state
// (a coroutine, a callback) leaves nothing behind. A Lua error that unwinds
// past the scope skips the restore; protected calls restore for what they ran.
class paLuaCurrentState {
public:
    explicit paLuaCurrentState(lua_State* L) : m_previous(currentLuaState) { currentLuaState = L; }
    ~paLuaCurrentState() { currentLuaState = m_previous; }
    paLuaCurrentState(const paLuaCurrentState&) = delete;
    paLuaCurrentState& operator=(const paLuaCurrentState&) = delete;

private:
    lua_State* m_previous;
};

using paLuaCheckFn = void* (*)(lua_State* L, const paLuaClassInfo* info, int index, void* out);
using paLuaPushFn = int (*)(lua_State* L, const paLuaClassInfo* info, const void* value);
using paLuaInstanceSizeFn = int (*)(lua_State* L, const paLuaClassInfo* info, int argumentCount);
using paLuaNewStorageFn = void* (*)(lua_State* L, const paLuaClassInfo* info, int size, int metatableIndex);
using paLuaConstructFn = void (*)(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount);
using paLuaAfterConstructFn = void (*)(lua_State* L, const paLuaClassInfo* info, void* storage);
using paLuaReleaseFn = void (*)(const paLuaClassInfo* info, void* value);
// The first argument is a word the callee may ignore; when it is a state the
// callee may record it in currentLuaState.
using paLuaDefaultConstructFn = void (*)(lua_State* ignored, void* value);

// A descriptor's check and push before its registration ran: native code
// reached a class it never registered in this process (a fatal stop, as a
// push of an unbound class is), never a call through a null pointer.
void* luaCheckUnregistered(lua_State* L, const paLuaClassInfo* info, int index, void* out);
int luaPushUnregistered(lua_State* L, const paLuaClassInfo* info, const void* value);

// One per bound type. Static descriptors are constant-initialised (empty, and
// the two callbacks above), so they are valid before any static constructor
// runs; registration fills them.
struct alignas(8) paLuaClassInfo {
    static constexpr int kMaxAncestors = 4;

    const char* name;
    int32_t classId;
    int32_t ancestorCount;
    int32_t ancestorIds[kMaxAncestors];      // bases first, the type's own id last
    int8_t ancestorOffsets[kMaxAncestors];   // added to a pointer of the type to reach that ancestor
    paLuaCheckFn check;
    paLuaPushFn push;
    paLuaInstanceSizeFn instanceSize;
    paLuaNewStorageFn newStorage;
    paLuaConstructFn construct;
    paLuaAfterConstructFn afterConstruct;
    int32_t argumentCount;
    paLuaReleaseFn release;
    paLuaDefaultConstructFn defaultConstruct;
    int32_t valueSize;
    const paLuaClassInfo* elementClass;
    const void* nativeVtable;
    // The native class has virtual functions: a pointer pushed as it is
    // pushed as its most-derived bound class when that class recorded its
    // virtual table, so one object is one userdata whatever the pointer's
    // static class (an abstract base records none of its own).
    bool polymorphic;
    // An instance is its bytes alone: it owns nothing and needs no release,
    // so a byte copy is a second valid instance and its storage may be freed
    // without visiting it (what a game-state block may hold). Value classes
    // are; the builder's typed owned constructor infers it from the type;
    // containers of elements (pools, pairs) take it from their element.
    bool plainRecord;
    // The "getFetchSize" the builder bound on the class (or on the base it
    // inherits it from), kept here so that native code asking an instance's
    // size never goes through the class table, which scripts can change.
    const paLuaThunkData* fetchSizeThunk;
    // The size that entry always answers when it is the builder's
    // fetchSize() (the class's own fetch size, whatever the instance), so
    // binding a job's buffer calls nothing; 0: ask the entry.
    int32_t fixedFetchSize;
    // Bytes every script-made instance is stored in at least (the builder's
    // fetchSize(): the class's fetch size), the bytes past the record zero:
    // a job slot over an instance reads its whole fetch size. 0: the size.
    int32_t fetchStorage;
    // Nonzero for an object class of plain records whose id pools keep
    // copies of this many bytes and hand scripts new owned instances (the
    // builder's poolByCopy), so no script holds a pointer into pool memory.
    int32_t poolCopySize;

    constexpr paLuaClassInfo()
        : name(nullptr), classId(0), ancestorCount(0), ancestorIds{}, ancestorOffsets{}, check(luaCheckUnregistered),
          push(luaPushUnregistered), instanceSize(nullptr), newStorage(nullptr), construct(nullptr),
          afterConstruct(nullptr), argumentCount(0), release(nullptr), defaultConstruct(nullptr),
          valueSize(0), elementClass(nullptr), nativeVtable(nullptr), polymorphic(false), plainRecord(false),
          fetchSizeThunk(nullptr), fixedFetchSize(0), fetchStorage(0), poolCopySize(0)
    {
    }
};

// Whether the class's registration has run in this process.
inline bool luaIsClassRegistered(const paLuaClassInfo& info)
{
    return info.push != luaPushUnregistered;
}

// Maps a native type to its descriptor for the marshalling templates
// (engine/luabind/paLuaBind.h). Declare it next to the type:
//     PA_LUA_CLASS(CFoo, g_CFooClassInfo);        objects: cross as T* or T&
//     PA_LUA_VALUE_CLASS(vec3, g_vec3ClassInfo);  values and enums: cross by value
template <class T>
struct paLuaClassOf {};

#define PA_LUA_CLASS(Type, descriptor)                              \
    extern paLuaClassInfo descriptor;                               \
    template <>                                                     \
    struct paLuaClassOf<Type> {                                     \
        static constexpr bool kIsValue = false;                     \
        static paLuaClassInfo* info() { return &descriptor; }       \
    }

#define PA_LUA_VALUE_CLASS(Type, descriptor)                        \
    extern paLuaClassInfo descriptor;                               \
    template <>                                                     \
    struct paLuaClassOf<Type> {                                     \
        static constexpr bool kIsValue = true;                      \
        static paLuaClassInfo* info() { return &descriptor; }       \
    }

// A script's "fromBase": the object as class D when that is exactly its
// class (its getClassInfo()), else null.
template <class D, class B>
D* luaFromBase(B* base)
{
    return base && base->getClassInfo() == paLuaClassOf<D>::info() ? static_cast<D*>(base) : nullptr;
}

// ---- Registration list ------------------------------------------------------

using paLuaRegistrationFn = void (*)(paLuaTableScope& scope);

constexpr int32_t kLuaMaxClassRegistrations = 1024;

// Appends the function and stores its index through `index`. Static
// initialisers call it (through paLuaRegistration below).
void luaAddClassRegistration(paLuaRegistrationFn function, int32_t* index);
// Runs the registration at `index` unless it already ran on the state being
// served (a new state starts with none run); the done flag is set
// before the call, so a registration reaching its own index again does not
// recurse. Indices outside the list do nothing.
void luaRunClassRegistration(paLuaTableScope& scope, int32_t index);
// Runs every registration of the list that has not run yet, in list order.
void luaRunAllClassRegistrations(paLuaTableScope& scope);
int32_t luaGetClassRegistrationCount();

// Static-initialiser helper:
//     int32_t g_CFooRegistration = -1;
//     static paLuaRegistration s_fooRegistration(registerCFoo, &g_CFooRegistration);
struct paLuaRegistration {
    paLuaRegistration(paLuaRegistrationFn function, int32_t* index) { luaAddClassRegistration(function, index); }
};

// ---- Registration scope -----------------------------------------------------

using paLuaCFunction = int (*)(lua_State* L);

// A view of the namespace table on top of a state's stack. Destruction pops
// that table when the state is not null.
class paLuaTableScope {
public:
    explicit paLuaTableScope(lua_State* L) : m_L(L) {}
    paLuaTableScope(paLuaTableScope&& other) : m_L(other.m_L) { other.m_L = nullptr; }
    paLuaTableScope(const paLuaTableScope&) = delete;
    paLuaTableScope& operator=(const paLuaTableScope&) = delete;
    ~paLuaTableScope();

    lua_State* state() const { return m_L; }

    paLuaTableScope& setFunction(paLuaCFunction function, const char* name);
    // Makes a closure of the function over the `upvalueCount` values on top
    // of the stack (consumed) and stores it under `name`.
    paLuaTableScope& setClosure(paLuaCFunction function, const char* name, int upvalueCount);
    // Pushes the sub-table `name`, creating it first when absent.
    paLuaTableScope openSubTable(const char* name);

private:
    lua_State* m_L;
};

// Raw set of the key and value on top into the table at `index`.
// table[name] = top (raw); pops the value. A negative index may be relative.
void luaRawSetFieldFromTop(lua_State* L, int tableIndex, const char* name);
