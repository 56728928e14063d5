#pragma once
// The scene library's start-up and shut-down, its version, and the
// extensions that start with it. Start-up runs twelve steps in order and
// stops at the first failure, leaving the library uninitialised; shut-down
// undoes them in reverse.
#include "engine/scene/types/PLibraryExtension.h"
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PEngineFileAdapter;
class PTextureSource;
class paReleasable;
class PLockedBlockPool;

struct PSceneLibrarySettings {
    int32_t shaderParameterValueCount = 50000;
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

    // The engine's start and stop: initialise, then the engine's sizes
    // (false when initialise failed); shutdown.
    static bool startUp(const PSceneLibrarySettings& settings);
    static void shutDown();
    // The adapter onto the engine file system, and making it the library's
    // file operations (before any scene file loads).
    static PEngineFileAdapter& fileAdapter();
    static void installFileAdapter();
private:
    static PResult startExtensions();
    static void teardown();
};
