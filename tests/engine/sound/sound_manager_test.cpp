/*
 * Exercises CSoundManager from init to shutdown against a blob source that can fail or hold a
 * read. The fixture registers a small JSON project under the manager's project name; init reads it
 * through the blobs and hands it to the audio kit, and a group later loads its bank from the same
 * source. Bank loads are non-blocking, so the tests keep calling update until the group's state
 * changes. The failure tests check that the manager stays in its project-loading state with no
 * project, and the last test follows a bank's bytes from blob to kit.
 */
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
    void SetUp() override { blobs.add(CSoundManager::kProjectName, projectBytes()); }

    static std::vector<uint8_t> projectBytes()
    {
        // Bank names are relative to the kit's media path: "music.fsb" here is requested as
        // "sound/korvane/music.fsb", the name BankThroughBlobs registers. The crowd group has a
        // bank but no events, which is enough to load it.
        const std::string text = "{\"categories\": [{\"name\": \"music\"}], \"groups\": ["
                                 "{\"path\": \"music/menu\", \"bank\": \"music.fsb\", \"events\": "
                                 "[{\"name\": \"theme\", \"category\": \"music\", \"lengthMs\": 60000}]},"
                                 "{\"path\": \"crowd\", \"bank\": \"crowd.fsb\"}]}";
        // Built from the string's range, so no terminating zero is included and the size is
        // exactly the JSON's length.
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    // Runs the manager's frame until the group has left LOADING, with a
    // deadline: the kit's I/O thread issues the reads, the manager's update
    // thread completes them.
    uint32_t loadThroughFrames(CSoundManager& sound, const char* path)
    {
        audio::EventGroup group;
        // EXPECT is used because gtest's ASSERT macros need a function returning void, and this
        // one returns the state.
        EXPECT_EQ(sound.getEventSystem()->getGroup(path, true, &group), audio::kOk);
        EXPECT_EQ(group.loadEventData(audio::kResourceSamples, audio::kEventNonBlocking), audio::kOk);
        uint32_t state = 0;
        group.getState(&state);
        // Read before the first update, so a load that completed inside the call would fail here.
        EXPECT_EQ(state, audio::kStateLoading);
        // Twenty seconds in counter ticks. If it runs out, LOADING is returned and the caller's
        // comparison fails instead of the test hanging.
        const int64_t deadline = plat::perfCounter() + 20 * plat::perfFrequency();
        while (group.getState(&state) == audio::kOk && state == audio::kStateLoading &&
               plat::perfCounter() < deadline) {
            sound.update(1.0f / 60.0f);
            std::this_thread::yield();
        }
        return state;
    }

    // A fixture member, so it outlives the managers that the test bodies declare and pass it to.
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
        // The designer argument shows up only in the init flags; the other expectations hold for
        // both passes.
        EXPECT_EQ(events->initFlags(), designer ? 0x20u : 0u);
        EXPECT_EQ(events->maxChannels(), 128);
        EXPECT_EQ(events->extraDriverData(), nullptr) << "the no-sound retry passes no driver data";
        EXPECT_STREQ(events->mediaPath(), "sound/korvane/");
        EXPECT_EQ(sound.getSystem()->blockAlign(), 4096);
        // 131072 bytes is 128 KiB, or 32 blocks of the 4096-byte alignment above; the pool size
        // below, 0x800000, is 8 MiB.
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
    EXPECT_EQ(sound.getProject()->size(), projectBytes().size());
    const auto requests = blobs.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, CSoundManager::kProjectName);
    EXPECT_FALSE(requests[0].priority);
    // Compared as a difference, so updates made during init would not matter.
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
    // True although nothing loaded: the result tells that the read is over, not that it succeeded.
    // The update after it must neither change the state nor reach the event system.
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
    // Waits until the request has been recorded before letting it go, so init really meets an
    // unfinished read. After ten seconds it releases anyway, which keeps init from blocking for
    // good.
    std::thread releaser([&] {
        const int64_t deadline = plat::perfCounter() + 10 * plat::perfFrequency();
        while (blobs.requests().empty() && plat::perfCounter() < deadline)
            std::this_thread::yield();
        blobs.setHeld(CSoundManager::kProjectName, false);
    });
    // Not an ASSERT: returning early would destroy the releaser thread while still joinable, and
    // that calls std::terminate.
    EXPECT_TRUE(sound.init(&blobs, false, nullptr));
    releaser.join();
    EXPECT_EQ(sound.getProject()->size(), projectBytes().size());
}

TEST_F(SoundSystem, ShutdownReleasesTheKitAndASecondShutdownDoesNothing)
{
    for (bool failing : {false, true}) {
        tvtest::SharedBlobSource source;
        // Pattern bytes instead of the JSON project, and init's result is ignored: shutdown has to
        // clear the event system, the project and the memory pool whether or not the read worked.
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
        // With the event system already gone, update must do nothing rather than use it.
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
    // Reaching this line is the check; a destructor waiting forever for its thread would hang
    // above.
    SUCCEED();
}

// A project the kit cannot read is no project: the manager stays loading,
// as after a failed read, instead of reporting ready with nothing loaded.
TEST_F(SoundSystem, AnUnreadableProjectLeavesTheManagerLoading)
{
    tvtest::SharedBlobSource source;
    // The read itself succeeds here, so the refusal comes from the kit's parsing and not from the
    // blobs.
    source.add(CSoundManager::kProjectName, patternBytes(3000, 1));
    CSoundManager sound;
    EXPECT_FALSE(sound.init(&source, false, nullptr));
    EXPECT_EQ(sound.getState(), CSoundManager::kProjectLoading);
    EXPECT_EQ(sound.getProject(), nullptr);
    EXPECT_TRUE(sound.pollProjectLoad());
    sound.update(0.016f);
    EXPECT_EQ(sound.getState(), CSoundManager::kProjectLoading);
}

// A group's 1 MiB bank read by the kit through the callbacks: every byte the
// kit received is the blob's, in large blocks, completed by the manager's
// update thread; a failing blob read puts the group in ERROR.
TEST_F(SoundSystem, BankThroughBlobs)
{
    const std::vector<uint8_t> bank = patternBytes(1024 * 1024, 9);
    blobs.add("sound/korvane/music.fsb", bank);
    blobs.add("sound/korvane/crowd.fsb", patternBytes(300000, 4));
    // Only the crowd bank fails, so the music group loads normally first and the error is provoked
    // at the end.
    blobs.setFailing("sound/korvane/crowd.fsb");
    CSoundManager sound;
    ASSERT_TRUE(sound.init(&blobs, false, nullptr));
    ASSERT_EQ(loadThroughFrames(sound, "music/menu"), audio::kStateReady);

    // Every block the blob source delivered is the blob's own bytes at its
    // offset, and together they cover the bank.
    const auto requests = blobs.requests();
    uint64_t covered = 0;
    int blocks = 0;
    for (const auto& request : requests) {
        // The list also holds init's read of the project, which is not part of the bank.
        if (request.name != "sound/korvane/music.fsb")
            continue;
        ++blocks;
        EXPECT_EQ(request.offset % 4096, 0);
        EXPECT_TRUE(request.priority) << "the kit's reads are high priority";
        // Compares the kit's own destination memory after the load, so those buffers must still
        // hold their blocks.
        EXPECT_EQ(memcmp(request.dest, bank.data() + request.offset, request.size), 0);
        covered += request.size;
    }
    EXPECT_EQ(covered, bank.size());
    // 1 MiB in 64 KiB blocks: 1048576 / 65536 = 16.
    EXPECT_EQ(blocks, 16) << "64 KiB blocks";
    audio::MemoryUsageDetails details = {};
    audio::EventGroup music;
    sound.getEventSystem()->getGroup("music/menu", false, &music);
    ASSERT_EQ(music.getMemoryInfo(&details), audio::kOk);
    EXPECT_EQ(details.bytes[audio::MemoryUsageDetails::kMemoryFsb], bank.size());
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 0);
    audio::SystemInfo info = {};
    // Goes in as the capacity of the array and comes back as the number of banks, 2, although the
    // crowd bank has not been loaded yet.
    info.maxWaveBanks = CSoundManager::kWaveBankInfoCount;
    info.waveBankInfo = sound.getWaveBankInfo();
    ASSERT_EQ(sound.getEventSystem()->getInfo(&info), audio::kOk);
    EXPECT_EQ(info.maxWaveBanks, 2);
    EXPECT_STREQ(sound.getWaveBankInfo()[0].name, "music.fsb");
    EXPECT_EQ(sound.getWaveBankInfo()[0].sampleMemory, bank.size());

    audio::Event theme;
    ASSERT_EQ(music.getEvent("theme", audio::kEventNonBlocking, &theme), audio::kOk);
    EXPECT_EQ(theme.start(), audio::kOk);

    EXPECT_EQ(loadThroughFrames(sound, "crowd"), audio::kStateError);
    // A failed read must also leave the pending count, or it would never return to zero.
    EXPECT_EQ(paSoundFiles::pendingReadCount(), 0);
}

} // namespace
