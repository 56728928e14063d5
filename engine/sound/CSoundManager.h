#pragma once
// The sound manager: starts and stops the audio kit and gives it its data.
// The kit reads its event project and wave banks from the blob source
// through file callbacks; a thread of the manager ("SoundSystemUpdate")
// completes those reads every 5 ms. The kit's output is the null one, so
// nothing is heard.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <atomic>
#include <cstdint>

#include "platform/audio/event_kit.h"

class paThread;

// What init hands to the kit's set-up.
struct CSoundSystemSettings {
    const char* mediaPath;
    int32_t maxChannels;
    uint32_t memoryPoolSize;
    uint32_t initFlags;
    uint32_t decodeBufferMs; // 0 keeps the kit's own
    int32_t pcmCodecCount;   // 0 keeps the kit's own
    void* extraDriverData;
};

class CSoundManager {
public:
    enum State : int32_t { kNotInitialised = 0, kProjectLoading = 1, kReady = 2 };
    static constexpr const char* kProjectName = "sound/korvane/korvane.fev";
    static constexpr const char* kMediaPath = "sound/korvane/";
    static constexpr uint32_t kMemoryPoolSize = 0x800000;
    static constexpr int32_t kMaxCategories = 8;
    static constexpr int32_t kWaveBankInfoCount = 10;

    // Starts the update thread; the kit waits for init.
    CSoundManager();
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Sets the kit up and loads the project, blocking until it has loaded
    // or its read has failed; true when the manager is ready. designer: the
    // "fmodDesigner" option; extraDriverData: the main window's handle.
    bool init(CBlobManager* blobs, bool designer, void* extraDriverData);
    void update(float dt);
    // Waits for a project read still in flight, then releases the kit.
    void shutdown();

    // One look at the project read; true when ready or when the read failed.
    bool pollProjectLoad();
    // Polls every millisecond until ready or the read has failed.
    void waitUntilReady();

    int32_t getState() const { return m_state; }
    bool isInitialised() const { return m_state == kReady; }
    plat::audio::EventSystem* getEventSystem() const { return m_eventSystem; }
    plat::audio::System* getSystem() const { return m_system; }
    plat::audio::EventProject* getProject() const { return m_project; }
    int32_t getUpdateCount() const { return m_updateCount; }
    // Room for the kit's wave bank records that the reports fill.
    plat::audio::WaveBankInfo* getWaveBankInfo() { return m_waveBankInfo; }

    // The flag of a named event category ("master": 1 while the application
    // is active); the kit's categories are not read yet.
    void setCategoryFlag(const char* category, int32_t value);
    // -1 for a category never set.
    int32_t getCategoryFlag(const char* category) const;

private:
    static void updateThreadMain(void* self);
    void startUpdateThread();

    int32_t m_state = kNotInitialised;
    paThread* m_updateThread = nullptr;
    std::atomic<bool> m_updateThreadRunning{false};
    plat::audio::EventSystem* m_eventSystem = nullptr;
    plat::audio::EventProject* m_project = nullptr;
    plat::audio::System* m_system = nullptr;
    paBlobRequest m_projectRead = {nullptr, 0};
    uint32_t m_projectSize = 0;
    void* m_projectBuffer = nullptr;
    void* m_kitMemory = nullptr;
    int32_t m_updateCount = 0;
    plat::audio::WaveBankInfo m_waveBankInfo[kWaveBankInfoCount] = {};

    struct Category {
        char name[32];
        int32_t value;
    };
    Category m_categories[kMaxCategories] = {};
    int32_t m_categoryCount = 0;
};

// Sets the kit up: memory pool, event system, settings, file callbacks and
// output (the no-sound output when the device does not start). The memory
// pool is returned in kitMemory for the caller to free after release.
bool initFmodEventSystem(CBlobManager* blobs, plat::audio::EventSystem** eventSystem,
                         const CSoundSystemSettings& settings, void** kitMemory);

// The sound system's one-byte proxy that scripts hold.
struct CSoundManagerProxy {
    uint8_t value;
};

PA_LUA_CLASS(CSoundManager, g_CSoundManagerClassInfo);
PA_LUA_CLASS(CSoundManagerProxy, g_CSoundManagerProxyClassInfo);
extern int32_t g_CSoundManagerRegistration;
// "CSoundManager" with "CSoundManagerProxy", without Lua members yet.
void luaRegisterCSoundManager(paLuaTableScope& scope);
