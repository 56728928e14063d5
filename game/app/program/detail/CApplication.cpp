#include "game/app/program/detail/CApplication.h"

#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/core/profiler/paLuaHookProfiler.h"
#include "engine/core/profiler/paProfiler.h"
#include "game/app/developer/COnscreenProfiler.h"
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/content/paStringTable.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "engine/luabind/host/paScriptSources.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/DebugCommandHandler.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/gpu/CFrameWait.h"
#include "engine/panet/sync/CQvSyncClient.h"
#include "game/app/developer/paMemoryTools.h"
#include "engine/core/malloc/paAllocationTrackingSink.h"
#include "platform/sys/sysinfo.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/shaders/CTextureSwapService.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/library/paSceneLibrary.h"
#include "engine/sound/CSoundManager.h"
#include "engine/input/CInputControlManager.h"
#include "game/app/input/CProxyControlManager.h"
#include "engine/input/paInputDevices.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/party/CParty.h"
#include "game/ui/CGameUIRenderAide.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/app/program/detail/paAlerts.h"
#include "game/app/program/detail/paAppObjects.h"
#include "game/app/program/detail/paAppRows.h"
#include "game/app/program/detail/paAppServices.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/program/detail/paFatalHandlers.h"
#include "game/app/shell/paFrameRateDisplay.h"
#include "game/app/program/detail/paInitContext.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/shell/paLegalScreens.h"
#include "game/app/script/paLuaNativeLibrary.h"
#include "game/app/script/paScriptMounts.h"
#include "game/app/options/paTestConfigurations.h"
#include "game/app/program/detail/paVersionText.h"
#include "engine/luabind/debugger/LuaDebuggerServer.h"
#include "game/online/CInvitationManager.h"
#include "game/online/cloud/CCloudStorageData.h"
#include "game/online/steam/CAchievements.h"
#include "game/online/steam/CRichPresenceController.h"
#include "game/online/CLeaderboardService.h"
#include "game/online/http/CHTTPRequestHandler.h"
#include "game/online/social/CSocialClient.h"
#include "game/online/CSystemEventManager.h"
#include "game/rules/format/CGameConstants.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/objects/CController.h"
#include "platform/steam/steam.h"
#include "platform/sys/clock.h"
#include "platform/sys/folders.h"
#include "platform/sys/thread.h"
#include "platform/sys/thread_id.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

CApplication* CApplication::s_instance = nullptr;

namespace {

// Each pass of the main loop rests this long (headless has no vertical sync).
constexpr uint32_t kFramePaceMilliseconds = 16;

// The legal screens' step of an automated run: seconds from the option, up
// to a minute; absent, unreadable or not above zero, the real clock runs.
double legalStepSeconds(const char* text)
{
    if (!text)
        return 0.0;
    char* end = nullptr;
    const double seconds = strtod(text, &end);
    if (end == text || !(seconds > 0.0))
        return 0.0;
    return seconds < 60.0 ? seconds : 60.0;
}

// The frame's clear: colour, depth and stencil with targets set, else colour.
constexpr uint32_t kClearWithTargets = 11;
constexpr uint32_t kClearTargetOnly = 1;
constexpr double kLoaderBudgetSeconds = 0.1;

using appobjects::make;

void logShutdown(const char* what)
{
    paLogLine("shutdown: %s", what);
}

void closeSyncClient(CQvSyncClient* client, int32_t code)
{
    CQvSyncClient::destroy(client, code);
}

// The first option present of the two, else "".
const char* optionOr(const paCommandLine& options, const char* first, const char* second)
{
    if (options.hasOption(first))
        return options.getOption(first);
    if (second && options.hasOption(second))
        return options.getOption(second);
    return "";
}


} // namespace

paDisplaySize displaySizeFromOptions(const paCommandLine& options, const CGraphicsSettings& settings,
                                     bool* borderless)
{
    paDisplaySize size{0, 0};
    bool settingsBorderless = false;
    const char* width = options.getOption("width");
    const char* height = options.getOption("height");
    bool heightTaken = false;
    if (width) {
        size.width = atoi(width);
    } else if (height) {
        size.width = atoi(height) * 16 / 9;
    } else {
        size.width = settings.width;
        size.height = settings.height;
        settingsBorderless = settings.borderless;
        heightTaken = true;
    }
    if (!heightTaken)
        size.height = height ? atoi(height) : size.width * 9 / 16;
    // The window is always 16:9 of its width, whatever height was asked for.
    size.height = int32_t(float(size.width) * 0.0625f * 9.0f);
    if (borderless)
        *borderless = settingsBorderless;
    return size;
}

CApplication::CApplication() : m_ruleReader(&CRuleDict::readNumberRule) {}

CApplication::CApplication(paRuleNumberLookup ruleReader) : m_ruleReader(ruleReader) {}

CApplication::~CApplication()
{
    shutdown();
    if (s_instance == this)
        s_instance = nullptr;
}

const char* CApplication::blobSetName(uint32_t storageFlags)
{
    int32_t pathType = 0;
    if (storageFlags & kStorageHardDisk)
        pathType = 2;
    else if (!(storageFlags & kStorageUsePak))
        pathType = 1;
    return pathType == 0 ? "final/pc/retail/data-%i.blobset" : "data-%i.blobset";
}

uint32_t CApplication::storageFlagsFromOptions(paCommandLine* options)
{
    uint32_t flags = 0;
    if (options->isRunningFromOptical() || options->hasOption("forceoptical")) {
        flags = kStorageOptical;
        options->setOption("isRunningFromOptical", "");
    } else if (options->hasOption("forcehdd")) {
        flags = kStorageHardDisk;
    }
    if (options->hasOption("usepak"))
        flags |= kStorageUsePak;
    // "remotescripts" would fetch scripts from the developer sync server,
    // which this build does not have: the flag stays clear.
    if (options->hasOption("remotescripts"))
        paLogLine("init: \"remotescripts\" is ignored: the developer sync client is not part of this build");
    return flags;
}

// ---- Shutdown's own steps ----

// Loaders stop before anything they feed goes.
constinit const paAppServiceRow paAppParts::kLoadersStop = {
    .shutdownLine = "loaders stop",
    .step = paShutdownStep::kLoadersStop,
    .takeDown = [](CApplication& app) {
        if (app.m_notifier)
            app.m_notifier->stop();
        if (app.m_blobManager)
            app.m_blobManager->cancelAll();
        if (app.m_loadMonitor)
            app.m_loadMonitor->stopAll();
    }};

constinit const paAppServiceRow paAppParts::kStateMachine = {
    .shutdownLine = "state machine",
    .step = paShutdownStep::kStateMachine,
    .takeDown = [](CApplication& app) {
        if (app.m_scriptHost && app.m_scriptHost->getState()) {
            const paLuaCurrentState current(app.m_scriptHost->getState());
            app.m_engine.clearState();
        } else {
            app.m_engine.clearState();
        }
        // The buffer lives on the main loop's stack, which is gone by now.
        app.m_keyboard.setEventSource(nullptr);
        app.m_keyEvents = nullptr;
        app.unloadPreload();
        app.m_engine.clearServices();
    }};

// ---- Published only ----

// The main file system the table is built with.
constinit const paAppServiceRow paAppParts::kMainFileSystem = {
    .slot = {.service = [](const CApplication&, paFileSystem* files) -> void* { return files; },
             .push = appservices::pushOf<paFileSystem, appservices::kBoundClass>()},
    .getter = "getFileSystem",
    .key = "file"};

// The application itself.
constinit const paAppServiceRow paAppParts::kResolutionNotifier = {
    .slot = {.service = [](const CApplication& app, paFileSystem*) -> void* {
                 return static_cast<CResolutionChangeNotifier*>(const_cast<CApplication*>(&app));
             },
             .push = appservices::pushOf<CResolutionChangeNotifier, appservices::kBoundClass>()},
    .getter = "getResolutionChangeNotifier",
    .key = "resolutionChangeNotifier"};

constinit const paAppServiceRow paAppParts::kAllocationTracking = {
    .step = paShutdownStep::kAllocationTracking, .takeDown = [](CApplication&) { paReleaseAllocationTracking(); }};

std::span<const paAppServiceRow> CApplication::services()
{
    using P = paAppParts;
    using appservices::held;
    using appservices::kBoundClass;
    using appservices::owned;
    // ORDER: init makes the parts from the top down (the init thread's on
    // that thread, in their order); shutdown takes them down by their steps
    // (paShutdownStep), rows of one step in this order; the services table
    // is filled in this order too.
    static const paAppServiceRow kRows[] = {
        // ---- Made by init, on the main thread ----
        P::kHeaps,
        P::kGameConstants,
        P::kWorkingFolder,
        P::kGpuTasks,
        P::kGraphicsSettings,
        P::kDisplayMode,
        P::kWindow,
        P::kSceneLibrary,
        P::kRenderer,
        P::kStorageOptions,
        P::kJobManager,
        P::kLoadMonitor,
        P::kNotifier,
        P::kFileSystems,
        P::kBlobManager,
        P::kCommentaryManager,
        P::kAnimationManager,
        P::kMotionSetManager,
        P::kAnimUnitManager,
        P::kHeadMorphManager,
        P::kCollisionBlobLoader,
        P::kMemoryPacks,
        P::kLuaPack,
        P::kTextureManager,
        P::kDisplayTargets,
        P::kAssetManager,
        P::kFontRenderer,
        P::kVersionText,
        P::kMarshaller,
        P::kLeaderboards,
        P::kNetworkService,
        // Made with the network service; goes after it.
        {.step = paShutdownStep::kNetworkService,
         .slot = owned<&CApplication::m_bandwidthMonitor, kBoundClass>(),
         .getter = "getBandwidthMonitor",
         .key = "bandwidthMonitor"},
        P::kInvitations,
        P::kHttpHandler,
        P::kFacebook,
        P::kTwitter,
        P::kRichPresence,
        P::kSteamAchievements,
        P::kCloudStorage,
        P::kAchievementService,
        P::kTextManager,
        P::kLegalScreens,
        P::kSound,
        P::kSoundProxy,
        P::kScreenshotService,
        P::kInitThread,

        // ---- Made by the init thread, in its order ----
        P::kInputDevices,
        P::kFontStyles,
        P::kInitMemoryPacks,
        P::kGlobalTextures,
        P::kShaderGlobals,
        P::kControlManager,
        P::kProxyControlManager,
        P::kCloseInputDevices,
        P::kLuaPackWait,
        P::kScriptHost,
        P::kFrameRateDisplay,
        P::kDebugger,
        P::kStringTable,
        P::kBootstrap,
        P::kSerialisableTypes,
        P::kRegistrationModules,
        P::kNetworkMarshallers,
        P::kGamerIds,
        P::kExperienceTables,
        P::kParty,
        P::kUIRenderAide,
        P::kNativeServices,
        P::kPreload,
        P::kFrameSettings,
        P::kScriptsSettled,

        // ---- Published only: held by value, borrowed, or the application itself ----
        {.slot = held<&CApplication::m_frameTimer>(), .getter = "getFrameTimer", .key = "frameTimer"},
        {.slot = held<&CApplication::m_keyboard>(), .getter = "getKeyboard", .key = "keyboard"},
        {.slot = held<&CApplication::m_events>(), .getter = "getSystemEventManager", .key = "systemEventManager"},
        {.slot = held<&CApplication::m_allocationCounter>(), .getter = "getAllocationCounter", .key = "allocationCounter"},
        {.slot = held<&CApplication::m_memoryTracer>(), .getter = "getMemoryTracer", .key = "memoryTracer"},
        P::kMainFileSystem,
        P::kResolutionNotifier,
        // Made with the developer sync client and gone with it.
        {.slot = appservices::owned<&CApplication::m_debugCommands, appservices::kBoundClass>(),
         .getter = "getDebugCommandHandler",
         .key = "debugCommandHandler"},

        // ---- Not made yet: their getters answer nil and their names hold null ----
        // The cloud title data is never made on this platform: its name is
        // published without an object.
        {.getter = "getCloudStorageTitleData", .key = "cloudStorageTitleData"},
        {.getter = "getSubSignInManager", .key = "subSignInManager"},
        {.getter = "getSystemUIListener", .key = "systemUIListener"},
        // The sync client's Lua class has no place in the registration order yet.
        {.getter = "getQvsync", .key = "qvsync"},

        // ---- Shutdown's own steps ----
        P::kLoadersStop,
        P::kStateMachine,
        P::kAllocationTracking,
    };
    return kRows;
}

CIInputControlManager* CApplication::getScriptControlManager() const
{
    if (m_proxyControlManager)
        return m_proxyControlManager.get();
    return m_controlManager.get();
}

bool CApplication::init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events)
{
    // Options, the settings' folder, the clock, the listeners.
    m_options = options;
    m_workers = *workers;
    if (const char* config = options->getOption("testconfig")) {
        paLogLine("init: test configuration \"%s\"", config);
        applyTestConfiguration(config, *options);
        // A test configuration's determinism check, before the memory
        // checkpoint (names are never freed): unrelated names first.
        if (const char* extra = options->getOption("extranames"))
            paPermanentNames::internUnrelatedNames(int32_t(atoi(extra)), 0x2545F491u);
        if (!removeTestResultFiles(*options))
            return false;
    }
    CGraphicsSettings::setConfigIniTitle("Tervalon");
    m_sceneMemoryListener = make<paSceneMemoryListener>("the scene memory listener");
    paSetAllocationTracking(false, false);
    m_perfFrequencySeconds = double(plat::perfFrequency());
    options->setOption("retail", "");
    paSetOutOfMemoryHandler(this);
    m_events = events;
    m_editor = options->hasOption("editor");
    m_legalStepSeconds = legalStepSeconds(options->getOption("legalscreenstep"));

    // The working folder is "workingdir", else the current folder (the
    // working folder's row reads it).
    m_workingFolder = paString::fromCString(options->hasOption("workingdir") ? options->getOption("workingdir") : "");
    installFatalHandlers();
    if (options->hasOption("memoryhud"))
        m_memoryDisplay = std::make_unique<paMemoryDisplay>(options->getOption("memoryhud"));
    m_stringDisplay = options->hasOption("stringhud");
    m_referenceDisplay = options->hasOption("luahud");
    if (options->hasOption("qvsync")) {
        startSyncClient(*options);
    } else {
        m_hostAddress = paString::fromCString("127.0.0.1");
    }

    // The leak allowance of a test configuration, and the checkpoint.
    if (options->hasOption("testconfig")) {
        m_checksLeaks = true;
        m_leakChecker = makeLeakChecker(options->getOption("shutdownForgiveLeaks"));
    }
    m_checkpoint = CMemory::setCheckpoint();

    // The player simulation reads the match rules through this: installed
    // before any part that could read a rule is made.
    if (!m_ruleReader) {
        paLogLine("init: no rule reader: the player simulation cannot read the match rules");
        return false;
    }
    m_ruleReaderBefore = setRuleNumberLookup(m_ruleReader);
    m_installedRuleReader = true;

    for (const paAppServiceRow& row : services()) {
        if (!row.make || row.onInitThread)
            continue;
        if (row.initLine)
            appservices::logInit(row.initLine);
        if (!row.make(*this))
            return false;
    }
    return true;
}

void CApplication::buildDisplayTargets(int32_t width, int32_t height)
{
    if (!m_renderTargets)
        m_renderTargets = make<CRendertargetPool>("the render-target pool", m_textureManager.get(), nullptr, width,
                                                  height);
    else
        m_renderTargets->rebuild(width, height);
    const int32_t display = m_renderer->getDisplayFormat();
    paRenderTargetEntry entries[26];
    const int32_t count = buildDisplayTargetEntries(width, height, display, entries, 26);
    for (int32_t i = 0; i < count; ++i)
        m_renderTargets->addTargets(entries[i]);
    m_renderTargets->createTargets();
    m_displayTargets[0] = m_renderTargets->acquire(width, height, display, false);
    m_displayTargets[1] = m_renderTargets->acquire(width, height, 2, false);
    if (m_screenshots)
        m_screenshots->setRenderSize(width, height);
    m_renderer->setCurrentTargets(m_displayTargets[0], m_displayTargets[1]);
    m_renderer->resetViewportState();
    m_renderer->setViewport(0, 0, width, height);
}

void CApplication::releaseDisplayTargets()
{
    if (m_renderer) {
        m_renderer->setCurrentTargets(nullptr, nullptr);
        m_renderer->resetViewportState();
    }
    if (m_renderTargets)
        for (CTexture2* target : m_displayTargets)
            if (target)
                m_renderTargets->release(target);
    m_displayTargets[0] = m_displayTargets[1] = nullptr;
}

bool CApplication::onResolutionChanged(int32_t width, int32_t height)
{
    if (!m_renderTargets || !m_renderer)
        return true;
    if (m_renderTargets->getWidth() == width && m_renderTargets->getHeight() == height)
        return true;
    releaseDisplayTargets();
    buildDisplayTargets(width, height);
    return true;
}

void CApplication::onActivated(void* application)
{
    CApplication* self = static_cast<CApplication*>(application);
    if (self->m_sound)
        self->m_sound->muteCategory("master", false);
}

void CApplication::onDeactivated(void* application)
{
    CApplication* self = static_cast<CApplication*>(application);
    if (self->m_sound)
        self->m_sound->muteCategory("master", true);
}

bool CApplication::tick(paKeyEventBuffer* keys)
{
    // The scripts' keyboard reads this pass's events, whatever the pass runs.
    m_keyEvents = keys;
    m_keyboard.setEventSource(keys);
    if (m_syncClient) {
        plat::sleepMilliseconds(0);
        m_syncClient->beat();
        m_syncClient->pumpCommands();
    }
    if (m_initThread && m_initThread->getState() == paThread::kEnded && isStartComplete()) {
        joinInitThread();
        finishInit(m_options);
    }
    drawLegalScreens();
    if (!m_legalScreens && !isExiting() && !paGetQuitFlag())
        updateFrame(keys);
    const bool keepRunning = m_initThread || (!isExiting() && !paGetQuitFlag());
    // Headless there is no vertical sync to pace the passes: without a rest
    // an idle program would spin a core. A last pass ends at once.
    if (keepRunning)
        plat::sleepMilliseconds(kFramePaceMilliseconds);
    return keepRunning;
}

void CApplication::startSyncClient(const paCommandLine& options)
{
    // Without "qvsyncip" and "hostip" there is no server: the connection
    // then fails, a fatal stop.
    const char* server = optionOr(options, "qvsyncip", "hostip");
    const char* folder = optionOr(options, "qvsyncdir", "workingdir");
    const char* instance = optionOr(options, "qvsync_id", nullptr);
    m_hostAddress = paString::fromCString(server);
    appservices::logInit("the developer sync client");
    m_syncClient = CQvSyncClient::create(server, m_syncControlPort, "korvane", folder, instance);
    paSetProcessSyncClient(m_syncClient, &closeSyncClient);
    m_syncClient->beat();
    m_syncClient->setModuleBase(plat::programModuleBase());
    if (options.hasOption("trackfreedallocations"))
        m_syncClient->setTrackFreed(true);
    paSetAllocationTrackingSink(m_syncClient);
    m_debugCommands = make<DebugCommandHandler>("the debug command handler", m_syncClient);
}

void CApplication::updateFrame(paKeyEventBuffer* keys)
{
    // Developer tools' frame start.
    if (m_luaMemoryTrace && m_memoryTracer.isActive() && m_scriptHost)
        m_memoryTracer.collect(m_scriptHost.get());
    // The profilers' frame steps; each does nothing while its profiler is absent.
    paLuaHookProfiler::update();
    paProfiler::update();
    COnscreenProfiler::update();
    frameStep("developer tools");

    m_keyEvents = keys;
    m_keyboard.setEventSource(keys);
    Time frameTime;
    float dt = 0.0f;
    m_frameTimer.tick(&frameTime, &dt);
    frameStep("frame timer");
    const bool canRender = canRenderFrame();
    if (canRender) {
        m_window->frame();
        m_renderer->present();
        frameStep("present");
    }
    updateInputDevices(dt);
    frameStep("input devices");
    if (m_controlManager) {
        // No flag of the application disables input yet: the manager updates.
        if (m_window && m_window->hasFocus()) {
            m_controlManager->updateOrClear(dt, false);
        } else {
            m_controlManager->clearControllers();
            clearInputDevices();
        }
    }
    // After the real manager, so a recording sees this frame's values.
    if (m_proxyControlManager)
        m_proxyControlManager->update(dt);
    frameStep("control manager");
    if (m_engine.hasNoCurrentState())
        setExiting(true);
    frameStep("exit test");
    plat::steam::runCallbacks();
    frameStep("steam callbacks");
    if (m_facebook)
        m_facebook->client.update(dt);
    if (m_twitter)
        m_twitter->client.update(dt);
    frameStep("social clients");
    if (!m_noOnline) {
        if (m_achievements)
            m_achievements->update(dt);
        if (m_steamAchievements)
            m_steamAchievements->poll();
        if (m_richPresence)
            m_richPresence->update(dt);
    }
    frameStep("achievements and rich presence");
    if (m_party)
        m_party->update(&m_engine, dt);
    frameStep("party");
    if (m_debugger) {
        m_debugger->poll(0);
        frameStep("debugger");
    }
    if (m_networkService)
        m_networkService->update(dt, frameTime.microseconds);
    frameStep("network service");
    pumpLoaders();
    frameStep("loaders");
    CFrameWait::frameElapsed();
    frameStep("frame waits");
    if (m_gcTask)
        m_gcTask->requestStep();
    frameStep("garbage-collector request");

    if (canRender) {
        m_renderer->beginScene(false);
        frameStep("begin scene");
        if (m_gpuTasks)
            m_gpuTasks->update(m_renderer.get());
        frameStep("GPU tasks");
        m_renderer->setClearValues(0.0f, 0.0f, 0.0f, 1.0f);
        m_renderer->clear(m_renderer->getColourTarget() ? kClearWithTargets : kClearTargetOnly);
        frameStep("clear");
        m_engine.update(frameTime, dt);
        frameStep("state update");
        if (!m_screenshotBuild && !m_noHud) {
            updateFrameRateDisplay(dt, m_fontRenderer.get());
            // The immediate buffer keeps no peak vertex count yet: 0.
            if (m_memoryDisplay)
                m_memoryDisplay->draw(m_fontRenderer.get(), paMemoryDisplay::currentFigures(0));
            if (m_stringDisplay)
                drawStringDisplay(m_fontRenderer.get(), currentInternedStringCount());
            if (m_referenceDisplay)
                drawReferenceDisplay(m_fontRenderer.get(), currentReferenceFigures());
            frameStep("overlays");
        }
        if (m_screenshots)
            m_screenshots->serviceRequests(m_renderer.get(), 1);
        frameStep("screenshots");
        if (m_textManager) {
            m_textManager->drawAll(m_fontRenderer.get(), nullptr);
            if (m_fontRenderer)
                m_fontRenderer->flushBufferedQuads();
            m_textManager->clear();
        }
        frameStep("text list");
        m_renderer->endScene();
        frameStep("end scene");
    } else if (m_gcTask) {
        m_gcTask->kick();
        m_gcTask->wait();
        frameStep("garbage-collector task");
    }
    if (m_textureManager)
        m_textureManager->endFrame();
    frameStep("texture end of frame");
    if (m_sound)
        m_sound->update(dt);
    frameStep("sound");
    if (m_gcTask)
        m_gcTask->stepIfPending();
    frameStep("garbage-collector step");
    if (keys)
        keys->clearEvents();
    frameStep("end of frame");
}

bool CApplication::canRenderFrame()
{
    return m_renderer && m_renderer->canRender() && m_window && m_window->canRender();
}

void CApplication::drawLegalScreens()
{
    if (!m_legalScreens)
        return;
    if (m_assetManager)
        m_assetManager->processBinding(kLoaderBudgetSeconds);
    double dt = m_legalStepSeconds;
    if (dt == 0.0) {
        const double now = double(plat::perfCounter()) / m_perfFrequencySeconds;
        dt = m_lastLegalClock == 0.0 ? 0.0 : now - m_lastLegalClock;
        m_lastLegalClock = now;
    }
    if (canRenderFrame()) {
        m_renderer->setClearValues(0.0f, 0.0f, 0.0f, 0.0f);
        m_renderer->beginScene(true);
        m_legalScreens->update(m_renderer.get(), isPaused() ? 0.0f : float(dt));
        m_renderer->endScene();
        m_renderer->present();
    }
}

void CApplication::pumpLoaders()
{
    if (m_assetManager) {
        m_assetManager->processFinalize(kLoaderBudgetSeconds);
        m_assetManager->processBinding(kLoaderBudgetSeconds);
    }
    if (m_fontRenderer)
        m_fontRenderer->updatePendingLoads();
    if (m_textureManager) {
        m_textureManager->flushDeviceReleases();
        m_textureManager->update();
    }
    // The init thread makes the swap service; the main thread updates it
    // once that thread is joined.
    if (m_textureSwapService && !m_initThread)
        m_textureSwapService->update();
    // The memory-pack manager serves one thread at a time: while the init
    // thread runs, it pumps the manager itself.
    if (m_memFileSystem && !m_initThread)
        m_memFileSystem->update();
    paBlobLoader* managers[] = {m_commentaryManager.get(), m_animationManager.get(), m_motionSetManager.get(),
                                m_animUnitManager.get(),   m_headMorphManager.get(), m_collisionBlobLoader.get()};
    for (paBlobLoader* manager : managers)
        if (manager)
            manager->update();
}

// The init thread opens the devices: until it is joined they are its own.
void CApplication::onInputDevicesChanged()
{
    if (!m_initThread)
        recheckInputDevices();
}

void CApplication::requestExit()
{
    setExiting(true);
    __atomic_store_n(&m_paused, false, __ATOMIC_RELEASE);
}

void CApplication::setPaused(bool paused)
{
    __atomic_store_n(&m_paused, !isExiting() && !paGetQuitFlag() ? paused : false, __ATOMIC_RELEASE);
    clearInputDevices();
}

void CApplication::clearInputDevices()
{
    if (!m_initThread)
        ::clearInputDevices();
}

int32_t CApplication::shutdown()
{
    if (m_shutDown)
        return 0;
    m_shutDown = true;

    // An init thread still running (the loop ended before start-up did) is
    // told to stop and joined before anything it uses goes.
    if (m_initThread) {
        setExiting(true);
        joinInitThread();
    }

    for (int32_t step = 0; step < int32_t(paShutdownStep::kNone); ++step) {
        for (const paAppServiceRow& row : services()) {
            if (int32_t(row.step) != step || (row.slot.present && !row.slot.present(*this)))
                continue;
            if (row.shutdownLine)
                logShutdown(row.shutdownLine);
            if (row.takeDown)
                row.takeDown(*this);
            if (row.slot.release)
                row.slot.release(*this);
        }
    }
    if (paGetOutOfMemoryHandler() == this)
        paSetOutOfMemoryHandler(nullptr);
    if (m_installedRuleReader)
        setRuleNumberLookup(m_ruleReaderBefore);

    // The exit code; only a test configuration's leak check can fail it.
    // The figures come from the tracking sink (the sync client): without it
    // they are 0.
    int32_t exitCode = 0;
    constexpr uint32_t kToTheEnd = uint32_t(-1);
    if (m_checksLeaks) {
        paAllocationStats stats;
        const int32_t bytes = CMemory::collectCheckpointStats(m_checkpoint, kToTheEnd, &stats);
        exitCode = judgeLeaks(m_leakChecker, uint32_t(bytes), stats.allocationCount);
        if (exitCode != 0)
            CMemory::dumpLeaks(m_checkpoint, kToTheEnd);
    } else {
        CMemory::dumpLeaks(m_checkpoint, kToTheEnd);
    }
    if (m_syncClient) {
        logShutdown("the developer sync client");
        paSetProcessSyncClient(nullptr, nullptr);
        if (m_debugCommands) {
            paLuaWatchedPointer::forget(m_debugCommands.get());
            m_debugCommands.reset();
        }
        if (paGetAllocationTrackingSink() == m_syncClient)
            paSetAllocationTrackingSink(nullptr);
        CQvSyncClient::destroy(m_syncClient, exitCode);
        m_syncClient = nullptr;
    }
    logShutdown("done");
    return exitCode;
}

// ---- Fatal handlers, message boxes, the script host, the bootstrap and the registration modules ----

namespace {
// The application whose natives the state holds. A native checks its upvalue
// against it, since a script can replace a C function's upvalues through the
// debug library.
CApplication* s_nativesApplication = nullptr;
} // namespace

void CApplication::onFatalError()
{
    paLuaHost* host = m_scriptHost ? m_scriptHost.get() : paLuaHost::instance;
    if (!host || host->getErrorMode() != paLuaHost::kErrorModeFatal) {
        // A fatal stop outside the fatal mode leaves a core for the developer.
        abort();
    }
    unhandledExceptionHandler(0);
}

void CApplication::reportError(const char* message)
{
    // Nothing shows it to the player; a developer watching the console sees it.
    fprintf(stderr, "Lua error: %s\n", message ? message : "");
}

bool CApplication::askYesNo(const char* text)
{
    return showMessageBox(kMessageBoxError, kButtonsYesNo, text) == 0;
}

void CApplication::onOutOfMemory(paHeap*, int32_t size)
{
    paFatal("out of memory (a request of %d bytes)", size);
}

void CApplication::onMemoryDumpRequest()
{
}

void CApplication::setVersionText(const char* text)
{
    m_versionText = paString::fromCString(text ? text : "");
}

paLuaRef CApplication::keepScriptTable(lua_State* L, int index)
{
    paLuaRef* kept = m_scriptReferences.pushBack();
    if (!kept)
        paFatal("no room to keep a script table");
    new (kept) paLuaRef(L, index);
    return *kept;
}

paLuaRef CApplication::pushKeptEnvironment(lua_State* L)
{
    paLuaTable environment;
    paLuaTable::createModuleEnvironment(environment, L);
    return keepScriptTable(L, environment.index());
}

void CApplication::releaseScriptReferences()
{
    lua_State* L = m_scriptHost ? m_scriptHost->getState() : nullptr;
    if (L) {
        const paLuaCurrentState current(L);
        for (paLuaRef& kept : m_scriptReferences)
            kept.release();
        // The controller registry holds the scripts' creators.
        CController::destroyRegistry();
    }
    // Without a state the references went with it.
    m_scriptReferences.clear();
}

void CApplication::destroyScriptHost()
{
    releaseScriptReferences();
    if (s_nativesApplication == this)
        s_nativesApplication = nullptr;
    m_scriptHost.reset();
    m_scriptSources.reset();
}

paLuaHost* CApplication::createScriptHost(paCommandLine* options, uint32_t storageFlags, paHeap* luaHeap,
                                          const paScriptFileSystems& fileSystems, uint32_t logThreadId)
{
    std::unique_ptr<paScriptSources> sources(new paScriptSources);
    if (!sources)
        return nullptr;
    paScriptMounts mounts;
    mounts.build(*options, storageFlags, fileSystems);
    mounts.addTo(*sources);

    std::unique_ptr<paLuaHost> host(new paLuaHost(this));
    if (!host->createState(luaHeap, sources.get(), true, logThreadId))
        return nullptr;
    luaCreateBoundTypeRegistry(host->getState());
    m_scriptSources = std::move(sources);
    m_scriptHost = std::move(host);
    return m_scriptHost.get();
}

namespace {

// quitGame, getVersion and exitRequested are hand-written: each is a closure
// over the application that filled the table (upvalue 1), and a call once
// that application is gone is a Lua error, which a typed entry cannot tell.
CApplication* nativesApplication(lua_State* L)
{
    const int upvalue = lua_upvalueindex(1);
    if (lua_type(L, upvalue) != LUA_TLIGHTUSERDATA || !s_nativesApplication ||
        lua_touserdata(L, upvalue) != s_nativesApplication)
        luaL_error(L, "native application function called without its application");
    return s_nativesApplication;
}

int luaQuitGame(lua_State* L)
{
    nativesApplication(L);
    paSetQuitFlag(true);
    return 0;
}

int luaGetVersion(lua_State* L)
{
    lua_pushstring(L, nativesApplication(L)->getVersionText().c_str());
    return 1;
}

int luaExitRequested(lua_State* L)
{
    lua_pushboolean(L, nativesApplication(L)->isExiting() || paGetQuitFlag());
    return 1;
}

// Calls table.name(arguments...) under the host's error mode when the table
// has such a function; the `argumentCount` arguments are on top and are
// consumed either way.
void callIfPresent(lua_State* L, int table, const char* name, int argumentCount)
{
    lua_getfield(L, table, name);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, -2 - argumentCount);
        return;
    }
    lua_insert(L, -1 - argumentCount);
    paLuaHost::protectedCall(L, argumentCount, 0);
}

void requireWith(paLuaHost* host, lua_State* L, int table, const char* moduleName)
{
    const paLuaTable environment(L, table);
    host->requireModule(moduleName, &environment);
}

struct RegistrationModule {
    const char* name;
    bool fullGcAfter; // the AI's tables are built and their scaffolding dropped
};

// ORDER: each module may use what the ones before it registered.
constexpr RegistrationModule kRegistrationModules[] = {
    {"core.registration.core_registration", false},
    {"base.registration.base_registration", false},
    {"game.registration.game_registration", false},
    {"rules.registration.rules_registration", false},
    {"ai.registration.ai_registration", true},
    {"sim.registration.sim_registration", false},
    {"app.network.network_registration", false},
    {"actor.registration.actor_registration", false},
    {"attributes.registration.attributes_registration", false},
    {"listeners.registration.listeners_registration", false},
    {"rendering.registration.rendering_registration", false},
    {"simlisteners.registration.simlisteners_registration", false},
    {"app.registration.app_registration", false},
};

} // namespace

paLuaRef CApplication::bootstrapLua(paLuaHost* host, const paCommandLine* options)
{
    lua_State* L = host->getState();
    if (!L)
        return paLuaRef();
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);

    lua_newtable(L);
    keepScriptTable(L, -1);
    {
        lua_pushvalue(L, -1);
        paLuaTableScope scope(L);
        luaRegisterNativeLibrary(scope, options);
        s_nativesApplication = this;
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaQuitGame, "quitGame", 1);
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaGetVersion, "getVersion", 1);
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaExitRequested, "exitRequested", 1);
    }
    lua_setglobal(L, "native");

    // Requires the module into a new kept environment and adds that to the
    // import package under the module's name, through the addPackage of the
    // table at imports (0: the new environment itself); its stack index.
    const auto requirePackage = [&](const char* moduleName, int imports) {
        pushKeptEnvironment(L);
        const int environment = lua_gettop(L);
        requireWith(host, L, environment, moduleName);
        lua_pushstring(L, moduleName);
        lua_pushvalue(L, environment);
        callIfPresent(L, imports ? imports : environment, "addPackage", 2);
        return environment;
    };
    const int imports = requirePackage("core.foundation.import", 0);
    host->requireModule("core.foundation.core", nullptr);
    requirePackage("core.foundation.class", imports);

    paLuaRef result(L, imports);
    lua_settop(L, top);
    return result;
}

void CApplication::runRegistrationModules(paLuaHost* host, CMarshallingRegistrar* registrar, bool editor)
{
    lua_State* L = host->getState();
    if (!L)
        return;
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);

    const paLuaRef registrations = pushKeptEnvironment(L);
    lua_settop(L, top);
    for (const RegistrationModule& module : kRegistrationModules) {
        CMemory::setCheckpoint();
        if (isExiting())
            return;
        registrations.push(L);
        requireWith(host, L, lua_gettop(L), module.name);
        // The stack goes back to where it was after every module.
        lua_settop(L, top);
        if (module.fullGcAfter)
            host->fullGc();
    }
    if (isExiting())
        return;
    registrations.push(L);
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, registrar);
    callIfPresent(L, top + 1, "postRegistrationCallback", 1);
    lua_settop(L, top);

    if (!editor || isExiting())
        return;
    pushKeptEnvironment(L);
    const int tools = lua_gettop(L);
    requireWith(host, L, tools, "tools.registration.tools_registration");
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, registrar);
    callIfPresent(L, tools, "postRegistrationCallback", 1);
    lua_settop(L, top);
}
