#pragma once
// The application object: owns every service of the running game. The entry
// point constructs it, calls init, drives it through tick,
// onInputDevicesChanged and requestExit, and ends with shutdown, which tears
// down whatever init made (also after a failed init) in a fixed order.
//
// Init logs each service it makes ("init: <what>") and shutdown each one it
// takes down ("shutdown: <what>") through paLog, so a run shows its progress
// and tests can read the order.
#include "game/app/developer/paLeakCheck.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/core/text/paString.h"
#include "engine/core/threads/paThread.h"
#include "engine/luabind/host/CLuaAllocationCounter.h"
#include "engine/luabind/host/CLuaMemoryTracer.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/display/CResolutionChangeNotifier.h"
#include "game/app/timing/CFrameTimer.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/input/CLuaKeyboard.h"
#include "engine/render/display/paDisplayModeList.h"
#include "engine/render/targets/paDisplayTargets.h"
#include "game/app/program/detail/paAppObjects.h"
#include "game/players/records/paRuleLookup.h"

#include <cstdint>
#include <memory>
#include <span>

class CAnimationManager;
class CInputControlManager;
class CParty;
class CTexturePack;
class CTextureSwapService;
class LuaDebuggerServer;
class CAnimUnitManager;
class CAppGpuTaskService;
class CAssetLoadMonitor;
class CBlobManager;
class CCollisionBlobLoader;
class CCommentaryManager;
class CSoundManager;
class CFontRenderer;
class CGameUIRenderAide;
class CGameConstants;
class CGraphicsSettings;
class CHeadMorphManager;
class CInvitationManager;
class CRichPresenceController;
class CSteamAchievements;
class CLuaAchievementService;
class CCloudStorageService;
class CHTTPRequestHandler;
class CFacebookController;
class CTwitterController;
class CJobManager;
class CBandwidthMonitor;
class CLeaderboardService;
class CLuaGcTask;
class CMarshaller;
class CMarshallingRegistrar;
class CMemPack;
class CMotionSetManager;
class CNetworkService;
class CRenderInterface;
class CRendertargetPool;
class CScreenshotService;
class CTextManager;
class CTexture2;
class paTextureManager;
class paAssetManager;
class paAssetNotifier;
class paCommandLine;
class paFileSystem;
class CProxyControlManager;
class CIInputControlManager;
class paHeap;
class paKeyEventBuffer;
class paLegalScreens;
class paLuaHost;
class paMemFileSystem;
class paSceneMemoryListener;
struct paScriptFileSystems;
class paScriptSources;
class paWindow;
struct CSoundManagerProxy;
struct CSystemEventManager;
class CDisplayInfo;
struct paAppServiceRow;
class CQvSyncClient;
class DebugCommandHandler;
class paMemoryDisplay;
struct paInitContext;
struct paRenderTargetEntry;

// The worker-thread count recorded at start-up: the processors less one, twice.
struct paWorkerCounts {
    int32_t count;
    int32_t poolWorkers;
};

// The window's size: "width" alone: height = width x 9 / 16; "height"
// alone: width = height x 16 / 9; neither: the settings' size (and their
// borderless flag, through `borderless` when given; false otherwise). The
// height always becomes 16:9 of the width at the end.
paDisplaySize displaySizeFromOptions(const paCommandLine& options, const CGraphicsSettings& settings,
                                     bool* borderless = nullptr);


// Told the name of each step of a frame as it runs (tests record the order).
class paFrameStepSink {
public:
    virtual ~paFrameStepSink() = default;
    virtual void onFrameStep(const char* step) = 0;
};

// The font styles start-up registers, in order.
struct paFontStyleEntry {
    const char* name;
    const char* fontFile;
    float scale;
};
extern const paFontStyleEntry kFontStyles[12];

class CApplication : public paLuaErrorListener, public paOutOfMemoryHandler, public CResolutionChangeNotifier {
    // What tests read of the parts (tests/game/app/program/app_test_peer.h).
    friend class CApplicationTestPeer;
    // The rows of the service list (paAppServices.h) make and take down the parts.
    friend struct paAppParts;

public:
    static constexpr int32_t kMemPackSlots = 14;

    // Start-up installs the rule reader it is handed (the match rules' by
    // default) for the player simulation, and fails without one.
    CApplication();
    explicit CApplication(paRuleNumberLookup ruleReader);
    ~CApplication() override;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // True when start-up may go on (the main loop then runs); shutdown runs
    // either way.
    bool init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events);
    // One pass of the main loop; false once the application has finished exiting.
    virtual bool tick(paKeyEventBuffer* keys);
    virtual void onInputDevicesChanged();
    virtual void requestExit();
    virtual void setPaused(bool paused);
    virtual void clearInputDevices();
    // Tears everything down in order; the result is the process exit code.
    int32_t shutdown();

    // The display-mode listener: rebuilds the display targets for a new size.
    bool onResolutionChanged(int32_t width, int32_t height) override;

    // Fills the global table `native` of the host's state with a getter per
    // service of the list (each returns the value it was built with) and the
    // engine's service map with the same services by name; returns the map.
    CGameEngine* registerNativeServices(paLuaHost* host, paFileSystem* mainFileSystem);


    // The loaders' work of a pass.
    void pumpLoaders();
    // One frame after start-up: time, input, services, loaders, the state's
    // update and the end of the frame, in that order.
    void updateFrame(paKeyEventBuffer* keys);
    // "qvsync": the developer sync client, its heartbeat and the tracking sink.
    void startSyncClient(const paCommandLine& options);
    // The sync server's control port (6000; tests run their own server).
    void setSyncControlPort(uint16_t port) { m_syncControlPort = port; }
    CQvSyncClient* getSyncClient() const { return m_syncClient; }
    DebugCommandHandler* getDebugCommandHandler() const { return m_debugCommands.get(); }
    // Whether this pass may draw: a renderer and a window whose device is
    // not lost (the window may reset a lost device here).
    bool canRenderFrame();

    // ---- The init thread ----
    // Waits for the init thread to end and joins it (tests; shutdown).
    void joinInitThread();
    void setFrameStepSink(paFrameStepSink* sink) { m_frameSteps = sink; }
    CInputControlManager* getControlManager() const { return m_controlManager.get(); }
    CProxyControlManager* getProxyControlManager() const { return m_proxyControlManager.get(); }
    CParty* getParty() const { return m_party.get(); }
    CFontRenderer* getFontRenderer() const { return m_fontRenderer.get(); }

    // The set's path format for the storage flags: "data-%i.blobset",
    // behind "final/pc/retail/" for packages without "forcehdd".
    static const char* blobSetName(uint32_t storageFlags);
    // The storage flags of the options; sets "isRunningFromOptical" for optical media.
    static uint32_t storageFlagsFromOptions(paCommandLine* options);

    paWindow* getWindow() const { return m_window.get(); }
    // Read by the init thread while the main thread may set them.
    bool isExiting() const { return __atomic_load_n(&m_exiting, __ATOMIC_ACQUIRE); }
    // Start-up stopped on a failure (not a requested stop): the program's exit
    // code says so. Read after the init thread has been joined.
    bool startFailed() const { return m_startFailed; }
    bool isPaused() const { return __atomic_load_n(&m_paused, __ATOMIC_ACQUIRE); }
    // The scripts' keyboard; it reads the key events of the current pass.
    CLuaKeyboard* getKeyboard() { return &m_keyboard; }
    CFrameTimer* getFrameTimer() { return &m_frameTimer; }

    paCommandLine* getOptions() const { return m_options; }
    CGameConstants* getGameConstants() const { return m_gameConstants.get(); }
    CGraphicsSettings* getGraphicsSettings() const { return m_graphicsSettings.get(); }
    CRenderInterface* getRenderer() const { return m_renderer.get(); }
    CJobManager* getJobManager() const { return m_jobManager.get(); }
    paAssetNotifier* getNotifier() const { return m_notifier.get(); }
    CBlobManager* getBlobManager() const { return m_blobManager.get(); }
    paMemFileSystem* getMemFileSystem() const { return m_memFileSystem.get(); }
    paTextureManager* getTextureManager() const { return m_textureManager.get(); }
    paAssetManager* getAssetManager() const { return m_assetManager.get(); }
    const paString& getHostAddress() const { return m_hostAddress; }
    const paString& getVersionText() const { return m_versionText; }
    // Sets the text the native getVersion returns (init reads it from the data).
    void setVersionText(const char* text);

private:
    // The application's parts, in the order init makes them
    // (paAppServices.h says what a row holds).
    static std::span<const paAppServiceRow> services();
    void setExiting(bool exiting) { __atomic_store_n(&m_exiting, exiting, __ATOMIC_RELEASE); }
    void frameStep(const char* step)
    {
        if (m_frameSteps)
            m_frameSteps->onFrameStep(step);
    }
    bool startInitThread();
    // The thread "InitThread" (started by init): runs runInitThread, frees
    // the context, and leaves exiting set when the body stopped.
    static void initThreadEntry(void* application);
    // The init thread's body: the list's rows made on that thread, in order,
    // with the stages that stop it; false when it stopped early.
    bool runInitThread();
    // Logs why start-up cannot go on and marks it failed; returns false.
    bool failStart(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // True when start-up may finish: exiting, or the thread's loads are
    // done and the legal screens are over (pumps the loaders once).
    bool isStartComplete();
    // Post-init on the main thread once the thread has been joined.
    void finishInit(paCommandLine* options);
    // The options table and the change to the first state.
    void enterFirstState(paCommandLine* options);
    // Legal screens while start-up runs.
    void drawLegalScreens();
    // The manager scripts and the engine's services get: the proxy when there is one.
    CIInputControlManager* getScriptControlManager() const;
    // The render-target pool and the two display targets for w x h.
    void buildDisplayTargets(int32_t width, int32_t height);
    void releaseDisplayTargets();
    void runPreload(paLuaHost* host);
    void unloadPreload();
    static void onActivated(void* application);
    static void onDeactivated(void* application);

    static CApplication* s_instance;

    template <class T>
    using Owned = appobjects::Owned<T>;

    paCommandLine* m_options = nullptr;
    CSystemEventManager* m_events = nullptr;
    paWorkerCounts m_workers{0, 0};

    // The heaps live for the process: an application made again finds them.
    paHeap* m_luaHeap = nullptr;
    paHeap* m_zivarHeap = nullptr;
    Owned<paSceneMemoryListener> m_sceneMemoryListener;
    Owned<CGameConstants> m_gameConstants;
    Owned<CAppGpuTaskService> m_gpuTasks;
    Owned<CGraphicsSettings> m_graphicsSettings;
    Owned<CDisplayInfo> m_displayMode;
    Owned<paWindow> m_window;
    Owned<CRenderInterface> m_renderer;
    Owned<CRendertargetPool> m_renderTargets;
    Owned<CScreenshotService> m_screenshots;
    CTexture2* m_displayTargets[2] = {}; // lent by the pool
    Owned<CJobManager> m_jobManager;
    Owned<CAssetLoadMonitor> m_loadMonitor;
    Owned<paAssetNotifier> m_notifier;
    std::unique_ptr<paFileSystem> m_baseFileSystem;   // the first Win32 file system
    std::unique_ptr<paFileSystem> m_secondFileSystem; // the second, for the blob read threads
    paFileSystem* m_mainFileSystem = nullptr;         // the first, unless a remote one serves
    Owned<CBlobManager> m_blobManager;
    Owned<CCommentaryManager> m_commentaryManager;
    Owned<CAnimationManager> m_animationManager;
    Owned<CMotionSetManager> m_motionSetManager;
    Owned<CAnimUnitManager> m_animUnitManager;
    Owned<CHeadMorphManager> m_headMorphManager;
    Owned<CCollisionBlobLoader> m_collisionBlobLoader;
    Owned<paMemFileSystem> m_memFileSystem;
    CMemPack* m_luaPack = nullptr; // the memory-pack manager's
    Owned<paTextureManager> m_textureManager;
    Owned<paAssetManager> m_assetManager;
    Owned<CFontRenderer> m_fontRenderer;
    Owned<CMarshaller> m_marshaller;
    Owned<CMarshallingRegistrar> m_registrar;
    bool m_startFailed = false;
    Owned<CLeaderboardService> m_leaderboards;
    Owned<CNetworkService> m_networkService;
    // "qvsync" with "B": the developer's bandwidth display, fed by the network.
    Owned<CBandwidthMonitor> m_bandwidthMonitor;
    Owned<CInvitationManager> m_invitations;
    Owned<CHTTPRequestHandler> m_httpHandler;
    Owned<CFacebookController> m_facebook;
    Owned<CTwitterController> m_twitter;
    Owned<CRichPresenceController> m_richPresence;
    Owned<CSteamAchievements> m_steamAchievements;
    Owned<CCloudStorageService> m_cloudStorage;
    Owned<CLuaAchievementService> m_achievements;
    // "noonline": achievements and rich presence are not updated.
    bool m_noOnline = false;
    Owned<CTextManager> m_textManager;
    Owned<paLegalScreens> m_legalScreens;
    Owned<CSoundManager> m_sound;
    Owned<CSoundManagerProxy> m_soundProxy;
    std::unique_ptr<CLuaGcTask> m_gcTask; // made by the init thread
    Owned<paInitContext> m_initContext;
    Owned<paThread> m_initThread;
    int32_t m_initStage = -1;
    appobjects::Held<CTexturePack> m_globalTextures;
    Owned<CTextureSwapService> m_textureSwapService; // made by the init thread
    Owned<CInputControlManager> m_controlManager;
    // In front of the real manager when "proxyinput" is set; scripts get it instead.
    Owned<CProxyControlManager> m_proxyControlManager;
    Owned<CParty> m_party;
    Owned<CGameUIRenderAide> m_uiRenderAide; // made by the init thread
    std::unique_ptr<LuaDebuggerServer> m_debugger;
    int32_t m_registeredStyles = 0;
    bool m_luaMemoryTrace = false;
    paFrameStepSink* m_frameSteps = nullptr;
    // Initialises the proxy control manager; tests replace it to see start-up
    // stop when that fails.
    bool (*m_initProxy)(CProxyControlManager& proxy) = &initProxyControlManager;
    static bool initProxyControlManager(CProxyControlManager& proxy);
    paLuaRef m_bootstrapResult; // held from the bootstrap until post-init
    paLuaRef m_preloadModule;   // the preload module and its result, until shutdown
    paLuaRef m_preloadResult;

    CGameEngine m_engine;
    CFrameTimer m_frameTimer;
    CLuaKeyboard m_keyboard;
    CLuaMemoryTracer m_memoryTracer;
    CLuaAllocationCounter m_allocationCounter;

    bool m_exiting = false;
    bool m_paused = false;
    bool m_editor = false;
    bool m_screenshotBuild = false;
    bool m_noHud = false;
    bool m_shutDown = false;
    paRuleNumberLookup m_ruleReader = nullptr;
    // What init replaced, put back by shutdown.
    paRuleNumberLookup m_ruleReaderBefore = nullptr;
    bool m_installedRuleReader = false;
    uint32_t m_storageFlags = 0;
    uint32_t m_checkpoint = 0;
    // The leak allowance of a test configuration: present only with "testconfig".
    bool m_checksLeaks = false;
    paLeakChecker m_leakChecker;
    // The developer sync client: present only with "qvsync".
    CQvSyncClient* m_syncClient = nullptr;
    // Scripts' debug commands over the sync client: present only with it.
    appobjects::Owned<DebugCommandHandler> m_debugCommands;
    uint16_t m_syncControlPort = 6000;
    // The developers' readouts: "memoryhud", "stringhud", "luahud".
    std::unique_ptr<paMemoryDisplay> m_memoryDisplay;
    bool m_stringDisplay = false;
    bool m_referenceDisplay = false;
    double m_perfFrequencySeconds = 0.0;
    paString m_hostAddress;
    paString m_workingFolder;
    paString m_versionText;
    paString m_versionLine;
    double m_lastLegalClock = 0.0;
    // Automated runs' clock for the legal screens ("legalscreenstep"): the
    // seconds each pass advances them, instead of the time that passed.
    double m_legalStepSeconds = 0.0;
    paKeyEventBuffer* m_keyEvents = nullptr;
    paGrowArray<CMemPack*> m_memPacks{-1, kMemPackSlots};

    // ---- Fatal handlers, message boxes, the script host, the bootstrap and the registration modules ----
public:
    // The Lua host's error listener. onFatalError ends the process: with exit
    // code 1 in the fatal error mode, otherwise through abort.
    void onFatalError() override;
    void reportError(const char* message) override;
    // An "Error" box with Yes/No; true for Yes.
    bool askYesNo(const char* text) override;
    // The memory system's out-of-memory callback: the program stops.
    [[noreturn]] void onOutOfMemory(paHeap* heap, int32_t size) override;
    // The renderer's memory-dump request: nothing to dump.
    void onMemoryDumpRequest();

    // Mounts the script packages, creates the Lua host over `luaHeap` with
    // this application as its error listener (logging the lines of the
    // thread `logThreadId`) and the bound-type registry. Sets "basedir" to
    // "korvane" when absent. Null when the state cannot be created.
    paLuaHost* createScriptHost(paCommandLine* options, uint32_t storageFlags, paHeap* luaHeap,
                                const paScriptFileSystems& fileSystems, uint32_t logThreadId);
    // Publishes `native` (the registration root's natives and classes, with
    // quitGame, getVersion and exitRequested) and runs the foundation modules.
    // Returns a new reference to the import module's table, which the caller
    // releases (none when the host has no state).
    paLuaRef bootstrapLua(paLuaHost* host, const paCommandLine* options);
    // Requires the script registration modules in their fixed order, then
    // hands `registrar` to their postRegistrationCallback; the tools module
    // only with `editor`. Stops as soon as the application is exiting.
    void runRegistrationModules(paLuaHost* host, CMarshallingRegistrar* registrar, bool editor);
    // Releases the kept tables, closes and destroys the host, then the sources.
    void destroyScriptHost();


private:
    // Releases the Lua tables kept since the bootstrap; before the state closes.
    void releaseScriptReferences();
    // Keeps a reference to the table at `index` until releaseScriptReferences;
    // the copy returned is not to be released.
    paLuaRef keepScriptTable(lua_State* L, int index);
    // Creates an environment table (reads fall through to the globals; _ENV
    // is itself) at the top of the stack and keeps it.
    paLuaRef pushKeptEnvironment(lua_State* L);

    std::unique_ptr<paLuaHost> m_scriptHost;
    std::unique_ptr<paScriptSources> m_scriptSources;
    paGrowArray<paLuaRef> m_scriptReferences;
};
