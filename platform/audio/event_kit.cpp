#include "platform/audio/event_kit.h"

#include "platform/sys/clock.h"

#include <cstring>
#include <new>

namespace plat::audio {

namespace {

// The pool hands out blocks from its front and takes them all back once the
// last one is freed: the kit holds few blocks (the system, a project, a
// file) and frees them together at release.
struct Pool {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
    uint32_t maxUsed = 0;
    uint32_t current = 0;
    int32_t liveBlocks = 0;
} g_pool;

constexpr uint32_t kAlign = 16;

void* poolAlloc(uint32_t bytes)
{
    const uint32_t start = (g_pool.used + kAlign - 1) & ~(kAlign - 1);
    if (g_pool.base == nullptr || start > g_pool.size || g_pool.size - start < kAlign + bytes)
        return nullptr;
    uint8_t* block = g_pool.base + start;
    memcpy(block, &bytes, sizeof bytes);
    g_pool.used = start + kAlign + bytes;
    g_pool.current += bytes;
    if (g_pool.current > g_pool.maxUsed)
        g_pool.maxUsed = g_pool.current;
    ++g_pool.liveBlocks;
    return block + kAlign;
}

void poolFree(void* memory)
{
    if (memory == nullptr)
        return;
    uint32_t bytes;
    memcpy(&bytes, static_cast<uint8_t*>(memory) - kAlign, sizeof bytes);
    g_pool.current -= bytes;
    if (--g_pool.liveBlocks == 0)
        g_pool.used = 0;
}

} // namespace

Result memoryInitialize(void* pool, uint32_t poolSize)
{
    if (g_pool.liveBlocks != 0)
        return kErrInvalidParam;
    g_pool = Pool{static_cast<uint8_t*>(pool), pool ? poolSize : 0, 0, 0, 0, 0};
    return kOk;
}

MemoryStats memoryGetStats() { return MemoryStats{g_pool.current, g_pool.maxUsed, g_pool.size}; }

// ---- System -------------------------------------------------------------------

Result System::getAdvancedSettings(AdvancedSettings* settings) const
{
    if (settings == nullptr || settings->cbSize != int32_t(sizeof(AdvancedSettings)))
        return kErrInvalidParam;
    *settings = m_advanced;
    settings->cbSize = int32_t(sizeof(AdvancedSettings));
    return kOk;
}

Result System::setAdvancedSettings(const AdvancedSettings* settings)
{
    if (settings == nullptr || settings->cbSize != int32_t(sizeof(AdvancedSettings)))
        return kErrInvalidParam;
    m_advanced = *settings;
    return kOk;
}

Result System::setSoftwareFormat(int32_t sampleRate, int32_t format, int32_t outputChannels, int32_t maxInputChannels,
                                 int32_t resampler)
{
    m_sampleRate = sampleRate;
    m_format = format;
    m_outputChannels = outputChannels;
    m_maxInputChannels = maxInputChannels;
    m_resampler = resampler;
    return kOk;
}

Result System::setFileSystem(FileOpenFn open, FileCloseFn close, FileReadFn read, FileSeekFn seek,
                             FileAsyncReadFn asyncRead, FileAsyncCancelFn asyncCancel, int32_t blockAlign)
{
    // Only the asynchronous form is served.
    if (read != nullptr || seek != nullptr || open == nullptr || close == nullptr || asyncRead == nullptr ||
        blockAlign < 0)
        return kErrInvalidParam;
    m_open = open;
    m_close = close;
    m_asyncRead = asyncRead;
    m_asyncCancel = asyncCancel;
    m_blockAlign = blockAlign;
    return kOk;
}

Result System::setOutput(Output output)
{
    m_output = output;
    return kOk;
}

Result System::setStreamBufferSize(uint32_t size, int32_t timeUnit)
{
    if (timeUnit != kTimeUnitRawBytes)
        return kErrInvalidParam;
    m_streamBufferSize = size;
    return kOk;
}

Result System::readFile(const char* name)
{
    if (m_open == nullptr || m_file.state == FileState::kLoading)
        return kErrNotReady;
    releaseFile();
    uint32_t size = 0;
    void* handle = nullptr;
    void* userData = nullptr;
    const Result opened = m_open(name, 0, &size, &handle, &userData);
    if (opened != kOk) {
        m_file.state = FileState::kError;
        return opened;
    }
    uint8_t* data = static_cast<uint8_t*>(poolAlloc(size));
    if (data == nullptr) {
        m_close(handle, userData);
        m_file.state = FileState::kError;
        return kErrMemory;
    }
    m_file.handle = handle;
    m_file.userData = userData;
    m_file.data = data;
    m_file.size = size;
    m_file.nextOffset = 0;
    m_file.inFlight = 0;
    m_file.failed = false;
    m_file.state = FileState::kLoading;
    pollFile();
    return kOk;
}

void System::pollFile()
{
    File& f = m_file;
    if (f.state != FileState::kLoading)
        return;
    for (int32_t i = 0; i < kMaxInFlight; ++i) {
        if (!f.busy[i])
            continue;
        AsyncReadInfo& info = f.reads[i];
        const int32_t result = info.result.load(std::memory_order_acquire);
        if (result == kErrNotReady)
            continue;
        f.busy[i] = false;
        --f.inFlight;
        // A short read before the end of the file is a failure too: the
        // file would have a hole.
        const uint32_t expected = f.size - info.offset < info.sizeBytes ? f.size - info.offset : info.sizeBytes;
        if (result != kOk || info.bytesRead.load(std::memory_order_relaxed) != expected)
            f.failed = true;
    }
    const uint32_t block = m_blockAlign > 0 && kBlockSize % uint32_t(m_blockAlign) != 0
                               ? (kBlockSize / uint32_t(m_blockAlign) + 1) * uint32_t(m_blockAlign)
                               : kBlockSize;
    for (int32_t i = 0; i < kMaxInFlight && !f.failed && f.nextOffset < f.size; ++i) {
        if (f.busy[i])
            continue;
        AsyncReadInfo& info = f.reads[i];
        info.handle = f.handle;
        info.offset = f.nextOffset;
        info.sizeBytes = block;
        info.priority = 50;
        info.buffer = f.data + f.nextOffset;
        info.bytesRead.store(0, std::memory_order_relaxed);
        info.result.store(kErrNotReady, std::memory_order_relaxed);
        info.userData = f.userData;
        f.busy[i] = true;
        ++f.inFlight;
        f.nextOffset += f.size - f.nextOffset < block ? f.size - f.nextOffset : block;
        // The callback cuts the request at the file's end; the buffer holds
        // only what is left of the file.
        if (m_asyncRead(&info, f.userData) != kOk) {
            f.busy[i] = false;
            --f.inFlight;
            f.failed = true;
        }
    }
    if (f.inFlight == 0 && (f.failed || f.nextOffset >= f.size)) {
        f.state = f.failed ? FileState::kError : FileState::kReady;
        m_close(f.handle, f.userData);
        f.handle = nullptr;
    }
}

void System::cancelFile()
{
    File& f = m_file;
    if (f.state != FileState::kLoading)
        return;
    if (m_asyncCancel != nullptr)
        m_asyncCancel(f.handle, f.userData);
    // The callbacks complete what they started; the buffer stays until then.
    while (f.inFlight > 0) {
        plat::sleepMilliseconds(1);
        for (int32_t i = 0; i < kMaxInFlight; ++i)
            if (f.busy[i] && f.reads[i].result.load(std::memory_order_acquire) != kErrNotReady) {
                f.busy[i] = false;
                --f.inFlight;
            }
    }
    m_close(f.handle, f.userData);
    f.handle = nullptr;
    f.state = FileState::kError;
}

void System::releaseFile()
{
    cancelFile();
    poolFree(m_file.data);
    m_file.data = nullptr;
    m_file.size = 0;
    m_file.state = FileState::kNone;
}

// ---- EventSystem --------------------------------------------------------------

Result eventSystemCreate(EventSystem** system)
{
    if (system == nullptr)
        return kErrInvalidParam;
    void* memory = poolAlloc(sizeof(EventSystem));
    *system = memory ? new (memory) EventSystem() : nullptr;
    return memory ? kOk : kErrMemory;
}

Result EventSystem::getSystemObject(System** system)
{
    if (system == nullptr)
        return kErrInvalidParam;
    *system = &m_system;
    return kOk;
}

Result EventSystem::init(int32_t maxChannels, uint32_t flags, void* extraDriverData, uint32_t eventFlags)
{
    (void)eventFlags;
    if (m_system.m_output != Output::kNoSound)
        return kErrOutputInit;
    m_maxChannels = maxChannels;
    m_initFlags = flags;
    m_extraDriverData = extraDriverData;
    m_initialised = true;
    return kOk;
}

Result EventSystem::setMediaPath(const char* path)
{
    if (path == nullptr || strlen(path) >= sizeof m_mediaPath)
        return kErrInvalidParam;
    strcpy(m_mediaPath, path);
    return kOk;
}

Result EventSystem::load(const void* nameOrData, const LoadInfo* info, EventProject** project)
{
    if (!m_initialised)
        return kErrNotReady;
    if (nameOrData == nullptr || info == nullptr || info->size != int32_t(sizeof(LoadInfo)) ||
        info->loadFromMemoryLength == 0 || project == nullptr)
        return kErrInvalidParam;
    unload();
    void* memory = poolAlloc(sizeof(EventProject));
    uint8_t* bytes = static_cast<uint8_t*>(poolAlloc(info->loadFromMemoryLength));
    if (memory == nullptr || bytes == nullptr) {
        poolFree(bytes);
        poolFree(memory);
        return kErrMemory;
    }
    memcpy(bytes, nameOrData, info->loadFromMemoryLength);
    m_project = new (memory) EventProject();
    m_project->m_bytes = bytes;
    m_project->m_size = info->loadFromMemoryLength;
    *project = m_project;
    return kOk;
}

Result EventSystem::update()
{
    ++m_updates;
    m_system.pollFile();
    return kOk;
}

Result EventSystem::unload()
{
    if (m_project != nullptr) {
        poolFree(m_project->m_bytes);
        m_project->~EventProject();
        poolFree(m_project);
        m_project = nullptr;
    }
    return kOk;
}

Result EventSystem::release()
{
    unload();
    m_system.releaseFile();
    this->~EventSystem();
    poolFree(this);
    return kOk;
}

} // namespace plat::audio
