/*
 * Brings the whole program up in dependency order, runs it one pass at a time and takes it down
 * again. init builds each service on the ones made before it and gathers them in an init context;
 * tick then draws the legal screens or, once those are gone, runs a full frame. shutdown stops the
 * loaders first and keeps shared objects until their users have gone. The last part makes the Lua
 * host, gives it the native table and runs the registration modules, with one stored application
 * pointer guarding the natives.
 */
#include "game/app/CApplication.h"

#include "engine/animation/paAnimationScratch.h"
#include "engine/asset/CAssetLoadMonitor.h"
#include "engine/asset/CMemPack.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/paAssetNotifier.h"
#include "engine/asset/paBlobFolder.h"
#include "engine/asset/paBlobSet.h"
#include "engine/asset/paMemFileSystem.h"
#include "engine/asset/paStringTable.h"
#include "engine/asset/paTypedBlobManagers.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaNatives.h"
#include "engine/luabind/paScriptSources.h"
#include "engine/panet/CMarshaller.h"
#include "engine/panet/CMarshallingRegistrar.h"
#include "engine/panet/CNetworkService.h"
#include "engine/render/CAppGpuTaskService.h"
#include "engine/render/CFontRenderer.h"
#include "engine/render/CGraphicsSettings.h"
#include "engine/render/CRenderInterface.h"
#include "engine/render/CRendertargetPool.h"
#include "engine/render/CTextManager.h"
#include "engine/render/CTextureManager.h"
#include "engine/render/paDisplayMode.h"
#include "engine/render/paWindow.h"
#include "engine/scene/paSceneLibrary.h"
#include "engine/sound/CFMODSystem.h"
#include "game/app/CInputControlManager.h"
#include "game/app/CLuaGcTask.h"
#include "game/app/CParty.h"
#include "game/app/paFrameRateDisplay.h"
#include "game/app/paKeyEventBuffer.h"
#include "game/app/tilde/LuaDebuggerServer.h"
#include "engine/render/CTexturePack.h"
#include "engine/render/paRefCounted.h"
#include "game/app/paAlerts.h"
#include "game/app/paAppObjects.h"
#include "game/app/paCommandLine.h"
#include "game/app/paFatalHandlers.h"
#include "game/app/paInitContext.h"
#include "game/app/paLegalScreens.h"
#include "game/app/paLuaNativeLibrary.h"
#include "game/app/paScriptMounts.h"
#include "game/app/paTestConfigurations.h"
#include "game/app/paVersionText.h"
#include "game/online/CInvitationManager.h"
#include "game/online/CLeaderboardService.h"
#include "game/online/CSystemEventManager.h"
#include "game/rules/CGameConstants.h"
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
#include <utility>

// Set late in init and cleared by the destructor only if it still names the object being
// destroyed, so one application's end does not drop another's entry.
CApplication* CApplication::s_instance = nullptr;

namespace {

// Each pass of the main loop rests this long (headless has no vertical sync).
constexpr uint32_t kFramePaceMilliseconds = 16;
// The frame's clear: colour, depth and stencil with targets set, else colour.
constexpr uint32_t kClearWithTargets = 11;
constexpr uint32_t kClearTargetOnly = 1;
constexpr double kLoaderBudgetSeconds = 0.1;
constexpr int32_t kZivarReserveBytes = 2097152;
constexpr int32_t kSceneLibraryCapacity = 50000;
constexpr int32_t kSceneMemoryBlockBytes = 2097152;
constexpr int32_t kBlobReaderSlots = 256;
constexpr int32_t kFontGlyphCapacity = 256;
constexpr int32_t kMaxUniverses = 64;
constexpr int32_t kWorkingFolderCapacity = 256;
constexpr int32_t kShadowSize = 2048;
constexpr int32_t kSmallShadowSize = 1024;
constexpr int32_t kTileWidth = 32;
constexpr int32_t kTileHeight = 24;

using appobjects::destroy;
using appobjects::make;
using appobjects::kLuaPackName;

void logInit(const char* what)
{
    paLogLine("init: %s", what);
}

void logShutdown(const char* what)
{
    paLogLine("shutdown: %s", what);
}

// A power of two has one bit set, so n & (n - 1) leaves 0: 8 & 7 is 0, while 6 & 5 is 4. The n > 0
// test is needed because 0 would pass the bit test.
bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Doubles from 1 until n is reached: 45 gives 64, 32 stays 32, and 1 or less gives 1. n must be at
// most 2^30, the largest power of two an int32_t holds.
int32_t smallestPowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Rounds up for a non-negative a and a positive b, so a partly covered tile still counts: 1366
// over 32 is 1397 / 32, that is 43.
int32_t ceilDiv(int32_t a, int32_t b)
{
    return (a + b - 1) / b;
}

// "count,kilobytes", each read as atoi reads it.
void parseLeakAllowance(const char* text, int32_t* blocks, int64_t* bytes)
{
    *blocks = text ? atoi(text) : 0;
    // For "12,64" atoi stops at the comma and gives 12 blocks, and the text after it gives 64 *
    // 1024 = 65536 bytes. Null text gives 0 for both. The widening before the multiplication keeps
    // large kilobyte counts from overflowing 32 bits.
    const char* comma = text ? strchr(text, ',') : nullptr;
    *bytes = comma ? int64_t(atoi(comma + 1)) * 1024 : 0;
}

} // namespace

// The width option wins over height, and the settings' size and borderless flag count only when
// neither option is given. With only a height of 720 the width is 720 * 16 / 9 = 1280. The final
// height is cut to a whole number: a width of 1366 gives 768.375, so 768. borderless may be null
// when the caller does not want it.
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

// Fills out with the pool entries for a w by h display, d being the display format, and returns
// how many were written. The table has 23 rows and the optional extras add 3, so the 26 entries of
// room in buildDisplayTargets are exactly enough; a new row needs a larger array there.
int32_t buildDisplayTargetEntries(int32_t w, int32_t h, int32_t d, paRenderTargetEntry* out, int32_t capacity)
{
    // One tile covers 32 by 24 pixels. At 1920 by 1080 that makes 60 by 45 tiles, and the
    // power-of-two pair becomes 64 by 64.
    const int32_t tw = ceilDiv(w, kTileWidth);
    const int32_t th = ceilDiv(h, kTileHeight);
    const int32_t ptw = smallestPowerOfTwoAtLeast(tw);
    const int32_t pth = smallestPowerOfTwoAtLeast(th);
    const paRenderTargetEntry entries[] = {
        {w, h, 0, d, 1},
        {w, h, 0, 2, 1},
        {kShadowSize, kShadowSize, 0, d, 1},
        {kSmallShadowSize, kSmallShadowSize, 0, 2, 1},
        {kSmallShadowSize, kSmallShadowSize, 0, d, 1},
        {w, h, 0, d, 1},
        {w, h, 1, d, 1},
        {w, h, 0, 2, 1},
        {w / 2, h / 2, 0, 2, 1},
        {w, h, 0, 3, 1},
        {w, h, 0, d, 4},
        {w / 2, h / 2, 0, d, 2},
        {w / 4, h / 4, 0, d, 2},
        {w / 8, h / 8, 0, d, 2},
        {w / 16, h / 16, 0, d, 1},
        {kShadowSize, kShadowSize, 1, 0, 1},
        {kShadowSize, kShadowSize, 0, 2, 1},
        {kSmallShadowSize, kSmallShadowSize, 1, 0, 1},
        {kSmallShadowSize, kSmallShadowSize, 0, 2, 1},
        {tw, th, 0, 4, 2},
        {ptw, pth, 1, 3, 2},
        {ptw, pth, 0, d, 1},
        {tw, th, 0, d, 2},
    };
    int32_t count = 0;
    // The room is tested before the store, so a table that has outgrown the caller's array ends in
    // the fatal stop and not in a write past its end.
    auto add = [&](const paRenderTargetEntry& entry) {
        if (count == capacity)
            paFatal("buildDisplayTargetEntries: room for %d entries only", capacity);
        out[count++] = entry;
    };
    for (const paRenderTargetEntry& entry : entries)
        add(entry);
    // The extra entries join only when both static dimensions are positive; setting one of them
    // alone adds nothing.
    const int32_t p = CRendertargetPool::s_extraWidth;
    const int32_t q = CRendertargetPool::s_extraHeight;
    if (p > 0 && q > 0) {
        add({p, q, 1, 0, 5});
        add({p, q, 0, 2, 1});
        add({p, q, 0, 0, 1});
    }
    return count;
}

// The object is the thread listener for its whole life. The destructor takes it off only after
// shutdown, which may still have to join the init thread.
CApplication::CApplication()
{
    paSetThreadListener(this);
}

// shutdown does its work once, so a caller can run it earlier for the exit code and the call here
// then returns at once.
CApplication::~CApplication()
{
    shutdown();
    paSetThreadListener(nullptr);
    if (s_instance == this)
        s_instance = nullptr;
}

// The hard-disk flag outranks the pak flag, so only a pak run without it gets the long path; the
// other cases share the short name. The %i is still in the returned text.
const char* CApplication::blobSetName(uint32_t storageFlags)
{
    int32_t pathType = 0;
    if (storageFlags & kStorageHardDisk)
        pathType = 2;
    else if (!(storageFlags & kStorageUsePak))
        pathType = 1;
    return pathType == 0 ? "final/pc/retail/data-%i.blobset" : "data-%i.blobset";
}

// Optical storage outranks "forcehdd", so with both given only the optical flag is set; "usepak"
// is added on top of either. The options are written as well as read: choosing optical storage
// also sets "isRunningFromOptical" for later readers.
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

// Returns false as soon as a step fails and leaves most of what was made in the members, for
// shutdown to take down. The options are kept by pointer and read again by createFileSystems and
// tick, so they must outlive the start-up; the worker counts are copied. events may be null.
bool CApplication::init(paCommandLine* options, const paWorkerCounts* workers, CSystemEventManager* events)
{
    // Options, the settings' folder, the clock, the listeners.
    m_options = options;
    m_workers = *workers;
    if (const char* config = options->getOption("testconfig")) {
        paLogLine("init: test configuration \"%s\"", config);
        applyTestConfiguration(config, *options);
    }
    CGraphicsSettings::setConfigIniTitle("Tervalon");
    m_sceneMemoryListener = make<paSceneMemoryListener>("the scene memory listener");
    paSetAllocationTracking(false, false);
    m_perfFrequency = plat::perfFrequency();
    // Kept as a double so that drawLegalScreens can divide a counter reading by it and get seconds
    // with their fraction.
    m_perfFrequencySeconds = double(m_perfFrequency);
    m_perfStart = plat::perfCounter();
    options->setOption("retail", "");
    paSetOutOfMemoryHandler(this);
    m_events = events;
    m_editor = options->hasOption("editor");
    m_noOnline = options->hasOption("noonline");

    // Folders and addresses. The developer sync client is not part of
    // this build: its options are logged and otherwise ignored, and nothing
    // connects anywhere.
    m_workingFolder = paString::fromCString(options->hasOption("workingdir") ? options->getOption("workingdir") : "");
    m_syncFolder = options->hasOption("qvsyncdir") ? paString::fromCString(options->getOption("qvsyncdir"))
                                                   : m_workingFolder;
    // The sync address starts as a copy of the host's, which "qvsyncip" may then replace. The copy
    // has to be taken here, before the host address is reset to this machine below.
    if (const char* host = options->getOption("hostip")) {
        m_hostAddress = paString::fromCString(host);
        m_syncAddress = m_hostAddress;
    }
    if (const char* sync = options->getOption("qvsyncip"))
        m_syncAddress = paString::fromCString(sync);
    if (options->hasOption("qvsync"))
        paLogLine("init: \"qvsync\" is ignored: the developer sync client is not part of this build");
    // Without the sync client the host is this machine, whatever "hostip" says.
    m_hostAddress = paString::fromCString("127.0.0.1");
    installFatalHandlers();

    // The leak allowance of a test configuration, and the checkpoint.
    if (options->hasOption("testconfig")) {
        m_checksLeaks = true;
        parseLeakAllowance(options->getOption("shutdownForgiveLeaks"), &m_leakAllowanceBlocks,
                           &m_leakAllowanceBytes);
    }
    // shutdown compares against this checkpoint, so objects made earlier, such as the scene memory
    // listener, lie outside the range it checks.
    m_checkpoint = CMemory::setCheckpoint();

    // Heaps live for the process; an application made again in the same
    // process finds them.
    logInit("heaps \"lua\", \"Zivar\" and \"replay\"");
    // Whether a heap is new is noted before it is made, because the reserve calls below must run
    // only for a heap created here, not for one found from an earlier application.
    const bool newZivar = CMemory::findHeap("Zivar") == nullptr;
    const bool newLua = CMemory::findHeap("lua") == nullptr;
    m_luaHeap = newLua ? paCreateHeap("lua", 1) : CMemory::findHeap("lua");
    m_zivarHeap = newZivar ? paCreateHeap("Zivar", 1) : CMemory::findHeap("Zivar");
    m_replayHeap = CMemory::findHeap("replay") ? CMemory::findHeap("replay") : paCreateHeap("replay", 1);
    m_sceneMemoryListener->setHeap(paGetGlobalHeap());
    setSceneHeap(m_zivarHeap);
    if (newZivar)
        m_zivarHeap->reserve(kZivarReserveBytes);
    if (newLua)
        m_luaHeap->reserve(0);

    logInit("game constants");
    m_gameConstants = make<CGameConstants>("the game constants", options);
    char folder[kWorkingFolderCapacity];
    // A given folder becomes the process's current directory, and m_workingFolder already holds
    // its name; without one the name is read back from the process. A folder that cannot be
    // entered is only logged, so relative paths then still start from the old directory.
    if (const char* workingDir = options->getOption("workingdir")) {
        if (!plat::setCurrentDirectory(workingDir))
            paLogLine("init: cannot enter the working folder \"%s\"", workingDir);
    } else if (plat::currentDirectory(folder, sizeof folder)) {
        m_workingFolder = paString::fromCString(folder);
    }
    if (m_editor)
        paLogLine("init: \"editor\" is ignored: the editor library is not part of this build");
    logInit("GPU task service");
    m_gpuTasks = make<CAppGpuTaskService>("the GPU task service");
    setExiting(false);
    // The quit flag belongs to the process, not to this object, so a value left by an earlier
    // application would end the legal-screen wait below at once.
    paSetQuitFlag(false);

    // The display mode.
    logInit("graphics settings");
    m_windowRecord = static_cast<uint32_t*>(paAllocZeroed(3, sizeof(uint32_t)));
    m_graphicsSettings = make<CGraphicsSettings>("the graphics settings", options->hasOption("standalone"));
    bool borderless = false;
    const paDisplaySize size = displaySizeFromOptions(*options, *m_graphicsSettings, &borderless);
    m_displayMode = make<paDisplayMode>("the display mode", size.width, size.height);
    m_displayMode->fullscreen = true;
    m_displayMode->borderless = borderless;
    m_displayMode->ownWindow = false;
    m_displayMode->refreshRate = 0;
    m_displayMode->vsync = options->hasOption("vsync");
    m_displayMode->performanceAnalysis = options->hasOption("nvperfhud");
    m_graphicsSettings->applyVsync(m_displayMode);

    // Window, shader check, scene library, renderer.
    logInit("window \"D3DWindow\"");
    m_window = make<paWindow>("the window");
    if (!m_window->create("Tervalon", m_displayMode->width, m_displayMode->height)) {
        paLogLine("init: the window cannot be created");
        destroy(m_window);
        return false;
    }
    if (!m_window->checkShaderModel3())
        return false;
    logInit("scene library");
    if (!startSceneLibrary(kSceneLibraryCapacity))
        return false;
    m_animationScratch = allocAnimationScratchBuffer();
    addSceneMemoryBlock(kSceneMemoryBlockBytes, 1);
    logInit("renderer");
    m_renderer = make<CRenderInterface>("the renderer");
    if (!m_renderer->create(m_window, *m_displayMode))
        return false;
    // The window is given the renderer only after create has succeeded, so it does not get one
    // whose set-up failed.
    m_window->setRenderer(m_renderer);

    m_storageFlags = storageFlagsFromOptions(options);
    if (options->hasOption("nosteam")) {
        options->setOption("noonline", "");
        options->setOption("nosignin", "");
    }
    // An absent or empty mode counts as "retail". This has to be settled before createFileSystems,
    // which chooses between the blob set and the blob folder by it, and before the init context
    // copies it.
    const char* mode = options->getOption("mode");
    if (!mode || !mode[0])
        options->setOption("mode", "retail");
    if (!options->hasOption("basedir"))
        options->setOption("basedir", "korvane");

    // Jobs. Each pool has at least one worker (none would hang every wait on jobs).
    logInit("job manager");
    paJobType::registerAll();
    // atoi gives 0 for text that is not a number, and 0 is no power of two, so such a value ends
    // in the fatal stop as well. Without the option the count is 1, which passes, so the message
    // never formats a null text.
    const char* universesText = options->getOption("universes");
    const int32_t universes = universesText ? atoi(universesText) : 1;
    if (!isPowerOfTwo(universes) || universes > kMaxUniverses)
        paFatal("the option \"universes\" (%s) must be a power of two from 1 to %d", universesText, kMaxUniverses);
    const int32_t poolWorkers = m_workers.poolWorkers > 0 ? m_workers.poolWorkers : 1;
    const CJobQueueConfig queues[CJobManager::kQueueCount] = {{poolWorkers, 0}, {poolWorkers, 1}};
    m_jobManager = make<CJobManager>("the job manager", queues, CJobManager::kEntriesPerUniverse * universes,
                                     CJobManager::kRecordsPerUniverse * universes);
    m_renderer->setJobManager(m_jobManager);

    logInit("asset load monitor and notifier");
    // Made before the loaders because they are registered with it as they are built; shutdown then
    // reaches them together through stopAll.
    m_loadMonitor = make<CAssetLoadMonitor>("the asset load monitor");
    m_notifier = make<paAssetNotifier>("the asset notifier", "Game");
    m_loadMonitor->registerSource(m_notifier);
    // Needs the notifier, the load monitor and the job manager from above, and supplies the blob
    // and file managers that the texture manager, asset manager, font renderer and sound system
    // below are built on.
    if (!createFileSystems())
        return false;
    setSceneFileAccess(m_memFileSystem);

    // Textures.
    logInit("texture manager");
    m_textureManager = make<CTextureManager>("the texture manager", m_blobManager, m_renderer, m_notifier,
                                             m_mainFileSystem);
    m_loadMonitor->registerSource(m_textureManager);
    setSceneTextureManager(m_textureManager);
    m_window->setTextureManager(m_textureManager);
    m_window->setActivationCallbacks(&CApplication::onActivated, &CApplication::onDeactivated, this);
    s_instance = this;

    logInit("display targets");
    buildDisplayTargets(m_window->getWidth(), m_window->getHeight());
    logInit("asset manager \"Game\"");
    m_assetManager = make<paAssetManager>("the asset manager", "Game", nullptr, m_textureManager, m_memFileSystem,
                                          m_blobManager, m_notifier, nullptr);
    m_loadMonitor->registerSource(m_assetManager);
    logInit("font renderer");
    m_fontRenderer = make<CFontRenderer>("the font renderer", m_renderer, m_blobManager, m_notifier,
                                         m_textureManager, kFontGlyphCapacity);

    // The version.
    logInit("version text");
    m_versionText = readVersionText(m_memFileSystem);
    // The override replaces the text before the version line and the game id are derived from it.
    // An explicit "gameid" wins over the id found in the text, and a found id of 0 leaves the game
    // constants as they were.
    if (const char* overridden = options->getOption("overrideversion"))
        m_versionText = paString::fromCString(overridden);
    m_versionLine = makeVersionLine(m_versionText.c_str());
    if (const char* gameId = options->getOption("gameid"))
        m_gameConstants->setGameId(parseGameIdOption(gameId));
    else if (const uint32_t id = gameIdFromVersionText(m_versionText.c_str()))
        m_gameConstants->setGameId(id);
    paLogLine("init: version \"%s\"", m_versionLine.c_str());

    // Network and online services.
    logInit("marshaller");
    m_marshaller = make<CMarshaller>("the marshaller");
    logInit("leaderboard service");
    m_leaderboards = make<CLeaderboardService>("the leaderboard service", m_gameConstants, m_events);
    logInit("network service");
    m_networkService = make<CNetworkService>("the network service", m_marshaller);
    logInit("invitation manager");
    m_invitations = make<CInvitationManager>("the invitation manager");
    m_invitations->initialise(m_networkService->getCallScheduler(), m_events, m_gameConstants, m_networkService);
    // Comes after the leaderboard service and the invitation manager have been given the event
    // manager, so both are in place when it is marked ready.
    if (m_events)
        m_events->markReady();
    logInit("text manager");
    m_textManager = make<CTextManager>("the text manager");

    // The legal screens, once their pack has been read.
    logInit("legal screens");
    m_legalScreens = make<paLegalScreens>("the legal screens", m_textureManager);
    // The main loop has not started, so nothing else completes the texture manager's reads; the
    // wait has to do it itself or load might never succeed. An exit or quit request ends it with
    // false, and the yield lets other threads run between tries.
    while (!m_legalScreens->load()) {
        if (isExiting() || paGetQuitFlag())
            return false;
        m_textureManager->completeFinishedReads();
        m_textureManager->deliverPendingNotifications();
        plat::yieldThread();
    }

    // Sound.
    logInit("sound system");
    m_sound = make<CFMODSystem>("the sound system");
    m_sound->initialise(m_blobManager, options->hasOption("fmodDesigner"), 0, m_window->getHandle());
    m_soundProxy = make<CSoundManagerProxy>("the sound proxy");

    // What the init thread is handed. The thread itself is not built yet:
    // the context stays here and start-up goes no further than the legal
    // screens and the loaders.
    m_initContext = make<paInitContext>("the init context");
    // The context borrows the services and owns none of them, so shutdown frees it before they go.
    // luaPackSlot and memPacks point into this application: a pack stored through them is found
    // and unloaded by destroyFileSystems.
    paInitContext& context = *m_initContext;
    context.assetManager = m_assetManager;
    context.notifier = m_notifier;
    context.jobManager = m_jobManager;
    context.textureManager = m_textureManager;
    context.blobManager = m_blobManager;
    context.memFileSystem = m_memFileSystem;
    context.mainFileSystem = m_mainFileSystem;
    context.baseFileSystem = m_baseFileSystem;
    context.loadMonitor = m_loadMonitor;
    context.events = m_events;
    context.luaHeap = m_luaHeap;
    context.luaPackSlot = &m_luaPack;
    context.furtherPacks[0] = context.furtherPacks[1] = nullptr;
    context.packManager = m_memFileSystem;
    context.workingFolder = m_workingFolder;
    context.storageFlags = m_storageFlags;
    context.mode = paString::fromCString(options->getOption("mode"));
    context.options = options;
    context.fontRenderer = m_fontRenderer;
    context.memPacks = &m_memPacks;
    context.creatingThread = plat::currentThreadId();
    context.reserved = 0;
    return startInitThread();
}

// A file system that cannot be made or a missing Lua pack gives false, while a blob set that
// cannot be opened is fatal on the spot. After a false return what was already made stays in the
// members for destroyFileSystems.
bool CApplication::createFileSystems()
{
    logInit("file systems");
    m_baseFileSystem = paWin32FileSystem::create();
    m_secondFileSystem = paWin32FileSystem::create();
    if (!m_baseFileSystem || !m_secondFileSystem)
        return false;
    // A second name for the base file system, not a third object: destroyFileSystems deletes the
    // base and only clears this pointer.
    m_mainFileSystem = m_baseFileSystem;
    // A remote file system ("qvsync" with "fileserve") needs the developer
    // sync client, which this build does not have.

    const char* mode = m_options->getOption("mode");
    // Retail mode uses the blob set even without "usepak"; blobSetName then finds the pak flag
    // clear and gives the short name.
    const bool retail = mode && strcmp(mode, "retail") == 0;
    bool madeBlobSet = false;
    if (retail || (m_storageFlags & kStorageUsePak)) {
        logInit("blob set");
        paBlobSet* set = make<paBlobSet>("the blob set", m_mainFileSystem);
        m_blobManager = set;
        const char* name = blobSetName(m_storageFlags);
        if (!set->open(name)) {
            char folder[kWorkingFolderCapacity];
            if (!plat::currentDirectory(folder, sizeof folder))
                strcpy(folder, "?");
            paFatal("cannot open the blob set \"%s\" (its first volume ending \".pc\") in the working folder \"%s\"",
                    name, folder);
        }
        set->startReader(m_jobManager, kBlobReaderSlots);
        madeBlobSet = true;
    } else {
        logInit("blob folder");
        m_blobManager = make<paBlobFolder>("the blob folder", m_mainFileSystem, m_jobManager, kBlobReaderSlots);
    }

    logInit("typed blob managers");
    m_commentaryManager = make<CCommentaryManager>("a blob manager", m_blobManager, m_notifier);
    m_animationManager = make<CAnimationManager>("a blob manager", m_blobManager, m_notifier);
    m_motionSetManager = make<CMotionSetManager>("a blob manager", m_blobManager, m_notifier);
    m_animUnitManager = make<CAnimUnitManager>("a blob manager", m_blobManager, m_notifier);
    m_headMorphManager = make<CHeadMorphManager>("a blob manager", m_blobManager, m_notifier);
    m_collisionBlobLoader = make<CCollisionBlobLoader>("a blob manager", m_blobManager, m_notifier);
    m_loadMonitor->registerSource(m_commentaryManager);
    m_loadMonitor->registerSource(m_animationManager);
    m_loadMonitor->registerSource(m_motionSetManager);
    m_loadMonitor->registerSource(m_animUnitManager);
    m_loadMonitor->registerSource(m_headMorphManager);
    m_loadMonitor->registerSource(m_collisionBlobLoader);

    logInit("memory-pack manager");
    m_memFileSystem = make<paMemFileSystem>("the memory-pack manager", m_baseFileSystem, m_blobManager, m_notifier,
                                            m_jobManager);
    if (const char* orderFile = m_options->getOption("mempackOrderFile"))
        m_memFileSystem->setOrderFilter(orderFile);
    m_loadMonitor->registerSource(m_memFileSystem);

    // Retail mode itself selects the blob set, so it loads the scripts' pack in each case. A
    // "usepak" run in another mode loads it only when "luamempack" asks for it.
    if ((retail && madeBlobSet) || m_options->hasOption("luamempack")) {
        logInit("Lua memory pack");
        m_luaPack = m_memFileSystem->loadPack(kLuaPackName);
        if (!m_luaPack) {
            paLogLine("init: the memory pack \"%s\" is missing from the blob set; the game cannot start without its scripts",
                      kLuaPackName);
            return false;
        }
    }
    return true;
}

// Goes from users to providers: the packs and their manager, the typed managers, the blob manager
// they all read through, then the file systems. Each step skips what was never made, so it also
// serves after a start-up that stopped halfway.
void CApplication::destroyFileSystems()
{
    if (m_memFileSystem) {
        logShutdown("memory packs");
        if (m_luaPack)
            m_memFileSystem->unloadPack(m_luaPack);
        m_luaPack = nullptr;
        for (int32_t i = 0; i < m_memPacks.getCount(); ++i)
            m_memFileSystem->unloadPack(m_memPacks[i]);
        m_memPacks.clear();
        m_memFileSystem->unloadAll();
        destroy(m_memFileSystem);
    }
    paTypedBlobLoader* managers[] = {m_commentaryManager, m_animUnitManager, m_motionSetManager,
                                     m_animationManager, m_collisionBlobLoader, m_headMorphManager};
    for (paTypedBlobLoader* manager : managers)
        if (manager) {
            logShutdown(manager->getManagerName().c_str());
            manager->stop();
            destroy(manager);
        }
    // The loop worked on copies of the pointers, so the members keep the old addresses until they
    // are cleared here. pumpLoaders decides by these members what it may update.
    m_commentaryManager = nullptr;
    m_animUnitManager = nullptr;
    m_motionSetManager = nullptr;
    m_animationManager = nullptr;
    m_collisionBlobLoader = nullptr;
    m_headMorphManager = nullptr;
    if (m_blobManager) {
        logShutdown("blob manager");
        destroy(m_blobManager);
    }
    if (m_baseFileSystem || m_secondFileSystem)
        logShutdown("file systems");
    delete m_secondFileSystem;
    m_secondFileSystem = nullptr;
    delete m_baseFileSystem;
    m_baseFileSystem = nullptr;
    m_mainFileSystem = nullptr;
}

// Makes the pool on the first call and resizes it on later ones, then fills, allocates and takes
// the two display targets. Targets of an earlier call must have been given back first, since both
// slots are overwritten here.
void CApplication::buildDisplayTargets(int32_t width, int32_t height)
{
    if (!m_renderTargets)
        m_renderTargets = make<CRendertargetPool>("the render-target pool", width, height);
    else
        m_renderTargets->resize(width, height);
    const int32_t display = m_renderer->getDisplayFormat();
    paRenderTargetEntry entries[26];
    const int32_t count = buildDisplayTargetEntries(width, height, display, entries, 26);
    for (int32_t i = 0; i < count; ++i)
        m_renderTargets->addEntry(entries[i]);
    m_renderTargets->allocate();
    // The targets are asked for by size and format, and the first two rows of the entry table
    // describe just these two; changing one side means changing the other.
    m_displayTargets[0] = m_renderTargets->takeTarget(width, height, display);
    m_displayTargets[1] = m_renderTargets->takeTarget(width, height, 2);
    m_renderer->setCurrentTargets(m_displayTargets[0], m_displayTargets[1]);
    m_renderer->resetViewportState();
    m_renderer->setViewport(0, 0, width, height);
}

// The renderer lets go of the targets before they return to the pool, so it does not keep drawing
// into one that the pool resizes or destroys next. It copes with a missing renderer or pool, as
// after a failed start-up.
void CApplication::releaseDisplayTargets()
{
    if (m_renderer) {
        m_renderer->setCurrentTargets(nullptr, nullptr);
        m_renderer->resetViewportState();
    }
    if (m_renderTargets) {
        m_renderTargets->releaseTarget(m_displayTargets[0]);
        m_renderTargets->releaseTarget(m_displayTargets[1]);
    }
    m_displayTargets[0] = m_displayTargets[1] = nullptr;
}

// A size the pool already has is ignored, which spares a rebuild of the targets. Otherwise the
// release must come first, because building resizes the pool and overwrites the slots that name
// the old targets. Before the pool or renderer exists there is nothing to do, and that counts as
// success too.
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

// The window hands back the pointer given in init, since a static function has no object of its
// own. The callbacks are registered well before the sound system is made, so a null m_sound is a
// normal case.
void CApplication::onActivated(void* application)
{
    CApplication* self = static_cast<CApplication*>(application);
    if (self->m_sound)
        self->m_sound->setCategoryFlag("master", 1);
}

void CApplication::onDeactivated(void* application)
{
    CApplication* self = static_cast<CApplication*>(application);
    if (self->m_sound)
        self->m_sound->setCategoryFlag("master", 0);
}

// Runs one pass and returns whether to go on. The legal screens and the full frame exclude each
// other: updateFrame runs only once the screens are gone. An existing init thread keeps the loop
// going even after an exit request; without one, either exit flag ends it.
bool CApplication::tick(paKeyEventBuffer* keys)
{
    // The scripts' keyboard reads this pass's events, whatever the pass runs.
    m_keyEvents = keys;
    m_keyboard.setEventSource(keys);
    // Both the thread's end and a completed start-up are required. The thread is joined first, and
    // finishInit then runs here on the main loop's thread.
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

void CApplication::updateFrame(paKeyEventBuffer* keys)
{
    // Developer tools' frame start.
    if (m_luaMemoryTrace && m_memoryTracer.isActive() && m_scriptHost)
        m_memoryTracer.collect(m_scriptHost);
    frameStep("developer tools");

    m_keyEvents = keys;
    m_keyboard.setEventSource(keys);
    Time frameTime;
    float dt = 0.0f;
    m_frameTimer.tick(&frameTime, &dt);
    frameStep("frame timer");
    // Read once, so that present and the scene calls further down agree within the pass. present
    // comes before this pass draws, so it shows the picture the previous rendering pass finished.
    const bool canRender = m_renderer && m_renderer->canRender();
    if (canRender) {
        m_renderer->present();
        frameStep("present");
    }
    // No input device layer is built: there are no devices to update.
    frameStep("input devices");
    if (m_controlManager) {
        // The controls are updated only while the window has focus. In other passes they are
        // reset, so input from before the focus was lost is not carried on.
        if (m_window && m_window->hasFocus()) {
            m_controlManager->update(dt, 0);
        } else {
            m_controlManager->resetControllers();
            clearInputDevices();
        }
    }
    frameStep("control manager");
    // An engine left without a state is how the game ends. Only the flag is set here: the pass
    // still runs to its end, and tick then returns false.
    if (m_engine.hasNoCurrentState())
        setExiting(true);
    frameStep("exit test");
    plat::steam::runCallbacks();
    frameStep("steam callbacks");
    // The social and online services are not built: nothing to update.
    if (m_party)
        m_party->update(&m_engine, dt);
    frameStep("party");
    if (m_debugger) {
        m_debugger->Poll(0);
        frameStep("debugger");
    }
    if (m_networkService)
        m_networkService->update(dt, frameTime.microseconds);
    frameStep("network service");
    pumpLoaders();
    frameStep("loaders");
    // Only asks for a step. A pass that cannot render kicks the task and waits for it below, and
    // stepIfPending near the end of the pass takes up a request that is still open.
    if (m_gcTask)
        m_gcTask->requestStep();
    frameStep("garbage-collector request");

    if (canRender) {
        m_renderer->beginScene(false);
        frameStep("begin scene");
        if (m_gpuTasks)
            m_gpuTasks->update(m_renderer);
        frameStep("GPU tasks");
        m_renderer->setClearValues(0.0f, 0.0f, 0.0f, 1.0f);
        m_renderer->clear(m_renderer->getColourTarget() ? kClearWithTargets : kClearTargetOnly);
        frameStep("clear");
        // Runs inside the scene because widgets draw from their update. A pass that cannot render
        // therefore does not update the states at all.
        m_engine.update(frameTime, dt);
        frameStep("state update");
        // Comes after the state update, so the frame rate is drawn over the game's picture.
        if (!m_screenshotBuild && !m_noHud) {
            updateFrameRateDisplay(dt, m_fontRenderer);
            frameStep("overlays");
        }
        if (m_textManager)
            m_textManager->clear();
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
    // Cleared last, after the control manager and the scripts have had their turn to read the
    // events. A pass that only draws the legal screens does not get here and leaves the buffer
    // alone.
    if (keys)
        keys->clearEvents();
    frameStep("end of frame");
}

void CApplication::drawLegalScreens()
{
    if (!m_legalScreens)
        return;
    // updateFrame does not run while the legal screens are up, so the binding step has to be
    // driven from here.
    if (m_assetManager)
        m_assetManager->processBinding(kLoaderBudgetSeconds);
    const double now = double(plat::perfCounter()) / m_perfFrequencySeconds;
    // A stored clock of 0 marks the first call, which gets a dt of 0 and not the whole time since
    // the counter began. The clock also moves on while paused, so the first step after a pause is
    // a normal one.
    const double dt = m_lastLegalClock == 0.0 ? 0.0 : now - m_lastLegalClock;
    m_lastLegalClock = now;
    if (m_renderer && m_renderer->canRender()) {
        m_renderer->setClearValues(0.0f, 0.0f, 0.0f, 0.0f);
        m_renderer->beginScene(true);
        m_legalScreens->update(m_renderer, isPaused() ? 0.0f : float(dt));
        m_renderer->endScene();
        m_renderer->present();
    }
}

// Gives the loaders their turn on the main loop's thread. Each is tested for null, so this also
// works while some of them are not built.
void CApplication::pumpLoaders()
{
    if (m_assetManager) {
        m_assetManager->processFinalize(kLoaderBudgetSeconds);
        m_assetManager->processBinding(kLoaderBudgetSeconds);
    }
    if (m_fontRenderer)
        m_fontRenderer->pumpPendingLoads();
    if (m_textureManager) {
        m_textureManager->deliverPendingNotifications();
        m_textureManager->completeFinishedReads();
    }
    // The memory-pack manager serves one thread at a time: while the init
    // thread runs, it pumps the manager itself.
    if (m_memFileSystem && !m_initThread)
        m_memFileSystem->update();
    paBlobLoader* managers[] = {m_commentaryManager, m_animationManager, m_motionSetManager,
                                m_animUnitManager, m_headMorphManager, m_collisionBlobLoader};
    for (paBlobLoader* manager : managers)
        if (manager)
            manager->update();
}

void CApplication::onInputDevicesChanged()
{
    // No input devices are opened yet: nothing re-acquires.
}

void CApplication::requestExit()
{
    // The exit flag goes up first because setPaused tests it: in the other order, a pause asked
    // for in between would still be accepted.
    setExiting(true);
    __atomic_store_n(&m_paused, false, __ATOMIC_RELEASE);
}

void CApplication::setPaused(bool paused)
{
    // Once an exit or quit is under way a request to pause is stored as false, so the program does
    // not leave in a paused state. Lifting a pause works at any time.
    __atomic_store_n(&m_paused, !isExiting() && !paGetQuitFlag() ? paused : false, __ATOMIC_RELEASE);
    clearInputDevices();
}

void CApplication::clearInputDevices()
{
    // No input devices are opened yet: there is no state to clear.
}

void CApplication::freeInitContext()
{
    if (!m_initContext)
        return;
    logShutdown("init context");
    destroy(m_initContext);
}

// Takes everything down and returns the exit code: 0, or -2 when a test configuration's leak check
// fails. Only the first call does the work; later ones return 0 whatever the first returned, so a
// caller that needs the code must keep it. Members are tested before use because init may have
// stopped at any step.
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

    // Loaders stop before anything they feed goes.
    logShutdown("loaders stop");
    if (m_notifier)
        m_notifier->stop();
    if (m_blobManager)
        m_blobManager->cancelAll();
    if (m_loadMonitor)
        m_loadMonitor->stopAll();
    freeInitContext();
    // Start-up that completes destroys the legal screens; one that did not
    // leaves them here.
    if (m_legalScreens) {
        logShutdown("legal screens");
        destroy(m_legalScreens);
    }

    logShutdown("state machine");
    // Both branches clear the engine's state; the first also keeps the host's Lua state current
    // meanwhile, for whatever script values go with it.
    if (m_scriptHost && m_scriptHost->getState()) {
        const paLuaCurrentState current(m_scriptHost->getState());
        m_engine.clearState();
    } else {
        m_engine.clearState();
    }
    // The buffer lives on the main loop's stack, which is gone by now.
    m_keyboard.setEventSource(nullptr);
    m_keyEvents = nullptr;
    unloadPreload();
    m_engine.clearServices();

    // Online and network services.
    if (m_gcTask) {
        logShutdown("Lua garbage-collector task");
        destroy(m_gcTask);
    }
    if (m_leaderboards) {
        logShutdown("leaderboard service");
        destroy(m_leaderboards);
    }
    if (m_party) {
        logShutdown("party");
        destroy(m_party);
    }
    // Goes before the network service, because it was initialised with that service and its call
    // scheduler.
    if (m_invitations) {
        logShutdown("invitation manager");
        destroy(m_invitations);
    }
    if (m_networkService) {
        logShutdown("network service");
        destroy(m_networkService);
    }

    // The settings (saved as they go) and the display mode.
    if (m_graphicsSettings) {
        logShutdown("graphics settings");
        destroy(m_graphicsSettings);
    }

    // The network and online services used the marshaller's registrations
    // until they went.
    if (m_registrar) {
        logShutdown("serialisable-type registry");
        // Only the registrations are dropped now, ahead of the registrar; the marshaller itself is
        // destroyed near the end.
        if (m_marshaller)
            m_marshaller->clear();
        destroy(m_registrar);
    }

    if (m_debugger) {
        logShutdown("Lua debugger host");
        m_debugger->Shutdown();
        delete m_debugger;
        m_debugger = nullptr;
    }

    // The Lua side closes before what scripts referenced goes.
    if (m_scriptHost || m_scriptSources) {
        logShutdown("Lua host");
        // The dump needs the base file system and the removal needs the Lua state, so both are
        // done here, before the host is destroyed below and the file systems later on.
        if (m_luaMemoryTrace && m_scriptHost && m_scriptHost->getState()) {
            m_memoryTracer.dump(m_baseFileSystem);
            m_memoryTracer.remove(m_scriptHost->getState());
        }
        // The bootstrap's reference is released while its state is current and still open. The
        // plain reset after it also covers a host without a state, where there is nothing to
        // release it into.
        if (m_scriptHost && m_scriptHost->getState()) {
            const paLuaCurrentState current(m_scriptHost->getState());
            m_bootstrapResult.release();
        }
        m_bootstrapResult = paLuaRef();
        destroyScriptHost();
    }

    if (m_controlManager) {
        logShutdown("input control manager");
        destroy(m_controlManager);
    }
    if (getFrameRateDisplay()) {
        logShutdown("frame-rate display");
        destroyFrameRateDisplay();
    }

    if (m_fontRenderer) {
        logShutdown("font renderer");
        // Only the first m_registeredStyles entries of the table were registered, so only those
        // are taken back, while the font renderer still exists.
        for (int32_t i = 0; i < m_registeredStyles; ++i)
            m_fontRenderer->unregisterStyle(kFontStyles[i].name);
        m_registeredStyles = 0;
        destroy(m_fontRenderer);
    }
    if (m_textManager) {
        logShutdown("text manager");
        destroy(m_textManager);
    }
    // Built on the texture, memory-pack and blob managers, so it is destroyed before all three.
    if (m_assetManager) {
        logShutdown("asset manager \"Game\"");
        destroy(m_assetManager);
    }
    if (m_sound) {
        logShutdown("sound system");
        m_sound->shutdown();
        destroy(m_sound);
    }
    destroy(m_soundProxy);
    releaseStringTable();

    if (m_renderTargets) {
        logShutdown("display targets");
        releaseDisplayTargets();
        destroy(m_renderTargets);
    }
    if (m_globalTextures) {
        logShutdown("global texture pack");
        // The pack is counted, so this gives up only the application's own reference. It has to
        // happen while the texture manager still exists.
        paReleaseRef(m_globalTextures);
        m_globalTextures = nullptr;
    }
    if (m_textureManager) {
        logShutdown("texture manager");
        m_textureManager->shutdown();
        destroy(m_textureManager);
    }

    // The blob readers end before the job workers they hand chunks to.
    destroyFileSystems();
    // The notifier goes after the packs and blob managers, which tell it of
    // the loads they cancel as they are destroyed.
    if (m_notifier || m_loadMonitor)
        logShutdown("asset notifier and load monitor");
    destroy(m_notifier);
    destroy(m_loadMonitor);
    if (m_jobManager) {
        logShutdown("job manager");
        m_jobManager->close();
        destroy(m_jobManager);
    }

    // The device, the scene library, the window.
    if (m_renderer) {
        logShutdown("renderer");
        destroy(m_renderer);
    }
    if (m_animationScratch) {
        freeAnimationScratchBuffer();
        m_animationScratch = nullptr;
    }
    // The listener also serves as the condition for shutting the scene library down. It was made
    // before the library and is destroyed after it.
    if (m_sceneMemoryListener) {
        logShutdown("scene library");
        shutdownSceneLibrary();
        destroy(m_sceneMemoryListener);
    }
    // The renderer was created on this window, so the window has to outlast it.
    if (m_window) {
        logShutdown("window");
        destroy(m_window);
    }
    paFree(m_windowRecord);
    m_windowRecord = nullptr;
    // Taken off only while this object is still the handler, so one installed since then stays in
    // force.
    if (paGetOutOfMemoryHandler() == this)
        paSetOutOfMemoryHandler(nullptr);
    destroy(m_displayMode);
    if (m_gpuTasks) {
        logShutdown("GPU task service");
        destroy(m_gpuTasks);
    }

    if (m_marshaller) {
        logShutdown("marshaller");
        destroy(m_marshaller);
    }
    paReleaseAllocationTracking();
    // Kept almost to the end because the leaderboard service and the invitation manager were given
    // a pointer to it.
    if (m_gameConstants) {
        logShutdown("game constants");
        destroy(m_gameConstants);
    }

    // The exit code; only a test configuration's leak check can fail it.
    int32_t exitCode = 0;
    if (m_checksLeaks) {
        // Blocks still allocated since the checkpoint (allocation tracking
        // is off, so none are counted).
        const int32_t blocks = CMemory::collectCheckpointStats(m_checkpoint, CMemory::getCheckpoint(), nullptr);
        // The allowance itself still passes: with 12 allowed, 12 blocks give 0 and 13 give -2 and
        // a dump.
        if (blocks > m_leakAllowanceBlocks) {
            CMemory::dumpLeaks(m_checkpoint, CMemory::getCheckpoint());
            exitCode = -2;
        }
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
    // An error can strike while createScriptHost has made its host but not yet stored it in
    // m_scriptHost, so the shared instance is tried next.
    paLuaHost* host = m_scriptHost ? m_scriptHost : paLuaHost::instance;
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

// A result of 0 from the message box counts as yes, and any other result as no.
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

// Null is stored as an empty text. Only the text changes: the version line and the game id that
// init derived from the old one stay, while the native getVersion gives scripts the new text from
// then on.
void CApplication::setVersionText(const char* text)
{
    m_versionText = paString::fromCString(text ? text : "");
}

// Keeps the table at index referenced from C++ until releaseScriptReferences, so Lua does not
// collect it even when no script holds it. The table also stays on the stack, where bootstrapLua
// goes on using it.
paLuaRef CApplication::keepScriptTable(lua_State* L, int index)
{
    paLuaRef* kept = m_scriptReferences.pushBack();
    if (!kept)
        paFatal("no room to keep a script table");
    // The slot from pushBack is treated as raw storage: the reference is constructed in place, not
    // assigned over an existing one.
    new (kept) paLuaRef(L, index);
    return *kept;
}

// Leaves the new environment on top of the stack, and callers take its index with lua_gettop right
// after. Its "_ENV" field names the table itself; a copy is pushed for that because lua_setfield
// pops the value it stores.
paLuaRef CApplication::pushKeptEnvironment(lua_State* L)
{
    paLuaTable environment;
    paLuaTable::createEnvironment(environment, L);
    lua_pushvalue(L, environment.index());
    lua_setfield(L, environment.index(), "_ENV");
    return keepScriptTable(L, environment.index());
}

void CApplication::releaseScriptReferences()
{
    lua_State* L = m_scriptHost ? m_scriptHost->getState() : nullptr;
    if (L) {
        const paLuaCurrentState current(L);
        for (paLuaRef& kept : m_scriptReferences)
            kept.release();
    }
    // Without a state the references went with it.
    m_scriptReferences.clear();
}

void CApplication::destroyScriptHost()
{
    // The references are released while the Lua state is still there. The natives' pointer is
    // cleared before the host is deleted, so a native called during the close raises a Lua error
    // and does not reach an application that is going away. The sources go after the host that
    // reads from them.
    releaseScriptReferences();
    if (s_nativesApplication == this)
        s_nativesApplication = nullptr;
    delete m_scriptHost;
    m_scriptHost = nullptr;
    delete m_scriptSources;
    m_scriptSources = nullptr;
}

// Adds the mounts to the script sources, then makes a host on them, and stores both in the members
// only once the Lua state exists. A failure therefore returns null and leaves the members as they
// were. The host does not own the sources: they are deleted separately, after it, both here and in
// destroyScriptHost.
paLuaHost* CApplication::createScriptHost(paCommandLine* options, uint32_t storageFlags, paHeap* luaHeap,
                                          const paScriptFileSystems& fileSystems, uint32_t logThreadId)
{
    paScriptSources* sources = new paScriptSources;
    if (!sources)
        return nullptr;
    paScriptMounts mounts;
    mounts.build(*options, storageFlags, fileSystems);
    mounts.addTo(*sources);

    paLuaHost* host = new paLuaHost(this);
    if (!host->createState(luaHeap, sources, true, logThreadId)) {
        delete host;
        delete sources;
        return nullptr;
    }
    luaCreateBoundTypeRegistry(host->getState());
    // The GUID bindings and the editor library's Lua hand-over join here once
    // those are built.
    m_scriptSources = sources;
    m_scriptHost = host;
    return host;
}

namespace {

// The pointer that comes from Lua is only compared, never followed; the result is the C++ side's
// own pointer. The type is tested first, and luaL_error does not return, so callers need no null
// test.
CApplication* nativesApplication(lua_State* L)
{
    const int upvalue = lua_upvalueindex(1);
    if (lua_type(L, upvalue) != LUA_TLIGHTUSERDATA || !s_nativesApplication ||
        lua_touserdata(L, upvalue) != s_nativesApplication)
        luaL_error(L, "native application function called without its application");
    return s_nativesApplication;
}

// The application is fetched only for the check. The flag does not stop the running script: the
// main loop sees it when the pass ends.
int luaQuitGame(lua_State* L)
{
    nativesApplication(L);
    paSetQuitFlag(true);
    return 0;
}

int luaGetVersion(lua_State* L)
{
    // Lua copies the text, so the string need not outlive the call.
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
    // The arguments are already on the stack at this point, so table has to be an absolute index;
    // a relative one would count from the wrong place.
    lua_getfield(L, table, name);
    if (!lua_isfunction(L, -1)) {
        // Drops the value that was not a function together with the arguments: with 2 arguments
        // lua_settop(-4) removes three slots.
        lua_settop(L, -2 - argumentCount);
        return;
    }
    // Moves the function below its arguments, as a Lua call expects: with 2 arguments the slots a,
    // b, f become f, a, b.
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

// Sets a fresh Lua state up in a fixed order: the global "native", the import environment, the
// core module, then the class environment. "native" comes first so that the modules can already
// use it. Returns the import environment, or an empty reference when the host has no state, and
// leaves the stack as it found it.
paLuaRef CApplication::bootstrapLua(paLuaHost* host, const paCommandLine* options)
{
    lua_State* L = host->getState();
    if (!L)
        return paLuaRef();
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);

    lua_newtable(L);
    // Kept separately from the global, so the table lives on even if a script assigns something
    // else to "native".
    keepScriptTable(L, -1);
    {
        // The scope gets its own copy of the table on the stack. Its block must close before
        // lua_setglobal, which expects the original on top.
        lua_pushvalue(L, -1);
        paLuaTableScope scope(L);
        luaRegisterNativeLibrary(scope, options);
        // Set to the same pointer that the closures below carry as their upvalue;
        // nativesApplication accepts a call only while the two agree.
        s_nativesApplication = this;
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaQuitGame, "quitGame", 1);
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaGetVersion, "getVersion", 1);
        lua_pushlightuserdata(L, this);
        scope.setClosure(luaExitRequested, "exitRequested", 1);
    }
    lua_setglobal(L, "native");

    pushKeptEnvironment(L);
    const int imports = lua_gettop(L);
    requireWith(host, L, imports, "core.foundation.import");
    // The import module is entered through its own addPackage, with its name and its environment
    // as arguments. The class module is later added through the same function, which is why that
    // call also looks in imports.
    lua_pushliteral(L, "core.foundation.import");
    lua_pushvalue(L, imports);
    callIfPresent(L, imports, "addPackage", 2);

    host->requireModule("core.foundation.core", nullptr);

    pushKeptEnvironment(L);
    const int classes = lua_gettop(L);
    requireWith(host, L, classes, "core.foundation.class");
    lua_pushliteral(L, "core.foundation.class");
    lua_pushvalue(L, classes);
    callIfPresent(L, imports, "addPackage", 2);

    // The reference has to be taken before the stack is cut back, because the imports slot no
    // longer exists afterwards.
    paLuaRef result(L, imports);
    lua_settop(L, top);
    return result;
}

// Runs the 13 modules in one shared environment, then that environment's postRegistrationCallback
// with the registrar. The exit flag is tested before each module and before the callbacks, so an
// exit request does not wait for the rest. With editor set, the tools module follows.
void CApplication::runRegistrationModules(paLuaHost* host, CMarshallingRegistrar* registrar, bool editor)
{
    lua_State* L = host->getState();
    if (!L)
        return;
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);

    // Held as a reference and not as a stack slot, because the stack is cut back after each
    // module; the environment is pushed again for the next one.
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
        // Collects only after the stack has been cut back, so values the module left there no
        // longer count as in use.
        if (module.fullGcAfter)
            host->fullGc();
    }
    if (isExiting())
        return;
    registrations.push(L);
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, registrar);
    // With the stack at height top, the environment pushed first sits at top + 1 and the registrar
    // above it is the one argument.
    callIfPresent(L, top + 1, "postRegistrationCallback", 1);
    lua_settop(L, top);

    if (!editor || isExiting())
        return;
    // The tools module gets an environment of its own, so its definitions stay out of the shared
    // one, and its callback is looked up here.
    pushKeptEnvironment(L);
    const int tools = lua_gettop(L);
    requireWith(host, L, tools, "tools.registration.tools_registration");
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, registrar);
    callIfPresent(L, tools, "postRegistrationCallback", 1);
    lua_settop(L, top);
}
