#include "engine/sound/CSoundManager.h"

#include "engine/sound/detail/paSoundFiles.h"
#include "platform/audio/event_kit.h"
#include "platform/sys/clock.h"
#include "tests/engine/sound/sound_blob_source.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace audio = plat::audio;
using tvtest::patternBytes;

class SoundSystem : public ::testing::Test {
protected:
    void SetUp() override { blobs.add(CSoundManager::kProjectName, patternBytes(3000, 1)); }

    // Runs the manager's frame until the kit's file read has finished, with
    // a deadline: the update thread completes the blob reads.
    audio::System::FileState readThroughFrames(CSoundManager& sound)
    {
        const int64_t deadline = plat::perfCounter() + 20 * plat::perfFrequency();
        while (sound.getSystem()->fileState() == audio::System::FileState::kLoading &&
               plat::perfCounter() < deadline) {
            sound.update(1.0f / 60.0f);
            std::this_thread::yield();
        }
        return sound.getSystem()->fileState();
    }

    tvtest::SharedBlobSource blobs;
    int window = 0;
};

TEST_F(SoundSystem, InitWithoutADeviceFallsBackToNoSoundAndEndsReady)
{
    for (bool designer : {false, true}) {
        CSoundManager sound;
        EXPECT_EQ(sound.getState(), CSoundManager::kNotInitialised);
        ASSERT_TRUE(sound.init(&blobs, designer, &window));
        EXPECT_EQ(sound.getState(), CSoundManager::kReady);
        const audio::EventSystem* events = sound.getEventSystem();
        EXPECT_TRUE(events->isInitialised());
        EXPECT_EQ(sound.getSystem()->output(), audio::Output::kNoSound);
        EXPECT_EQ(events->initFlags(), designer ? 0x20u : 0u);
        EXPECT_EQ(events->maxChannels(), 128);
        EXPECT_EQ(events->extraDriverData(), nullptr) << "the no-sound retry passes no driver data";
        EXPECT_STREQ(events->mediaPath(), "sound/korvane/");
        EXPECT_EQ(sound.getSystem()->blockAlign(), 4096);
        EXPECT_EQ(sound.getSystem()->streamBufferSize(), 131072u);
        EXPECT_EQ(audio::memoryGetStats().poolSize, 0x800000u);
        sound.shutdown();
    }
}

TEST_F(SoundSystem, TheProjectIsReadWholeFromTheBlobsAndHandedToTheKit)
{
    CSoundManager sound;
    ASSERT_TRUE(sound.init(&blobs, false, nullptr));
    ASSERT_NE(sound.getProject(), nullptr);
    EXPECT_EQ(sound.getProject()->size(), 3000u);
    const auto requests = blobs.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, CSoundManager::kProjectName);
    EXPECT_FALSE(requests[0].priority);
    const int32_t updates = sound.getEventSystem()->updateCount();
    sound.update(0.016f);
    EXPECT_EQ(sound.getEventSystem()->updateCount(), updates + 1);
}

TEST_F(SoundSystem, AFailedProjectReadLeavesTheManagerLoadingForGood)
{
    blobs.setFailing(CSoundManager::kProjectName);
    CSoundManager sound;
    EXPECT_FALSE(sound.init(&blobs, false, nullptr));
    EXPECT_EQ(sound.getState(), CSoundManager::kProjectLoading);
    EXPECT_TRUE(sound.pollProjectLoad());
    sound.update(0.016f);
    EXPECT_EQ(sound.getState(), CSoundManager::kProjectLoading);
    EXPECT_EQ(sound.getProject(), nullptr);
    EXPECT_EQ(sound.getEventSystem()->updateCount(), 0);
    EXPECT_FALSE(sound.isInitialised());
}

TEST_F(SoundSystem, AMissingProjectLeavesTheManagerLoading)
{
    tvtest::SharedBlobSource empty;
    CSoundManager sound;
    EXPECT_FALSE(sound.init(&empty, false, nullptr));
    EXPECT_EQ(sound.getState(), CSoundManager::kProjectLoading);
}

// init blocks until the project read is done; the read may take a while.
TEST_F(SoundSystem, InitWaitsForAProjectReadInFlight)
{
    blobs.setHeld(CSoundManager::kProjectName, true);
    CSoundManager sound;
    std::thread releaser([&] {
        const int64_t deadline = plat::perfCounter() + 10 * plat::perfFrequency();
        while (blobs.requests().empty() && plat::perfCounter() < deadline)
            std::this_thread::yield();
        blobs.setHeld(CSoundManager::kProjectName, false);
    });
    EXPECT_TRUE(sound.init(&blobs, false, nullptr));
    releaser.join();
    EXPECT_EQ(sound.getProject()->size(), 3000u);
}

TEST_F(SoundSystem, ShutdownReleasesTheKitAndASecondShutdownDoesNothing)
{
    for (bool failing : {false, true}) {
        tvtest::SharedBlobSource source;
        source.add(CSoundManager::kProjectName, patternBytes(100, 2));
        if (failing)
            source.setFailing(CSoundManager::kProjectName);
        CSoundManager sound;
        sound.init(&source, false, nullptr);
        sound.shutdown();
        EXPECT_EQ(sound.getEventSystem(), nullptr);
        EXPECT_EQ(sound.getProject(), nullptr);
        EXPECT_EQ(audio::memoryGetStats().poolSize, 0u);
        sound.shutdown();
        sound.update(0.016f);
        EXPECT_EQ(sound.getEventSystem(), nullptr);
    }
}

TEST_F(SoundSystem, DestructionWithoutInitOrShutdownStopsTheThread)
{
    { CSoundManager never; }
    {
        CSoundManager left;
        ASSERT_TRUE(left.init(&blobs, false, nullptr));
    }
    SUCCEED();
}

// A bank read by the kit through the callbacks: every byte arrives where it
// belongs, completed by the manager's update thread.
TEST_F(SoundSystem, BankThroughBlobs)
{
    const std::vector<uint8_t> bank = patternBytes(1024 * 1024 + 123, 9);
    blobs.add("sound/korvane/music.fsb", bank);
    CSoundManager sound;
    ASSERT_TRUE(sound.init(&blobs, false, nullptr));
    ASSERT_EQ(sound.getSystem()->readFile("streamed:sound/korvane/music.fsb"), audio::kOk);
    ASSERT_EQ(readThroughFrames(sound), audio::System::FileState::kReady);
    ASSERT_EQ(sound.getSystem()->fileSize(), bank.size());
    EXPECT_EQ(memcmp(sound.getSystem()->fileData(), bank.data(), bank.size()), 0);
    // The bank arrived in large blocks, the last one cut at the end.
    const auto requests = blobs.requests();
    ASSERT_GT(requests.size(), 2u);
    EXPECT_EQ(requests[1].size, 64u * 1024u);
    EXPECT_EQ(requests.back().offset + requests.back().size, int64_t(bank.size()));
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 0);
}

TEST_F(SoundSystem, AFailingBankReadEndsInError)
{
    blobs.add("bank.fsb", patternBytes(300000, 4));
    blobs.setFailing("bank.fsb");
    CSoundManager sound;
    ASSERT_TRUE(sound.init(&blobs, false, nullptr));
    ASSERT_EQ(sound.getSystem()->readFile("bank.fsb"), audio::kOk);
    EXPECT_EQ(readThroughFrames(sound), audio::System::FileState::kError);
}

} // namespace
