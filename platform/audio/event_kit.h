#pragma once
// The audio event kit: the layer under the sound manager. It keeps the
// shape of the calls the sound layer makes (memory pool, event system and
// its system object, settings, file callbacks, output, project loaded from
// memory) and plays nothing: its only output is the null one. A file the
// kit reads goes through the file callbacks it is given, asynchronously:
// `System::readFile` issues block reads with several in flight and `update`
// collects them.
#include <atomic>
#include <cstdint>

namespace plat::audio {

enum Result : int32_t {
    kOk = 0,
    kErrFileDiskEjected = 21,
    kErrFileEof = 22,
    kErrFileNotFound = 23,
    kErrOutputInit = 60,   // the output's device could not be opened
    kErrInvalidParam = 37, // a call the kit cannot follow
    kErrMemory = 43,       // the pool has no room left
    kErrNotReady = 46,
};

enum class Output : int32_t { kNoSound = 2, kDefaultDevice = 6 };
enum : uint32_t { kInitEnableProfile = 0x20 };
enum : int32_t { kSoundFormatPcm16 = 2, kResamplerLinear = 1, kTimeUnitRawBytes = 8 };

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

// The kit's memory: every allocation it makes is taken from this pool.
Result memoryInitialize(void* pool, uint32_t poolSize);
MemoryStats memoryGetStats();

class EventProject;
class EventSystem;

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

    // Reads a whole file through the asynchronous callbacks into the pool:
    // blocks of 64 KiB (aligned to the block alignment), up to 8 in flight.
    // The read then runs in `EventSystem::update`; `fileState` reports it.
    enum class FileState : int32_t { kNone, kLoading, kReady, kError };
    Result readFile(const char* name);
    FileState fileState() const { return m_file.state; }
    const uint8_t* fileData() const { return m_file.data; }
    uint32_t fileSize() const { return m_file.size; }
    void releaseFile();

    // What the kit was given, for callers' checks.
    Output output() const { return m_output; }
    int32_t sampleRate() const { return m_sampleRate; }
    int32_t blockAlign() const { return m_blockAlign; }
    uint32_t streamBufferSize() const { return m_streamBufferSize; }

private:
    friend class EventSystem;
    static constexpr int32_t kMaxInFlight = 8;
    static constexpr uint32_t kBlockSize = 64 * 1024;

    void pollFile();
    void cancelFile();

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

    struct File {
        FileState state = FileState::kNone;
        void* handle = nullptr;
        void* userData = nullptr;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        uint32_t nextOffset = 0;
        int32_t inFlight = 0;
        bool failed = false;
        AsyncReadInfo reads[kMaxInFlight];
        bool busy[kMaxInFlight] = {};
    } m_file;
};

class EventProject {
public:
    uint32_t size() const { return m_size; }

private:
    friend class EventSystem;
    uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};

class EventSystem {
public:
    Result getSystemObject(System** system);
    // Fails with kErrOutputInit on the default device: no device is opened
    // headless, so callers fall back to the no-sound output.
    Result init(int32_t maxChannels, uint32_t flags, void* extraDriverData, uint32_t eventFlags);
    Result setMediaPath(const char* path);
    // The project's bytes are copied into the pool; the kit keeps one project.
    Result load(const void* nameOrData, const LoadInfo* info, EventProject** project);
    Result update();
    Result unload();
    Result release();

    bool isInitialised() const { return m_initialised; }
    uint32_t initFlags() const { return m_initFlags; }
    int32_t maxChannels() const { return m_maxChannels; }
    void* extraDriverData() const { return m_extraDriverData; }
    const char* mediaPath() const { return m_mediaPath; }
    int32_t updateCount() const { return m_updates; }

private:
    friend Result eventSystemCreate(EventSystem** system);
    EventSystem() = default;
    ~EventSystem() = default;

    System m_system;
    bool m_initialised = false;
    uint32_t m_initFlags = 0;
    int32_t m_maxChannels = 0;
    void* m_extraDriverData = nullptr;
    char m_mediaPath[128] = {};
    EventProject* m_project = nullptr;
    int32_t m_updates = 0;
};

// The event system is allocated from the pool: memoryInitialize first.
Result eventSystemCreate(EventSystem** system);

} // namespace plat::audio
