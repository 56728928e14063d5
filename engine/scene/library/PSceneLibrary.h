#pragma once
// The scene library's start-up and shut-down, its version, and the
// extensions that start with it. Start-up runs twelve steps in order and
// stops at the first failure, leaving the library uninitialised; shut-down
// undoes them in reverse.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PEngineFileAdapter;
class PTextureSource;
class paReleasable;
class PLockedBlockPool;

struct PSceneLibrarySettings {
    int32_t shaderParameterValueCount = 50000;
};

// Started in priority order (lowest first), stopped in the same order.
class PLibraryExtension {
public:
    using StartUp = PResult (*)();
    using ShutDown = void (*)();

    // Inserted before the first extension whose priority is equal or greater.
    PLibraryExtension(StartUp startUp, ShutDown shutDown, uint32_t priority);
    ~PLibraryExtension();
    PLibraryExtension(const PLibraryExtension&) = delete;
    PLibraryExtension& operator=(const PLibraryExtension&) = delete;

    static PLibraryExtension* first();
    PLibraryExtension* getNext() const { return m_next; }
    uint32_t getPriority() const { return m_priority; }

private:
    friend class PSceneLibrary;
    StartUp m_startUp;
    ShutDown m_shutDown;
    PLibraryExtension* m_next = nullptr;
    uint32_t m_priority;
    bool m_started = false;
};

class PSceneLibrary {
public:
    static constexpr int32_t kStringChunkBytes = 10240;
    static constexpr int32_t kUserDataPerBlock = 1000;
    static constexpr int32_t kUserDataAtStart = 50000;

    // 0 and nothing done when already initialised.
    static PResult initialise(const PSceneLibrarySettings& settings);
    static void shutdown();
    static bool isInitialised();
    // "2.3.0.0" and the release name in quotes.
    static const char* getVersion();

    // The engine's start and stop: initialise, then the engine's sizes
    // (false when initialise failed); shutdown.
    static bool startUp(const PSceneLibrarySettings& settings);
    static void shutDown();
    // The adapter onto the engine file system, and making it the library's
    // file operations (before any scene file loads).
    static PEngineFileAdapter& fileAdapter();
    static void installFileAdapter();
    // The texture source the application installs at start-up (null:
    // none), and a texture by name through it: null when none is installed
    // or it has none.
    static void setTextureManager(PTextureSource* textures);
    static paReleasable* findTexture(const char* name, uint32_t options);
    // The name of a texture the source gave out; null without a source.
    static const char* textureName(const paReleasable* texture);
    static PTextureSource* textureManager();

    // The pool of user data links; null while the library is down.
    static PLockedBlockPool* userDataPool();

private:
    static PResult startExtensions();
    static void teardown();
};
