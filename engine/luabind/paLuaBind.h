#pragma once
// Typed binding: the thunks of bound methods, accessors, fields and static
// functions, generated from native signatures, and the class builder that
// registration functions use. Include it only in binding source files.
//
// Every thunk follows one contract: self through the class's check (the
// argument error comes before anything else), L the current state for the
// rest of the call (paLuaCurrentState), the arguments in order, the native
// call, the result.
//
// Native types that cross: bool, integers up to 32 bits (Lua numbers), 64-bit
// integers (LargeInt), float, double, const char*, paString, paLuaTable,
// paLuaFunction, paLuaRef (held for the call; as a result, the value held),
// lua_State* (no stack slot),
// paLuaIndex, paLuaId, paLuaInteger, paLuaSize<N>, paLuaRange<Min, Max, Message>,
// paLuaSeconds, paLuaFixedText32,
// paLuaClassTable<Base>, paLuaAny and paLuaChecked<Read> (arguments only),
// paLuaOptional<T> of those, classes declared with PA_LUA_CLASS (as T* or T&)
// and with PA_LUA_VALUE_CLASS (by value, or T* / T& into the instance).
// Results may also be std::tuple<T...>: each element is its own Lua result
// (paLuaOptional<std::tuple<...>> gives the elements or one nil);
// paLuaResults<T, N> 0 to N results; paLuaView<T> a sub-record of self that
// keeps self alive; paLuaOwned<C> a new instance its userdata owns;
// paLuaPushed what the function pushed itself.
#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paFetchSize.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaValueTypes.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

// A list position: 0-based natively, 1-based in Lua.
struct paLuaIndex {
    int32_t value;
};
// An 8-bit id: 128 (no id) is nil in Lua.
struct paLuaId {
    uint8_t value;
};
// A whole number at Lua's full width, for range checks that name the value
// as the script gave it (32-bit integer parameters truncate).
struct paLuaInteger {
    lua_Integer value;
};
// A size a script asks a bound class to allocate, in units of BytesEach
// bytes: a number from 0 up to kLuaMaxBlockBytes / BytesEach, else the
// argument error. Native callers are held to their sizes by fatal stops; a
// script's size must never reach them, nor the memory system's out-of-memory
// stop, so one block stays well inside the arena.
constexpr int64_t kLuaMaxBlockBytes = int64_t(64) << 20;
template <int32_t BytesEach>
struct paLuaSize {
    int32_t value;
    operator int32_t() const { return value; }
};
// Text given as a template argument (paLuaRange's message).
template <size_t N>
struct paLuaText {
    char text[N];
    constexpr paLuaText(const char (&from)[N])
    {
        for (size_t i = 0; i < N; ++i)
            text[i] = from[i];
    }
};
// A whole number a script must keep from Min to Max (compared at Lua's full
// width), else the argument error with Message, raised before the call:
//     paLuaRange<0, INT32_MAX, "the start position is 0-based and not negative">
template <lua_Integer Min, lua_Integer Max, paLuaText Message>
struct paLuaRange {
    lua_Integer value;
};
// Seconds a script gives for a span of simulation time: a finite number
// whose microseconds lie within 2^62 either way (Time::fromSecondsChecked),
// else the argument error. `seconds` is the number as given, `time` its
// microseconds truncated.
struct paLuaSeconds {
    double seconds;
    Time time;
};
// A 32-byte name as fixed text fields hold it (luaCheckFixedString32): a
// longer text is cut, one of exactly 32 bytes has no terminator.
struct paLuaFixedText32 {
    char text[32];
};
// A bound class table: one whose __classinfo maps back to it, so a table
// that only claims a descriptor is refused. With a Base, the class must be
// Base or derive from it ("a class table derived from <Base> expected");
// without one, any bound class ("a bound class table expected"). info is the
// class's descriptor, index the table's stack slot.
template <class Base = void>
struct paLuaClassTable {
    const paLuaClassInfo* info;
    int index;
};
// Any value a script gives (nil or none too), as its stack slot: for a
// function that looks at the value itself.
struct paLuaAny {
    int index;
};
// An argument read by Read(L, index), which raises the argument's Lua error
// for a value it refuses: a precondition checked before the call.
//     paLuaChecked<luaCheckPath>   a path the file system may be given
template <auto Read>
struct paLuaChecked {
    using Value = decltype(Read(nullptr, 0));
    Value value;
    operator Value() const { return value; }
};
// A result of 0 to N values (count of them): nothing at all stands for none,
// where nil would be one value.
template <class T, int32_t N>
struct paLuaResults {
    T values[N];
    int32_t count = 0;
    void add(const T& value) { values[count++] = value; }
};
// A record inside self (argument 1), pushed as a T whose userdata keeps self
// alive, so writes through it change self: a view of a sub-record.
template <class T>
struct paLuaView {
    T* record;
};
// A new instance of the object class C that its userdata owns (C was bound
// with an owned constructor): a function that makes one from other values.
template <class C>
struct paLuaOwned {
    C value{};
};
// The results a function pushed itself (it takes lua_State*): a text built
// in a Lua buffer, a closure, a table filled in place. count says how many.
struct paLuaPushed {
    int count;
};
// An object of a bound class that the caller cannot name (a layer below
// the class's own): made with luaBoundObject where the class is known,
// pushed as that object, nil when null.
struct paLuaBoundObject {
    int (*push)(lua_State* L, const void* object) = nullptr;
    const void* object = nullptr;
};

namespace paLuaDetail {

// Builds a C in `storage` from the arguments; an aggregate is brace-built,
// since not every compiler takes parenthesised aggregate initialisation.
template <class C, class... A>
void constructAt(void* storage, A&&... a)
{
    if constexpr (std::is_constructible_v<C, A&&...>)
        ::new (storage) C(std::forward<A>(a)...);
    else
        ::new (storage) C{std::forward<A>(a)...};
}

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T, class = void>
struct HasClass : std::false_type {};
template <class T>
struct HasClass<T, std::void_t<decltype(paLuaClassOf<T>::info())>> : std::true_type {};

template <class T>
constexpr bool isObjectClass()
{
    if constexpr (HasClass<T>::value)
        return !paLuaClassOf<T>::kIsValue;
    else
        return false;
}

// Pushes an object of a bound class: handles through their own value.
template <class T>
inline int pushObject(lua_State* L, const T* object)
{
    if constexpr (std::is_base_of_v<paLuaObjectHandle, T>)
        return luaPushObjectHandle(L, const_cast<paLuaObjectHandle*>(static_cast<const paLuaObjectHandle*>(object)));
    else
        return paLuaClassOf<T>::info()->push(L, paLuaClassOf<T>::info(), object);
}

// Marshalling of one type. Storage is what the thunk keeps between reading
// and calling; kNonTrivial storage (it owns something) makes the thunk check
// every argument before it reads any, since a Lua error skips destructors.
template <class T>
struct ArgBase {
    static constexpr int kSlots = 1;
    static constexpr bool kNonTrivial = false;
    // Reading it runs no script code: a number or a boolean (no metamethod,
    // and no allocation whose collection step could run a finaliser). Self
    // found before such reads is still self after them.
    static constexpr bool kPlainRead = false;
    using Storage = T;
    static Storage&& pass(Storage& s) { return std::move(s); }
};

// Raises the argument's error, if any, without keeping anything.
template <class M>
inline void checkArgument(lua_State* L, int i)
{
    if constexpr (M::kNonTrivial)
        M::check(L, i);
    else
        (void)M::get(L, i);
}

template <class T, class = void>
struct Arg; // an unsupported type fails here
template <class T>
struct MarshalOf;

template <>
struct Arg<bool> : ArgBase<bool> {
    static constexpr bool kPlainRead = true;
    static bool get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static int push(lua_State* L, bool v) { return lua_pushboolean(L, v), 1; }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && (sizeof(T) <= 4)>> : ArgBase<T> {
    static constexpr bool kPlainRead = true;
    static T get(lua_State* L, int i) { return T(luaL_checkinteger(L, i)); }
    static int push(lua_State* L, T v) { return lua_pushinteger(L, lua_Integer(v)), 1; }
};

// 64-bit integers cross as LargeInt values.
template <class T>
struct Arg<T, std::enable_if_t<std::is_integral_v<T> && (sizeof(T) == 8)>> : ArgBase<T> {
    static T get(lua_State* L, int i)
    {
        T v;
        g_LargeIntClassInfo.check(L, &g_LargeIntClassInfo, i, &v);
        return v;
    }
    static int push(lua_State* L, T v) { return g_LargeIntClassInfo.push(L, &g_LargeIntClassInfo, &v); }
};

template <class T>
struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>> : ArgBase<T> {
    static constexpr bool kPlainRead = true;
    static T get(lua_State* L, int i) { return T(luaL_checknumber(L, i)); }
    static int push(lua_State* L, T v) { return lua_pushnumber(L, lua_Number(v)), 1; }
};

template <>
struct Arg<const char*> : ArgBase<const char*> {
    static const char* get(lua_State* L, int i) { return luaL_checkstring(L, i); }
    static int push(lua_State* L, const char* v) { return lua_pushstring(L, v), 1; } // null pushes nil
};

template <>
struct Arg<paString> : ArgBase<paString> {
    static constexpr bool kNonTrivial = true;
    static void check(lua_State* L, int i) { luaL_checklstring(L, i, nullptr); }
    static paString get(lua_State* L, int i)
    {
        size_t length = 0;
        const char* text = luaL_checklstring(L, i, &length);
        return paString::fromChars(text, int32_t(length));
    }
    static int push(lua_State* L, const paString& v) { return luaPushStringOrNil(L, v); }
};

template <>
struct Arg<lua_State*> : ArgBase<lua_State*> {
    static constexpr int kSlots = 0;
    static lua_State* get(lua_State* L, int) { return L; }
};

template <>
struct Arg<paLuaTable> : ArgBase<paLuaTable> {
    static paLuaTable get(lua_State* L, int i) { return paLuaTable(L, i); }
    static int push(lua_State* L, const paLuaTable& v) { return luaReturnTable(L, v); }
};

template <>
struct Arg<paLuaFunction> : ArgBase<paLuaFunction> {
    static paLuaFunction get(lua_State* L, int i) { return paLuaFunction(L, i); }
    static int push(lua_State* L, const paLuaFunction& v) { return lua_pushvalue(L, v.index()), 1; }
};

// A wrapper T of a `value` read by To and pushed by Push (paLuaMarshal.h).
template <class T, class V, void (*To)(lua_State*, int, V&), int (*Push)(lua_State*, const V*)>
struct WrapperArg : ArgBase<T> {
    static T get(lua_State* L, int i)
    {
        T v;
        To(L, i, v.value);
        return v;
    }
    static int push(lua_State* L, T v) { return Push(L, &v.value); }
};
// A registry reference to any value (nil gives none), taken once every
// argument is checked and released after the call: the callee copies what it
// keeps.
struct HeldRef {
    paLuaRef ref;
    explicit HeldRef(paLuaRef r) : ref(r) {}
    HeldRef(HeldRef&& other) : ref(other.ref) { other.ref = paLuaRef(); }
    HeldRef& operator=(HeldRef&&) = delete;
    ~HeldRef() { ref.release(); }
};
template <>
struct Arg<paLuaRef> : ArgBase<paLuaRef> {
    static constexpr bool kNonTrivial = true;
    using Storage = HeldRef;
    static void check(lua_State*, int) {}
    static HeldRef get(lua_State* L, int i) { return HeldRef(paLuaRef(L, i)); }
    static const paLuaRef& pass(HeldRef& s) { return s.ref; }
    // A held value as a result: the value itself (nil when none is held).
    static int push(lua_State* L, const paLuaRef& v) { return v.push(L), 1; }
};

template <>
struct Arg<paLuaIndex> : WrapperArg<paLuaIndex, int32_t, luaToIndex, luaPushIndex> {};
template <>
struct Arg<paLuaId> : WrapperArg<paLuaId, uint8_t, luaToId, luaPushId> {};

template <>
struct Arg<paLuaInteger> : ArgBase<paLuaInteger> {
    static paLuaInteger get(lua_State* L, int i) { return paLuaInteger{luaL_checkinteger(L, i)}; }
    static int push(lua_State* L, paLuaInteger v) { return lua_pushinteger(L, v.value), 1; }
};

template <int32_t BytesEach>
struct Arg<paLuaSize<BytesEach>> : ArgBase<paLuaSize<BytesEach>> {
    static paLuaSize<BytesEach> get(lua_State* L, int i)
    {
        constexpr int64_t kMost = kLuaMaxBlockBytes / BytesEach;
        const lua_Number n = luaL_checknumber(L, i);
        if (!(n >= 0 && n <= lua_Number(kMost)))
            luaL_argerror(L, i, lua_pushfstring(L, "size %f is outside 0 to %d", n, int(kMost)));
        return paLuaSize<BytesEach>{int32_t(n)};
    }
    static int push(lua_State* L, paLuaSize<BytesEach> v) { return lua_pushinteger(L, v.value), 1; }
};

template <lua_Integer Min, lua_Integer Max, paLuaText Message>
struct Arg<paLuaRange<Min, Max, Message>> : ArgBase<paLuaRange<Min, Max, Message>> {
    static paLuaRange<Min, Max, Message> get(lua_State* L, int i)
    {
        const lua_Integer value = luaL_checkinteger(L, i);
        if (value < Min || value > Max)
            luaL_argerror(L, i, Message.text);
        return paLuaRange<Min, Max, Message>{value};
    }
    static int push(lua_State* L, paLuaRange<Min, Max, Message> v) { return lua_pushinteger(L, v.value), 1; }
};

template <>
struct Arg<paLuaSeconds> : ArgBase<paLuaSeconds> {
    static paLuaSeconds get(lua_State* L, int i)
    {
        paLuaSeconds v{luaL_checknumber(L, i), Time{}};
        if (!Time::fromSecondsChecked(v.seconds, &v.time))
            luaL_argerror(L, i, lua_pushfstring(L, "%f seconds is not a finite time within 2^62 microseconds",
                                                v.seconds));
        return v;
    }
    static int push(lua_State* L, paLuaSeconds v) { return lua_pushnumber(L, v.seconds), 1; }
};

template <>
struct Arg<paLuaFixedText32> : ArgBase<paLuaFixedText32> {
    static paLuaFixedText32 get(lua_State* L, int i)
    {
        paLuaFixedText32 v;
        luaCheckFixedString32(L, i, v.text);
        return v;
    }
    static int push(lua_State* L, const paLuaFixedText32& v) { return luaPushFixedString(L, v.text, 32); }
};

// Whether the bound class `info` is `base` or derives from it.
inline bool classDerivesFrom(const paLuaClassInfo* info, const paLuaClassInfo* base)
{
    for (int32_t i = 0; i < info->ancestorCount && i < paLuaClassInfo::kMaxAncestors; ++i)
        if (info->ancestorIds[i] == base->classId)
            return true;
    return false;
}

template <class Base>
struct Arg<paLuaClassTable<Base>> : ArgBase<paLuaClassTable<Base>> {
    static paLuaClassTable<Base> get(lua_State* L, int i)
    {
        const int index = i < 0 && i > LUA_REGISTRYINDEX ? lua_gettop(L) + i + 1 : i;
        const paLuaClassInfo* info = luaClassTableDescriptor(L, index);
        if constexpr (std::is_void_v<Base>) {
            if (!info)
                luaL_argerror(L, index, "a bound class table expected");
        } else {
            const paLuaClassInfo* base = paLuaClassOf<Base>::info();
            if (!info || !classDerivesFrom(info, base))
                luaL_argerror(L, index, lua_pushfstring(L, "a class table derived from %s expected", base->name));
        }
        return paLuaClassTable<Base>{info, index};
    }
};

template <>
struct Arg<paLuaAny> : ArgBase<paLuaAny> {
    static paLuaAny get(lua_State* L, int i)
    {
        return paLuaAny{i < 0 && i > LUA_REGISTRYINDEX ? lua_gettop(L) + i + 1 : i};
    }
};

template <auto Read>
struct Arg<paLuaChecked<Read>> : ArgBase<paLuaChecked<Read>> {
    static paLuaChecked<Read> get(lua_State* L, int i) { return paLuaChecked<Read>{Read(L, i)}; }
};

template <>
struct Arg<paLuaPushed> : ArgBase<paLuaPushed> {
    static int push(lua_State*, paLuaPushed v) { return v.count; }
};

template <>
struct Arg<paLuaBoundObject> : ArgBase<paLuaBoundObject> {
    static int push(lua_State* L, const paLuaBoundObject& v)
    {
        if (!v.object || !v.push)
            return lua_pushnil(L), 1;
        return v.push(L, v.object);
    }
};

template <class T, int32_t N>
struct Arg<paLuaResults<T, N>> : ArgBase<paLuaResults<T, N>> {
    static int push(lua_State* L, const paLuaResults<T, N>& v)
    {
        int results = 0;
        for (int32_t i = 0; i < v.count; ++i)
            results += MarshalOf<T>::type::push(L, v.values[i]);
        return results;
    }
};

template <class C>
struct Arg<paLuaOwned<C>> : ArgBase<paLuaOwned<C>> {
    static_assert(!paLuaClassOf<C>::kIsValue && alignof(C) <= 16);
    static int push(lua_State* L, const paLuaOwned<C>& v)
    {
        const paLuaClassInfo* info = paLuaClassOf<C>::info();
        void* storage = alignof(C) > 8 ? newAlignedOwnedInstanceUserdata(L, info, int(sizeof(C)))
                                       : newOwnedInstanceUserdata(L, info, int(sizeof(C)));
        ::new (storage) C(v.value);
        return 1;
    }
};

template <class T>
struct Arg<paLuaView<T>> : ArgBase<paLuaView<T>> {
    static int push(lua_State* L, paLuaView<T> v)
    {
        newPointerUserdata(L, v.record, paLuaClassOf<T>::info(), 0);
        luaKeepOwnerAlive(L, 1);
        return 1;
    }
};

template <class T>
struct Arg<paLuaOptional<T>> : ArgBase<paLuaOptional<T>> {
    static constexpr bool kNonTrivial = Arg<T>::kNonTrivial;
    static void check(lua_State* L, int i)
    {
        if (!lua_isnoneornil(L, i))
            checkArgument<Arg<T>>(L, i);
    }
    static paLuaOptional<T> get(lua_State* L, int i)
    {
        paLuaOptional<T> v;
        if (!lua_isnoneornil(L, i)) {
            v.value = Arg<T>::get(L, i);
            v.present = true;
        }
        return v;
    }
    static int push(lua_State* L, const paLuaOptional<T>& v)
    {
        if (v.present)
            return Arg<T>::push(L, v.value);
        lua_pushnil(L);
        return 1;
    }
};

// Several results: each element pushed as its own Lua value, in order.
template <class... T>
struct Arg<std::tuple<T...>> : ArgBase<std::tuple<T...>> {
    static int push(lua_State* L, const std::tuple<T...>& v)
    {
        return std::apply(
            [L](const T&... element) {
                int results = 0;
                ((results += MarshalOf<T>::type::push(L, element)), ...);
                return results;
            },
            v);
    }
};

// Value classes and enums: copied through the class's check and push.
template <class T>
struct Arg<T, std::enable_if_t<HasClass<T>::value && paLuaClassOf<T>::kIsValue>> : ArgBase<T> {
    static_assert(std::is_trivially_copyable_v<T>, "value classes cross as bytes");
    static T get(lua_State* L, int i)
    {
        alignas(T) unsigned char bytes[sizeof(T)];
        const paLuaClassInfo* info = paLuaClassOf<T>::info();
        info->check(L, info, i, bytes);
        T v;
        memcpy(static_cast<void*>(&v), bytes, sizeof(T));
        return v;
    }
    static int push(lua_State* L, const T& v) { return paLuaClassOf<T>::info()->push(L, paLuaClassOf<T>::info(), &v); }
};

// Pointers to bound classes: the checked native pointer (for value classes,
// the instance inside its userdata).
template <class T>
struct Arg<T*, std::enable_if_t<HasClass<std::remove_cv_t<T>>::value>> : ArgBase<T*> {
    using C = std::remove_cv_t<T>;
    static T* get(lua_State* L, int i)
    {
        const paLuaClassInfo* info = paLuaClassOf<C>::info();
        return static_cast<T*>(info->check(L, info, i, nullptr));
    }
    static int push(lua_State* L, const C* v)
    {
        if constexpr (paLuaClassOf<C>::kIsValue)
            return paLuaClassOf<C>::info()->push(L, paLuaClassOf<C>::info(), v);
        else
            return pushObject<C>(L, v);
    }
    // A thunk's whole result (see luaPushObjectResult).
    static int pushAsResult(lua_State* L, const C* v)
    {
        if constexpr (!paLuaClassOf<C>::kIsValue && !std::is_base_of_v<paLuaObjectHandle, C>) {
            const paLuaClassInfo* info = paLuaClassOf<C>::info();
            if (info->push == luaPushObjectThunk)
                return luaPushObjectResult(L, info, v);
        }
        return push(L, v);
    }
};

} // namespace paLuaDetail

template <class T>
paLuaBoundObject luaBoundObject(const T* object)
{
    return {[](lua_State* L, const void* o) { return paLuaDetail::Arg<T*>::push(L, static_cast<const T*>(o)); },
            object};
}

namespace paLuaDetail {

// References to bound classes read as pointers and push as the object.
template <class T>
struct RefArg : Arg<T*> {
    static T& pass(T*& p) { return *p; }
    static int push(lua_State* L, const T& v) { return Arg<T*>::push(L, &v); }
};

// The marshaller of a parameter or result type.
template <class T>
struct MarshalOf {
    using type = Arg<Bare<T>>;
};
template <class T>
struct MarshalOf<T&> {
    using type = std::conditional_t<HasClass<std::remove_cv_t<T>>::value &&
                                        (!std::is_const_v<T> || isObjectClass<std::remove_cv_t<T>>()),
                                    RefArg<T>, Arg<Bare<T>>>;
};
template <class T>
using Marshal = typename MarshalOf<T>::type;

template <class... A>
constexpr int slotOffset(size_t index)
{
    constexpr int slots[] = {Marshal<A>::kSlots..., 0};
    int sum = 0;
    for (size_t j = 0; j < index; ++j)
        sum += slots[j];
    return sum;
}

// Reads the arguments from `first` on, calls f and pushes its result.
template <class R, class... A, class F, size_t... I>
inline int invoke(lua_State* L, int first, F&& f, std::index_sequence<I...>)
{
    if constexpr ((Marshal<A>::kNonTrivial || ...))
        (checkArgument<Marshal<A>>(L, first + slotOffset<A...>(I)), ...);
    std::tuple<typename Marshal<A>::Storage...> args{Marshal<A>::get(L, first + slotOffset<A...>(I))...};
    (void)args;
    if constexpr (std::is_void_v<R>) {
        f(Marshal<A>::pass(std::get<I>(args))...);
        return 0;
    } else {
        decltype(auto) result = f(Marshal<A>::pass(std::get<I>(args))...);
        if constexpr (requires { Marshal<R>::pushAsResult(L, result); })
            return Marshal<R>::pushAsResult(L, result);
        else
            return Marshal<R>::push(L, result);
    }
}

// The builder's own entry (not a bound function): the C function every
// typed entry is stored as, with its thunk data as upvalue 1.
template <paLuaDirectThunk Direct>
int thunkEntry(lua_State* L)
{
    return Direct(L, static_cast<const paLuaThunkData*>(lua_touserdata(L, lua_upvalueindex(1))), 2);
}

template <class M>
inline M memberOf(const paLuaThunkData* data)
{
    M m;
    memcpy(static_cast<void*>(&m), data->function, sizeof(M));
    return m;
}

// A method-like callable bound on class C: a member function of C (or of a
// C++ base), or a free function taking self first (C*, C& or, for value
// classes, C by value). S is the free function's self parameter.
template <class C, class M, class S, class R, class... A>
struct MethodOf {
    using Result = R;
    template <class... T>
    static decltype(auto) call(C* self, M m, T&&... a)
    {
        if constexpr (std::is_member_function_pointer_v<M>)
            return (self->*m)(std::forward<T>(a)...);
        else if constexpr (std::is_pointer_v<S>)
            return m(self, std::forward<T>(a)...);
        else
            return m(*self, std::forward<T>(a)...);
    }
    static int thunk(lua_State* L, const paLuaThunkData* data, int first)
    {
        C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
        const M m = memberOf<M>(data);
        const paLuaCurrentState current(L);
        if constexpr ((Marshal<A>::kPlainRead && ...)) {
            // No argument's read runs script code (a getter reads none).
            const auto f = [self, m](auto&&... a) -> decltype(auto) {
                return call(self, m, std::forward<decltype(a)>(a)...);
            };
            return invoke<R, A...>(L, first, f, std::index_sequence_for<A...>{});
        } else if constexpr (!(Marshal<A>::kNonTrivial || ...)) {
            // Reading an argument may run script code (a table's
            // metamethods) that ended self or moved it (a record in a
            // game-state block): self is found again once they are read.
            // (Arguments that own something must not meet a Lua error
            // after they are read; their members check for themselves.)
            const auto f = [L, data, m](auto&&... a) -> decltype(auto) {
                return call(static_cast<C*>(luaCheckSelf(L, data->info, 1)), m, std::forward<decltype(a)>(a)...);
            };
            (void)self;
            return invoke<R, A...>(L, first, f, std::index_sequence_for<A...>{});
        } else {
            const auto f = [self, m](auto&&... a) -> decltype(auto) {
                return call(self, m, std::forward<decltype(a)>(a)...);
            };
            return invoke<R, A...>(L, first, f, std::index_sequence_for<A...>{});
        }
    }
    static constexpr paLuaDirectThunk kThunk = thunk;
};

template <class C, class M>
struct Method;
template <class C, class R, class MC, class... A>
struct Method<C, R (MC::*)(A...)> : MethodOf<C, R (MC::*)(A...), void, R, A...> {};
template <class C, class R, class MC, class... A>
struct Method<C, R (MC::*)(A...) const> : MethodOf<C, R (MC::*)(A...) const, void, R, A...> {};
template <class C, class R, class MC, class... A>
struct Method<C, R (MC::*)(A...) noexcept> : MethodOf<C, R (MC::*)(A...) noexcept, void, R, A...> {};
template <class C, class R, class MC, class... A>
struct Method<C, R (MC::*)(A...) const noexcept> : MethodOf<C, R (MC::*)(A...) const noexcept, void, R, A...> {};
template <class C, class R, class S, class... A>
struct Method<C, R (*)(S, A...)> : MethodOf<C, R (*)(S, A...), S, R, A...> {
    static_assert(std::is_pointer_v<S> || std::is_reference_v<S> || std::is_same_v<S, C>,
                  "a method's free function takes self first");
};

template <class R, class... A>
int staticThunk(lua_State* L)
{
    const auto f = reinterpret_cast<R (*)(A...)>(lua_touserdata(L, lua_upvalueindex(1)));
    const paLuaCurrentState current(L);
    return invoke<R, A...>(L, 1, f, std::index_sequence_for<A...>{});
}

// The same as a builder entry: the function's address is the data's first
// word. A free function takes its arguments from 1 (no self), whatever `first`.
template <class R, class... A>
int staticDirectThunk(lua_State* L, const paLuaThunkData* data, int)
{
    const auto f = memberOf<R (*)(A...)>(data);
    const paLuaCurrentState current(L);
    return invoke<R, A...>(L, 1, f, std::index_sequence_for<A...>{});
}

// int (C::*)(lua_State*): the method reads and pushes for itself.
template <class C, class M>
int rawMemberThunk(lua_State* L, const paLuaThunkData* data, int)
{
    C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    const M m = memberOf<M>(data);
    const paLuaCurrentState current(L);
    return (self->*m)(L);
}

template <class C, class T, class MC>
int fieldGetThunk(lua_State* L, const paLuaThunkData* data, int)
{
    C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    const auto field = memberOf<T MC::*>(data);
    const paLuaCurrentState current(L);
    if constexpr (isObjectClass<T>()) {
        const int pushed = pushObject<T>(L, &(self->*field));
        // A member object pushed by address keeps self alive: a script may
        // let self go and keep the member.
        if (paLuaClassOf<T>::info()->push == luaPushObjectThunk)
            luaKeepOwnerAlive(L, 1);
        return pushed;
    } else {
        return Arg<T>::push(L, self->*field);
    }
}

template <class C, class T, class MC>
int fieldSetThunk(lua_State* L, const paLuaThunkData* data, int first)
{
    C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    const auto field = memberOf<T MC::*>(data);
    const paLuaCurrentState current(L);
    typename Arg<T>::Storage value = Arg<T>::get(L, first);
    // Reading the value may run script code that ended or moved self.
    if constexpr (!Arg<T>::kNonTrivial && !Arg<T>::kPlainRead)
        self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    self->*field = Arg<T>::pass(value);
    return 0;
}

// A member of C known by its offset and type T (a schema field's member).
template <class C, class T>
int schemaFieldGetThunk(lua_State* L, const paLuaThunkData* data, int)
{
    C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    T value;
    memcpy(&value, reinterpret_cast<const uint8_t*>(self) + memberOf<uint32_t>(data), sizeof value);
    const paLuaCurrentState current(L);
    return Arg<T>::push(L, value);
}

template <class C, class T>
int schemaFieldSetThunk(lua_State* L, const paLuaThunkData* data, int first)
{
    C* self = static_cast<C*>(luaCheckSelf(L, data->info, 1));
    const paLuaCurrentState current(L);
    typename Arg<T>::Storage stored = Arg<T>::get(L, first);
    const T value = Arg<T>::pass(stored);
    memcpy(reinterpret_cast<uint8_t*>(self) + memberOf<uint32_t>(data), &value, sizeof value);
    return 0;
}

template <class F>
struct Static;
template <class R, class... A>
struct Static<R (*)(A...)> {
    static constexpr lua_CFunction kThunk = staticThunk<R, A...>;
    static constexpr paLuaDirectThunk kDirect = staticDirectThunk<R, A...>;
    static constexpr lua_CFunction kEntry = thunkEntry<kDirect>;
};
template <class R, class... A>
struct Static<R (*)(A...) noexcept> {
    static constexpr lua_CFunction kThunk = staticThunk<R, A...>;
    static constexpr paLuaDirectThunk kDirect = staticDirectThunk<R, A...>;
    static constexpr lua_CFunction kEntry = thunkEntry<kDirect>;
};

// Stores the typed free function f under `name` in the table on top.
template <class F>
void addStaticFunction(lua_State* L, const char* name, F f)
{
    static_assert(sizeof(F) <= sizeof(paLuaThunkData::function));
    luaAddThunk(L, paLuaThunkTable::Class, name, Static<F>::kDirect, &f, int(sizeof(F)), nullptr, Static<F>::kEntry);
}

// F(P..., O* out) as a function of P... returning F's result and then *out.
template <auto F, class Sig = decltype(F), class Seq = void>
struct WithOut;
template <auto F, class R, class... P>
struct WithOut<F, R (*)(P...), void> : WithOut<F, R (*)(P...), std::make_index_sequence<sizeof...(P) - 1>> {};
template <auto F, class R, class... P, size_t... I>
struct WithOut<F, R (*)(P...), std::index_sequence<I...>> {
    using Params = std::tuple<P...>;
    using Out = std::remove_pointer_t<std::tuple_element_t<sizeof...(I), Params>>;
    static std::tuple<R, Out> call(std::tuple_element_t<I, Params>... a)
    {
        Out out{};
        R result = F(a..., &out);
        return {result, out};
    }
};

// Constants: a function returning its one upvalue.
inline int returnUpvalue(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

template <class C>
int sizeOfInstance(lua_State*, const paLuaClassInfo*, int)
{
    return int(sizeof(C));
}

template <class C>
void destroyInstance(const paLuaClassInfo*, void* instance)
{
    static_cast<C*>(instance)->~C();
}

// construct slot of owned object instances: the userdata (on top) is made
// without ownership, so that an argument error, which unwinds before the
// object exists, leaves nothing for collection to destroy.
template <class C, class... A>
void constructOwned(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    invoke<void, A...>(
        L, 2, [storage](auto&&... a) { paLuaDetail::constructAt<C>(storage, std::forward<decltype(a)>(a)...); },
        std::index_sequence_for<A...>{});
    luaMarkInstanceOwned(L, instance);
}

// The maker of handleConstructor<A...>: the native constructor itself. What
// a script constructs is the script's (giveToScript): dropped, it is
// collected, and never holds a handle slot for good.
template <class C, class... A>
C* newHandleObject(A... a)
{
    C* object = new C(std::forward<A>(a)...);
    // Counted handles keep their own table (a constructor may hold itself).
    if constexpr (!std::is_base_of_v<paLuaRefCountedHandle, C>)
        object->giveToScript();
    return object;
}

// __call of a handle class's table: Make(A...) from the arguments (index 2
// on), its new C pushed as the handle.
template <class C, auto Make, class F = decltype(Make)>
struct HandleMaker;
template <class C, auto Make, class... A>
struct HandleMaker<C, Make, C* (*)(A...)> {
    // The builder's thunk for handle constructors (the class table is argument 1).
    static int construct(lua_State* L)
    {
        const paLuaCurrentState current(L);
        return invoke<C*, A...>(L, 2, Make, std::index_sequence_for<A...>{});
    }
};

// Where the Base sub-object starts in a C; descriptors keep it as a signed byte.
template <class C, class Base>
int8_t baseOffset(const char* name)
{
    // Any suitably aligned address serves; no object is touched.
    C* derived = reinterpret_cast<C*>(uintptr_t(0x10000));
    const ptrdiff_t offset =
        reinterpret_cast<unsigned char*>(static_cast<Base*>(derived)) - reinterpret_cast<unsigned char*>(derived);
    if (offset < -128 || offset > 127)
        paFatal("Lua class %s: a bound base lies %td bytes into the object, beyond a byte offset", name, offset);
    return int8_t(offset);
}

// Comparison metamethods from the native operators.
template <class C>
bool equalTo(const C& a, const C& b)
{
    return a == b;
}
template <class C>
void assignFrom(C& self, const C& other)
{
    self = other;
}
template <class C>
int32_t fetchSizeOf()
{
    return paFetchSizeOf<C>();
}
template <class C>
bool lessThan(const C& a, const C& b)
{
    return a < b;
}
template <class C>
bool lessOrEqual(const C& a, const C& b)
{
    return a <= b;
}

// Arithmetic metamethods from the native operators.
template <class C>
C plus(const C& a, const C& b)
{
    return a + b;
}
template <class C>
C minus(const C& a, const C& b)
{
    return a - b;
}
template <class C>
C negative(const C& a)
{
    return -a;
}
template <class C, class S>
C times(const C& a, S s)
{
    return a * s;
}
template <class C, class S>
C over(const C& a, S s)
{
    return a / s;
}

// Text written into a buffer of N characters (and the terminator) by
// `void (C::*)(paFixedString*) const` or `int32_t (*)(char*, int32_t capacity, const C&)`.
template <class C, class W, int N>
int writtenTextThunk(lua_State* L, const paLuaThunkData* data, int)
{
    const C* self = static_cast<const C*>(luaCheckSelf(L, data->info, 1));
    const W writer = memberOf<W>(data);
    char storage[N + 1];
    const paLuaCurrentState current(L);
    if constexpr (std::is_member_function_pointer_v<W>) {
        paFixedString text;
        text.init(storage, N);
        (self->*writer)(&text);
    } else {
        writer(storage, N + 1, *self);
    }
    lua_pushstring(L, storage);
    return 1;
}

// check and push of a value class whose copies go through Copy(out, in)
// (which may leave padding words zero).
template <class C, auto Copy>
void* checkCopied(lua_State* L, const paLuaClassInfo* info, int index, void* out)
{
    void* instance = luaCheckClassArgument(L, info, index);
    if (out)
        Copy(static_cast<C*>(out), *static_cast<const C*>(instance));
    return instance;
}
template <class C, auto Copy>
int pushCopied(lua_State* L, const paLuaClassInfo* info, const void* value)
{
    if (!value) {
        lua_pushnil(L);
        return 1;
    }
    Copy(::new (newInstanceUserdata(L, info, int(sizeof(C)), 0)) C, *static_cast<const C*>(value));
    return 1;
}

// Iteration positions: -1 (integers) or no id (nil) before the first and
// after the last.
template <class K>
constexpr K noPosition()
{
    if constexpr (std::is_same_v<K, paLuaId>)
        return paLuaId{128};
    else
        return K(-1);
}
inline bool samePosition(paLuaId a, paLuaId b) { return a.value == b.value; }
template <class K>
bool samePosition(K a, K b)
{
    return a == b;
}
// The control value the loop hands back; integers saturate to 32 bits.
template <class K>
K readPosition(lua_State* L, int i)
{
    if constexpr (std::is_integral_v<K>) {
        const lua_Integer v = luaL_checkinteger(L, i);
        return K(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX - 1 ? INT32_MAX - 1 : v));
    } else {
        return Arg<K>::get(L, i);
    }
}

// `for position, element... in object:iter()`: the iter closure (upvalues:
// descriptor, step closure) returns the step closure (upvalues: this record,
// descriptor), self and noPosition; each step gives next(self, previous) and
// at(self, position), or nil when next gives noPosition.
template <class C, class N, class A>
struct Iteration {
    using K = Bare<typename Method<C, N>::Result>;
    N next;
    A at;

    static int begin(lua_State* L)
    {
        luaCheckSelf(L, static_cast<const paLuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(1))), 1);
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_pushvalue(L, 1);
        Marshal<K>::push(L, noPosition<K>());
        return 3;
    }
    static int step(lua_State* L)
    {
        const Iteration* fns = static_cast<const Iteration*>(lua_touserdata(L, lua_upvalueindex(1)));
        C* self = static_cast<C*>(
            luaCheckSelf(L, static_cast<const paLuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(2))), 1));
        const K previous = readPosition<K>(L, 2);
        const paLuaCurrentState current(L);
        const K position = Method<C, N>::call(self, fns->next, previous);
        if (samePosition(position, noPosition<K>())) {
            lua_pushnil(L);
            return 1;
        }
        decltype(auto) element = Method<C, A>::call(self, fns->at, position);
        const int results = Marshal<K>::push(L, position);
        return results + Marshal<typename Method<C, A>::Result>::push(L, element);
    }
};

} // namespace paLuaDetail

// A one-byte member of C (0 or 1 in the record) seen by scripts as a bool:
// any byte but 0 reads as true; a write stores 1 or 0.
template <class C, auto M>
bool luaByteFlagOf(const C& object)
{
    return object.*M != 0;
}
template <class C, auto M>
void luaSetByteFlag(C& object, bool on)
{
    object.*M = on ? 1 : 0;
}
// One bit (Mask) of an integer member of C as a bool: a write sets or
// clears that bit alone.
template <class C, auto M, auto Mask>
bool luaFlagBitOf(const C& object)
{
    return (object.*M & Mask) != 0;
}
template <class C, auto M, auto Mask>
void luaSetFlagBit(C& object, bool on)
{
    using T = std::remove_reference_t<decltype(object.*M)>;
    object.*M = T(on ? object.*M | Mask : object.*M & ~Mask);
}
// An integer member of C holding an enum's value, seen by scripts as E: read
// as E, written with the enumerator's value.
template <class C, class E, auto M>
E luaEnumFieldOf(const C& object)
{
    return E(object.*M);
}
template <class C, class E, auto M>
void luaSetEnumField(C& object, E value)
{
    object.*M = std::remove_reference_t<decltype(object.*M)>(value);
}
// A fixed text member (a char array) as a string: read up to its first zero,
// written cut to the field at a character boundary (writeFixedText).
template <class C, auto M>
paString luaFixedTextOf(const C& object)
{
    return readFixedText(object.*M);
}
template <class C, auto M>
void luaSetFixedText(C& object, const char* text)
{
    writeFixedText(object.*M, text);
}

// A member of C kept beside its bool presence flag, seen by scripts as an
// optional: nil when absent; a value sets both, nil clears the flag and
// resets the value.
template <class C, auto V, auto Present>
auto luaFlaggedOf(const C& object)
{
    return paLuaOptional<std::remove_cv_t<std::remove_reference_t<decltype(object.*V)>>>{object.*V, object.*Present};
}
template <class C, auto V, auto Present>
void luaSetFlagged(C& object, decltype(luaFlaggedOf<C, V, Present>(std::declval<const C&>())) value)
{
    object.*Present = value.present;
    object.*V = value.present ? value.value : decltype(value.value){};
}
// A record member of C as a view of it (scripts change it in place; the view
// keeps self alive), assigned by copying a whole record in.
template <class C, auto M>
auto luaMemberViewOf(C& object)
{
    return paLuaView<std::remove_reference_t<decltype(object.*M)>>{&(object.*M)};
}
template <class C, auto M>
void luaSetMemberCopy(C& object, const std::remove_reference_t<decltype(std::declval<C&>().*M)>& value)
{
    if (&(object.*M) != &value)
        object.*M = value;
}

// What a class's begin function returns: the class table stays on top of the
// stack until the builder is destroyed.
class paLuaClassBuilder {
public:
    paLuaClassBuilder(lua_State* L, paLuaClassInfo* info, const paLuaClassInfo* base) : m_L(L), m_info(info), m_base(base) {}
    paLuaClassBuilder(paLuaClassBuilder&& other) : m_L(other.m_L), m_info(other.m_info), m_base(other.m_base)
    {
        other.m_L = nullptr;
    }
    paLuaClassBuilder(const paLuaClassBuilder&) = delete;
    paLuaClassBuilder& operator=(const paLuaClassBuilder&) = delete;
    ~paLuaClassBuilder()
    {
        if (m_L)
            lua_settop(m_L, -2);
    }

    lua_State* state() const { return m_L; }
    paLuaClassInfo* info() const { return m_info; }
    const paLuaClassInfo* base() const { return m_base; }

protected:
    lua_State* m_L;
    paLuaClassInfo* m_info;
    const paLuaClassInfo* m_base;
};

template <class C>
class paLuaClass : public paLuaClassBuilder {
public:
    using paLuaClassBuilder::paLuaClassBuilder;

    // A value class whose instances start as C() (its member defaults), both
    // when a script calls the class and when a pool makes an element.
    paLuaClass& defaultConstructed()
    {
        m_info->construct = [](lua_State*, const paLuaClassInfo*, void* storage, int) { ::new (storage) C(); };
        m_info->defaultConstruct = [](lua_State*, void* storage) { ::new (storage) C(); };
        return *this;
    }

    // A member function of C (or of a C++ base), or a free function taking
    // C* or C& first.
    template <class M>
    paLuaClass& method(const char* name, M m)
    {
        return add<paLuaDetail::Method<C, M>::kThunk>(paLuaThunkTable::Class, name, m);
    }
    // The same method under several names (aliases kept for old scripts).
    template <class M>
    paLuaClass& method(std::initializer_list<const char*> names, M m)
    {
        for (const char* name : names)
            method(name, m);
        return *this;
    }
    // int (C::*)(lua_State*): reads its arguments and pushes its results itself.
    template <class M>
    paLuaClass& rawMethod(const char* name, M m)
    {
        return add<paLuaDetail::rawMemberThunk<C, M>>(paLuaThunkTable::Class, name, m);
    }
    // A function of the class table (no self).
    template <class F>
    paLuaClass& function(const char* name, F f)
    {
        paLuaDetail::addStaticFunction(m_L, name, f);
        return *this;
    }
    // A lua_CFunction stored as it is.
    paLuaClass& rawFunction(const char* name, lua_CFunction f)
    {
        lua_pushcfunction(m_L, f);
        luaRawSetFieldFromTop(m_L, -2, name);
        return *this;
    }
    // A function of the class table without arguments that returns one
    // instance of the value, made now and shared by every call (values are
    // never changed in place, so sharing is safe).
    template <class V>
    paLuaClass& constant(const char* name, const V& value)
    {
        paLuaDetail::Marshal<V>::push(m_L, value);
        lua_pushcclosure(m_L, paLuaDetail::returnUpvalue, 1);
        luaRawSetFieldFromTop(m_L, -2, name);
        return *this;
    }
    // A plain number of the class table, not a function as with constant: for
    // flags and limits that scripts read as Class.NAME.
    paLuaClass& number(const char* name, lua_Number value)
    {
        lua_pushnumber(m_L, value);
        luaRawSetFieldFromTop(m_L, -2, name);
        return *this;
    }
    // The same for a plain boolean the scripts read as Class.NAME.
    paLuaClass& boolean(const char* name, bool value)
    {
        lua_pushboolean(m_L, value);
        luaRawSetFieldFromTop(m_L, -2, name);
        return *this;
    }
    // Scripts construct C (an object class) by calling the class table: C(A...)
    // from the arguments, inside the userdata, which owns it and destroys it
    // when collected.
    // Instances of a type that is trivially copyable and destructible are
    // plain records (paLuaClassInfo::plainRecord).
    template <class... A>
    paLuaClass& ownedConstructor()
    {
        static_assert(!paLuaClassOf<C>::kIsValue);
        ownedConstructor(paLuaDetail::constructOwned<C, A...>, paLuaDetail::slotOffset<A...>(sizeof...(A)));
        m_info->plainRecord = std::is_trivially_copyable_v<C> && std::is_trivially_destructible_v<C>;
        return *this;
    }
    // The same with a hand-written construct slot, which reads the arguments
    // from index 2 and marks the instance owned once it is built
    // (luaMarkInstanceOwned); the size and release may be given too. What
    // such a slot builds is not a plain record unless the registration says so.
    paLuaClass& ownedConstructor(paLuaConstructFn construct, int argumentCount,
                                 paLuaInstanceSizeFn instanceSize = paLuaDetail::sizeOfInstance<C>,
                                 paLuaReleaseFn release = paLuaDetail::destroyInstance<C>)
    {
        static_assert(alignof(C) <= 16);
        m_info->plainRecord = false;
        m_info->instanceSize = instanceSize;
        m_info->newStorage = alignof(C) > 8 ? newAlignedInstanceUserdata : newInstanceUserdata;
        m_info->construct = construct;
        m_info->afterConstruct = luaEmptyAfterConstruct;
        m_info->argumentCount = argumentCount;
        m_info->release = release;
        // Pointer classes keep the pointer collection: it releases owned
        // instances too, and also frees the cache slot of a pointer userdata
        // made when native code pushes the same object back to scripts.
        if constexpr (std::is_base_of_v<paLuaObjectHandle, C>)
            luaSetGcMetamethod(m_L, luaGcInlineValue, m_info);
        else
            luaSetGcMetamethod(m_L, luaGcObjectPointerCallback, m_info);
        luaSetCallMetamethod(m_L, m_info);
        return *this;
    }
    // Owned copies of C handed to scripts (paLuaOwned results) are destroyed
    // when collected; scripts still cannot construct one.
    paLuaClass& ownedCopies()
    {
        static_assert(!paLuaClassOf<C>::kIsValue);
        m_info->release = paLuaDetail::destroyInstance<C>;
        return *this;
    }
    // Id pools of C (an object class of plain records) keep copies and hand
    // scripts new owned instances (paLuaClassInfo::poolCopySize); a pool of
    // any other class crossing by reference is refused.
    paLuaClass& poolByCopy()
    {
        static_assert(!paLuaClassOf<C>::kIsValue && std::is_trivially_copyable_v<C> &&
                      std::is_trivially_destructible_v<C>);
        m_info->poolCopySize = int32_t(sizeof(C));
        return *this;
    }
    // __eq from C's operator==; comparisons() adds __lt and __le from < and <=.
    paLuaClass& equality() { return function("__eq", &paLuaDetail::equalTo<C>); }
    // A method that copies another instance's value into this one (C's
    // assignment), under the name scripts know it by ("copy", "set").
    paLuaClass& assignment(const char* name) { return method(name, &paLuaDetail::assignFrom<C>); }
    // getFetchSize on the class table: the bytes one record of C takes in a
    // job's buffers (paFetchSizeOf); jobs find it by that name. A script's
    // instance is stored in at least that many bytes.
    paLuaClass& fetchSize()
    {
        m_info->fetchStorage = paFetchSizeOf<C>();
        function("getFetchSize", &paLuaDetail::fetchSizeOf<C>);
        m_info->fixedFetchSize = paFetchSizeOf<C>();
        return *this;
    }
    // A byte member as a bool property (luaByteFlagOf, luaSetByteFlag);
    // readOnlyByteFlag without the setter.
    template <auto M>
    paLuaClass& byteFlag(const char* name)
    {
        return property(name, &luaByteFlagOf<C, M>, &luaSetByteFlag<C, M>);
    }
    template <auto M>
    paLuaClass& readOnlyByteFlag(const char* name)
    {
        return property(name, &luaByteFlagOf<C, M>);
    }
    // A member and its presence flag as an optional property (luaFlaggedOf,
    // luaSetFlagged).
    template <auto V, auto Present>
    paLuaClass& flagged(const char* name)
    {
        return property(name, &luaFlaggedOf<C, V, Present>, &luaSetFlagged<C, V, Present>);
    }
    // A record member as a view property (luaMemberViewOf, luaSetMemberCopy);
    // readOnlyView without the setter.
    template <auto M>
    paLuaClass& view(const char* name)
    {
        return property(name, &luaMemberViewOf<C, M>, &luaSetMemberCopy<C, M>);
    }
    template <auto M>
    paLuaClass& readOnlyView(const char* name)
    {
        return property(name, &luaMemberViewOf<C, M>);
    }
    // A bit of an integer member as a bool property (luaFlagBitOf,
    // luaSetFlagBit).
    template <auto M, auto Mask>
    paLuaClass& flagBit(const char* name)
    {
        return property(name, &luaFlagBitOf<C, M, Mask>, &luaSetFlagBit<C, M, Mask>);
    }
    // An integer member as a property of the enum E (luaEnumFieldOf,
    // luaSetEnumField).
    template <class E, auto M>
    paLuaClass& enumField(const char* name)
    {
        return property(name, &luaEnumFieldOf<C, E, M>, &luaSetEnumField<C, E, M>);
    }
    // A fixed text member as a string property (luaFixedTextOf, luaSetFixedText).
    template <auto M>
    paLuaClass& fixedText(const char* name)
    {
        return property(name, &luaFixedTextOf<C, M>, &luaSetFixedText<C, M>);
    }
    // The entries several classes share (the bindings of a common C++ base),
    // added by one function, so each class's registration names them once.
    paLuaClass& entries(void (*add)(paLuaClass&))
    {
        add(*this);
        return *this;
    }
    paLuaClass& comparisons()
    {
        return equality().function("__lt", &paLuaDetail::lessThan<C>).function("__le", &paLuaDetail::lessOrEqual<C>);
    }
    // __add and __sub from C's + and -; negation() __unm from unary -;
    // scaling<S>() __mul and __div by an S from * and /.
    paLuaClass& arithmetic()
    {
        return function("__add", &paLuaDetail::plus<C>).function("__sub", &paLuaDetail::minus<C>);
    }
    paLuaClass& negation() { return function("__unm", &paLuaDetail::negative<C>); }
    template <class S>
    paLuaClass& scaling()
    {
        return function("__mul", &paLuaDetail::times<C, S>).function("__div", &paLuaDetail::over<C, S>);
    }
    // __tostring and __towatch (text), or one of them (toString, toWatch),
    // from a method-like callable returning text (paString or const char*),
    // or from a writer with the text's capacity N in characters:
    // void (C::*)(paFixedString*) const or int32_t (*)(char*, int32_t, const C&).
    template <class F>
    paLuaClass& text(F f)
    {
        return toString(f).toWatch(f);
    }
    template <class F>
    paLuaClass& toString(F f)
    {
        return method("__tostring", f);
    }
    template <class F>
    paLuaClass& toWatch(F f)
    {
        return method("__towatch", f);
    }
    template <int N, class W>
    paLuaClass& text(W writer)
    {
        return toString<N>(writer).template toWatch<N>(writer);
    }
    template <int N, class W>
    paLuaClass& toString(W writer)
    {
        return add<paLuaDetail::writtenTextThunk<C, W, N>>(paLuaThunkTable::Class, "__tostring", writer);
    }
    template <int N, class W>
    paLuaClass& toWatch(W writer)
    {
        return add<paLuaDetail::writtenTextThunk<C, W, N>>(paLuaThunkTable::Class, "__towatch", writer);
    }
    template <int N>
    paLuaClass& text(int32_t (*writer)(char*, int32_t, const C&))
    {
        return text<N, int32_t (*)(char*, int32_t, const C&)>(writer);
    }
    template <int N>
    paLuaClass& toString(int32_t (*writer)(char*, int32_t, const C&))
    {
        return toString<N, int32_t (*)(char*, int32_t, const C&)>(writer);
    }
    // `for position, element in object:name()`: next (method-like, position
    // -> following position) walks from and back to -1 (integer positions)
    // or no id (paLuaId positions, nil in Lua); at (method-like, position ->
    // element, or a std::tuple of results) gives what comes after the position.
    template <class N, class A>
    paLuaClass& iterator(const char* name, N next, A at)
    {
        using Iteration = paLuaDetail::Iteration<C, N, A>;
        static_assert(std::is_trivially_copyable_v<Iteration>);
        lua_pushlightuserdata(m_L, m_info);
        new (lua_newuserdata(m_L, sizeof(Iteration))) Iteration{next, at};
        lua_pushlightuserdata(m_L, m_info);
        lua_pushcclosure(m_L, Iteration::step, 2);
        lua_pushcclosure(m_L, Iteration::begin, 2);
        luaRawSetFieldFromTop(m_L, -2, name);
        return *this;
    }
    // Values of this class cross through Copy(C* out, const C& in) instead
    // of as bytes.
    template <auto Copy>
    paLuaClass& copiedBy()
    {
        m_info->check = paLuaDetail::checkCopied<C, Copy>;
        m_info->push = paLuaDetail::pushCopied<C, Copy>;
        return *this;
    }
    // Scripts construct C (a handle class) by calling the class table: new
    // C(A...), pushed as its handle, which manages the object's life.
    template <class... A>
    paLuaClass& handleConstructor()
    {
        return handleFactory<&paLuaDetail::newHandleObject<C, A...>>();
    }
    // The same made by Make(A...) -> C*, for a constructor whose arguments
    // scripts may leave out (paLuaOptional) or that the native one takes
    // in another form.
    template <auto Make>
    paLuaClass& handleFactory()
    {
        return handleConstructor(paLuaDetail::HandleMaker<C, Make>::construct);
    }
    // The same with a hand-written construct call: the class table is
    // argument 1, the constructor's arguments follow, the handle is its result.
    paLuaClass& handleConstructor(lua_CFunction construct)
    {
        static_assert(std::is_base_of_v<paLuaObjectHandle, C>);
        if (!lua_getmetatable(m_L, -1)) {
            lua_createtable(m_L, 0, 1);
            lua_pushvalue(m_L, -1);
            lua_setmetatable(m_L, -3);
        }
        lua_pushcfunction(m_L, construct);
        lua_setfield(m_L, -2, "__call");
        lua_settop(m_L, -2);
        return *this;
    }
    // Removes a key the class table was given by default (such as __eq).
    paLuaClass& remove(const char* name)
    {
        lua_pushnil(m_L);
        luaRawSetFieldFromTop(m_L, -2, name);
        return *this;
    }
    // A property read through a getter (method-like, no arguments) and
    // optionally written through a setter (method-like, one argument).
    template <class G>
    paLuaClass& property(const char* name, G getter)
    {
        return add<paLuaDetail::Method<C, G>::kThunk>(paLuaThunkTable::Getters, name, getter);
    }
    template <class G, class S>
    paLuaClass& property(const char* name, G getter, S setter)
    {
        property(name, getter);
        return add<paLuaDetail::Method<C, S>::kThunk>(paLuaThunkTable::Setters, name, setter);
    }
    // A read-only property whose getter, int (C::*)(lua_State*), pushes the
    // value itself (for what a typed getter cannot say, such as a reference
    // into the object).
    template <class M>
    paLuaClass& rawProperty(const char* name, M getter)
    {
        return add<paLuaDetail::rawMemberThunk<C, M>>(paLuaThunkTable::Getters, name, getter);
    }
    // A data member read (and written) directly.
    template <class T, class MC>
    paLuaClass& field(const char* name, T MC::*member)
    {
        readOnlyField(name, member);
        return add<paLuaDetail::fieldSetThunk<C, T, MC>>(paLuaThunkTable::Setters, name, member);
    }
    template <class T, class MC>
    paLuaClass& readOnlyField(const char* name, T MC::*member)
    {
        return add<paLuaDetail::fieldGetThunk<C, T, MC>>(paLuaThunkTable::Getters, name, member);
    }
    // The fields of C's save schema (paSaveSchema.h) that hold a number or
    // a bool, as properties read and written as .field would their members;
    // so a record's fields are listed once for save, load and Lua. The
    // other fields (texts, records, enums) the binding spells itself, and
    // an entry after this one may give a field a property of its own.
    template <size_t N>
    paLuaClass& schemaFields(const paSchemaField (&fields)[N])
    {
        for (const paSchemaField& field : fields)
            schemaField(field);
        return *this;
    }
    // Integer indexing: getter (self, key), setter (self, key, value), method-like.
    template <class G>
    paLuaClass& arrayGet(G getter)
    {
        return add<paLuaDetail::Method<C, G>::kThunk>(paLuaThunkTable::Class, "__arrayget", getter);
    }
    template <class S>
    paLuaClass& arraySet(S setter)
    {
        return add<paLuaDetail::Method<C, S>::kThunk>(paLuaThunkTable::Class, "__arrayset", setter);
    }
    // A further C++ base B, bound before (a class with two bound bases).
    template <class B>
    paLuaClass& addBase()
    {
        static_assert(std::is_base_of_v<B, C>);
        luaAddClassBase(m_L, m_info, paLuaClassOf<B>::info(), paLuaDetail::baseOffset<C, B>(m_info->name));
        return *this;
    }
    // Records C's virtual table so pushes through a base find C.
    paLuaClass& registerVtable(const C& sample)
    {
        luaRegisterClassVtable(*reinterpret_cast<const void* const*>(&sample), m_info);
        return *this;
    }
    // The same from a temporary instance (C default-constructible).
    paLuaClass& registerVtable()
    {
        alignas(C) unsigned char storage[sizeof(C)];
        C* sample = ::new (storage) C();
        registerVtable(*sample);
        sample->~C();
        return *this;
    }

private:
    template <class T>
    void schemaProperty(const paSchemaField& field)
    {
        if (field.size != int32_t(sizeof(T)))
            paFatal("lua class %s: schema field %s of %d bytes", m_info->name, field.name, int(field.size));
        add<paLuaDetail::schemaFieldGetThunk<C, T>>(paLuaThunkTable::Getters, field.name, field.offset);
        add<paLuaDetail::schemaFieldSetThunk<C, T>>(paLuaThunkTable::Setters, field.name, field.offset);
    }
    void schemaField(const paSchemaField& field)
    {
        switch (field.value) {
        case paFieldValue::Other: return;
        case paFieldValue::Bool: return schemaProperty<bool>(field);
        case paFieldValue::Float: return field.size == 8 ? schemaProperty<double>(field) : schemaProperty<float>(field);
        case paFieldValue::Unsigned: return schemaInteger<uint8_t, uint16_t, uint32_t, uint64_t>(field);
        case paFieldValue::Signed: return schemaInteger<int8_t, int16_t, int32_t, int64_t>(field);
        }
    }
    template <class I8, class I16, class I32, class I64>
    void schemaInteger(const paSchemaField& field)
    {
        switch (field.size) {
        case 1: return schemaProperty<I8>(field);
        case 2: return schemaProperty<I16>(field);
        case 4: return schemaProperty<I32>(field);
        default: return schemaProperty<I64>(field);
        }
    }
    // The entry's own C function runs the typed code, so a call from Lua
    // reaches it without going through the shared trampoline.
    template <paLuaDirectThunk Direct, class F>
    paLuaClass& add(paLuaThunkTable table, const char* name, F f)
    {
        static_assert(sizeof(F) <= sizeof(paLuaThunkData::function));
        luaAddThunk(m_L, table, name, Direct, &f, int(sizeof(F)), m_info, paLuaDetail::thunkEntry<Direct>);
        return *this;
    }
};

// For hand-written functions: argument i as T, with the argument error the
// thunks give; and the push of a T.
template <class T>
T luaCheckArgument(lua_State* L, int i)
{
    return paLuaDetail::Marshal<T>::get(L, i);
}
template <class T>
int luaPushValue(lua_State* L, const T& value)
{
    return paLuaDetail::Marshal<T>::push(L, value);
}

// A typed native function stored under `name` in the scope's table (free
// functions of a registration: argument checks and results as for methods).
template <class F>
void luaAddFunction(paLuaTableScope& scope, const char* name, F f)
{
    paLuaDetail::addStaticFunction(scope.state(), name, f);
}

// A native function whose last parameter is an out-pointer, bound as
// returning its result and then what it wrote there (two Lua results).
template <auto F>
constexpr auto paLuaWithOut = &paLuaDetail::WithOut<F>::call;

// A list of typed native functions for luaAddFunctions, each one entry:
//     PA_LUA_FUNCTION(dot2)                  under its own name
//     luaFunctionEntry("rotate", &rotateQ)   under another name, or an overload
struct paLuaFunctionEntry {
    const char* name;
    paLuaDirectThunk direct;
    lua_CFunction entry;
    void* function;
};
template <class F>
paLuaFunctionEntry luaFunctionEntry(const char* name, F f)
{
    static_assert(sizeof(F) == sizeof(void*));
    return paLuaFunctionEntry{name, paLuaDetail::Static<F>::kDirect, paLuaDetail::Static<F>::kEntry,
                              reinterpret_cast<void*>(f)};
}
#define PA_LUA_FUNCTION(f) luaFunctionEntry(#f, &f)
template <size_t N>
void luaAddFunctions(paLuaTableScope& scope, const paLuaFunctionEntry (&entries)[N])
{
    for (const paLuaFunctionEntry& entry : entries)
        luaAddThunk(scope.state(), paLuaThunkTable::Class, entry.name, entry.direct, &entry.function,
                    int(sizeof entry.function), nullptr, entry.entry);
}

// Begins a class: binds it (after its bound base Base), stores the class
// table in the scope's namespace under `name` and returns the builder. Classes
// deriving from paLuaObjectHandle get the handle push and collection.
template <class C, class Base = void>
paLuaClass<C> luaBeginClass(paLuaTableScope& scope, const char* name)
{
    paLuaClassInfo* info = paLuaClassOf<C>::info();
    const paLuaClassInfo* base = nullptr;
    if constexpr (!std::is_void_v<Base>) {
        static_assert(std::is_base_of_v<Base, C>);
        if (paLuaDetail::baseOffset<C, Base>(name) != 0)
            paFatal("Lua class %s: the primary bound base must start the object", name);
        base = paLuaClassOf<Base>::info();
    }
    constexpr paLuaClassKind kind =
        std::is_base_of_v<paLuaObjectHandle, C> ? paLuaClassKind::Handle : paLuaClassKind::Pointer;
    luaBeginClassTable(scope.state(), info, name, base, kind);
    info->polymorphic = std::is_polymorphic_v<C>;
    return paLuaClass<C>(scope.state(), info, base);
}

template <size_t N>
void luaZeroValue(lua_State*, void* value)
{
    memset(value, 0, N);
}

// Begins a value class (copied in and out; scripts construct one by calling
// the class table unless `scriptConstructible` is false). `construct` reads
// the constructor's arguments from stack index 2 (luaConstructValue<C, A...>
// is the typed form); null zero-fills.
template <class C>
paLuaClass<C> luaBeginValueClass(paLuaTableScope& scope, const char* name, int argumentCount = 0,
                                 paLuaConstructFn construct = nullptr, bool scriptConstructible = true)
{
    static_assert(std::is_trivially_copyable_v<C>);
    paLuaClassInfo* info = paLuaClassOf<C>::info();
    constexpr bool aligned = alignof(C) >= 16;
    info->valueSize = int32_t(sizeof(C));
    info->push = aligned ? luaPushAlignedValue : luaPushValueOfSize;
    info->newStorage = aligned ? luaNewAlignedValueUserdata : newInstanceUserdataCallback;
    info->construct = construct ? construct : luaZeroConstruct;
    info->argumentCount = argumentCount;
    info->defaultConstruct = luaZeroValue<sizeof(C)>;
    luaBeginClassTable(scope.state(), info, name, nullptr, paLuaClassKind::Value);
    if (scriptConstructible)
        luaSetCallMetamethod(scope.state(), info);
    return paLuaClass<C>(scope.state(), info, nullptr);
}

// Reopens a bound class to add entries from a library above the class's own
// (operations that need types its library cannot see). The class's own
// registration must have run first (luaRunClassRegistration); a class bound
// later with C as its base copies what C has by then.
template <class C>
paLuaClass<C> luaContinueClass(paLuaTableScope& scope)
{
    paLuaClassInfo* info = paLuaClassOf<C>::info();
    luaPushClassMetatable(info, scope.state());
    if (!lua_istable(scope.state(), -1))
        paFatal("Lua class %s: continued before its registration ran", info->name ? info->name : "?");
    return paLuaClass<C>(scope.state(), info, nullptr);
}

// construct slot: C(A...) from the constructor's arguments (index 2 on).
template <class C, class... A>
void luaConstructValue(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const paLuaCurrentState current(L);
    paLuaDetail::invoke<void, A...>(
        L, 2, [storage](auto&&... a) { paLuaDetail::constructAt<C>(storage, std::forward<decltype(a)>(a)...); },
        std::index_sequence_for<A...>{});
}

// Defines the registration list index `index` (-1 until the list has the
// function) and appends `function` to the list from a static initialiser.
#define PA_LUA_REGISTRATION(function, index) \
    int32_t index = -1;                       \
    static paLuaRegistration index##Entry(function, &index)
