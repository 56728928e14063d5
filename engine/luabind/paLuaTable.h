#pragma once
// Views of Lua values on the stack (valid while their stack slot is) and
// registry references (valid until released).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdarg>
#include <cstdint>

class paString;
struct vec3;

// A table at an absolute stack index.
class paLuaTable {
public:
    paLuaTable() = default;
    // The value must be a table (standard argument error otherwise).
    paLuaTable(lua_State* L, int index);

    lua_State* state() const { return m_L; }
    int index() const { return m_index; }
    bool isValid() const { return m_L != nullptr; }

    // Creates a table at the stack top and views it.
    static void create(paLuaTable& view, lua_State* L, int arraySize, int recordSize);
    // Creates an array of `count` numbers at the stack top (a matrix's 16
    // values, say) and views it.
    static paLuaTable numbers(lua_State* L, const float* values, int count);
    // A table whose reads fall through to _G and whose writes stay in it.
    static void createEnvironment(paLuaTable& view, lua_State* L);
    // The same, with _ENV naming the table itself: a module's environment.
    static void createModuleEnvironment(paLuaTable& view, lua_State* L);

    void push() const;
    void pushTo(lua_State* L) const;
    // Assigns the key and value on top into the table, honouring metamethods.
    void setTable() const;
    // Stack: [..., object, class table]; calls the class's setter for every
    // key of this table that has one; pops both.
    void applyProperties() const;

    // nil leaves `out` alone and answers false; else its truth value, true.
    bool getBool(const char* field, bool& out) const;
    void getBoolOr(const char* field, bool& out, bool fallback) const;
    // The field as a vec3, or fallback when it is nil; another type is a Lua
    // error.
    vec3 getVec3(const char* field, const vec3& fallback) const;

    // A missing field is a Lua error with the caller's message, logged first.
    void getRequiredField(const char* field, int32_t& out, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void getRequiredField(const char* field, float& out, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void getRequiredField(const char* field, double& out, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void getRequiredField(const char* field, paString& out, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // A field of a bound value class, copied out through the class's check.
    void getRequiredField(const char* field, const paLuaClassInfo* info, void* out, const char* format, ...) const
        __attribute__((format(printf, 5, 6)));

private:
    static constexpr int kRequiredMessageSize = 512;
    // Pushes the field and answers true; false when it is nil, with the
    // caller's message formatted into `message` (kRequiredMessageSize).
    bool pushRequired(const char* field, const char* format, va_list args, char* message) const;
    // The Lua error for a missing field: the caller's message, logged first.
    void raiseMissing(const char* message) const;

    lua_State* m_L = nullptr;
    int m_index = 0;
};

// A function at an absolute stack index.
class paLuaFunction {
public:
    paLuaFunction() = default;
    // The value must be a function (standard argument error otherwise).
    paLuaFunction(lua_State* L, int index);

    lua_State* state() const { return m_L; }
    int index() const { return m_index; }
    bool isValid() const { return m_L != nullptr; }
    void push() const;

    // Calls the function with the `argumentCount` values pushed after it;
    // errors propagate to the caller's protected call.
    void call(int argumentCount, int resultCount) const;
    // The protected call of the installed handler: the state on success, null
    // on an error (already handled).
    lua_State* pcall(int argumentCount, int resultCount) const;

private:
    lua_State* m_L = nullptr;
    int m_index = 0;
};

// The protected call that paLuaFunction::pcall runs: the Lua host installs
// its own. Answers whether the call succeeded; on failure the error value has
// been handled and removed.
using paLuaProtectedCallFn = bool (*)(lua_State* L, int argumentCount, int resultCount);
void luaSetProtectedCall(paLuaProtectedCallFn function);

int luaReturnTable(lua_State* L, const paLuaTable& table);

// A reference in the Lua registry; -1 is none. Operations without a state
// argument use currentLuaState.
class paLuaRef {
public:
    static constexpr int kNone = -1;

    paLuaRef() = default;
    explicit paLuaRef(const paLuaTable& view);
    paLuaRef(lua_State* L, int index);

    void assignFromStack(lua_State* L, int index);
    void assign(const paLuaTable& view);
    // A reference of its own to other's value; from none, none (a release).
    void copyFrom(const paLuaRef& other);
    void push(lua_State* L) const;
    void release();
    bool isValid() const { return m_ref != kNone; }
    bool isNone() const { return m_ref == kNone; }
    int ref() const { return m_ref; }

private:
    int m_ref = kNone;
};

void luaToRef(lua_State* L, int index, paLuaRef& out);
int luaReturnRef(lua_State* L, const paLuaRef& ref);
