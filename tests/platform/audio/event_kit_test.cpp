#include "platform/audio/event_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

namespace audio = plat::audio;

// Callbacks over one file in memory that complete a read when the test says
// so; a read of `failAt` fails and `shortAt` comes back one byte short.
struct FakeFiles {
    std::vector<uint8_t> bytes;
    std::vector<audio::AsyncReadInfo*> started;
    int32_t maxInFlight = 0;
    int32_t inFlight = 0;
    int32_t opens = 0, closes = 0, cancels = 0;
    int64_t failAt = -1, shortAt = -1;
    bool refuseOpen = false;

    void completeAll()
    {
        for (audio::AsyncReadInfo* info : started) {
            const uint32_t count = info->bytesRead.load();
            memcpy(info->buffer, bytes.data() + info->offset, count);
            if (int64_t(info->offset) == failAt) {
                info->bytesRead.store(0);
                info->result.store(audio::kErrFileDiskEjected, std::memory_order_release);
            } else {
                if (int64_t(info->offset) == shortAt)
                    info->bytesRead.store(count - 1);
                info->result.store(audio::kOk, std::memory_order_release);
            }
            --inFlight;
        }
        started.clear();
    }
} g_files;

audio::Result fakeOpen(const char*, int, uint32_t* size, void** handle, void** userData)
{
    if (g_files.refuseOpen)
        return audio::kErrFileNotFound;
    ++g_files.opens;
    *size = uint32_t(g_files.bytes.size());
    *handle = &g_files;
    *userData = nullptr;
    return audio::kOk;
}
audio::Result fakeClose(void*, void*)
{
    ++g_files.closes;
    return audio::kOk;
}
audio::Result fakeAsyncRead(audio::AsyncReadInfo* info, void*)
{
    const uint32_t size = uint32_t(g_files.bytes.size());
    const uint32_t count = info->offset >= size ? 0 : std::min(info->sizeBytes, size - info->offset);
    info->bytesRead.store(count);
    g_files.started.push_back(info);
    g_files.maxInFlight = std::max(g_files.maxInFlight, ++g_files.inFlight);
    return audio::kOk;
}
audio::Result fakeAsyncCancel(void*, void*)
{
    ++g_files.cancels;
    // The cancel ends what is in flight, as the sound layer's update pass would.
    g_files.completeAll();
    return audio::kOk;
}

class AudioKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_files = FakeFiles{};
        ASSERT_EQ(audio::memoryInitialize(pool.data(), uint32_t(pool.size())), audio::kOk);
        ASSERT_EQ(audio::eventSystemCreate(&events), audio::kOk);
        events->getSystemObject(&system);
    }
    void TearDown() override
    {
        if (events)
            events->release();
        EXPECT_EQ(audio::memoryGetStats().currentBytes, 0u);
        audio::memoryInitialize(nullptr, 0);
    }
    void startSilent()
    {
        ASSERT_EQ(system->setFileSystem(fakeOpen, fakeClose, nullptr, nullptr, fakeAsyncRead, fakeAsyncCancel, 4096),
                  audio::kOk);
        system->setOutput(audio::Output::kNoSound);
        ASSERT_EQ(events->init(16, 0, nullptr, 0), audio::kOk);
    }
    audio::System::FileState pump()
    {
        for (int i = 0; i < 1000 && system->fileState() == audio::System::FileState::kLoading; ++i) {
            g_files.completeAll();
            events->update();
        }
        return system->fileState();
    }

    std::vector<uint8_t> pool = std::vector<uint8_t>(4 * 1024 * 1024);
    audio::EventSystem* events = nullptr;
    audio::System* system = nullptr;
};

TEST_F(AudioKit, TheDefaultDeviceDoesNotStartAndNoSoundDoes)
{
    system->setOutput(audio::Output::kDefaultDevice);
    EXPECT_EQ(events->init(128, 0x20, this, 0), audio::kErrOutputInit);
    EXPECT_FALSE(events->isInitialised());
    system->setOutput(audio::Output::kNoSound);
    EXPECT_EQ(events->init(128, 0x20, nullptr, 0), audio::kOk);
    EXPECT_TRUE(events->isInitialised());
    EXPECT_EQ(events->initFlags(), 0x20u);
}

TEST_F(AudioKit, EveryAllocationComesFromThePoolAndFailsBeyondIt)
{
    startSilent();
    const uint32_t before = audio::memoryGetStats().currentBytes;
    EXPECT_GT(before, 0u) << "the event system itself lives in the pool";
    std::vector<uint8_t> project(100000, 5);
    audio::LoadInfo info;
    info.size = int32_t(sizeof info);
    info.loadFromMemoryLength = uint32_t(project.size());
    audio::EventProject* loaded = nullptr;
    ASSERT_EQ(events->load(project.data(), &info, &loaded), audio::kOk);
    EXPECT_EQ(loaded->size(), 100000u);
    EXPECT_GE(audio::memoryGetStats().currentBytes, before + 100000);
    EXPECT_GE(audio::memoryGetStats().maxBytes, audio::memoryGetStats().currentBytes);

    g_files.bytes.assign(pool.size(), 1); // more than the pool has left
    EXPECT_EQ(system->readFile("huge.fsb"), audio::kErrMemory);
    EXPECT_EQ(system->fileState(), audio::System::FileState::kError);
    EXPECT_EQ(g_files.closes, g_files.opens);
    events->unload();
    EXPECT_EQ(audio::memoryGetStats().currentBytes, before);
}

TEST_F(AudioKit, AProjectNeedsItsLengthAndAStartedSystem)
{
    uint8_t bytes[8] = {};
    audio::LoadInfo info;
    info.size = int32_t(sizeof info);
    info.loadFromMemoryLength = sizeof bytes;
    audio::EventProject* loaded = nullptr;
    EXPECT_EQ(events->load(bytes, &info, &loaded), audio::kErrNotReady);
    startSilent();
    info.loadFromMemoryLength = 0;
    EXPECT_EQ(events->load(bytes, &info, &loaded), audio::kErrInvalidParam);
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(AudioKit, OnlyTheAsynchronousFileSystemIsAccepted)
{
    const audio::FileReadFn read = [](void*, void*, uint32_t, uint32_t*, void*) { return audio::kOk; };
    EXPECT_EQ(system->setFileSystem(fakeOpen, fakeClose, read, nullptr, fakeAsyncRead, nullptr, 4096),
              audio::kErrInvalidParam);
    EXPECT_EQ(system->setFileSystem(fakeOpen, fakeClose, nullptr, nullptr, nullptr, nullptr, 4096),
              audio::kErrInvalidParam);
    EXPECT_EQ(system->readFile("x.fsb"), audio::kErrNotReady);
}

// A file arrives in aligned blocks with several in flight; a failed or short
// block fails the whole file.
TEST_F(AudioKit, AFileIsReadInBlocksThroughTheCallbacks)
{
    struct Case {
        const char* what;
        size_t size;
        int64_t failAt, shortAt;
        audio::System::FileState expected;
    } cases[] = {
        {"several blocks, the last cut", 5 * 65536 + 77, -1, -1, audio::System::FileState::kReady},
        {"more blocks than are in flight", 20 * 65536, -1, -1, audio::System::FileState::kReady},
        {"one small block", 100, -1, -1, audio::System::FileState::kReady},
        {"an empty file", 0, -1, -1, audio::System::FileState::kReady},
        {"a failed block", 5 * 65536, 2 * 65536, -1, audio::System::FileState::kError},
        {"a short block", 5 * 65536, -1, 65536, audio::System::FileState::kError},
    };
    startSilent();
    for (const Case& c : cases) {
        g_files = FakeFiles{};
        g_files.failAt = c.failAt;
        g_files.shortAt = c.shortAt;
        g_files.bytes.resize(c.size);
        for (size_t i = 0; i < c.size; ++i)
            g_files.bytes[i] = uint8_t(i * 31 + i / 251);
        ASSERT_EQ(system->readFile("bank.fsb"), audio::kOk) << c.what;
        EXPECT_EQ(pump(), c.expected) << c.what;
        EXPECT_EQ(g_files.opens, 1) << c.what;
        EXPECT_EQ(g_files.closes, 1) << c.what;
        if (c.expected == audio::System::FileState::kReady) {
            ASSERT_EQ(system->fileSize(), c.size);
            EXPECT_TRUE(c.size == 0 || memcmp(system->fileData(), g_files.bytes.data(), c.size) == 0) << c.what;
        }
        if (c.size > 8 * 65536)
            EXPECT_EQ(g_files.maxInFlight, 8) << c.what;
    }
}

TEST_F(AudioKit, ReleaseWhileAFileIsLoadingCancelsItsReads)
{
    startSilent();
    g_files.bytes.assign(10 * 65536, 3);
    ASSERT_EQ(system->readFile("bank.fsb"), audio::kOk);
    ASSERT_EQ(system->fileState(), audio::System::FileState::kLoading);
    events->release();
    events = nullptr;
    EXPECT_EQ(g_files.cancels, 1);
    EXPECT_EQ(g_files.closes, 1);
}

TEST_F(AudioKit, AFileThatCannotBeOpenedIsAnError)
{
    startSilent();
    g_files.refuseOpen = true;
    EXPECT_EQ(system->readFile("missing.fsb"), audio::kErrFileNotFound);
    EXPECT_EQ(system->fileState(), audio::System::FileState::kError);
}

} // namespace
