/*
 * Supplies the native functions that Lua scripts call and four value adapters that carry strings,
 * references, integers and floats across the bridge. Each luaRegister function receives a table
 * scope and adds its group of natives or adapters to it; the debugging group is also handed to a
 * static registration object at start-up. Loading and reloading go through the current paLuaHost,
 * and the loading natives give a script-visible failure when no host or sources exist. Natives
 * that push their own results return the number pushed as a paLuaPushed, so the stack and that
 * count must agree. Quitting is only a flag, set here and read through paGetQuitFlag.
 */
#include "engine/luabind/host/paLuaNatives.h"

#include "engine/core/base/paLog.h"
#include "engine/core/text/paString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/host/paScriptSources.h"
#include "platform/fs/file.h"
#include "platform/sys/clock.h"
#include "platform/sys/shell.h"

#include <lua.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

// These four hold no adapter functions until luaRegisterValueAdapters fills them through
// bindAdapter.
paLuaClassInfo g_CMonikerClassInfo;
paLuaClassInfo g_CLuaObjectRefClassInfo;
paLuaClassInfo g_CIntClassInfo;
paLuaClassInfo g_CFloatClassInfo;

// Constant-initialised, so it already holds -1 when the constructor of the registration object
// below receives its address.
int32_t g_luaDebugNativesRegistration = -1;
static paLuaRegistration s_debugNativesRegistration(luaRegisterDebugNatives, &g_luaDebugNativesRegistration);

namespace {

volatile uint8_t s_quitFlag = 0;

// Addresses in texts are 16 upper-case hex digits, whatever their value.
unsigned long long addressOf(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

// ---- Utility natives -----------------------------------------------------------------

// Nothing at all for a value that is no userdata of a bound class.
paLuaPushed getUserdataInfo(lua_State* L, paLuaAny value)
{
    const paLuaClassInfo* info = luaUserdataClass(L, value.index);
    if (!info)
        return paLuaPushed{0};
    // Read only after the class check: the two words, instance and class info, are known to be
    // there only for userdata of a bound class.
    void* const* words = static_cast<void* const*>(lua_touserdata(L, value.index));
    lua_pushfstring(L, "%s UD:", info->name ? info->name : "?");
    // lua_pushfstring has no padded hex format, so the addresses are formatted apart and joined to
    // the name. They need 66 characters and the terminator; the name stays out of the buffer and
    // is never cut by it.
    char addresses[96];
    formatToBuffer(addresses, sizeof addresses, "%016llX cInst:%016llX classInfo:%016llX", addressOf(words),
                   addressOf(words[0]), addressOf(words[1]));
    lua_pushstring(L, addresses);
    lua_concat(L, 2);
    return paLuaPushed{1};
}

// A room to preallocate: a positive number (cut to 32 bits); anything else is none.
int tableRoom(lua_State* L, int index)
{
    // The type test keeps a numeric string from counting. NaN fails n > 0 and gives 0; 3.7 gives
    // 3, 0.5 gives 0 and 1e10 gives INT32_MAX.
    const double n = lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0.0;
    return n > 0.0 ? (n < double(INT32_MAX) ? int(n) : INT32_MAX) : 0;
}

paLuaPushed createTable(lua_State* L, paLuaChecked<tableRoom> arraySize, paLuaChecked<tableRoom> recordSize)
{
    lua_createtable(L, arraySize, recordSize);
    return paLuaPushed{1};
}

bool checkIsInteger(lua_State* L, paLuaAny value)
{
    // lua_isnumber also accepts numeric strings, so "12" answers true. 12.5 fails the last
    // comparison; 3e9 is whole but fails the range, and NaN fails the first test, so neither
    // reaches the conversion.
    if (!lua_isnumber(L, value.index))
        return false;
    const double n = lua_tonumber(L, value.index);
    // Range first: converting a double outside int32 is undefined.
    return n >= double(INT32_MIN) && n <= double(INT32_MAX) && n == double(int32_t(n));
}

// The native function behind a bound method: the first word of a
// trampoline's thunk data, a static function's address, or the C function.
paLuaPushed methodProxyToString(lua_State* L, paLuaFunction function)
{
    const int f = function.index();
    const void* address = nullptr;
    if (lua_iscfunction(L, f)) {
        // The C function's own address is the fallback; it stands unless the first upvalue is one
        // of the three kinds recognised below.
        address = reinterpret_cast<const void*>(lua_tocfunction(L, f));
        // lua_getupvalue pushes a value only when the upvalue exists, so the matching pop sits
        // inside this branch.
        if (lua_getupvalue(L, f, 1)) {
            // Thunk data is tried before the general userdata cases. Only the first word of the
            // stored function is copied, as a member function pointer can be wider than an
            // address.
            if (const paLuaThunkData* data = luaThunkDataAt(lua_touserdata(L, -1)))
                memcpy(&address, data->function, sizeof address);
            else if (lua_type(L, -1) == LUA_TLIGHTUSERDATA)
                address = lua_touserdata(L, -1);
            else if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*))
                memcpy(&address, lua_touserdata(L, -1), sizeof address);
            lua_settop(L, -2);
        }
    } else {
        // A Lua function has no native address, so the text identifies the closure object instead.
        address = lua_topointer(L, f);
    }
    char text[48];
    formatToBuffer(text, sizeof text, "fn: 0x%016llX", addressOf(address));
    lua_pushstring(L, text);
    return paLuaPushed{1};
}

// A number itself: unlike a number argument, a numeric string is refused.
lua_Number numberOnly(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        luaL_typerror(L, index, "number");
    return lua_tonumber(L, index);
}

bool pathExists(const char* path)
{
    bool isDirectory;
    return plat::getFileAttributes(path, &isDirectory);
}

// Opening is all the shell may do for scripts: another operation is refused.
// A file that is not found is looked for next to the program; when neither
// exists, its folder is opened instead.
void shellExecute(paLuaOptional<const char*> operation, const char* file)
{
    // A missing operation counts as "open". The comparison is case-sensitive, so "Open" is
    // refused.
    if (operation.present && strcmp(operation.value, "open") != 0) {
        paLogLine("shellExecute: operation \"%s\" refused for %s", operation.value, file);
        return;
    }
    // With the program in /opt/app and "data/a.txt" not found, /opt/app/data/a.txt is tried, then
    // the folder "data". If that is missing too, the name as given is restored.
    char path[4096];
    copyStringTruncate(path, sizeof path, file);
    if (!pathExists(path)) {
        char folder[4096];
        char beside[4096];
        if (plat::programFolder(folder, sizeof folder) &&
            formatToBuffer(beside, sizeof beside, "%s/%s", folder, file) >= 0 && pathExists(beside)) {
            copyStringTruncate(path, sizeof path, beside);
        } else if (char* slash = strrchr(path, '/')) {
            *slash = 0;
            if (!pathExists(path))
                copyStringTruncate(path, sizeof path, file);
        }
    }
    paLogLine("shellExecute: open %s", path);
    // Reached even when nothing was found, so the shell may receive a path that does not exist.
    plat::shellOpen(path);
}

paString generateGUID()
{
    // Two calls within one counter tick would otherwise give the same text.
    static int64_t s_lastCounter = INT64_MIN;
    // If the last value was 500 and the counter reads 500 twice more, the results are 501 and 502.
    // The static has no lock, so this holds for calls made one at a time.
    int64_t counter = plat::perfCounter();
    if (counter <= s_lastCounter)
        counter = s_lastCounter + 1;
    s_lastCounter = counter;
    // The text is 32 hex digits without dashes: 16 for the time in seconds, then 16 for the
    // counter.
    char text[40];
    formatToBuffer(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(time(nullptr)),
                   static_cast<unsigned long long>(counter));
    return paString::fromCString(text);
}

paScriptSources* scriptSources()
{
    // Null without a host, and also for a host whose createState has not yet been given sources.
    return paLuaHost::instance ? paLuaHost::instance->getScriptSources() : nullptr;
}

// The sources push the chunk, or nil and the message (nothing when quiet).
paLuaPushed loadPackage(lua_State* L, const char* name, bool quiet)
{
    paScriptSources* sources = scriptSources();
    if (sources)
        return paLuaPushed{sources->loadPackage(L, name, quiet)};
    if (quiet)
        return paLuaPushed{0};
    lua_pushnil(L);
    lua_pushfstring(L, "Could not open package %s", name);
    return paLuaPushed{2};
}

paLuaPushed loadFile(lua_State* L, const char* name)
{
    paScriptSources* sources = scriptSources();
    if (sources)
        return paLuaPushed{sources->loadFile(L, name)};
    lua_pushnil(L);
    lua_pushfstring(L, "Could not read file %s", name);
    return paLuaPushed{2};
}

void reloadScripts()
{
    // The effect follows the error mode. In the fatal and report modes the empty message is
    // reported and the listener ends the program; in the reload mode reloadPackages runs up to ten
    // times.
    if (paLuaHost::instance)
        paLuaHost::instance->reloadScripts();
}

// ---- Debugging natives ------------------------------------------------------------------

// The caller's stack (empty when no Lua function called), pushed as the
// traceback makes it.
paLuaPushed getLuaCallstack(lua_State* L)
{
    // Level 0 is this native and level 1 its caller. luaTraceback asks for level 2 because
    // debug.traceback is a frame of its own, so the text starts at that same caller.
    lua_Debug ar;
    if (!lua_getstack(L, 1, &ar)) {
        lua_pushliteral(L, "");
        return paLuaPushed{1};
    }
    const int top = lua_gettop(L);
    // Both helpers return pointers into strings owned by Lua, so their stack slots are left alone
    // until the text has been pushed again.
    const char* trace = luaTraceback(L, "");
    const char* rewritten = luaRewriteLineNumbers(L, trace);
    lua_pushstring(L, rewritten);
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    return paLuaPushed{1};
}

// ---- Value adapters ------------------------------------------------------------------------

void* checkMoniker(lua_State* L, const paLuaClassInfo*, int index, void* out)
{
    paString text = paString::fromRecord(nullptr);
    luaToPermanentString(L, index, text);
    // The storage is raw, hence construction in place rather than assignment.
    if (out)
        new (out) paString(text); // permanent: nothing to release later
    return out;
}

int pushMoniker(lua_State* L, const paLuaClassInfo*, const void* value)
{
    return luaPushStringOrNil(L, *static_cast<const paString*>(value));
}

void* checkObjectRef(lua_State* L, const paLuaClassInfo*, int index, void* out)
{
    // With a null out no reference is taken and null goes back.
    if (out)
        luaToRef(L, index, *static_cast<paLuaRef*>(out));
    return out;
}

int pushObjectRef(lua_State* L, const paLuaClassInfo*, const void* value)
{
    return luaReturnRef(L, *static_cast<const paLuaRef*>(value));
}

// The only adapter with something to give back: a reference left unreleased would keep its Lua
// value alive.
void releaseObjectRef(const paLuaClassInfo*, void* value) { static_cast<paLuaRef*>(value)->release(); }

void defaultObjectRef(lua_State*, void* value) { new (value) paLuaRef(); }

// CInt and CFloat: copied through the typed marshalling of T.
template <class T>
void* checkAs(lua_State* L, const paLuaClassInfo*, int index, void* out)
{
    // Converted before out is looked at, so a call without storage still goes through the typed
    // check.
    const T value = luaCheckArgument<T>(L, index);
    if (out)
        memcpy(out, &value, sizeof value);
    return out;
}

template <class T>
int pushAs(lua_State* L, const paLuaClassInfo*, const void* value)
{
    T copy;
    memcpy(&copy, value, sizeof copy);
    return luaPushValue(L, copy);
}

// Also a marker: bindAdapter compares against this very function to set plainRecord. Another empty
// release function would make its adapter count as one that holds a reference.
void releaseNothing(const paLuaClassInfo*, void*) {}

// Four zero bytes are both the integer 0 and the float 0.0, so CInt and CFloat share this.
void defaultZero4(lua_State*, void* value) { memset(value, 0, 4); }
void defaultNullPointer(lua_State*, void* value) { memset(value, 0, sizeof(void*)); }

void bindAdapter(paLuaTableScope& scope, paLuaClassInfo* info, const char* name, paLuaCheckFn check, paLuaPushFn push,
                 paLuaReleaseFn release, paLuaDefaultConstructFn defaultConstruct, int32_t size)
{
    lua_State* L = scope.state();
    // Leaves one value on the stack, which the next line drops since no methods are added to an
    // adapter.
    luaBeginClassTable(L, info, name, nullptr, paLuaClassKind::Value);
    lua_settop(L, -2);
    info->check = check;
    info->push = push;
    info->release = release;
    // A value that holds a reference is not copied as bytes.
    info->plainRecord = release == releaseNothing;
    info->defaultConstruct = defaultConstruct;
    info->valueSize = size;
    info->instanceSize = nullptr;
    info->newStorage = nullptr;
    info->construct = nullptr;
    info->afterConstruct = nullptr;
}

// fullGc, loadPackage, loadFile and reloadScripts: the host's natives.
void addHostNatives(paLuaTableScope& scope)
{
    // luaFullGc is bound directly, so its result is the number of collection rounds, 1 to 8.
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(loadPackage),
        PA_LUA_FUNCTION(loadFile),
        luaFunctionEntry("fullGc", &luaFullGc),
        PA_LUA_FUNCTION(reloadScripts),
    };
    luaAddFunctions(scope, functions);
}

} // namespace

void luaRegisterUtilityNatives(paLuaTableScope& scope)
{
    // Registered as functions that do nothing, so scripts calling these names do not fail on a nil
    // value.
    const char* const ignored[] = {"rawprint",     "baseprint",         "debugprint",      "errorprint",
                                   "warningprint", "loadDotNetBindings", "printLuaCallstack"};
    for (const char* name : ignored)
        luaAddFunction(scope, name, +[] {});
    // verifyFloat has an empty body: checking the argument is its whole effect, and numberOnly
    // raises the error. verifyVec and verifyVec2 below are built the same way.
    const paLuaFunctionEntry inspection[] = {
        PA_LUA_FUNCTION(getUserdataInfo),
        PA_LUA_FUNCTION(createTable),
        PA_LUA_FUNCTION(checkIsInteger),
        PA_LUA_FUNCTION(methodProxyToString),
        luaFunctionEntry("verifyFloat", +[](paLuaChecked<numberOnly>) {}),
    };
    luaAddFunctions(scope, inspection);
    // The bridge's own: classes declared from Lua.
    scope.setFunction(luaNativeCreateClassMetatable, "createClassMetatable")
        .setFunction(luaNativePushMetaIndexLua, "pushMetaIndexLua")
        .setFunction(luaNativePushMetaNewIndexLua, "pushMetaNewIndexLua");
    // The platform, retail, logging and metrics answers are constants that consult no state.
    // exitToOS only sets the quit flag and returns to the script.
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("verifyVec", +[](const vec3&) {}),
        luaFunctionEntry("verifyVec2", +[](const vec2&) {}),
        luaFunctionEntry("getPlatformString", +[] { return "win32"; }),
        luaFunctionEntry("isRetail", +[] { return true; }),
        luaFunctionEntry("enableLogging", +[] { return false; }),
        luaFunctionEntry("metricsEnabled", +[] { return false; }),
        PA_LUA_FUNCTION(shellExecute),
        PA_LUA_FUNCTION(generateGUID),
        luaFunctionEntry("exitToOS", +[] { paSetQuitFlag(true); }),
    };
    luaAddFunctions(scope, functions);
    addHostNatives(scope);
}

void luaRegisterHostNatives(paLuaTableScope& scope)
{
    // The same four natives that luaRegisterUtilityNatives adds, for a scope that is to have them
    // without the rest.
    addHostNatives(scope);
}

void luaRegisterValueAdapters(paLuaTableScope& scope)
{
    // A moniker is an interned string handle: pointer-sized here.
    bindAdapter(scope, &g_CMonikerClassInfo, "CMoniker", checkMoniker, pushMoniker, releaseNothing,
                defaultNullPointer, int32_t(sizeof(paString)));
    // The one adapter here whose plainRecord comes out false, because its release is not
    // releaseNothing.
    bindAdapter(scope, &g_CLuaObjectRefClassInfo, "CLuaObjectRef", checkObjectRef, pushObjectRef, releaseObjectRef,
                defaultObjectRef, int32_t(sizeof(paLuaRef)));
    bindAdapter(scope, &g_CIntClassInfo, "CInt", checkAs<int32_t>, pushAs<int32_t>, releaseNothing, defaultZero4, 4);
    bindAdapter(scope, &g_CFloatClassInfo, "CFloat", checkAs<float>, pushAs<float>, releaseNothing, defaultZero4, 4);
}

void luaRegisterDebugNatives(paLuaTableScope& scope)
{
    // cbreak raises SIGTRAP, which stops in an attached debugger; with neither a debugger nor a
    // handler, the default action ends the process.
    const paLuaFunctionEntry functions[] = {
        PA_LUA_FUNCTION(getLuaCallstack),
        luaFunctionEntry("printMiniStack", +[] {}),
        luaFunctionEntry("cbreak", +[] { raise(SIGTRAP); }),
    };
    luaAddFunctions(scope, functions);
}

void luaClearDebugHook(lua_State* L) { lua_sethook(L, nullptr, 0, 0); }

void paSetQuitFlag(bool quit) { s_quitFlag = quit ? 1 : 0; }

bool paGetQuitFlag() { return s_quitFlag != 0; }
