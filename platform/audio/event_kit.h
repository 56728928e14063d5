#pragma once
// The audio event kit: the layer under the sound manager. It keeps the
// shape of the calls the sound layer makes (memory pool, event system and
// its system object, settings, file callbacks, output, a project loaded from
// memory, groups, events, categories, parameters, sounds and channels) and
// plays nothing: its only output is the null one.
//
// The project is JSON (see docs/architecture.md, "platform/audio"). A
// group's wave bank is read through the file callbacks the kit is given,
// asynchronously, by the kit's own I/O thread in large aligned blocks with
// several in flight. Events, parameters and channels are handles checked
// against a generation: once the thing behind one is freed or reused, every
// call through the old handle answers kErrInvalidHandle.
//
// "Playing" is the kit's bookkeeping only: a started event or channel counts
// as playing until its length has run out on the kit's clock (advanced by
// `EventSystem::update`), or for good when it has no length, or until it is
// stopped. Nothing is mixed or heard.
#include <atomic>
#include <cstdint>

namespace plat {
class CriticalSection;
class Thread;
} // namespace plat

namespace plat::audio {

enum Result : int32_t {
    kOk = 0,
    kErrFileDiskEjected = 21,
    kErrFileEof = 22,
    kErrFileNotFound = 23,
    kErrFormat = 25,        // bytes the kit cannot read as a project or a sound
    kErrInvalidHandle = 36, // a handle whose event, channel or sound is gone
    kErrInvalidParam = 37,  // a call the kit cannot follow
    kErrMemory = 43,        // the pool (or a fixed table) has no room left
    kErrNotReady = 46,
    kErrOutputInit = 60,    // the output's device could not be opened
    kErrEventNotFound = 74, // no group, event, category or parameter of that name
    kErrEventFailed = 75,   // no instance to give out
};

enum class Output : int32_t { kNoSound = 2, kDefaultDevice = 6 };
enum : uint32_t { kInitEnableProfile = 0x20 };
enum : int32_t { kSoundFormatPcm16 = 2, kResamplerLinear = 1, kTimeUnitRawBytes = 8 };

// Event and group state bits.
enum : uint32_t { kStateReady = 1, kStateLoading = 2, kStateError = 4, kStatePlaying = 8 };
// getEvent modes: NONBLOCKING starts loading the group's data when needed;
// INFOONLY gives a handle for info and memory queries that cannot play.
enum : uint32_t { kEventDefault = 0, kEventNonBlocking = 1, kEventInfoOnly = 4 };
enum : int32_t { kResourceStreamsAndSamples = 0, kResourceSamples = 2 };
// createSound modes the kit follows (others are accepted and ignored).
enum : uint32_t { kModeOpenMemoryPoint = 0x10000000, kModeNonBlocking = 0x00010000, kModeIgnoreTags = 0x02000000 };
enum class OpenState : int32_t { kReady = 0, kLoading = 1, kError = 2 };
// Event callback types the kit raises.
enum : int32_t { kCallbackSoundDefSelectIndex = 10 };

// One asynchronous read the kit asks of its file callbacks. The callback
// side writes `bytesRead` first and `result` last (release); the kit reads
// `result` (acquire) and then the bytes. `result` is kErrNotReady until then.
struct AsyncReadInfo {
    void* handle = nullptr;
    uint32_t offset = 0;
    uint32_t sizeBytes = 0;
    int32_t priority = 0; // 0..100
    void* buffer = nullptr;
    std::atomic<uint32_t> bytesRead{0};
    std::atomic<int32_t> result{kErrNotReady};
    void* userData = nullptr;
};

using FileOpenFn = Result (*)(const char* name, int unicode, uint32_t* fileSize, void** handle, void** userData);
using FileCloseFn = Result (*)(void* handle, void* userData);
using FileReadFn = Result (*)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData);
using FileSeekFn = Result (*)(void* handle, uint32_t position, void* userData);
using FileAsyncReadFn = Result (*)(AsyncReadInfo* info, void* userData);
using FileAsyncCancelFn = Result (*)(void* handle, void* userData);

struct AdvancedSettings {
    int32_t cbSize = 0; // set by the caller before getAdvancedSettings
    int32_t maxPCMcodecs = 0;
    uint32_t defaultDecodeBufferSize = 400;
};

struct LoadInfo {
    int32_t size = 0;
    uint32_t loadFromMemoryLength = 0; // not 0: the name passed to load is the project's bytes
};

struct MemoryStats {
    uint32_t currentBytes;
    uint32_t maxBytes;
    uint32_t poolSize;
};

// Bytes the kit holds, by kind; queries add to what the record holds.
struct MemoryUsageDetails {
    enum : int32_t {
        kOther, kString, kSystem, kPlugins, kOutput, kChannel, kChannelGroup, kCodec, kFile, kSound,
        kSecondaryRam, kSoundGroup, kStreamBuffer, kDspConnection, kDsp, kDspCodec, kProfile, kRecordBuffer,
        kReverb, kReverbChannelProps, kGeometry, kSyncPoint, kEventSystem, kMusicSystem, kFev, kMemoryFsb,
        kEventProject, kEventGroupI, kSoundBankClass, kSoundBankList, kStreamInstance, kSoundDefClass,
        kSoundDefDefClass, kSoundDefPool, kReverbDef, kEventReverb, kUserProperty, kEventInstance,
        kEventInstanceComplex, kEventInstanceSimple, kEventInstanceLayer, kEventInstanceSound, kEventEnvelope,
        kEventEnvelopeDef, kEventParameter, kEventCategory, kEventEnvelopePoint, kEventInstancePool, kCount
    };
    uint32_t bytes[kCount];
};
static_assert(MemoryUsageDetails::kCount == 48);

struct WaveBankInfo {
    char name[256];
    int32_t streamRefCount;
    int32_t sampleRefCount;
    int32_t numStreams;
    int32_t maxStreams;
    int32_t streamsInUse;
    uint32_t streamMemory;
    uint32_t sampleMemory;
    int32_t type; // 0 samples (the kit reads every bank whole)
};

// maxWaveBanks: in, the room at waveBankInfo (may be 0 with a null
// pointer); out, how many banks the kit has.
struct SystemInfo {
    int32_t numEvents;
    int32_t numInstances;
    int32_t maxWaveBanks;
    WaveBankInfo* waveBankInfo;
    int32_t numPlayingEvents;
};

struct EventInfo {
    int32_t memoryUsed;
    int32_t positionMs;
    int32_t lengthMs; // 0: plays until stopped
    int32_t channelsPlaying;
    int32_t instancesActive;
    int32_t maxWaveBanks; // in and out as in SystemInfo
    WaveBankInfo* waveBankInfo;
    uint32_t projectId;
    uint32_t systemId;
    float audibility;
    int32_t numInstances;
};

// The kit's memory: every allocation it makes is taken from this pool.
Result memoryInitialize(void* pool, uint32_t poolSize);
MemoryStats memoryGetStats();

class EventProject;
class EventSystem;
struct KitState;

// An event instance. Copies share the instance. A default handle is empty.
class Event {
public:
    bool isEmpty() const { return m_kit == nullptr; }
    Result start();
    Result stop();
    // Bits of kStateReady/Loading/Error/Playing.
    Result getState(uint32_t* state) const;
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result set3DAttributes(const float position[3], const float velocity[3]);
    Result get3DAttributes(float position[3], float velocity[3]) const;
    class EventParameter;
    Result getParameter(const char* name, EventParameter* parameter) const;
    // The event's index in its group and its name (pointers into the project).
    Result getInfo(int32_t* index, const char** name, EventInfo* info) const;
    Result getMemoryInfo(MemoryUsageDetails* details) const;
    // The event's callback. The kit calls it with kCallbackSoundDefSelectIndex
    // when the event starts: param1 is null (no definition name), param2 an
    // int32_t holding the number of sound definitions, where the callback
    // writes the index to play; the answer is kept in bookkeeping.
    using CallbackFn = Result (*)(int32_t type, void* param1, void* param2, void* userData);
    Result setCallback(CallbackFn fn, void* userData);
    Result getSelectedIndex(int32_t* index) const;

private:
    friend class EventSystem;
    friend class EventGroup;
    KitState* m_kit = nullptr;
    int32_t m_slot = 0;
    uint32_t m_generation = 0;
};

class Event::EventParameter {
public:
    Result setValue(float value); // clamped to the range
    Result getValue(float* value) const;
    Result getRange(float* minimum, float* maximum) const;

private:
    friend class Event;
    Event m_event;
    int32_t m_index = 0; // among the event's parameters
};
using EventParameter = Event::EventParameter;

class EventCategory {
public:
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setMute(bool mute);
    Result getMute(bool* mute) const;
    const char* name() const;

private:
    friend class EventSystem;
    KitState* m_kit = nullptr;
    int32_t m_index = 0;
    uint32_t m_generation = 0;
};

// A group of events that share a wave bank. Group and category handles go
// stale with their project.
class EventGroup {
public:
    Result getEvent(const char* name, uint32_t mode, Event* event);
    Result getNumEvents(int32_t* count) const;
    // Reads the group's bank through the file callbacks: LOADING until the
    // kit's I/O thread has every block, then READY, or ERROR on a failed read.
    Result loadEventData(int32_t resource, uint32_t mode);
    // One event: its instance is freed (the handle goes stale). No event:
    // the group's instances and its share of the bank are freed; a load in
    // flight is cancelled first. waitUntilReady is accepted: freeing never
    // leaves a read behind.
    Result freeEventData(const Event* event, bool waitUntilReady);
    Result getState(uint32_t* state) const;
    Result getMemoryInfo(MemoryUsageDetails* details) const;
    const char* path() const;

private:
    friend class EventSystem;
    KitState* m_kit = nullptr;
    int32_t m_index = 0;
    uint32_t m_generation = 0;
};

// A sound made from a WAV image in memory.
class Sound {
public:
    bool isEmpty() const { return m_kit == nullptr; }
    // READY from the first update after creation.
    Result getOpenState(OpenState* state) const;
    Result getLengthMs(uint32_t* lengthMs) const;
    Result release();

private:
    friend class System;
    friend class Channel;
    KitState* m_kit = nullptr;
    int32_t m_slot = 0;
    uint32_t m_generation = 0;
};

// A sound being played. The handle goes stale when the sound has run out,
// is stopped or is released.
class Channel {
public:
    Result isPlaying(bool* playing) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result stop();

private:
    friend class System;
    KitState* m_kit = nullptr;
    int32_t m_slot = 0;
    uint32_t m_generation = 0;
};

class System {
public:
    Result getAdvancedSettings(AdvancedSettings* settings) const;
    Result setAdvancedSettings(const AdvancedSettings* settings);
    Result setSoftwareFormat(int32_t sampleRate, int32_t format, int32_t outputChannels, int32_t maxInputChannels,
                             int32_t resampler);
    Result setFileSystem(FileOpenFn open, FileCloseFn close, FileReadFn read, FileSeekFn seek,
                         FileAsyncReadFn asyncRead, FileAsyncCancelFn asyncCancel, int32_t blockAlign);
    Result setOutput(Output output);
    Result setStreamBufferSize(uint32_t size, int32_t timeUnit);

    // mode must hold kModeOpenMemoryPoint: the image is not copied and must
    // outlive the sound.
    Result createSound(const void* data, uint32_t length, uint32_t mode, Sound* sound);
    Result playSound(const Sound& sound, bool paused, Channel* channel);
    Result getMemoryInfo(MemoryUsageDetails* details) const;
    // Five loads in percent; the null output uses no processor.
    Result getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) const;

    // What the kit was given, for callers' checks.
    Output output() const { return m_output; }
    int32_t sampleRate() const { return m_sampleRate; }
    int32_t blockAlign() const { return m_blockAlign; }
    uint32_t streamBufferSize() const { return m_streamBufferSize; }

private:
    friend class EventSystem;
    friend struct KitState;
    AdvancedSettings m_advanced;
    int32_t m_sampleRate = 48000;
    int32_t m_format = kSoundFormatPcm16;
    int32_t m_outputChannels = 0;
    int32_t m_maxInputChannels = 2;
    int32_t m_resampler = kResamplerLinear;
    FileOpenFn m_open = nullptr;
    FileCloseFn m_close = nullptr;
    FileAsyncReadFn m_asyncRead = nullptr;
    FileAsyncCancelFn m_asyncCancel = nullptr;
    int32_t m_blockAlign = 0;
    Output m_output = Output::kDefaultDevice;
    uint32_t m_streamBufferSize = 0;
    KitState* m_kit = nullptr;
};

class EventProject {
public:
    uint32_t size() const { return m_size; }
    // Loads the event data of the groups named in the first groupCount
    // entries of groupNames (null or empty entries are skipped), as each
    // group's loadEventData would. Event ids are not kept by this kit: only
    // eventIdCount 0 is taken.
    Result loadSampleData(const int32_t* eventIds, int32_t eventIdCount, const char* const* groupNames,
                          int32_t groupCount, uint32_t mode);
    // The group count of the last loadSampleData, for callers' checks.
    int32_t lastSampleDataCount() const { return m_lastSampleDataCount; }

private:
    friend class EventSystem;
    uint32_t m_size = 0;
    int32_t m_lastSampleDataCount = -1;
    EventSystem* m_events = nullptr;
};

class EventSystem {
public:
    // Milliseconds on the kit's clock; tests give their own.
    using ClockFn = int64_t (*)();

    Result getSystemObject(System** system);
    // Fails with kErrOutputInit on the default device: no device is opened
    // headless, so callers fall back to the no-sound output. Starts the
    // kit's I/O thread.
    Result init(int32_t maxChannels, uint32_t flags, void* extraDriverData, uint32_t eventFlags);
    Result setMediaPath(const char* path);
    // The project's bytes are JSON; the kit keeps one project. kErrFormat
    // when they are not a project.
    Result load(const void* nameOrData, const LoadInfo* info, EventProject** project);
    // Advances events and channels by the time passed on the kit's clock.
    Result update();
    Result unload();
    Result release();

    // path: "group" or "group/subgroup"; cacheEvents is accepted.
    Result getGroup(const char* path, bool cacheEvents, EventGroup* group);
    Result getCategory(const char* name, EventCategory* category);
    Result getInfo(SystemInfo* info) const;
    Result getMemoryInfo(MemoryUsageDetails* details) const;
    Result set3DNumListeners(int32_t count);
    Result set3DListenerAttributes(int32_t listener, const float position[3], const float velocity[3],
                                   const float forward[3], const float up[3]);

    void setClock(ClockFn clock);

    bool isInitialised() const { return m_initialised; }
    uint32_t initFlags() const { return m_initFlags; }
    int32_t maxChannels() const { return m_maxChannels; }
    void* extraDriverData() const { return m_extraDriverData; }
    const char* mediaPath() const { return m_mediaPath; }
    int32_t updateCount() const { return m_updates; }
    int32_t numListeners() const { return m_numListeners; }

private:
    friend Result eventSystemCreate(EventSystem** system);
    EventSystem() = default;
    ~EventSystem() = default;
    static void ioThreadMain(void* self);

    System m_system;
    bool m_initialised = false;
    uint32_t m_initFlags = 0;
    int32_t m_maxChannels = 0;
    void* m_extraDriverData = nullptr;
    char m_mediaPath[128] = {};
    EventProject m_project;
    int32_t m_updates = 0;
    int32_t m_numListeners = 1;
    float m_listener[4][12] = {};
    KitState* m_kit = nullptr;
    plat::Thread* m_ioThread = nullptr;
    std::atomic<bool> m_ioRunning{false};
};

// The event system is allocated from the pool: memoryInitialize first.
Result eventSystemCreate(EventSystem** system);

} // namespace plat::audio
