// Start-up's second half: the thread "InitThread", which builds what needs
// the Lua state or slow loads while the main thread draws the legal screens,
// then post-init and the first engine state on the main thread.
#include "engine/asset/CMemPack.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/paAssetNotifier.h"
#include "engine/asset/paMemFileSystem.h"
#include "engine/asset/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaNatives.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/render/CFontRenderer.h"
#include "engine/render/CTexturePack.h"
#include "engine/render/CTextureManager.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/paAppObjects.h"
#include "engine/input/CInputControlManager.h"
#include "game/app/input/CProxyControlManager.h"
#include "engine/input/paInputDevice.h"
#include "engine/input/paInputDevices.h"
#include "engine/render/paWindow.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/party/CParty.h"
#include "game/sim/CGamerIdFactory.h"
#include "game/app/states/CTransitionState.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/shell/paFrameRateDisplay.h"
#include "game/app/program/detail/paInitContext.h"
#include "game/app/shell/paLegalScreens.h"
#include "game/app/script/paScriptMounts.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/app/developer/paStressTest.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"
#include "game/app/developer/paLuaDebuggerStartup.h"
#include "platform/sys/folders.h"

#include <cstdarg>
#include <cstdio>
#include "platform/sys/thread.h"
#include "platform/sys/thread_id.h"

#include <cJSON.h>
#include <lua.hpp>
#include <tinyxml.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

const paFontStyleEntry kFontStyles[12] = {
    {"cricket_38", "Cricket.ttf_sdf", 0.95f},
    {"MenuTitle", "HelveticaNeueLTStd-BdCn.ttf_sdf", 0.89939874f},
    {"MediumMenuTitle", "HelveticaNeueLTStd-BdCn.ttf_sdf", 0.80793446f},
    {"SmallMenuTitle", "HelveticaNeueLTStd-BdCn.ttf_sdf", 0.71647024f},
    {"ReallySmallMenuTitle", "HelveticaNeueLTStd-BdCn.ttf_sdf", 0.65549403f},
    {"MenuItem", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.62724996f},
    {"SmallMenuItem", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.5525774f},
    {"Description", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.65711904f},
    {"MediumDescription", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.62724996f},
    {"SmallDescription", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.59738094f},
    {"ReallySmallDescription", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.56751186f},
    {"Footnote", "HelveticaNeueLTStd-MdCn.ttf_sdf", 0.41816664f},
};

namespace {

// The thread builds the script host and runs the bootstrap and every
// registration module, which recurse deeply through Lua and the bridge.
constexpr int32_t kInitThreadStackBytes = 512 * 1024;
constexpr int32_t kWorkingFolderCharacters = 256;
constexpr int32_t kDefaultFrameLock = 30;
constexpr int32_t kAiMatchFloor = 20;
constexpr int32_t kOptionTableSlots = 256;
constexpr int32_t kExtraTableSlots = 10;
const char* const kInitMemPacks[] = {"mempacks/defaultdata.mempack", "mempacks/metagame.mempack"};

void logStage(const char* what)
{
    paLogLine("init thread: %s", what);
}

// The backend the program chose and the pads it found.
void logInputDevices()
{
    paInputDevice* devices[kMaxInputDevices];
    const int32_t count = getInputDevices(devices, kMaxInputDevices);
    int32_t pads = 0;
    for (int32_t i = 0; i < count; ++i)
        if (devices[i]->getType() == paInputDevice::kPad && devices[i]->isConnected())
            ++pads;
    paLogLine("init thread: input: %s, %d pad%s", plat::input::backendName(plat::input::currentBackend()), int(pads),
              pads == 1 ? "" : "s");
}

using appobjects::kLuaPackName;
using appobjects::make;

// cJSON allocates from the engine's heap.
void* jsonAlloc(size_t size)
{
    return paAlloc(int32_t(size));
}

void jsonFree(void* block)
{
    paFree(block);
}

} // namespace

bool CApplication::startInitThread()
{
    // What the thread is handed; it frees the context as it ends.
    m_initContext = make<paInitContext>("the init context");
    paInitContext& context = *m_initContext;
    context.textureManager = m_textureManager.get();
    context.blobManager = m_blobManager.get();
    context.memFileSystem = m_memFileSystem.get();
    context.mainFileSystem = m_mainFileSystem;
    context.luaHeap = m_luaHeap;
    context.luaPackSlot = &m_luaPack;
    context.packManager = m_memFileSystem.get();
    context.workingFolder = m_workingFolder;
    context.storageFlags = m_storageFlags;
    context.options = m_options;
    context.fontRenderer = m_fontRenderer.get();
    context.memPacks = &m_memPacks;

    m_initThread = make<paThread>("the init thread", &CApplication::initThreadEntry, "InitThread",
                                  kInitThreadStackBytes);
    m_initThread->setUserData(this);
    m_initThread->start();
    return true;
}

void CApplication::initThreadEntry(void* application)
{
    CApplication* self = static_cast<CApplication*>(application);
    const bool completed = self->runInitThread(self->m_initContext.get());
    self->m_initContext.reset();
    if (!self->isExiting() && completed) {
        self->setExiting(false);
        logStage("done");
    } else {
        self->setExiting(true);
        logStage("stopped; the program ends");
    }
}

bool CApplication::failStart(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    paLogLine("init thread: %s", text);
    m_startFailed = true;
    return false;
}

bool CApplication::runInitThread(paInitContext* context)
{
    paCommandLine* options = context->options;
    auto stopAt = [this](int32_t stage) { return isExiting() || m_initStage == stage; };

    logStage("input devices");
    openInputDevices(m_window ? m_window->getHandle() : nullptr);
    updateInputDevices(0.0f);
    logInputDevices();

    logStage("font styles");
    for (const paFontStyleEntry& style : kFontStyles)
        if (context->fontRenderer && context->fontRenderer->registerStyle(style.name, style.fontFile, style.scale))
            ++m_registeredStyles;
    if (context->fontRenderer)
        context->fontRenderer->setDefaultStyle("SmallMenuTitle");

    logStage("memory packs");
    for (const char* name : kInitMemPacks) {
        CMemPack* pack = context->packManager->loadPack(name);
        if (!pack) {
            paLogLine("init thread: the memory pack \"%s\" is missing", name);
            continue;
        }
        CMemPack** slot = context->memPacks->pushBack();
        if (!slot)
            paFatal("no room for the memory pack \"%s\"", name);
        *slot = pack;
    }

    const char* stageText = options->getOption("initforceexit");
    m_initStage = stageText ? atoi(stageText) : -1;

    logStage("global textures");
    m_globalTextures.reset(context->textureManager->loadPack("textures/global.texpack"));
    context->textureManager->setSpecialTexture(1, "data/blobs/textures/global/white");
    context->textureManager->setSpecialTexture(3, "data/blobs/textures/global/missing");
    if (stopAt(0))
        return false;

    // The scene library's shader globals and the profiler are not built.
    logStage("input control manager");
    m_controlManager = make<CInputControlManager>("the input control manager");
    if (!m_controlManager->init(-1.0f))
        return failStart("the input control manager cannot be initialised");
    if (options->hasOption("proxyinput")) {
        // Proxy files live in "proxyinput/" of the working folder.
        m_proxyControlManager = make<CProxyControlManager>("the proxy control manager", m_controlManager.get(),
                                                           m_baseFileSystem.get());
        m_proxyControlManager->init(-1.0f);
    }

    // The scripts come from the Lua pack: wait for it. A pack whose read
    // failed never mounts, so it ends start-up instead of holding it.
    logStage("waiting for the Lua pack");
    CMemPack* luaPack = *context->luaPackSlot;
    while (luaPack && !luaPack->isLoaded()) {
        if (luaPack->hasFailed())
            return failStart("the memory pack \"%s\" cannot be read; the game cannot start without its scripts", kLuaPackName);
        if (stopAt(1))
            return false;
        plat::yieldThread();
    }
    if (stopAt(1))
        return false;

    logStage("script host");
    paScriptFileSystems fileSystems;
    fileSystems.memPack = context->memFileSystem;
    fileSystems.main = context->mainFileSystem;
    fileSystems.memPackManager = context->packManager;
    paLuaHost* host =
        createScriptHost(options, context->storageFlags, context->luaHeap, fileSystems, plat::currentThreadId());
    if (!host)
        return failStart("the script host cannot be created");
    if (stopAt(2))
        return false;
    lua_State* L = host->getState();
    const paLuaCurrentState current(L);

    if (options->hasOption("testconfig") && !options->hasOption("tilde"))
        luaClearDebugHook(L);
    if (options->hasOption("fpshud"))
        createFrameRateDisplay();
    for (const char* overlay : {"memoryhud", "stringhud", "luahud"})
        if (options->hasOption(overlay))
            paLogLine("init thread: \"%s\" is ignored: the developer overlays are not part of this build", overlay);
    host->setErrorMode(paLuaHost::kErrorModeFatal);

    if (options->hasOption("tilde")) {
        logStage("Lua debugger host");
        m_debugger.reset(
            startLuaDebuggerFromOptions(host, *options, context->workingFolder.c_str(), getHostAddress().c_str()));
    }

    logStage("string table");
    if (!loadStringTable(context->blobManager, "strings/strings_en"))
        paLogLine("init thread: the string table \"strings/strings_en\" cannot be loaded");

    logStage("Lua bootstrap");
    m_bootstrapResult = bootstrapLua(host, options);

    logStage("serialisable types");
    m_registrar = make<CMarshallingRegistrar>("the serialisable-type registry");
    registerSimSerialisableTypes(*m_registrar);

    if (stopAt(3))
        return false;
    logStage("registration modules");
    runRegistrationModules(host, m_registrar.get(), m_editor);
    if (stopAt(4))
        return false;
    logStage("network marshallers");
    // Without the types machines could not agree on a single message.
    if (!m_marshaller->build(host->getState(), m_registrar.get()))
        return failStart("the network types cannot be built: %s", m_marshaller->lastError());
    if (stopAt(5))
        return false;
    CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);

    // Of the online services only the JSON library's allocator exists yet.
    cJSON_Hooks hooks{&jsonAlloc, &jsonFree};
    cJSON_InitHooks(&hooks);

    while (isPaused() && !isExiting())
        plat::yieldThread();
    if (stopAt(6))
        return false;

    logStage("party");
    m_party = make<CParty>("the party", static_cast<const paCommandLine*>(context->options));

    if (stopAt(6))
        return false;
    logStage("native services");
    m_gcTask = std::make_unique<CLuaGcTask>(L);
    registerNativeServices(host, context->mainFileSystem);
    if (m_debugger)
        m_engine.setService<LuaDebuggerServer>(m_debugger.get());
    logStage("preloading the front end's assets");
    runPreload(host);

    if (stopAt(7))
        return false;
    m_screenshotBuild = options->hasOption("screenshotbuild");
    m_noHud = options->hasOption("nohud");

    const char* lock = options->getOption("framelock");
    const char* cap = options->getOption("framecap");
    const char* floor = options->getOption("framefloor");
    if (lock)
        m_frameTimer.setFrameLock(atoi(lock));
    if (cap)
        m_frameTimer.setFrameCap(atoi(cap));
    if (floor)
        m_frameTimer.setFrameFloor(atoi(floor));
    if (!lock && !cap && !floor)
        m_frameTimer.setFrameLock(kDefaultFrameLock);
    if (options->hasOption("aimatch"))
        m_frameTimer.setFrameFloor(kAiMatchFloor);

    runStressTestIfRequested(*options, nullptr);

    if (stopAt(8))
        return false;
    host->fullGc();
    if (options->hasOption("luamemorytrace")) {
        m_memoryTracer.install(L);
        m_luaMemoryTrace = true;
    }
    internStartupNames();
    return true;
}

void CApplication::runPreload(paLuaHost* host)
{
    lua_State* L = host->getState();
    const int top = lua_gettop(L);
    paLuaTable environment;
    paLuaTable::createEnvironment(environment, L);
    lua_pushvalue(L, environment.index());
    lua_setfield(L, environment.index(), "_ENV");
    if (host->requireModule("app.preload.preloadassets", &environment)) {
        m_preloadModule = paLuaRef(L, environment.index());
        lua_getfield(L, environment.index(), "loadPreloadAssets");
        if (lua_isfunction(L, -1)) {
            luaPushValue(L, &m_engine);
            lua_pushboolean(L, m_options->hasOption("standalone"));
            if (paLuaHost::protectedCall(L, 2, 1))
                m_preloadResult = paLuaRef(L, -1);
        }
    }
    lua_settop(L, top);
}

void CApplication::unloadPreload()
{
    lua_State* L = m_scriptHost ? m_scriptHost->getState() : nullptr;
    if (!L) {
        m_preloadModule = paLuaRef();
        m_preloadResult = paLuaRef();
        return;
    }
    const paLuaCurrentState current(L);
    if (m_preloadModule.isValid() && m_preloadResult.isValid()) {
        const int top = lua_gettop(L);
        m_preloadModule.push(L);
        lua_getfield(L, -1, "unloadPreloadAssets");
        if (lua_isfunction(L, -1)) {
            m_preloadResult.push(L);
            luaPushValue(L, &m_engine);
            paLuaHost::protectedCall(L, 2, 0);
        }
        lua_settop(L, top);
    }
    m_preloadModule.release();
    m_preloadResult.release();
}

bool CApplication::isStartComplete()
{
    if (isExiting())
        return true;
    pumpLoaders();
    return (!m_notifier || m_notifier->getPendingCount() == 0) &&
           (!m_assetManager || m_assetManager->getPendingCount() == 0) && (!m_legalScreens || m_legalScreens->isDone());
}

void CApplication::joinInitThread()
{
    if (!m_initThread)
        return;
    m_initThread->join();
    m_initThread.reset();
    // The scripts run on this thread from now on; so do the lines the log passes.
    if (m_scriptHost)
        m_scriptHost->setLogThread(plat::currentThreadId());
}

void CApplication::finishInit(paCommandLine* options)
{
    paLogLine("post-init");
    m_legalScreens.reset();
    m_initContext.reset();
    if (!isExiting()) {
        CMemory::setCheckpoint();
        enterFirstState(options);
    }
    if (m_scriptHost && m_scriptHost->getState()) {
        const paLuaCurrentState current(m_scriptHost->getState());
        m_bootstrapResult.release();
    }
    m_bootstrapResult = paLuaRef();
}

void CApplication::enterFirstState(paCommandLine* options)
{
    // Every option, then the three the program adds (replacing options of
    // the same names).
    TiXmlElement element("state");
    const paOptionMap& map = options->getOptions();
    for (auto it = map.begin(); it != map.end(); ++it)
        element.SetAttribute(it->key.c_str(), it->value.c_str());
    char folder[kWorkingFolderCharacters + 1];
    if (!plat::currentDirectory(folder, sizeof folder))
        folder[0] = 0;
    element.SetAttribute("workingdir", folder);
    element.SetAttribute("platform", "win32");
    element.SetAttribute("version", m_versionText.c_str());

    lua_State* L = m_scriptHost ? m_scriptHost->getState() : nullptr;
    if (!L) {
        paLogLine("first state: there is no Lua state to enter it with");
        return;
    }
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);
    lua_createtable(L, 0, kOptionTableSlots);
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        lua_pushstring(L, attribute->Value());
        lua_setfield(L, -2, attribute->Name());
    }
    paLuaRef optionTable(L, -1);
    lua_createtable(L, 0, kExtraTableSlots);
    paLuaRef extraTable(L, -1);
    lua_settop(L, top);

    CState* state = nullptr;
    if (element.Attribute("heapTrackerTest")) {
        paLogLine("first state: \"heapTrackerTest\" names the heap-tracker state, which is not part of this build");
    } else if (element.Attribute("sharingCensorCacheState")) {
        paLogLine("first state: \"sharingCensorCacheState\" names a state that is not part of this build");
    } else {
        const char* name = element.Attribute("lua");
        if (!name)
            name = "app.frontend";
        paLogLine("first state: \"%s\"", name);
        state = m_engine.loadLuaState(name);
    }
    if (state)
        m_engine.changeState(state, Time{0}, optionTable, extraTable);
    optionTable.release();
    extraTable.release();
}
