#pragma once
// The sound manager: starts and stops the audio kit and gives it its data.
// The kit reads its event project and wave banks from the blob source
// through file callbacks; a thread of the manager ("SoundSystemUpdate")
// completes those reads every 5 ms. The kit's output is the null one, so
// nothing is heard.
//
// What scripts see of it: event categories (volume, pause, mute, each
// waiting for the project first), sound groups, listeners, sounds and the
// kit's memory and processor reports. Failures of the kit show only as
// empty sounds, false answers or 0.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sound/CFMODSystem.h"
#include "engine/sound/CSound.h"
#include "engine/sound/report/CFmodEventInfo.h"
#include "engine/sound/report/CFmodMemoryUsageDetails.h"
#include "engine/sound/report/CFmodSystemInfo.h"

#include <atomic>
#include <cstdint>
#include <tuple>

#include "platform/audio/event_kit.h"

class paThread;
struct vec3;

// The group names a script hands loadSoundGroups: slot k - 1 holds the name
// under key k; count is the largest key. The texts belong to the script's
// table, which outlives the call.
struct CSoundGroupNames {
    static constexpr int32_t kMaxGroups = 16;
    const char* names[kMaxGroups];
    int32_t count;
};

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
    static constexpr int32_t kWaveBankInfoCount = 10;
    static constexpr int32_t kMaxStreamingNames = 128;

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

    // Changes with every kit the manager releases: sounds made under an
    // earlier one hold handles into memory that is gone.
    static uint32_t kitEpoch();

    // ---- What scripts call -------------------------------------------------
    // An empty sound when the group or the event is missing.
    CSound getSound(const char* group, const char* event);
    // Frees the sound's instance; the sound's later calls find it gone.
    void unloadSound(const char* group, const CSound& sound);
    // The category operations wait for the project; not ready, they do
    // nothing (0 for the volume). A category the project lacks likewise.
    float getCategoryVolume(const char* category);
    void setCategoryVolume(const char* category, float volume);
    void setCategoryPause(const char* category, bool paused);
    void muteCategory(const char* category, bool mute);
    // Null before init and after shutdown.
    CFMODSystem* getSystemObject() const { return m_system; }
    void set3dNumListeners(int32_t count);
    void setListenerWorldPosition(int32_t listener, const vec3& position);
    void loadSoundGroup(const char* group);
    void loadSoundGroups(const CSoundGroupNames& groups);
    void unloadSoundGroup(const char* group);
    // True only when the group's data are ready and nothing else.
    bool isSoundGroupLoaded(const char* group);
    // False when the set is full and the name not in it (nothing changes).
    bool setStreaming(const char* bank, bool on);
    bool isStreaming(const char* bank) const;
    int32_t getStreamingCount() const { return m_streaming.getCount(); }
    // Bytes allocated from the kit's pool now and at most, then the pool's
    // size twice.
    std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> getMemoryUsage() const;
    // Processor use in percent: mixing, streaming, geometry, update, total.
    std::tuple<float, float, float, float, float> getUsage() const;
    // The whole kit's memory (no group), a group's, or one event's; zeroes
    // for a group or event the project lacks.
    CFmodMemoryUsageDetails getMemoryDetails(const char* group, const char* event) const;
    CFmodSystemInfo getSystemInfo();
    // The event's index in its group, its name and its info; false when the
    // group or the event is missing.
    bool getEventInfo(const char* group, const char* event, int32_t* index, paString* name, CFmodEventInfo* info);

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

    // The kit's group of that path (no event caching), or false.
    bool findGroup(const char* path, plat::audio::EventGroup* group) const;
    // Waits for the project, then the category; false when either is missing.
    bool readyCategory(const char* name, plat::audio::EventCategory* category);

    struct StreamingSlot {
        paString name; // the key
    };
    using StreamingSet = paInlineHashMap<StreamingSlot, kMaxStreamingNames, paStringKey>;
    static_assert(StreamingSet::kSlotCount == 170, "170 slots for 128 names");
    StreamingSet m_streaming;
};

// Sets the kit up: memory pool, event system, settings, file callbacks and
// output (the no-sound output when the device does not start). The memory
// pool is returned in kitMemory for the caller to free after release.
bool initFmodEventSystem(CBlobManager* blobs, plat::audio::EventSystem** eventSystem,
                         const CSoundSystemSettings& settings, void** kitMemory);

PA_LUA_CLASS(CSoundManager, g_CSoundManagerClassInfo);
// The list the sound classes register on.
extern int32_t g_CSoundManagerRegistration;
void luaRegisterCSoundManager(paLuaTableScope& scope);
