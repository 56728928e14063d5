#include "game/app/states/CGameEngine.h"

#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/sceneasset/frontend/CFrontEndRenderer.h"
#include "game/physics/ball/paBallServices.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

paLuaClassInfo g_CGameEngineClassInfo;

namespace {
constexpr int32_t kModuleNameSize = 260;

// A state module that breaks the loading rules: the message goes to the Lua
// host's error mode, as a Lua error would.
void stateModuleError(paLuaHost* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
void stateModuleError(paLuaHost* host, const char* format, ...)
{
    char text[paLuaHost::kErrorTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!host->handleError(text))
        host->getListener()->onFatalError();
}
}

bool luaStateModuleName(const char* name, char* out, int32_t size)
{
    if (findSubstring(name, "_state"))
        return formatToBuffer(out, size_t(size), "%s", name) >= 0;
    const char* dot = strchr(name, '.');
    const int packageLength = dot ? int(dot - name) : int(stringLength(name));
    const char* rest = dot ? dot + 1 : "";
    return formatToBuffer(out, size_t(size), "%.*s.%s.%s_state", packageLength, name, rest, rest) >= 0;
}

CGameEngine::CGameEngine() = default;

CGameEngine::~CGameEngine()
{
    if (CState* state = m_stateMachine.current) {
        m_stateMachine.current = nullptr;
        state->drop();
    }
}

void CGameEngine::changeState(CState* state, Time time, const paLuaRef& argumentsA, const paLuaRef& argumentsB)
{
    m_stateMachine.changeState(this, state, true, time, argumentsA, argumentsB);
}

void CGameEngine::clearState() { m_stateMachine.clearState(this); }

void CGameEngine::update(Time time, float dt) { m_stateMachine.update(this, time, dt); }

CLuaState* CGameEngine::loadLuaState(const char* name)
{
    paLuaHost* host = findService<paLuaHost>();
    if (!host || !host->getState())
        return nullptr;
    lua_State* L = host->getState();
    char module[kModuleNameSize];
    if (!luaStateModuleName(name, module, kModuleNameSize)) {
        stateModuleError(host, "Lua state %s: the module name is too long", name);
        return nullptr;
    }
    const int top = lua_gettop(L);
    paLuaTable environment;
    paLuaTable::createModuleEnvironment(environment, L);
    CLuaState* state = nullptr;
    if (host->requireModule(module, &environment)) {
        lua_pushliteral(L, "_BOOT");
        lua_rawget(L, environment.index());
        if (lua_type(L, -1) != LUA_TSTRING) {
            stateModuleError(host, "Lua state module %s has no _BOOT constructor name", module);
        } else {
            const char* constructor = lua_tostring(L, -1);
            lua_getfield(L, environment.index(), constructor);
            if (!lua_isfunction(L, -1)) {
                stateModuleError(host, "Lua state module %s: its constructor %s is not a function", module,
                                 constructor);
            } else if (paLuaHost::protectedCall(L, 0, 1)) {
                state = static_cast<CLuaState*>(luaToClassInstance(L, &g_CLuaStateClassInfo, -1));
                if (!state)
                    stateModuleError(host, "Lua state module %s: its constructor %s did not return a CLuaState",
                                     module, constructor);
            }
        }
    }
    lua_settop(L, top);
    return state;
}

bool CGameEngine::fileExists(const char* name)
{
    paFileSystem* files = findService<paFileSystem>();
    return files && files->exists(name);
}

bool CGameEngine::fileCreate(const char* name, const char* text, int32_t length, const char** why)
{
    paFileSystem* files = findService<paFileSystem>();
    if (!files) {
        *why = "the engine has no file system \"file\"";
        return false;
    }
    return files->writeWhole(name, text, uint32_t(length), why);
}

namespace {

// A text a script writes, with its length (at most what a file write takes).
struct ScriptText {
    const char* text;
    int32_t length;
};
ScriptText checkText(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    if (length > size_t(INT32_MAX))
        luaL_argerror(L, index, "text too long");
    return ScriptText{text, int32_t(length)};
}

// A file that cannot be written whole is a Lua error saying why: the result
// files of automated runs are written this way, and a run whose result was
// lost must not look like one that passed.
void fileCreate(CGameEngine* engine, lua_State* L, const char* name, paLuaChecked<checkText> text)
{
    const char* why = nullptr;
    if (!engine->fileCreate(name, text.value.text, text.value.length, &why))
        luaL_error(L, "fileCreate: cannot write \"%s\": %s", name, why);
}

// fileGet(name, callback): the callback gets the whole file's text and its
// size + 1; nothing is called when the file cannot be read.
void fileGet(CGameEngine* engine, lua_State* L, const char* name, paLuaFunction callback)
{
    paFileSystem* files = engine->findService<paFileSystem>();
    paFile* file = files ? files->open(name, 0, paFileSystem::kModeRead) : nullptr;
    if (!file)
        return;
    const int64_t size = file->size();
    char* text = (size >= 0 && size < INT32_MAX) ? static_cast<char*>(paAlloc(int32_t(size + 1))) : nullptr;
    const bool read = text && file->read(text, uint32_t(size)) == uint32_t(size);
    paFile::close(file);
    if (!read) {
        paFree(text);
        return;
    }
    text[size] = 0;
    // The text is copied into Lua and freed before the call: an error in the
    // callback must not leak it.
    lua_pushvalue(L, callback.index());
    lua_pushlstring(L, text, size_t(size));
    paFree(text);
    lua_pushinteger(L, lua_Integer(size + 1));
    lua_call(L, 2, 0);
}

// loadMemPack(name) -> CMemPack or nil and unloadMemPack(pack), through the
// service "memFileSystem" (nil and an argument error without it).
CMemPack* loadMemPack(CGameEngine* engine, paLuaChecked<luaCheckPath> name)
{
    return paMemFileSystem::loadPackForScript(engine->findService<paMemFileSystem>(), name, nullptr);
}

void unloadMemPack(CGameEngine* engine, lua_State* L, CMemPack* pack)
{
    paMemFileSystem::unloadPackForScript(L, engine->findService<paMemFileSystem>(), pack, 2);
}

// changeState(state, time, argumentsA, argumentsB): the arguments are held
// only once the nesting check has passed, so its error leaves nothing held.
void changeState(CGameEngine* engine, lua_State* L, paLuaOptional<CState*> state, paLuaOptional<Time> time,
                 paLuaAny a, paLuaAny b)
{
    luaCheckStateNesting(L);
    paLuaRef argumentsA(L, a.index);
    paLuaRef argumentsB(L, b.index);
    engine->changeState(state.value, time.value, argumentsA, argumentsB);
    argumentsA.release();
    argumentsB.release();
}

void engineClearState(CGameEngine* engine, lua_State* L)
{
    luaCheckStateNesting(L);
    engine->clearState();
}

class EngineFilesService final : public paEngineFilesService {
public:
    paFileSystem* files(lua_State* L, int index) const override
    {
        return static_cast<const CGameEngine*>(luaCheckClassArgument(L, &g_CGameEngineClassInfo, index))
            ->findService<paFileSystem>();
    }
};

// The front-end renderer's initialise takes the engine, which its own
// library cannot name.
void initialiseFrontEnd(CFrontEndRenderer& renderer, lua_State* L, CGameEngine* engine)
{
    if (renderer.isDisposed())
        luaL_error(L, "CFrontEndRenderer.initialise: the renderer was disposed");
    auto* assets = static_cast<paAssetManager*>(engine->findService("assetManager"));
    if (!assets)
        luaL_error(L, "CFrontEndRenderer.initialise: the engine has no \"assetManager\" service");
    if (!renderer.initialise(assets))
        luaL_error(L, "CFrontEndRenderer.initialise: the database \"FrontEndRenderer\" could not be made");
}

} // namespace

const paEngineFilesService& engineFilesService()
{
    static const EngineFilesService service;
    return service;
}

void luaRegisterCGameEngine(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaBeginClass<CGameEngine, CEngineServices>(scope, "CGameEngine")
        .method("changeState", &changeState)
        .method("clearState", &engineClearState)
        .method("fileExists", &CGameEngine::fileExists)
        .method("fileCreate", &fileCreate)
        .method("fileGet", &fileGet)
        .method("getPlatform", &CGameEngine::getPlatform)
        .method("loadMemPack", &loadMemPack)
        .method("unloadMemPack", &unloadMemPack);
    luaRunClassRegistration(scope, g_CFrontEndRendererRegistration);
    luaContinueClass<CFrontEndRenderer>(scope).method("initialise", &initialiseFrontEnd);
}
