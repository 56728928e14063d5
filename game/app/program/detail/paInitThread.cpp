// Start-up's second half: the thread "InitThread", which builds what needs
// the Lua state or slow loads while the main thread draws the legal screens,
// then post-init and the first engine state on the main thread.
#include "engine/panet/sync/CQvSyncClient.h"
#include "game/app/developer/CHeapTrackerTestState.h"
#include "game/app/states/CSharingCensorState.h"
#include "engine/luabind/paLuaBind.h"

#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/paInputDevice.h"
#include "engine/input/paInputDevices.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/shaders/CTextureSwapService.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/render/device/paWindow.h"
#include "game/app/developer/paLuaDebuggerStartup.h"
#include "game/app/developer/paStressTest.h"
#include "game/app/input/CProxyControlManager.h"
#include "game/app/lockstep/COverDrawRequest.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/party/CParty.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/program/detail/CTransitionState.h"
#include "game/app/program/detail/paAppObjects.h"
#include "game/app/program/detail/paAppRows.h"
#include "game/app/program/detail/paInitContext.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/script/paScriptMounts.h"
#include "game/app/script/paSimSerialisableTypes.h"
#include "game/app/shell/paFrameRateDisplay.h"
#include "game/app/shell/paLegalScreens.h"
#include "game/ui/CGameUIRenderAide.h"
#include "game/sim/ids/CGamerIdFactory.h"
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
#include <optional>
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
// Loader passes post-init gives the UI render aide's shaders to bind; each
// pass binds within its budget, so a few suffice.
constexpr int32_t kUIRenderAideLoadPasses = 1000;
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
    const bool completed = self->runInitThread();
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

bool CApplication::initProxyControlManager(CProxyControlManager& proxy)
{
    return proxy.init(-1.0f);
}

bool paAppParts::stopsAt(const CApplication& app, int32_t stage)
{
    return app.isExiting() || app.m_initStage == stage;
}

bool CApplication::runInitThread()
{
    // The rows read what they were handed through m_initContext.
    // Once the script host exists, the rest of the thread runs on its state.
    std::optional<paLuaCurrentState> current;
    for (const paAppServiceRow& row : services()) {
        if (!row.make || !row.onInitThread)
            continue;
        if (row.initLine)
            logStage(row.initLine);
        if (!row.make(*this))
            return false;
        if (!current && m_scriptHost && m_scriptHost->getState())
            current.emplace(m_scriptHost->getState());
        if (row.stopStage >= 0 && paAppParts::stopsAt(*this, row.stopStage))
            return false;
    }
    return true;
}

using appservices::kBoundClass;
using appservices::owned;
using appservices::pushService;
using S = paShutdownStep;

// Last of the main thread's rows: the thread that makes the rows below while
// the legal screens show. Shutdown joins it first of all; it frees what it
// was handed.
constinit const paAppServiceRow paAppParts::kInitThread = {
    .initLine = "init thread",
    .make = [](CApplication& app) { return app.startInitThread(); }};

// Opened for the window and updated once; closed by kCloseInputDevices.
constinit const paAppServiceRow paAppParts::kInputDevices = {
    .initLine = "input devices",
    .make = [](CApplication& app) {
        openInputDevices(app.m_window ? app.m_window->getHandle() : nullptr, &CRenderInterface::primaryWindowToScreen);
        updateInputDevices(0.0f);
        logInputDevices();
        return true;
    },
    .onInitThread = true};

constinit const paAppServiceRow paAppParts::kFontStyles = {
    .initLine = "font styles",
    .make = [](CApplication& app) {
        CFontRenderer* fonts = app.m_initContext->fontRenderer;
        for (const paFontStyleEntry& style : ::kFontStyles)
            if (fonts && fonts->loadFontAs(style.fontFile, style.name, style.scale))
                ++app.m_registeredStyles;
        if (fonts)
            fonts->setDefaultFont("SmallMenuTitle");
        return true;
    },
    .onInitThread = true};

// Then the stage "initforceexit" names, which the rows below stop at.
constinit const paAppServiceRow paAppParts::kInitMemoryPacks = {
    .initLine = "memory packs",
    .make = [](CApplication& app) {
        paInitContext& context = *app.m_initContext;
        for (const char* name : kInitMemPacks) {
            CMemPack* pack = context.packManager->loadPack(name);
            if (!pack) {
                paLogLine("init thread: the memory pack \"%s\" is missing", name);
                continue;
            }
            CMemPack** slot = context.memPacks->pushBack();
            if (!slot)
                paFatal("no room for the memory pack \"%s\"", name);
            *slot = pack;
        }
        const char* stageText = context.options->getOption("initforceexit");
        app.m_initStage = stageText ? atoi(stageText) : -1;
        return true;
    },
    .onInitThread = true};

constinit const paAppServiceRow paAppParts::kGlobalTextures = {
    .initLine = "global textures",
    .make = [](CApplication& app) {
        paTextureManager* textures = app.m_initContext->textureManager;
        app.m_globalTextures.reset(textures->loadPack("textures/global.texpack"));
        textures->setPlaceholder(1, "data/blobs/textures/global/white");
        textures->setPlaceholder(3, "data/blobs/textures/global/missing");
        return true;
    },
    .onInitThread = true,
    .stopStage = 0,
    .shutdownLine = "global texture pack",
    .step = S::kGlobalTextures,
    .slot = owned<&CApplication::m_globalTextures>()};

// The globals live in the scene library's internal database; the swap
// service loads through the texture manager and is updated by the main
// thread's loader pump once this thread is joined.
constinit const paAppServiceRow paAppParts::kShaderGlobals = {
    .initLine = "shader globals and texture swap service",
    .make = [](CApplication& app) {
        createShaderGlobals(PDatabase::find(PDatabase::getInternal()));
        app.m_textureSwapService = make<CTextureSwapService>("the texture swap service",
                                                             app.m_initContext->textureManager);
        return true;
    },
    .onInitThread = true,
    .shutdownLine = "texture swap service and shader globals",
    .step = S::kTextureSwapService,
    .takeDown = [](CApplication& app) {
        app.m_textureSwapService->shutdown();
        destroyShaderGlobals();
    },
    .slot = owned<&CApplication::m_textureSwapService, kBoundClass>(),
    .getter = "getTextureSwapService",
    .key = "textureSwapService"};

// With "proxyinput" the proxy stands in front of the real manager: scripts
// and the engine's map get it as "controlManager" (the scene library's
// shader globals and the profiler are not built).
constinit const paAppServiceRow paAppParts::kControlManager = {
    .initLine = "input control manager",
    .make = [](CApplication& app) {
        app.m_controlManager = make<CInputControlManager>("the input control manager");
        if (!app.m_controlManager->init(-1.0f))
            return app.failStart("the input control manager cannot be initialised");
        if (!app.m_options->hasOption("proxyinput"))
            return true;
        // Proxy files live in "proxyinput/" of the working folder.
        app.m_proxyControlManager = make<CProxyControlManager>("the proxy control manager",
                                                               app.m_controlManager.get(), app.m_baseFileSystem.get());
        if (!app.m_initProxy(*app.m_proxyControlManager))
            return app.failStart("the proxy control manager cannot be initialised");
        return true;
    },
    .onInitThread = true,
    .shutdownLine = "input control manager",
    .step = S::kControlManager,
    .slot = paAppSlot{[](const CApplication& app) { return bool(app.m_controlManager); },
                      [](CApplication& app) {
                          app.m_proxyControlManager.reset();
                          app.m_controlManager.reset();
                      },
                      [](const CApplication& app, paFileSystem*) -> void* { return app.getScriptControlManager(); },
                      &pushService<CIInputControlManager>},
    .getter = "getControlManager",
    .key = "controlManager"};

// Made and let go with the control manager.
constinit const paAppServiceRow paAppParts::kProxyControlManager = {
    .slot = {.service = [](const CApplication& app, paFileSystem*) -> void* { return app.m_proxyControlManager.get(); },
             .push = &pushService<CProxyControlManager>},
    .getter = "getProxyControlManager",
    .key = "proxyControlManager"};

// The devices the controllers read go after them (kInputDevices opens them
// first, so they may exist without a manager).
constinit const paAppServiceRow paAppParts::kCloseInputDevices = {
    .step = S::kControlManager, .takeDown = [](CApplication&) { closeInputDevices(); }};

// The scripts come from the Lua pack: wait for it. A pack whose read failed
// never mounts, so it ends start-up instead of holding it.
constinit const paAppServiceRow paAppParts::kLuaPackWait = {
    .initLine = "waiting for the Lua pack",
    .make = [](CApplication& app) {
        CMemPack* luaPack = *app.m_initContext->luaPackSlot;
        while (luaPack && !luaPack->isLoaded()) {
            if (luaPack->hasFailed())
                return app.failStart("the memory pack \"%s\" cannot be read; the game cannot start without its scripts",
                                     kLuaPackName);
            if (stopsAt(app, 1))
                return false;
            plat::yieldThread();
        }
        return true;
    },
    .onInitThread = true,
    .stopStage = 1};

// The Lua side closes before what scripts referenced goes.
constinit const paAppServiceRow paAppParts::kScriptHost = {
    .initLine = "script host",
    .make = [](CApplication& app) {
        paInitContext& context = *app.m_initContext;
        paCommandLine* options = context.options;
        paScriptFileSystems fileSystems;
        fileSystems.memPack = context.memFileSystem;
        fileSystems.main = context.mainFileSystem;
        fileSystems.memPackManager = context.packManager;
        paLuaHost* host = app.createScriptHost(options, context.storageFlags, context.luaHeap, fileSystems,
                                               plat::currentThreadId());
        if (!host)
            return app.failStart("the script host cannot be created");
        if (stopsAt(app, 2))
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
        return true;
    },
    .onInitThread = true,
    .shutdownLine = "Lua host",
    .step = S::kLuaHost,
    .takeDown = [](CApplication& app) {
        lua_State* L = app.m_scriptHost ? app.m_scriptHost->getState() : nullptr;
        if (app.m_luaMemoryTrace && L) {
            app.m_memoryTracer.dump(app.m_baseFileSystem.get());
            app.m_memoryTracer.remove(L);
        }
        if (L) {
            const paLuaCurrentState current(L);
            app.m_bootstrapResult.release();
        }
        app.m_bootstrapResult = paLuaRef();
        app.destroyScriptHost();
    },
    .slot = {.present = [](const CApplication& app) { return app.m_scriptHost || app.m_scriptSources; }}};

// Made by the script host's row with "fpshud".
constinit const paAppServiceRow paAppParts::kFrameRateDisplay = {
    .shutdownLine = "frame-rate display",
    .step = S::kFrameRateDisplay,
    .takeDown = [](CApplication&) { destroyFrameRateDisplay(); },
    .slot = {.present = [](const CApplication&) { return getFrameRateDisplay() != nullptr; }}};

// Made on the main thread before the init thread starts (the last of the
// main thread's rows before it), not on the init thread: every frame serves
// its requests and a resolution change sets its render size, both on the
// main thread while the init thread runs, and the init thread's service
// table reads its pointer.
constinit const paAppServiceRow paAppParts::kScreenshotService = {
    .make = [](CApplication& app) {
        app.m_screenshots = make<CScreenshotService>("the screenshot service");
        if (app.m_renderTargets)
            app.m_screenshots->setRenderSize(app.m_renderTargets->getWidth(), app.m_renderTargets->getHeight());
        return true;
    },
    .slot = owned<&CApplication::m_screenshots, kBoundClass>(),
    .getter = "getScreenshotService",
    .key = "screenshotService"};

// With "tilde" only (and logged only then).
constinit const paAppServiceRow paAppParts::kDebugger = {
    .make = [](CApplication& app) {
        paCommandLine& options = *app.m_initContext->options;
        if (!options.hasOption("tilde"))
            return true;
        logStage("Lua debugger host");
        app.m_debugger.reset(startLuaDebuggerFromOptions(app.m_scriptHost.get(), options,
                                                         app.m_initContext->workingFolder.c_str(),
                                                         app.getHostAddress().c_str()));
        return true;
    },
    .onInitThread = true,
    .shutdownLine = "Lua debugger host",
    .step = S::kDebugger,
    .takeDown = [](CApplication& app) { app.m_debugger->shutdown(); },
    .slot = owned<&CApplication::m_debugger>(),
    .key = "tilde"};

constinit const paAppServiceRow paAppParts::kStringTable = {
    .initLine = "string table",
    .make = [](CApplication& app) {
        if (!loadStringTable(app.m_initContext->blobManager, "strings/strings_en"))
            paLogLine("init thread: the string table \"strings/strings_en\" cannot be loaded");
        return true;
    },
    .onInitThread = true,
    .step = S::kStringTable,
    .takeDown = [](CApplication&) { releaseStringTable(); }};

constinit const paAppServiceRow paAppParts::kBootstrap = {
    .initLine = "Lua bootstrap",
    .make = [](CApplication& app) {
        app.m_bootstrapResult = app.bootstrapLua(app.m_scriptHost.get(), app.m_initContext->options);
        return true;
    },
    .onInitThread = true};

constinit const paAppServiceRow paAppParts::kSerialisableTypes = {
    .initLine = "serialisable types",
    .make = [](CApplication& app) {
        app.m_registrar = make<CMarshallingRegistrar>("the serialisable-type registry");
        registerSimSerialisableTypes(*app.m_registrar);
        // After the simulation's fixed list, so its indices stay as they are.
        COverDrawRequest::registerType(*app.m_registrar);
        return true;
    },
    .onInitThread = true,
    .stopStage = 3,
    .shutdownLine = "serialisable-type registry",
    .step = S::kSerialisableTypes,
    .takeDown = [](CApplication& app) {
        if (app.m_marshaller)
            app.m_marshaller->clear();
    },
    .slot = owned<&CApplication::m_registrar>()};

constinit const paAppServiceRow paAppParts::kRegistrationModules = {
    .initLine = "registration modules",
    .make = [](CApplication& app) {
        app.runRegistrationModules(app.m_scriptHost.get(), app.m_registrar.get(), app.m_editor);
        return true;
    },
    .onInitThread = true,
    .stopStage = 4};

// Without the types machines could not agree on a single message.
constinit const paAppServiceRow paAppParts::kNetworkMarshallers = {
    .initLine = "network marshallers",
    .make = [](CApplication& app) {
        if (!app.m_marshaller->build(app.m_scriptHost->getState(), app.m_registrar.get()))
            return app.failStart("the network types cannot be built: %s", app.m_marshaller->lastError());
        return true;
    },
    .onInitThread = true,
    .stopStage = 5};

// The gamer ids, the JSON library's allocator (all of the online services
// there is yet), then a wait while the application is paused. The ids go
// after the Lua side: no script's value of a GamerId outlives it.
constinit const paAppServiceRow paAppParts::kGamerIds = {
    .make = [](CApplication& app) {
        CGamerIdFactory::create(CGamerIdFactory::kParticipants, CGamerIdFactory::kLocalGamers);
        cJSON_Hooks hooks{&jsonAlloc, &jsonFree};
        cJSON_InitHooks(&hooks);
        while (app.isPaused() && !app.isExiting())
            plat::yieldThread();
        return true;
    },
    .onInitThread = true,
    .stopStage = 6,
    .step = S::kControlManager,
    .takeDown = [](CApplication&) { CGamerIdFactory::destroy(); }};

// The party members' statistics layout, shared by every member: built before
// the party and the scripts, released after the scripts' last finaliser.
constinit const paAppServiceRow paAppParts::kExperienceTables = {
    .initLine = "experience tables",
    .make = [](CApplication&) {
        CPartyMemberStats::buildLayout();
        return true;
    },
    .onInitThread = true,
    .step = S::kUIRenderAide,
    .takeDown = [](CApplication&) { CPartyMemberStats::releaseLayout(); }};

constinit const paAppServiceRow paAppParts::kParty = {
    .initLine = "party",
    .make = [](CApplication& app) {
        app.m_party = make<CParty>("the party", static_cast<const paCommandLine*>(app.m_initContext->options));
        return true;
    },
    .onInitThread = true,
    .stopStage = 6,
    .shutdownLine = "party",
    .step = S::kParty,
    .slot = owned<&CApplication::m_party, kBoundClass>(),
    .getter = "getParty",
    .key = "party"};

// Made before the services' table so scripts and the engine's map find it;
// it loads its shaders at post-init, on the main thread (finishInit).
constinit const paAppServiceRow paAppParts::kUIRenderAide = {
    .initLine = "UI render aide",
    .make = [](CApplication& app) {
        app.m_uiRenderAide = make<CGameUIRenderAide>("the UI render aide");
        return true;
    },
    .onInitThread = true,
    .shutdownLine = "UI render aide",
    .step = S::kUIRenderAide,
    .slot = owned<&CApplication::m_uiRenderAide, kBoundClass>(),
    .getter = "getUIRenderAide",
    .key = "uiRenderAide"};

// The garbage-collector task, then the table of every row's service.
constinit const paAppServiceRow paAppParts::kNativeServices = {
    .initLine = "native services",
    .make = [](CApplication& app) {
        paLuaHost* host = app.m_scriptHost.get();
        app.m_gcTask = std::make_unique<CLuaGcTask>(host->getState());
        app.registerNativeServices(host, app.m_initContext->mainFileSystem);
        if (app.m_debugger)
            app.m_engine.setService<LuaDebuggerServer>(app.m_debugger.get());
        return true;
    },
    .onInitThread = true,
    .shutdownLine = "Lua garbage-collector task",
    .step = S::kGcTask,
    .slot = owned<&CApplication::m_gcTask, kBoundClass>(),
    .getter = "getLuaGcTask",
    .key = "kuLuaGcTask"};

constinit const paAppServiceRow paAppParts::kPreload = {
    .initLine = "preloading the front end's assets",
    .make = [](CApplication& app) {
        app.runPreload(app.m_scriptHost.get());
        return true;
    },
    .onInitThread = true,
    .stopStage = 7};

// The HUD flags, the frame timer's limits and the stress test.
constinit const paAppServiceRow paAppParts::kFrameSettings = {
    .make = [](CApplication& app) {
        paCommandLine& options = *app.m_initContext->options;
        app.m_screenshotBuild = options.hasOption("screenshotbuild");
        app.m_noHud = options.hasOption("nohud");
        const char* lock = options.getOption("framelock");
        const char* cap = options.getOption("framecap");
        const char* floor = options.getOption("framefloor");
        if (lock)
            app.m_frameTimer.setFrameLock(atoi(lock));
        if (cap)
            app.m_frameTimer.setFrameCap(atoi(cap));
        if (floor)
            app.m_frameTimer.setFrameFloor(atoi(floor));
        if (!lock && !cap && !floor)
            app.m_frameTimer.setFrameLock(kDefaultFrameLock);
        if (options.hasOption("aimatch"))
            app.m_frameTimer.setFrameFloor(kAiMatchFloor);
        const paStressTarget target = {app.m_syncClient, app.m_syncClient};
        runStressTestIfRequested(options, app.m_syncClient ? &target : nullptr);
        return true;
    },
    .onInitThread = true,
    .stopStage = 8};

// A full collection, the memory tracer, the transition state's names.
constinit const paAppServiceRow paAppParts::kScriptsSettled = {
    .make = [](CApplication& app) {
        paLuaHost* host = app.m_scriptHost.get();
        host->fullGc();
        if (app.m_initContext->options->hasOption("luamemorytrace")) {
            app.m_memoryTracer.install(host->getState());
            app.m_luaMemoryTrace = true;
        }
        internStartupNames();
        return true;
    },
    .onInitThread = true};

void CApplication::runPreload(paLuaHost* host)
{
    lua_State* L = host->getState();
    const int top = lua_gettop(L);
    paLuaTable environment;
    paLuaTable::createModuleEnvironment(environment, L);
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
    if (!isExiting() && m_uiRenderAide) {
        // The aide parses its shader files here rather than on the init
        // thread: a parse shares the scene library's pools with the legal
        // screens' draws, which end above. The loads are synchronous; the
        // passes bind what they made.
        m_uiRenderAide->beginLoading(&m_engine);
        for (int32_t pass = 0; pass < kUIRenderAideLoadPasses && !m_uiRenderAide->isLoaded(); ++pass)
            pumpLoaders();
        if (m_uiRenderAide->shadersReady())
            m_uiRenderAide->onLoadComplete(&m_engine);
        else
            paLogLine("post-init: the UI shaders (\"%s\", \"%s\") did not load; widgets draw nothing",
                      CGameUIRenderAide::kHudShaderFile, CGameUIRenderAide::kFontShaderFile);
    }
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
        paLogLine("first state: the heap tracker test");
        state = new CHeapTrackerTestState();
    } else if (element.Attribute("sharingCensorCacheState")) {
        paLogLine("first state: the sharing censor");
        state = new CSharingCensorState();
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
