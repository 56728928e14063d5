#pragma once
// The shape of the application's one service list (the list itself is
// CApplication::services(), in CApplication.cpp, one line a row; each row is
// defined beside its maker, paAppParts below). A row is one part of the
// application: a service it owns or publishes, or a step of init or shutdown
// that has no single object. The list drives init (each maker in turn, after
// its "init:" line; the init thread's rows on that thread, after their
// "init thread:" lines), shutdown (each part by its step, after its
// "shutdown:" line) and the services table that scripts and the engine's map
// get.
#include <cstdint>

class CApplication;
class paFileSystem;
struct lua_State;

// ORDER: the steps of shutdown, first to last.
enum class paShutdownStep : uint8_t {
    kLoadersStop,
    kLegalScreens,
    kStateMachine,
    kGcTask,
    kLeaderboards,
    kParty,
    kAchievementService,
    kCloudStorage,
    kSteamAchievements,
    kInvitations,
    kRichPresence,
    kSocialClients,
    kNetworkService,
    kGraphicsSettings,
    // The network and online services use the marshaller's registrations
    // until they are gone.
    kSerialisableTypes,
    kDebugger,
    kLuaHost,
    // After the scripts' last finaliser: collected sharing tasks give their
    // requests back to it.
    kHttpHandler,
    // After the scripts' last finaliser, before the font renderer and the
    // managers it releases its shaders and textures to.
    kUIRenderAide,
    kControlManager,
    kFrameRateDisplay,
    kFontRenderer,
    kTextManager,
    kAssetManager,
    kSound,
    kSoundProxy,
    kStringTable,
    kDisplayTargets,
    kTextureSwapService,
    kGlobalTextures,
    kTextureManager,
    kMemoryPacks,
    kCommentaryManager,
    kAnimUnitManager,
    kMotionSetManager,
    kAnimationManager,
    kCollisionBlobLoader,
    kHeadMorphManager,
    kBlobManager,
    kFileSystems,
    kNotifier,
    kLoadMonitor,
    kJobManager,
    kRenderer,
    kSceneLibrary,
    kWindow,
    kDisplayMode,
    kGpuTasks,
    kMarshaller,
    kAllocationTracking,
    kGameConstants,
    kNone, // shutdown leaves the part alone (and the count of the steps above)
};

// How the list reaches the member that holds a part.
struct paAppSlot {
    // Null: the part is always there (a step of its own).
    bool (*present)(const CApplication& app) = nullptr;
    // Lets go of the member, destroying what it owns.
    void (*release)(CApplication& app) = nullptr;
    // What scripts and the engine's map get (null when the part is absent);
    // the main file system is the one the services table is built with.
    void* (*service)(const CApplication& app, paFileSystem* mainFileSystem) = nullptr;
    // Null: the type is not bound to Lua, and the getter answers nil.
    int (*push)(lua_State* L, void* service) = nullptr;
};

struct paAppServiceRow {
    // Logged "init: <initLine>" before the maker runs; null: nothing (or the
    // maker logs what it chose).
    const char* initLine = nullptr;
    // False stops init. Null: an earlier row's maker makes it, or nothing
    // does yet.
    bool (*make)(CApplication& app) = nullptr;
    // Made by the thread "InitThread" (logged "init thread: <initLine>")
    // rather than by init on the main thread.
    bool onInitThread = false;
    // On the init thread: the "initforceexit" stage that stops the thread
    // once the maker has run (-1: none). Exiting stops it there too.
    int8_t stopStage = -1;
    // Logged "shutdown: <shutdownLine>" before the part goes, when it is
    // present; null: it goes unlogged.
    const char* shutdownLine = nullptr;
    paShutdownStep step = paShutdownStep::kNone;
    // What shutdown does before the slot lets go (stop, close, unregister).
    void (*takeDown)(CApplication& app) = nullptr;
    paAppSlot slot = {};
    // The getter in the global table `native` (null: none) and the name in
    // the engine's map (null: not published).
    const char* getter = nullptr;
    const char* key = nullptr;
};

// The rows of the list, each defined beside its maker: the main thread's
// platform and render parts (paAppRenderParts.cpp), asset parts
// (paAppAssetParts.cpp) and online parts (paAppOnlineParts.cpp); the init
// thread's parts (paInitThread.cpp); shutdown's own steps and two published
// parts (CApplication.cpp).
// A friend of CApplication: the rows reach its members.
struct paAppParts {
    // ---- main thread: platform, window and render
    static const paAppServiceRow kHeaps;
    static const paAppServiceRow kWorkingFolder;
    static const paAppServiceRow kGpuTasks;
    static const paAppServiceRow kGraphicsSettings;
    static const paAppServiceRow kDisplayMode;
    static const paAppServiceRow kWindow;
    static const paAppServiceRow kSceneLibrary;
    static const paAppServiceRow kRenderer;
    static const paAppServiceRow kStorageOptions;
    static const paAppServiceRow kJobManager;
    static const paAppServiceRow kDisplayTargets;
    static const paAppServiceRow kTextManager;
    static const paAppServiceRow kSound;
    static const paAppServiceRow kSoundProxy;
    // ---- main thread: files, blobs, packs and assets
    static const paAppServiceRow kLoadMonitor;
    static const paAppServiceRow kNotifier;
    static const paAppServiceRow kFileSystems;
    static const paAppServiceRow kBlobManager;
    static const paAppServiceRow kCommentaryManager;
    static const paAppServiceRow kAnimationManager;
    static const paAppServiceRow kMotionSetManager;
    static const paAppServiceRow kAnimUnitManager;
    static const paAppServiceRow kHeadMorphManager;
    static const paAppServiceRow kCollisionBlobLoader;
    static const paAppServiceRow kMemoryPacks;
    static const paAppServiceRow kLuaPack;
    static const paAppServiceRow kTextureManager;
    static const paAppServiceRow kAssetManager;
    static const paAppServiceRow kFontRenderer;
    static const paAppServiceRow kVersionText;
    static const paAppServiceRow kLegalScreens;
    // ---- main thread: constants, marshalling and online
    static const paAppServiceRow kGameConstants;
    static const paAppServiceRow kMarshaller;
    static const paAppServiceRow kLeaderboards;
    static const paAppServiceRow kNetworkService;
    static const paAppServiceRow kInvitations;
    static const paAppServiceRow kHttpHandler;
    static const paAppServiceRow kFacebook;
    static const paAppServiceRow kTwitter;
    static const paAppServiceRow kRichPresence;
    static const paAppServiceRow kSteamAchievements;
    static const paAppServiceRow kCloudStorage;
    static const paAppServiceRow kAchievementService;
    // ---- the init thread and what it makes, in its order
    static const paAppServiceRow kInitThread;
    static const paAppServiceRow kInputDevices;
    static const paAppServiceRow kFontStyles;
    static const paAppServiceRow kInitMemoryPacks;
    static const paAppServiceRow kGlobalTextures;
    static const paAppServiceRow kShaderGlobals;
    static const paAppServiceRow kControlManager;
    static const paAppServiceRow kProxyControlManager;
    static const paAppServiceRow kCloseInputDevices;
    static const paAppServiceRow kLuaPackWait;
    static const paAppServiceRow kScriptHost;
    static const paAppServiceRow kFrameRateDisplay;
    static const paAppServiceRow kScreenshotService;
    static const paAppServiceRow kDebugger;
    static const paAppServiceRow kStringTable;
    static const paAppServiceRow kBootstrap;
    static const paAppServiceRow kSerialisableTypes;
    static const paAppServiceRow kRegistrationModules;
    static const paAppServiceRow kNetworkMarshallers;
    static const paAppServiceRow kGamerIds;
    static const paAppServiceRow kExperienceTables;
    static const paAppServiceRow kParty;
    static const paAppServiceRow kUIRenderAide;
    static const paAppServiceRow kNativeServices;
    static const paAppServiceRow kPreload;
    static const paAppServiceRow kFrameSettings;
    static const paAppServiceRow kScriptsSettled;
    // ---- published only (the others are one-line rows of the list)
    static const paAppServiceRow kMainFileSystem;
    static const paAppServiceRow kResolutionNotifier;
    // ---- shutdown's own steps
    static const paAppServiceRow kLoadersStop;
    static const paAppServiceRow kStateMachine;
    static const paAppServiceRow kAllocationTracking;

    // The init thread stops at `stage` ("initforceexit"), or when exiting.
    static bool stopsAt(const CApplication& app, int32_t stage);

private:
    // One of the six typed blob managers (paAppAssetParts.cpp).
    template <auto Member>
    static constexpr paAppServiceRow typedBlobManager(const char* initLine, const char* name, paShutdownStep step,
                                                      const char* getter, const char* key);
};
