/*
 * Drives a two-place sound queue through its whole life without audio hardware, on a clock and a
 * blob source that the tests control. Queueing starts a read into one of two alternating buffers.
 * Each update then moves the head on: it opens once its read has ended, starts in the next update
 * and is released when it has run out, which lets the one behind it open. Reads still running at a
 * stop are set aside, and their buffer stays taken until they end. The later tests repeat this
 * from Lua, where refusals become errors and collecting a player has to wait for its reads.
 */
#include "engine/sound/CSimpleSoundPlayer.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/sound/CFMODSystem.h"
#include "platform/audio/event_kit.h"
#include "tests/engine/sound/sound_blob_source.h"
#include "tests/platform/audio/wav_image.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

namespace audio = plat::audio;
using tvtest::wavImage;

// A global because the kit takes its clock as a plain function pointer, which cannot carry a
// reference to the fixture. SetUp sets it again for each test.
int64_t g_simpleSoundNowMs = 0;
int64_t simpleSoundTestClock() { return g_simpleSoundNowMs; }

// A sound of the given length: mono, 1000 samples a second, 16 bits.
std::vector<uint8_t> soundOfMs(uint32_t ms) { return wavImage(1, 1000, 16, ms * 2); }

// The kit with the no-sound output on a clock the test moves, and a blob
// source whose reads finish when polled (or stay running while held).
class SimpleSoundPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pool is handed over before the kit's first object is made, so the leak check in
        // TearDown can expect the count to return to 0. The vector must not be resized while the
        // kit is using it.
        pool.resize(kPoolSize);
        ASSERT_EQ(audio::memoryInitialize(pool.data(), kPoolSize), audio::kOk);
        ASSERT_EQ(audio::eventSystemCreate(&events), audio::kOk);
        events->getSystemObject(&system);
        // Chosen before init(), so the kit starts up without looking for an audio device.
        system->setOutput(audio::Output::kNoSound);
        ASSERT_EQ(events->init(128, 0, nullptr, 0), audio::kOk);
        g_simpleSoundNowMs = 1000;
        events->setClock(&simpleSoundTestClock);
        blobs.add("a.wav", soundOfMs(250));
        blobs.add("b.wav", soundOfMs(100));
        blobs.add("c.wav", soundOfMs(50));
        player = std::make_unique<CSimpleSoundPlayer>(system, &blobs);
    }
    void TearDown() override
    {
        // The order matters: the player lets go of its sounds while the system still exists, then
        // the kit is released, and only then can the byte count show a leak. The pool is detached
        // last, before its vector is freed.
        player.reset();
        events->release();
        EXPECT_EQ(audio::memoryGetStats().currentBytes, 0u) << "a sound was left in the kit";
        audio::memoryInitialize(nullptr, 0);
    }

    // One frame: the kit's clock moves on, the kit updates, then the player.
    void frame(int64_t ms = 0)
    {
        // The clock moves first so that the kit's update can end sounds that have run out, and the
        // player sees the result in the same frame. A frame of 0 ms still takes the queue one step
        // further, which is how the tests open and start a sound without using up playing time.
        g_simpleSoundNowMs += ms;
        events->update();
        player->update(float(ms) / 1000.0f);
    }

    // A handle is a small value that can outlive its sound. Asking for the open state fails once
    // the sound has been released, so this works on copies of entries that have left the queue.
    static bool isLive(const audio::Sound& sound)
    {
        audio::OpenState state;
        return sound.getOpenState(&state) == audio::kOk;
    }

    static constexpr uint32_t kPoolSize = 4 * 1024 * 1024;
    std::vector<uint8_t> pool;
    audio::EventSystem* events = nullptr;
    audio::System* system = nullptr;
    tvtest::SharedBlobSource blobs;
    std::unique_ptr<CSimpleSoundPlayer> player;
};

TEST_F(SimpleSoundPlayer, TwoFilesPlayStrictlyOneAfterTheOther)
{
    ASSERT_EQ(player->queueSimpleSound("a.wav", 0.5f), CSimpleSoundPlayer::kQueued);
    ASSERT_EQ(player->queueSimpleSound("b.wav", 0.25f), CSimpleSoundPlayer::kQueued);
    const std::vector<tvtest::SharedBlobSource::Request> requests = blobs.requests();
    // Both reads are requested by the queueing calls themselves, before any update, so the second
    // file is being read while the first plays.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].dest, player->bufferData(0));
    EXPECT_EQ(requests[1].dest, player->bufferData(1)) << "the buffers alternate";
    EXPECT_TRUE(requests[0].priority && requests[1].priority);

    // Opening and starting take separate updates: this frame opens the head and the next one
    // starts it.
    frame();
    EXPECT_TRUE(player->entry(0).opened) << "the head opens once its read is done";
    EXPECT_FALSE(player->entry(0).started);
    frame();
    ASSERT_TRUE(player->entry(0).started);
    EXPECT_TRUE(player->entry(0).isPlaying());
    float volume = 0;
    ASSERT_EQ(player->entry(0).channel.getVolume(&volume), audio::kOk);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_FALSE(player->entry(1).opened) << "the second waits for the first";

    // The file lasts 250 ms, so after 249 it is still playing and the second must not have been
    // opened.
    frame(249);
    EXPECT_EQ(player->count(), 2);
    EXPECT_TRUE(player->entry(0).isPlaying());
    EXPECT_FALSE(player->entry(1).opened);
    // The handle is copied now because the entry is gone after the next frame.
    const audio::Sound first = player->entry(0).sound;
    frame(1);
    EXPECT_FALSE(isLive(first)) << "a finished sound is released";
    ASSERT_EQ(player->count(), 1);
    EXPECT_TRUE(player->entry(0).opened) << "the second opens in the update that finds the first finished";
    // The second entry has moved to the front of the queue but keeps buffer 1, where its bytes
    // were read.
    EXPECT_EQ(player->entry(0).buffer, 1);
    frame();
    ASSERT_TRUE(player->entry(0).started);
    ASSERT_EQ(player->entry(0).channel.getVolume(&volume), audio::kOk);
    EXPECT_EQ(volume, 0.25f);
    frame(100);
    EXPECT_EQ(player->count(), 0);
    EXPECT_FALSE(player->isSoundPending());
}

TEST_F(SimpleSoundPlayer, StopReleasesWhatWasReadAndEmptiesTheQueue)
{
    player->queueSimpleSound("a.wav", 1.0f);
    player->queueSimpleSound("b.wav", 1.0f);
    EXPECT_EQ(player->count(), 2);
    EXPECT_TRUE(player->isSoundPending());
    frame();
    frame();
    ASSERT_TRUE(player->entry(0).isPlaying());
    // Copied because stop() empties the queue, and the checks below need the old handles.
    const audio::Sound sound = player->entry(0).sound;
    const audio::Channel channel = player->entry(0).channel;
    player->stop();
    EXPECT_EQ(player->count(), 0);
    EXPECT_FALSE(player->isSoundPending());
    EXPECT_EQ(player->abandonedReadCount(), 0) << "both reads had finished";
    EXPECT_FALSE(isLive(sound));
    bool playing = true;
    // The channel's handle must be dead as well, so the call has to fail instead of answering
    // false.
    EXPECT_NE(channel.isPlaying(&playing), audio::kOk);

    // The selector is not reset: the next file goes to the buffer after b's.
    player->queueSimpleSound("c.wav", 1.0f);
    EXPECT_EQ(player->entry(0).buffer, 0);
    EXPECT_EQ(blobs.requests().back().dest, player->bufferData(0));
}

TEST_F(SimpleSoundPlayer, SetVolumeBeforeTheStartIsTheVolumeItStartsWith)
{
    player->queueSimpleSound("a.wav", 1.0f);
    player->queueSimpleSound("b.wav", 1.0f);
    frame();
    // "a.wav" is opened but has no channel yet, so the value can only be kept in its entry until
    // the next update starts it.
    player->setVolume(0.3f);
    frame();
    float volume = 0;
    ASSERT_EQ(player->entry(0).channel.getVolume(&volume), audio::kOk);
    EXPECT_EQ(volume, 0.3f);
    player->setVolume(0.7f);
    ASSERT_EQ(player->entry(0).channel.getVolume(&volume), audio::kOk);
    EXPECT_EQ(volume, 0.7f) << "a playing channel takes the volume at once";
    // The waiting entry takes the new volume too, so "b.wav" would start at 0.7 and not at the 1.0
    // it was queued with.
    EXPECT_EQ(player->entry(1).volume, 0.7f);
}

TEST_F(SimpleSoundPlayer, PauseAndResumeActOnChannelsOnly)
{
    player->queueSimpleSound("b.wav", 1.0f);
    player->queueSimpleSound("c.wav", 1.0f);
    // A pause made this early is not remembered either: the sound starts unpaused two frames
    // later.
    player->pause(); // nothing has a channel yet: nothing to pause
    frame();
    frame();
    ASSERT_TRUE(player->entry(0).isPlaying());
    bool paused = true;
    ASSERT_EQ(player->entry(0).channel.getPaused(&paused), audio::kOk);
    EXPECT_FALSE(paused);
    player->pause();
    ASSERT_EQ(player->entry(0).channel.getPaused(&paused), audio::kOk);
    EXPECT_TRUE(paused);
    // A whole second passes for a sound of 100 ms. None of it counts, so after resume() the full
    // length is still to play: 99 ms leave it playing and 1 more ends it.
    frame(1000);
    EXPECT_EQ(player->count(), 2) << "a paused sound does not run out";
    player->resume();
    frame(99);
    EXPECT_TRUE(player->entry(0).isPlaying());
    frame(1);
    EXPECT_EQ(player->count(), 1);
    frame();
    EXPECT_TRUE(player->entry(0).isPlaying()) << "the next starts unpaused";
}

TEST_F(SimpleSoundPlayer, StopDuringAReadSetsTheReadAsideUntilItEnds)
{
    blobs.setHeld("a.wav", true);
    player->queueSimpleSound("a.wav", 1.0f);
    frame();
    EXPECT_FALSE(player->entry(0).opened);
    // The read into buffer 0 cannot be recalled, so the entry leaves the queue while the read and
    // its buffer are kept track of separately.
    player->stop();
    EXPECT_EQ(player->count(), 0);
    EXPECT_EQ(player->abandonedReadCount(), 1);

    // Buffer 0 stays the abandoned read's: b takes buffer 1 and c, with both
    // taken, waits for the read before its own starts.
    player->queueSimpleSound("b.wav", 1.0f);
    player->queueSimpleSound("c.wav", 1.0f);
    EXPECT_EQ(player->entry(0).buffer, 1);
    // The buffer is assigned when the file is queued, although the read into it has to wait.
    EXPECT_EQ(player->entry(1).buffer, 0);
    ASSERT_EQ(blobs.requests().size(), 2u) << "c's read must not start while a's still writes its buffer";
    frame();
    EXPECT_EQ(player->abandonedReadCount(), 1);
    EXPECT_EQ(blobs.requests().size(), 2u);

    blobs.setHeld("a.wav", false);
    // One update does both jobs: it drops the finished read and then starts the one that was
    // waiting for that buffer.
    frame();
    EXPECT_EQ(player->abandonedReadCount(), 0) << "the read ended: dropped";
    const std::vector<tvtest::SharedBlobSource::Request> requests = blobs.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].name, "c.wav");
    EXPECT_EQ(requests[2].dest, player->bufferData(0));

    // Both play in order, c from the buffer the abandoned read gave back.
    frame();
    ASSERT_TRUE(player->entry(0).isPlaying());
    // "b.wav" started in the frame that let go of a's read and no time has passed since, so 100 ms
    // are just enough to end it.
    frame(100);
    ASSERT_EQ(player->count(), 1);
    EXPECT_TRUE(player->entry(0).opened);
    frame();
    EXPECT_TRUE(player->entry(0).isPlaying());
}

TEST_F(SimpleSoundPlayer, AnAbandonedReadThatFailsGivesItsBufferBack)
{
    blobs.add("broken.wav", soundOfMs(100));
    blobs.setFailing("broken.wav");
    blobs.setHeld("broken.wav", true);
    player->queueSimpleSound("broken.wav", 1.0f);
    // Stopped with no update in between, while the read is still held, so the player sets it aside
    // before its failure is known.
    player->stop();
    ASSERT_EQ(player->abandonedReadCount(), 1);
    blobs.setHeld("broken.wav", false);
    frame();
    EXPECT_EQ(player->abandonedReadCount(), 0) << "a failed read has ended too";

    // Both buffers are free again: two new files read at once.
    player->queueSimpleSound("b.wav", 1.0f);
    player->queueSimpleSound("c.wav", 1.0f);
    // One request for the broken file and one for each new one. A buffer still counted as taken
    // would have held back a request and left 2.
    EXPECT_EQ(blobs.requests().size(), 3u);
}

TEST_F(SimpleSoundPlayer, FailedReadsAreDropped)
{
    blobs.add("broken.wav", soundOfMs(100));
    blobs.setFailing("broken.wav");
    struct Case {
        const char* name;
        const char* what;
    };
    for (const Case& c : {Case{"broken.wav", "a read that fails"}, Case{"missing.wav", "a name no blob has"}}) {
        // Queueing succeeds even for a name the source does not have. The failure shows at the
        // next update, which drops the entry without opening it.
        player->queueSimpleSound(c.name, 1.0f);
        EXPECT_TRUE(player->isSoundPending()) << c.what;
        frame();
        EXPECT_FALSE(player->isSoundPending()) << c.what;

        // Behind a failed head the next one goes on in the same update.
        player->queueSimpleSound(c.name, 1.0f);
        player->queueSimpleSound("c.wav", 1.0f);
        // The failed head is dropped and "c.wav" opens within this single update, so a bad file
        // costs the queue no extra frame.
        frame();
        ASSERT_EQ(player->count(), 1) << c.what;
        EXPECT_TRUE(player->entry(0).opened) << c.what;
        player->stop();
    }
}

TEST_F(SimpleSoundPlayer, AFileTheKitCannotOpenIsDropped)
{
    // The read itself succeeds and only the kit's open fails, because the bytes are a pattern and
    // not a WAV image.
    blobs.add("noise.wav", tvtest::patternBytes(3000, 9));
    player->queueSimpleSound("noise.wav", 1.0f);
    player->queueSimpleSound("c.wav", 1.0f);
    frame();
    EXPECT_TRUE(player->entry(0).opened);
    // opened says that opening was tried, not that it worked. The empty sound marks the failure,
    // and the next update drops the entry.
    EXPECT_TRUE(player->entry(0).sound.isEmpty());
    frame();
    ASSERT_EQ(player->count(), 1);
    EXPECT_TRUE(player->entry(0).opened) << "c opens in the update that drops the unreadable file";
}

TEST_F(SimpleSoundPlayer, QueueingRefusesWhatWouldOverrunItsRoom)
{
    // One file fills a buffer to the last byte and the other is a byte too long, so an error of
    // one in the size check would show.
    blobs.add("exact.wav", tvtest::patternBytes(CSimpleSoundPlayer::kBufferSize, 1));
    blobs.add("large.wav", tvtest::patternBytes(CSimpleSoundPlayer::kBufferSize + 1, 2));
    const std::string longName(128, 'x');
    blobs.add(longName, soundOfMs(10));
    // Both names sit at the limit: 128 characters are refused and 127 accepted. Skipping the first
    // character through c_str() + 1 in the table gives the same text as substr(1).
    blobs.add(longName.substr(1), soundOfMs(10));
    struct Case {
        const char* name;
        int queuedBefore;
        CSimpleSoundPlayer::QueueResult result;
    };
    const Case cases[] = {
        {"large.wav", 0, CSimpleSoundPlayer::kFileTooLarge},
        {"exact.wav", 0, CSimpleSoundPlayer::kQueued},
        {"c.wav", 2, CSimpleSoundPlayer::kQueueFull},
        {longName.c_str(), 0, CSimpleSoundPlayer::kNameTooLong},
        {longName.c_str() + 1, 0, CSimpleSoundPlayer::kQueued},
    };
    for (const Case& c : cases) {
        player->stop();
        for (int i = 0; i < c.queuedBefore; ++i)
            player->queueSimpleSound("b.wav", 1.0f);
        // The source remembers the requests of earlier cases, so only the growth counts. A refused
        // file must start no read, and an accepted one starts exactly one.
        const size_t requestsBefore = blobs.requests().size();
        EXPECT_EQ(player->queueSimpleSound(c.name, 1.0f), c.result) << c.name;
        const bool queued = c.result == CSimpleSoundPlayer::kQueued;
        EXPECT_EQ(player->count(), c.queuedBefore + (queued ? 1 : 0)) << c.name;
        EXPECT_EQ(blobs.requests().size(), requestsBefore + (queued ? 1 : 0)) << c.name;
    }
}

// ---- Through Lua --------------------------------------------------------------

class SimpleSoundPlayerLua : public SimpleSoundPlayer {
protected:
    void SetUp() override
    {
        SimpleSoundPlayer::SetUp();
        // Runs after the base SetUp, which creates the system and fills the blob source that are
        // made global below.
        L = tvtest::openLuaState(luaRegisterCSimpleSoundPlayer);
        luaPushObjectPointer(L, &g_CFMODSystemClassInfo, system);
        lua_setglobal(L, "system");
        // The class info describes a CBlobManager, so the pointer is converted to that base before
        // its type is lost to Lua.
        luaPushObjectPointer(L, &g_CBlobManagerClassInfo, static_cast<CBlobManager*>(&blobs));
        lua_setglobal(L, "blobs");
    }
    void TearDown() override
    {
        // Closing the state first collects any player a script made, while the system and blobs it
        // uses still exist. The leak check in the base TearDown depends on this order.
        tvtest::closeLuaState(L);
        SimpleSoundPlayer::TearDown();
    }

    lua_State* L = nullptr;
};

TEST_F(SimpleSoundPlayerLua, ScriptsQueueCountAndStop)
{
    // A queued file returns 0, the value of kQueued, while the third file raises an error, which
    // is why pcall is used. getMaxPendingSounds() is the same 2 that the error text names.
    ASSERT_EQ(tvtest::runLua(L, R"(
        player = native.CSimpleSoundPlayer(system, blobs)
        assert(player:getMaxPendingSounds() == 2)
        assert(player:queueSimpleSound("a.wav", 1) == 0)
        assert(player:queueSimpleSound("b.wav", 1) == 0)
        assert(player:count() == 2 and player:isSoundPending())
        local ok, err = pcall(player.queueSimpleSound, player, "c.wav", 1)
        assert(not ok and err:find("already holds 2 sounds"), err)
        player:update(0)
        player:pause()
        player:resume()
        player:setVolume(0.5)
        player:stop()
        assert(player:count() == 0 and not player:isSoundPending())
    )"),
              "");
    // 1048577 bytes, one more than a buffer holds. The script's player is empty again after its
    // stop(), so a full queue cannot be the reason for the refusal.
    blobs.add("large.wav", tvtest::patternBytes(CSimpleSoundPlayer::kBufferSize + 1, 2));
    EXPECT_NE(tvtest::runLua(L, "player:queueSimpleSound('large.wav', 1)").find("is larger than 1048576 bytes"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "player:queueSimpleSound(string.rep('x', 200), 1)").find("longer than 127"),
              std::string::npos);
}

TEST_F(SimpleSoundPlayerLua, APlayerWithoutItsSystemOrBlobsRaisesLuaErrors)
{
    EXPECT_NE(tvtest::runLua(L, "native.CSimpleSoundPlayer(nil, blobs)").find("CFMODSystem expected, got nil"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "native.CSimpleSoundPlayer(system, nil)").find("CBlobManager expected, got nil"),
              std::string::npos);

    // A blob source that ends leaves nothing to read from.
    tvtest::SharedBlobSource other;
    other.add("a.wav", soundOfMs(10));
    luaPushObjectPointer(L, &g_CBlobManagerClassInfo, static_cast<CBlobManager*>(&other));
    lua_setglobal(L, "other");
    // The player is built while its source is still known to Lua, so that the source can vanish
    // underneath it in the next step.
    ASSERT_EQ(tvtest::runLua(L, "fromOther = native.CSimpleSoundPlayer(system, other) fromOther:queueSimpleSound('a.wav', 1)"), "");
    luaForgetObjectPointer(&g_CBlobManagerClassInfo, &other);
    EXPECT_NE(tvtest::runLua(L, "fromOther:update(0)").find("its CBlobManager is gone"), std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "fromOther:queueSimpleSound('a.wav', 1)").find("its CBlobManager is gone"),
              std::string::npos);
    // Stopping must not raise an error although the source is gone. The collection also ends this
    // player before the local source it was built on is destroyed at the end of the test.
    ASSERT_EQ(tvtest::runLua(L, "fromOther:stop() fromOther = nil collectgarbage()"), "");

    // The sound system shutting down forgets its system object: the player
    // then neither touches the kit's handles nor plays.
    ASSERT_EQ(tvtest::runLua(L, R"(
        player = native.CSimpleSoundPlayer(system, blobs)
        player:queueSimpleSound("a.wav", 1)
        player:update(0)
        player:update(0)
    )"),
              "");
    // By now two updates have opened and started the sound, so the player holds live kit handles
    // when its system is forgotten.
    luaForgetObjectPointer(&g_CFMODSystemClassInfo, system);
    EXPECT_NE(tvtest::runLua(L, "player:update(0)").find("its CFMODSystem is gone"), std::string::npos);
    // update() raises an error, whereas stop(), pause() and setVolume() go through quietly and the
    // queue still empties, so a script can tidy up after a shutdown.
    EXPECT_EQ(tvtest::runLua(L, "player:stop() player:pause() player:setVolume(1) assert(player:count() == 0)"), "");
}

// A blob source that counts the polls of each request, so a test can let a
// read finish only once the player is seen waiting for it.
class PolledBlobSource : public tvtest::SharedBlobSource {
public:
    // The count is atomic because the polls come from the thread that runs Lua while the releasing
    // thread watches the number.
    int32_t getStatus(uint32_t token) override
    {
        polls.fetch_add(1, std::memory_order_acq_rel);
        return SharedBlobSource::getStatus(token);
    }
    std::atomic<int32_t> polls{0};
};

TEST_F(SimpleSoundPlayerLua, CollectingThePlayerWaitsForItsReads)
{
    PolledBlobSource held;
    held.add("a.wav", soundOfMs(100));
    held.add("b.wav", soundOfMs(100));
    held.setHeld("a.wav", true);
    held.setHeld("b.wav", true);
    luaPushObjectPointer(L, &g_CBlobManagerClassInfo, static_cast<CBlobManager*>(&held));
    lua_setglobal(L, "held");
    // Leaves one read of each kind running: "a.wav" set aside by the stop and "b.wav" still
    // queued. Both write into the player's own buffers, so freeing the player early would let them
    // write into freed memory.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local player = native.CSimpleSoundPlayer(system, held)
        player:queueSimpleSound("a.wav", 1)
        player:stop()
        player:queueSimpleSound("b.wav", 1)
        keep = player
    )"),
              "");

    // The reads are let go only once the collection has polled them a few
    // times, so a player that did not wait would be gone by then.
    const int32_t pollsBefore = held.polls.load();
    std::atomic<bool> released{false};
    // A second thread is needed because the collection below blocks this one until the reads end.
    std::thread releaser([&] {
        const bool waiting = tvtest::waitUntil([&] { return held.polls.load() >= pollsBefore + 3; });
        // Both reads are let go even if the wait ran out. The collection can then finish and
        // join() returns, and the stored result tells the two outcomes apart.
        held.setHeld("a.wav", false);
        held.setHeld("b.wav", false);
        released.store(waiting);
    });
    // Lua runs an object's finalizer in one cycle and frees its memory in a later one, hence the
    // two collections.
    ASSERT_EQ(tvtest::runLua(L, "keep = nil collectgarbage() collectgarbage()"), "");
    releaser.join();
    EXPECT_TRUE(released.load()) << "the collection never polled the reads";
    // Checked after the join, when neither thread touches the source any more: each request has to
    // have ended.
    for (const tvtest::SharedBlobSource::Request& request : held.requests())
        EXPECT_TRUE(request.finished) << request.name << ": collected before its read ended";
}

} // namespace
