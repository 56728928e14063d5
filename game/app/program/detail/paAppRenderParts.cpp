// The service list's rows for the platform, the window and the renderer,
// made by init on the main thread: the heaps, the working folder, the GPU
// tasks, the graphics settings and display mode, the window, the scene
// library, the renderer, the storage options, the job manager, the display
// targets, the text manager and the sound system.
#include "engine/luabind/paLuaBind.h"

#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/library/paSceneLibrary.h"
#include "engine/sceneasset/environment/paAmbientProbe.h"
#include "engine/sceneasset/paSkinningParameters.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sound/CSoundManager.h"
#include "engine/sound/CSoundManagerProxy.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/program/detail/paAppObjects.h"
#include "game/app/program/detail/paAppRows.h"
#include "platform/sys/folders.h"

#include <cstdlib>

namespace {

constexpr int32_t kRenderPartsZivarReserveBytes = 2097152;
constexpr int32_t kRenderPartsSceneCapacity = 50000;
constexpr int32_t kRenderPartsSceneBlockBytes = 2097152;
constexpr int32_t kRenderPartsMaxUniverses = 64;
constexpr int32_t kRenderPartsFolderCapacity = 256;

bool isPowerOfTwoUniverses(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

using appobjects::make;
using appservices::kBoundClass;
using appservices::owned;
using S = paShutdownStep;

// Heaps live for the process; an application made again in the same process
// finds them.
constinit const paAppServiceRow paAppParts::kHeaps = {
    .initLine = "heaps \"lua\", \"Zivar\" and \"replay\"",
    .make = [](CApplication& app) {
        const bool newZivar = CMemory::findHeap("Zivar") == nullptr;
        const bool newLua = CMemory::findHeap("lua") == nullptr;
        app.m_luaHeap = newLua ? paCreateHeap("lua", 1) : CMemory::findHeap("lua");
        app.m_zivarHeap = newZivar ? paCreateHeap("Zivar", 1) : CMemory::findHeap("Zivar");
        if (!CMemory::findHeap("replay"))
            paCreateHeap("replay", 1);
        // The scene library allocates through its adapter, from "Zivar".
        app.m_sceneMemoryListener->setHeap(app.m_zivarHeap);
        setSceneHeap(app.m_zivarHeap);
        setSceneAllocator(app.m_sceneMemoryListener.get());
        if (newZivar)
            app.m_zivarHeap->reserve(kRenderPartsZivarReserveBytes);
        if (newLua)
            app.m_luaHeap->reserve(0);
        return true;
    }};

constinit const paAppServiceRow paAppParts::kWorkingFolder = {
    .make = [](CApplication& app) {
        char folder[kRenderPartsFolderCapacity];
        if (const char* workingDir = app.m_options->getOption("workingdir")) {
            if (!plat::setCurrentDirectory(workingDir))
                paLogLine("init: cannot enter the working folder \"%s\"", workingDir);
        } else if (plat::currentDirectory(folder, sizeof folder)) {
            app.m_workingFolder = paString::fromCString(folder);
        }
        if (app.m_editor)
            paLogLine("init: \"editor\" is ignored: the editor library is not part of this build");
        return true;
    }};

constinit const paAppServiceRow paAppParts::kGpuTasks = {
    .initLine = "GPU task service",
    .make = [](CApplication& app) {
        app.m_gpuTasks = make<CAppGpuTaskService>("the GPU task service");
        app.setExiting(false);
        paSetQuitFlag(false);
        return true;
    },
    .shutdownLine = "GPU task service",
    .step = S::kGpuTasks,
    .slot = owned<&CApplication::m_gpuTasks, kBoundClass>(),
    .getter = "getGpuTaskService",
    .key = "gpuTaskService"};

// The display mode is made here too.
constinit const paAppServiceRow paAppParts::kGraphicsSettings = {
    .initLine = "graphics settings",
    .make = [](CApplication& app) {
        const paCommandLine& options = *app.m_options;
        app.m_graphicsSettings = make<CGraphicsSettings>("the graphics settings", options.hasOption("standalone"));
        bool borderless = false;
        const paDisplaySize size = displaySizeFromOptions(options, *app.m_graphicsSettings, &borderless);
        app.m_displayMode = make<CDisplayInfo>("the display settings", size.width, size.height);
        app.m_displayMode->fullScreen = true;
        app.m_displayMode->borderless = borderless;
        app.m_displayMode->vsync = options.hasOption("vsync");
        // The settings decide how presentation waits.
        app.m_graphicsSettings->applyVsync(app.m_displayMode.get());
        return true;
    },
    .shutdownLine = "graphics settings",
    .step = S::kGraphicsSettings,
    .slot = owned<&CApplication::m_graphicsSettings, kBoundClass>(),
    .getter = "getGraphicsSettings",
    .key = "graphicsSettings"};

// Made with the graphics settings.
constinit const paAppServiceRow paAppParts::kDisplayMode = {.step = S::kDisplayMode,
                                                            .slot = owned<&CApplication::m_displayMode>()};

constinit const paAppServiceRow paAppParts::kWindow = {
    .initLine = "window \"D3DWindow\"",
    .make = [](CApplication& app) {
        app.m_window = make<paWindow>("the window");
        if (!app.m_window->create(*app.m_displayMode, "Tervalon")) {
            paLogLine("init: the window cannot be created");
            app.m_window.reset();
            return false;
        }
        return app.m_window->checkShaderModel("Tervalon");
    },
    .shutdownLine = "window",
    .step = S::kWindow,
    .slot = owned<&CApplication::m_window, kBoundClass>(),
    .getter = "getWindow",
    .key = "window"};

// Its memory listener is made first of all, before the heaps.
constinit const paAppServiceRow paAppParts::kSceneLibrary = {
    .initLine = "scene library",
    .make = [](CApplication&) {
        if (!startSceneLibrary(kRenderPartsSceneCapacity))
            return false;
        addSceneMemoryBlock(kRenderPartsSceneBlockBytes, 1);
        // The render stages' named mask bits, in their order, unless a
        // name is taken already.
        registerRenderStageMasks();
        // The skinned instances' class and matrix globals, before any
        // shader that reads the globals loads.
        registerSkinningMatrixRenderData();
        return true;
    },
    .shutdownLine = "scene library",
    .step = S::kSceneLibrary,
    .takeDown = [](CApplication&) { shutdownSceneLibrary(); },
    .slot = owned<&CApplication::m_sceneMemoryListener>()};

constinit const paAppServiceRow paAppParts::kRenderer = {
    .initLine = "renderer",
    .make = [](CApplication& app) {
        app.m_renderer = make<CRenderInterface>("the renderer");
        if (!app.m_renderer->create(app.m_window.get(), *app.m_displayMode))
            return false;
        app.m_window->setRenderer(app.m_renderer.get());
        return true;
    },
    .shutdownLine = "renderer",
    .step = S::kRenderer,
    .slot = owned<&CApplication::m_renderer, kBoundClass>(),
    .getter = "getRenderInterface",
    .key = "renderInterface"};

// The storage flags, and the options that "nosteam" and the defaults of
// "mode" and "basedir" set.
constinit const paAppServiceRow paAppParts::kStorageOptions = {
    .make = [](CApplication& app) {
        paCommandLine& options = *app.m_options;
        app.m_storageFlags = CApplication::storageFlagsFromOptions(&options);
        if (options.hasOption("nosteam")) {
            options.setOption("noonline", "");
            options.setOption("nosignin", "");
        }
        const char* mode = options.getOption("mode");
        if (!mode || !mode[0])
            options.setOption("mode", "retail");
        if (!options.hasOption("basedir"))
            options.setOption("basedir", "korvane");
        return true;
    }};

constinit const paAppServiceRow paAppParts::kJobManager = {
    .initLine = "job manager",
    .make = [](CApplication& app) {
        paJobType::registerAll();
        const char* universesText = app.m_options->getOption("universes");
        const int32_t universes = universesText ? atoi(universesText) : 1;
        if (!isPowerOfTwoUniverses(universes) || universes > kRenderPartsMaxUniverses)
            paFatal("the option \"universes\" (%s) must be a power of two from 1 to %d", universesText,
                    kRenderPartsMaxUniverses);
        // Each pool has at least one worker (none would hang every wait on jobs).
        const int32_t poolWorkers = app.m_workers.poolWorkers > 0 ? app.m_workers.poolWorkers : 1;
        const CJobQueueConfig queues[CJobManager::kQueueCount] = {{poolWorkers, 0}, {poolWorkers, 1}};
        app.m_jobManager = make<CJobManager>("the job manager", queues, CJobManager::kEntriesPerUniverse * universes,
                                             CJobManager::kRecordsPerUniverse * universes);
        app.m_renderer->setJobManager(app.m_jobManager.get());
        // The animation jobs' scratch area comes with the jobs that fill it.
        if (!createAnimationScratch(kAnimationScratchBytes)) {
            paLogLine("init: the animation scratch area cannot be made");
            return false;
        }
        return true;
    },
    .shutdownLine = "job manager",
    .step = S::kJobManager,
    .takeDown = [](CApplication& app) {
        app.m_jobManager->close();
        freeAnimationScratch();
    },
    .slot = owned<&CApplication::m_jobManager, kBoundClass>(),
    .getter = "getJobManager",
    .key = "jobSystem"};

constinit const paAppServiceRow paAppParts::kDisplayTargets = {
    .initLine = "display targets",
    .make = [](CApplication& app) {
        app.buildDisplayTargets(app.m_window->getWidth(), app.m_window->getHeight());
        // The scene lighting: the ambient probe's shader global, before any
        // shader that reads it loads.
        registerAmbientProbe();
        return true;
    },
    .shutdownLine = "display targets",
    .step = S::kDisplayTargets,
    .takeDown = [](CApplication& app) { app.releaseDisplayTargets(); },
    .slot = owned<&CApplication::m_renderTargets, kBoundClass>(),
    .getter = "getRendertargetPool",
    .key = "rendertargetPool"};

constinit const paAppServiceRow paAppParts::kTextManager = {
    .initLine = "text manager",
    .make = [](CApplication& app) {
        app.m_textManager = make<CTextManager>("the text manager");
        return true;
    },
    .shutdownLine = "text manager",
    .step = S::kTextManager,
    .slot = owned<&CApplication::m_textManager, kBoundClass>(),
    .getter = "getTextManager",
    .key = "textManager"};

// The sound proxy is made here too.
constinit const paAppServiceRow paAppParts::kSound = {
    .initLine = "sound system",
    .make = [](CApplication& app) {
        app.m_sound = make<CSoundManager>("the sound system");
        // Not ready (no project in the blobs) leaves the game silent, not stopped.
        app.m_sound->init(app.m_blobManager.get(), app.m_options->hasOption("fmodDesigner"), app.m_window->getHandle());
        app.m_soundProxy = make<CSoundManagerProxy>("the sound proxy");
        return true;
    },
    .shutdownLine = "sound system",
    .step = S::kSound,
    .takeDown = [](CApplication& app) { app.m_sound->shutdown(); },
    .slot = owned<&CApplication::m_sound, kBoundClass>(),
    .getter = "getSoundManager",
    .key = "soundManager"};

// Made with the sound system.
constinit const paAppServiceRow paAppParts::kSoundProxy = {.step = S::kSoundProxy,
                                                           .slot = owned<&CApplication::m_soundProxy, kBoundClass>(),
                                                           .getter = "getSoundManagerProxy",
                                                           .key = "soundManagerProxy"};
