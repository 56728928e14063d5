#pragma once
// The shape of the application's one service list (the list itself is
// CApplication::services(), in CApplication.cpp). A row is one part of the
// application: a service it owns or publishes, or a step of init or shutdown
// that has no single object. The list drives init (each maker in turn, after
// its "init:" line), shutdown (each part by its step, after its "shutdown:"
// line) and the services table that scripts and the engine's map get.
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
    kInvitations,
    kNetworkService,
    kGraphicsSettings,
    // The network and online services use the marshaller's registrations
    // until they are gone.
    kSerialisableTypes,
    kDebugger,
    kLuaHost,
    kControlManager,
    kFrameRateDisplay,
    kFontRenderer,
    kTextManager,
    kAssetManager,
    kSound,
    kSoundProxy,
    kStringTable,
    kDisplayTargets,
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
    // False stops init. Null: the init thread makes it, an earlier row's
    // maker does, or nothing does yet.
    bool (*make)(CApplication& app) = nullptr;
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
