/*
 * Tests the audio kit's event system, wave sounds and memory pool without a sound device, on a
 * clock the tests move by hand. The fixture gives the kit a fixed pool and serves the bank files
 * from memory. A typical test loads a project from text, looks up a group, asks for its bank and
 * polls the group until the kit's I/O thread has finished, then starts events and advances the
 * clock. The kit notices passing time only in its update, so clock and update move together.
 * Teardown expects an empty pool, which makes each fixture test a leak check too.
 */
#include "platform/audio/event_kit.h"

#include "tests/platform/audio/kit_file_source.h"
#include "tests/platform/audio/wav_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

namespace audio = plat::audio;
using tvtest::KitFileSource;
using tvtest::waitWithDeadline;
using tvtest::wavImage;

// The kit takes its clock as a plain function without a context pointer, so the time has to live
// in a global. SetUp sets it back to 1000 for each test.
int64_t g_kitTestNowMs = 0;
int64_t kitTestClock() { return g_kitTestNowMs; }

// Gives an empty string when the file cannot be opened, so a missing file shows up in the load
// that follows and not here.
std::string readTestProject()
{
    std::ifstream in(TV_TEST_SUPPORT_DIR "/../data/sound/korvane.fev", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same size and seed give the same bytes on every run. The top byte of the generator's state
// is used because the low bits of such a generator repeat after a few steps.
std::vector<uint8_t> bankBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

class AudioKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kit works inside this buffer from here on, so it must not be resized until TearDown
        // has taken it back.
        pool.resize(poolSize);
        ASSERT_EQ(audio::memoryInitialize(pool.data(), poolSize), audio::kOk);
        ASSERT_EQ(audio::eventSystemCreate(&events), audio::kOk);
        events->getSystemObject(&system);
        // The file callbacks and the silent output go in before init, because init without an
        // output fails on a machine with no device, as the last test shows.
        files.install(system);
        system->setOutput(audio::Output::kNoSound);
        ASSERT_EQ(events->init(128, 0, nullptr, 0), audio::kOk);
        // Bank names in a project are relative to this path: crowd.fsb is looked up as
        // sound/korvane/crowd.fsb, the name it is added under below.
        events->setMediaPath("sound/korvane/");
        g_kitTestNowMs = 1000;
        events->setClock(&kitTestClock);
        // The tests count on these sizes, above all on the 300000 bytes of the crowd bank.
        files.add("sound/korvane/crowd.fsb", bankBytes(300000, 3));
        files.add("sound/korvane/music.fsb", bankBytes(70000, 4));
        files.add("sound/korvane/ui.fsb", bankBytes(5000, 5));
    }
    void TearDown() override
    {
        // Null when SetUp failed before creating the system, or when a test released it and could
        // not create another.
        if (events != nullptr)
            events->release();
        EXPECT_EQ(audio::memoryGetStats().currentBytes, 0u) << "the kit left memory in its pool";
        // Takes the pool away from the kit before the vector that holds it is destroyed.
        audio::memoryInitialize(nullptr, 0);
    }

    audio::Result loadProject(const std::string& text)
    {
        audio::LoadInfo info;
        info.size = int32_t(sizeof info);
        // A length here tells the kit that the first argument of load is the project text itself.
        info.loadFromMemoryLength = uint32_t(text.size());
        audio::EventProject* project = nullptr;
        return events->load(text.data(), &info, &project);
    }

    audio::EventGroup group(const char* path)
    {
        audio::EventGroup g;
        // A failed lookup is reported but does not stop the test; the caller then gets an empty
        // handle.
        EXPECT_EQ(events->getGroup(path, false, &g), audio::kOk) << path;
        return g;
    }

    uint32_t stateOf(const audio::EventGroup& g)
    {
        // Stays as it is if the call fails, so that a failure is not mistaken for state 0, which
        // means nothing is loaded.
        uint32_t state = 0xff;
        EXPECT_EQ(g.getState(&state), audio::kOk);
        return state;
    }

    // Loads a group and waits for the kit's I/O thread to finish it.
    uint32_t loadAndWait(audio::EventGroup g)
    {
        EXPECT_EQ(g.loadEventData(audio::kResourceSamples, audio::kEventNonBlocking), audio::kOk);
        // Waiting for the end of loading, not for the ready state, lets a failed load come back as
        // an error state at once and not as a timeout.
        EXPECT_TRUE(waitWithDeadline([&] { return stateOf(g) != audio::kStateLoading; }));
        return stateOf(g);
    }

    audio::Event startedEvent(const char* path, const char* name)
    {
        audio::EventGroup g = group(path);
        // The bank has to be ready first, since an event without its data refuses to start.
        EXPECT_EQ(loadAndWait(g), audio::kStateReady);
        audio::Event event;
        EXPECT_EQ(g.getEvent(name, audio::kEventNonBlocking, &event), audio::kOk);
        EXPECT_EQ(event.start(), audio::kOk);
        return event;
    }

    void advance(int64_t ms)
    {
        // Changing the clock alone does nothing to running events; the update is what makes the
        // kit read it. The whole step arrives as a single update, however long it is.
        g_kitTestNowMs += ms;
        events->update();
    }

    // Ample room for the three banks, which take 375000 bytes together. A bank of exactly this
    // size cannot fit, because the kit's own records share the pool.
    static constexpr uint32_t poolSize = 8 * 1024 * 1024;
    std::vector<uint8_t> pool;
    KitFileSource files;
    audio::EventSystem* events = nullptr;
    audio::System* system = nullptr;
};

TEST_F(AudioKit, TheProjectGivesGroupsEventsAndCategories)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::EventGroup ambience = group("crowd/ambience");
    int32_t count = 0;
    ASSERT_EQ(ambience.getNumEvents(&count), audio::kOk);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(ambience.path(), "crowd/ambience");
    audio::EventGroup missing;
    // Groups are found by their whole path, so the leading part of one is not a group.
    EXPECT_EQ(events->getGroup("crowd", false, &missing), audio::kErrEventNotFound);

    audio::Event info;
    // An info-only handle answers questions about the event although no bank has been loaded.
    ASSERT_EQ(ambience.getEvent("murmur", audio::kEventInfoOnly, &info), audio::kOk);
    int32_t index = -1;
    const char* name = nullptr;
    audio::EventInfo record = {};
    ASSERT_EQ(info.getInfo(&index, &name, &record), audio::kOk);
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(name, "murmur");
    // Zero stands for no length: such an event plays until it is stopped.
    EXPECT_EQ(record.lengthMs, 0);
    EXPECT_EQ(ambience.getEvent("nothing", audio::kEventInfoOnly, &info), audio::kErrEventNotFound);

    for (const char* categoryName : {"master", "music", "crowd", "commentary"}) {
        audio::EventCategory category;
        EXPECT_EQ(events->getCategory(categoryName, &category), audio::kOk) << categoryName;
    }
    audio::EventCategory crowd;
    ASSERT_EQ(events->getCategory("crowd", &crowd), audio::kOk);
    float volume = 0;
    crowd.getVolume(&volume);
    // The project file gives this category its volume of 0.8.
    EXPECT_FLOAT_EQ(volume, 0.8f);
    EXPECT_EQ(events->getCategory("sfx", &crowd), audio::kErrEventNotFound);
}

TEST_F(AudioKit, ProjectsTheKitCannotReadAreRefused)
{
    // Each text breaks one rule of the format, so a case that loads points to the check that let
    // it through.
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"not JSON", "{\"groups\": ["},
        {"not an object", "[1, 2]"},
        {"groups not a list", "{\"groups\": 3}"},
        {"a group without a bank", "{\"groups\": [{\"path\": \"a\"}]}"},
        {"an event without a name", "{\"groups\": [{\"path\": \"a\", \"bank\": \"a.fsb\", \"events\": [{}]}]}"},
        {"an unknown category",
         "{\"groups\": [{\"path\": \"a\", \"bank\": \"a.fsb\", \"events\": [{\"name\": \"e\", \"category\": \"x\"}]}]}"},
        {"a negative length",
         "{\"groups\": [{\"path\": \"a\", \"bank\": \"a.fsb\", \"events\": [{\"name\": \"e\", \"lengthMs\": -1}]}]}"},
        {"a length as text",
         "{\"groups\": [{\"path\": \"a\", \"bank\": \"a.fsb\", \"events\": [{\"name\": \"e\", \"lengthMs\": \"1\"}]}]}"},
        {"a reversed range", "{\"groups\": [{\"path\": \"a\", \"bank\": \"a.fsb\", \"events\": [{\"name\": \"e\", "
                             "\"parameters\": [{\"name\": \"p\", \"min\": 2, \"max\": 1}]}]}]}"},
        {"a name too long", "{\"categories\": [{\"name\": "
                            "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}]}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadProject(c.text), audio::kErrFormat) << c.what;
        audio::EventGroup g;
        // Several of the texts describe group "a" correctly up to the broken part. Nothing of them
        // may remain, and even the master category is absent, answered as not ready and not as
        // unknown.
        EXPECT_EQ(events->getGroup("a", false, &g), audio::kErrEventNotFound) << c.what;
        audio::EventCategory master;
        EXPECT_EQ(events->getCategory("master", &master), audio::kErrNotReady) << c.what;
    }
    // Too many parameters, events or groups are refused, not written past.
    std::string many = "{\"groups\": [{\"path\": \"a\", \"bank\": \"a.fsb\", \"events\": [{\"name\": \"e\", "
                       "\"parameters\": [";
    // The comma goes before every entry but the first, which keeps the text valid JSON. The
    // refusal is then about the nine parameters and not about the syntax; the 65 groups below are
    // built the same way.
    for (int i = 0; i < 9; ++i)
        many += std::string(i ? "," : "") + "{\"name\": \"p" + std::to_string(i) + "\"}";
    many += "]}]}]}";
    EXPECT_EQ(loadProject(many), audio::kErrFormat);
    std::string groups = "{\"groups\": [";
    for (int i = 0; i < 65; ++i)
        groups += std::string(i ? "," : "") + "{\"path\": \"g" + std::to_string(i) + "\", \"bank\": \"b.fsb\"}";
    groups += "]}";
    EXPECT_EQ(loadProject(groups), audio::kErrFormat);
    // After all these refusals a good project must still load, so a failed load leaves nothing
    // behind that blocks the next.
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
}

TEST_F(AudioKit, LoadEventDataReadsTheBankInLargeBlocksWithSeveralInFlight)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    // Reads now stay pending until the test completes them, which makes the overlap visible: four
    // can wait at the same time only if the kit issues them without waiting for the first.
    files.setDeferred(true);
    audio::EventGroup ambience = group("crowd/ambience");
    EXPECT_EQ(stateOf(ambience), 0u) << "nothing loaded yet";
    ASSERT_EQ(ambience.loadEventData(audio::kResourceSamples, audio::kEventNonBlocking), audio::kOk);
    // The kit's I/O thread issues several reads before any completes.
    ASSERT_TRUE(waitWithDeadline([&] { return files.waitingCount() >= 4; }));
    EXPECT_EQ(stateOf(ambience), audio::kStateLoading);
    // The group that shares the bank is not loaded by this.
    EXPECT_EQ(stateOf(group("crowd/chants")), 0u);
    // Completing has to be repeated inside the poll, because the I/O thread may issue further
    // reads once earlier ones are done.
    ASSERT_TRUE(waitWithDeadline([&] {
        files.completeWaiting();
        return stateOf(ambience) != audio::kStateLoading;
    }));
    EXPECT_EQ(stateOf(ambience), audio::kStateReady);
    EXPECT_GT(files.maxInFlight(), 1);
    EXPECT_LE(files.maxInFlight(), 8);
    const auto reads = files.reads();
    uint32_t covered = 0;
    for (const auto& read : reads) {
        EXPECT_EQ(read.offset % 4096, 0u);
        EXPECT_GE(read.size, 64u * 1024u);
        // The last read may reach past the end of the bank, so only the bytes inside it count. A
        // read of 65536 at offset 262144, for instance, adds 300000 - 262144 = 37856. A gap or a
        // block read twice would change the sum.
        covered += std::min<uint32_t>(read.size, 300000 - read.offset);
    }
    EXPECT_EQ(covered, 300000u);
    EXPECT_EQ(files.openCount(), 0) << "the bank's file is closed once read";

    // Bank bytes are samples in the kit's memory.
    audio::MemoryUsageDetails details = {};
    ASSERT_EQ(ambience.getMemoryInfo(&details), audio::kOk);
    EXPECT_EQ(details.bytes[audio::MemoryUsageDetails::kMemoryFsb], 300000u);
    audio::WaveBankInfo banks[10] = {};
    audio::SystemInfo info = {};
    // Goes in as the room in the array and comes back as the number of banks the project has.
    info.maxWaveBanks = 10;
    info.waveBankInfo = banks;
    ASSERT_EQ(events->getInfo(&info), audio::kOk);
    EXPECT_EQ(info.maxWaveBanks, 3);
    EXPECT_STREQ(banks[0].name, "crowd.fsb");
    EXPECT_EQ(banks[0].sampleMemory, 300000u);
    // One reference, since the chants group shares the bank but has not loaded it. The next bank
    // is listed as well, with no memory in use.
    EXPECT_EQ(banks[0].sampleRefCount, 1);
    EXPECT_EQ(banks[1].sampleMemory, 0u);
}

TEST_F(AudioKit, AFailedReadEndsInErrorAndTheNextLoadTriesAgain)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    files.setFailing("sound/korvane/crowd.fsb", true);
    audio::EventGroup ambience = group("crowd/ambience");
    EXPECT_EQ(loadAndWait(ambience), audio::kStateError);
    audio::Event event;
    // The event can be fetched although its group failed; it then reports the group's error state.
    ASSERT_EQ(ambience.getEvent("cheer", audio::kEventNonBlocking, &event), audio::kOk);
    uint32_t state = 0;
    ASSERT_EQ(event.getState(&state), audio::kOk);
    EXPECT_EQ(state, audio::kStateError);
    EXPECT_EQ(event.start(), audio::kErrNotReady) << "an event without its data does not start";
    files.setFailing("sound/korvane/crowd.fsb", false);
    EXPECT_EQ(loadAndWait(ambience), audio::kStateReady);
    // The same event handle becomes ready once the group's second load succeeds, without being
    // fetched again.
    ASSERT_EQ(event.getState(&state), audio::kOk);
    EXPECT_EQ(state, audio::kStateReady);
    // A bank the callbacks cannot open is an error at once.
    files.add("other", {});
    ASSERT_EQ(loadProject("{\"groups\": [{\"path\": \"x\", \"bank\": \"absent.fsb\"}]}"), audio::kOk);
    EXPECT_EQ(group("x").loadEventData(audio::kResourceSamples, audio::kEventNonBlocking), audio::kErrFileNotFound);
    // The handle is looked up anew and still shows the error, so the state belongs to the group
    // and not to the handle.
    EXPECT_EQ(stateOf(group("x")), audio::kStateError);
}

TEST_F(AudioKit, ABankLargerThanThePoolFailsItsLoad)
{
    files.add("sound/korvane/huge.fsb", std::vector<uint8_t>(poolSize, 1));
    ASSERT_EQ(loadProject("{\"groups\": [{\"path\": \"huge\", \"bank\": \"huge.fsb\"}]}"), audio::kOk);
    // Running out of pool memory is answered with the same code as a missing file, and at once,
    // although the load is non-blocking. The file opened for it must be closed again, which the
    // last check confirms.
    EXPECT_EQ(group("huge").loadEventData(audio::kResourceSamples, audio::kEventNonBlocking), audio::kErrFileNotFound);
    EXPECT_EQ(stateOf(group("huge")), audio::kStateError);
    EXPECT_EQ(files.openCount(), 0);
}

TEST_F(AudioKit, FreeingWhileLoadingWaitsForTheReadsInFlight)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    files.setDeferred(true);
    audio::EventGroup ambience = group("crowd/ambience");
    ASSERT_EQ(ambience.loadEventData(audio::kResourceSamples, audio::kEventNonBlocking), audio::kOk);
    ASSERT_TRUE(waitWithDeadline([&] { return files.waitingCount() >= 1; }));
    // The free below blocks this thread until the reads have ended, and deferred reads end only
    // when the test completes them, so a second thread has to do it. It waits for a cancel first,
    // which shows that the free asks for one before it waits.
    std::thread completer([&] {
        waitWithDeadline([&] { return files.cancelCount() > 0; });
        files.completeWaiting();
    });
    ASSERT_EQ(ambience.freeEventData(nullptr, true), audio::kOk);
    completer.join();
    // State 0 again means nothing is loaded. No file may stay open and no read may stay pending
    // once the free has returned.
    EXPECT_EQ(stateOf(ambience), 0u);
    EXPECT_EQ(files.openCount(), 0);
    EXPECT_EQ(files.waitingCount(), 0);
}

// A handle whose instance was freed answers an error instead of reaching
// into memory that now belongs to something else.
TEST_F(AudioKit, StaleEventHandlesGiveAnError)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::Event event = startedEvent("crowd/ambience", "cheer");
    audio::EventGroup ambience = group("crowd/ambience");
    audio::EventParameter intensity;
    ASSERT_EQ(event.getParameter("intensity", &intensity), audio::kOk);

    // Frees this one instance and not the group's data. The parameter handle taken from it goes
    // stale with it, and freeing the same instance twice is an error.
    ASSERT_EQ(ambience.freeEventData(&event, false), audio::kOk);
    uint32_t state = 0;
    EXPECT_EQ(event.getState(&state), audio::kErrInvalidHandle);
    EXPECT_EQ(event.start(), audio::kErrInvalidHandle);
    EXPECT_EQ(event.setVolume(0.5f), audio::kErrInvalidHandle);
    EXPECT_EQ(intensity.setValue(1.0f), audio::kErrInvalidHandle);
    EXPECT_EQ(ambience.freeEventData(&event, false), audio::kErrInvalidHandle);

    // The freed slot is handed out again; the old handle stays stale.
    audio::Event again;
    ASSERT_EQ(ambience.getEvent("murmur", audio::kEventNonBlocking, &again), audio::kOk);
    EXPECT_EQ(event.getState(&state), audio::kErrInvalidHandle);
    EXPECT_EQ(again.getState(&state), audio::kOk);

    // Freeing the group and unloading the project make the rest stale.
    ASSERT_EQ(ambience.freeEventData(nullptr, false), audio::kOk);
    EXPECT_EQ(again.getState(&state), audio::kErrInvalidHandle);
    audio::Event info;
    // Info-only handles can still be had after the group's data is freed. They answer queries but
    // fail to start with a different error than a stale handle.
    ASSERT_EQ(ambience.getEvent("cheer", audio::kEventInfoOnly, &info), audio::kOk);
    EXPECT_EQ(info.start(), audio::kErrInvalidParam) << "an info-only handle does not play";
    audio::EventCategory crowd;
    ASSERT_EQ(events->getCategory("crowd", &crowd), audio::kOk);
    // Unloading the project invalidates all that was looked up in it: events, categories and
    // groups alike. An empty handle that never named anything gives the same error.
    ASSERT_EQ(events->unload(), audio::kOk);
    EXPECT_EQ(info.getState(&state), audio::kErrInvalidHandle);
    EXPECT_EQ(crowd.setMute(true), audio::kErrInvalidHandle);
    EXPECT_EQ(ambience.loadEventData(audio::kResourceSamples, 0), audio::kErrInvalidHandle);
    EXPECT_EQ(audio::Event().start(), audio::kErrInvalidHandle);
}

TEST_F(AudioKit, WhenEveryInstanceIsTakenTheLongestUnusedIdleOneIsReused)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::EventGroup clicks = group("ui/clicks");
    ASSERT_EQ(loadAndWait(clicks), audio::kStateReady);
    // As many as the kit has instances, so one more request has to fail. The clock is not advanced
    // in this test, so no started click can run out and become idle.
    std::vector<audio::Event> taken(256);
    for (audio::Event& event : taken) {
        ASSERT_EQ(clicks.getEvent("click", 0, &event), audio::kOk);
        ASSERT_EQ(event.start(), audio::kOk);
    }
    audio::Event extra;
    EXPECT_EQ(clicks.getEvent("click", 0, &extra), audio::kErrEventFailed) << "all are playing";
    EXPECT_TRUE(extra.isEmpty());
    // Makes number 7 the only idle instance, so the next request must take it over. Its old handle
    // goes stale while that of its playing neighbour stays valid.
    ASSERT_EQ(taken[7].stop(), audio::kOk);
    ASSERT_EQ(clicks.getEvent("click", 0, &extra), audio::kOk);
    uint32_t state = 0;
    EXPECT_EQ(taken[7].getState(&state), audio::kErrInvalidHandle);
    EXPECT_EQ(taken[8].getState(&state), audio::kOk);
}

// The kit plays nothing; it keeps a started event "playing" for its length
// on its own clock, which stands still while the event or its category is
// paused.
TEST_F(AudioKit, StartedEventsPlayForTheirLengthOnTheKitsClock)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    // An update at clock 1000, before the event starts, so that the time counted for the event
    // comes from the steps below.
    events->update();
    audio::Event cheer = startedEvent("crowd/ambience", "cheer");
    uint32_t state = 0;
    ASSERT_EQ(cheer.getState(&state), audio::kOk);
    // The state is a set of flags: a playing event is still ready.
    EXPECT_EQ(state, audio::kStateReady | audio::kStatePlaying);
    advance(1000);
    audio::EventCategory crowd, master;
    ASSERT_EQ(events->getCategory("crowd", &crowd), audio::kOk);
    ASSERT_EQ(events->getCategory("master", &master), audio::kOk);
    // Pausing the event's own category or the master above it must each hold the event still for
    // the whole 5000 ms.
    for (audio::EventCategory* paused : {&crowd, &master}) {
        paused->setPaused(true);
        advance(5000);
        paused->setPaused(false);
    }
    cheer.setPaused(true);
    advance(5000);
    cheer.setPaused(false);
    audio::EventInfo info = {};
    ASSERT_EQ(cheer.getInfo(nullptr, nullptr, &info), audio::kOk);
    // The clock has moved 16000 ms by now, but three steps of 5000 ms fell into pauses, so only
    // the first 1000 count.
    EXPECT_EQ(info.positionMs, 1000);
    EXPECT_EQ(info.channelsPlaying, 1);
    // The event is 1500 ms long: at 1499 it still plays, and the next millisecond ends it.
    advance(499);
    ASSERT_EQ(cheer.getState(&state), audio::kOk);
    EXPECT_EQ(state & audio::kStatePlaying, audio::kStatePlaying);
    advance(1);
    ASSERT_EQ(cheer.getState(&state), audio::kOk);
    EXPECT_EQ(state, audio::kStateReady) << "its length has run out";

    // An event without a length plays until it is stopped.
    audio::Event murmur;
    ASSERT_EQ(group("crowd/ambience").getEvent("murmur", 0, &murmur), audio::kOk);
    ASSERT_EQ(murmur.start(), audio::kOk);
    advance(1000000);
    ASSERT_EQ(murmur.getState(&state), audio::kOk);
    EXPECT_EQ(state & audio::kStatePlaying, audio::kStatePlaying);
    audio::SystemInfo system = {};
    ASSERT_EQ(events->getInfo(&system), audio::kOk);
    EXPECT_EQ(system.numPlayingEvents, 1);
    // Counts the events of the project, not the instances in use, of which this test has taken
    // two.
    EXPECT_EQ(system.numEvents, 5);
    EXPECT_EQ(murmur.stop(), audio::kOk);
    ASSERT_EQ(murmur.getState(&state), audio::kOk);
    EXPECT_EQ(state, audio::kStateReady);
}

TEST_F(AudioKit, CategoriesScaleMuteAndVolumeIsAudibility)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::Event cheer = startedEvent("crowd/ambience", "cheer");
    cheer.setVolume(0.5f);
    audio::EventCategory crowd, master;
    events->getCategory("crowd", &crowd);
    events->getCategory("master", &master);
    master.setVolume(0.5f);
    audio::EventInfo info = {};
    cheer.getInfo(nullptr, nullptr, &info);
    // Audibility is the product of the event's volume, its category's 0.8 from the project and the
    // master's volume: 0.2 here.
    EXPECT_FLOAT_EQ(info.audibility, 0.5f * 0.8f * 0.5f);
    master.setMute(true);
    info = {};
    ASSERT_EQ(cheer.getInfo(nullptr, nullptr, &info), audio::kOk);
    EXPECT_FLOAT_EQ(info.audibility, 0.0f);
    bool muted = false;
    master.getMute(&muted);
    EXPECT_TRUE(muted);
    master.setMute(false);
    crowd.setVolume(3.0f);
    float volume = 0;
    crowd.getVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 1.0f) << "volumes are kept in 0..1";
    // NaN compares false with everything, so a simple clamp could let it through. Categories and
    // events both turn it into silence.
    crowd.setVolume(NAN);
    crowd.getVolume(&volume);
    EXPECT_EQ(volume, 0.0f);
    cheer.setVolume(NAN);
    cheer.getVolume(&volume);
    EXPECT_EQ(volume, 0.0f);
}

TEST_F(AudioKit, ParametersKeepToTheirRange)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::Event cheer = startedEvent("crowd/ambience", "cheer");
    audio::EventParameter intensity;
    ASSERT_EQ(cheer.getParameter("intensity", &intensity), audio::kOk);
    // These start outside the parameter's range, so values left unwritten would be noticed.
    float value = -1, low = -1, high = -1;
    ASSERT_EQ(intensity.getRange(&low, &high), audio::kOk);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 10.0f);
    // The range is 0 to 10. Values outside it go to the nearer end, infinity to the upper one, and
    // NaN to the lower.
    const struct {
        float set;
        float expect;
    } cases[] = {{4.5f, 4.5f}, {-3.0f, 0.0f}, {11.0f, 10.0f}, {NAN, 0.0f}, {INFINITY, 10.0f}};
    for (const auto& c : cases) {
        ASSERT_EQ(intensity.setValue(c.set), audio::kOk);
        intensity.getValue(&value);
        EXPECT_EQ(value, c.expect) << c.set;
    }
    audio::EventParameter none;
    EXPECT_EQ(cheer.getParameter("pitch", &none), audio::kErrEventNotFound);
}

TEST_F(AudioKit, ProgrammerSelectionAsksWhenTheEventStarts)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::EventGroup ambience = group("crowd/ambience");
    ASSERT_EQ(loadAndWait(ambience), audio::kStateReady);
    audio::Event cheer;
    ASSERT_EQ(ambience.getEvent("cheer", 0, &cheer), audio::kOk);
    int32_t answer = 2;
    // The lambda captures nothing, so it can be passed as a plain function; the answer reaches it
    // through the user data. The index is used both ways: it arrives holding the number of sound
    // definitions and leaves holding the chosen one.
    auto select = [](int32_t type, void*, void* index, void* userData) {
        EXPECT_EQ(type, audio::kCallbackSoundDefSelectIndex);
        EXPECT_EQ(*static_cast<int32_t*>(index), 4) << "the event's sound definitions";
        *static_cast<int32_t*>(index) = *static_cast<int32_t*>(userData);
        return audio::kOk;
    };
    ASSERT_EQ(cheer.setCallback(select, &answer), audio::kOk);
    ASSERT_EQ(cheer.start(), audio::kOk);
    int32_t selected = -1;
    cheer.getSelectedIndex(&selected);
    EXPECT_EQ(selected, 2);
    // Valid choices are 0 to 3, so 4 falls back to the first definition. Starting the event again
    // asks the callback again, which is why the new answer is seen.
    answer = 4; // past the event's four definitions
    ASSERT_EQ(cheer.start(), audio::kOk);
    cheer.getSelectedIndex(&selected);
    EXPECT_EQ(selected, 0);
}

TEST_F(AudioKit, LoadSampleDataLoadsTheNamedGroupsAndPassesOverEmptySlots)
{
    const std::string text = readTestProject();
    // Loads by hand and not through the fixture's helper, because this test needs the project
    // pointer.
    audio::LoadInfo info;
    info.size = int32_t(sizeof info);
    info.loadFromMemoryLength = uint32_t(text.size());
    audio::EventProject* project = nullptr;
    ASSERT_EQ(events->load(text.data(), &info, &project), audio::kOk);
    EXPECT_EQ(project->lastSampleDataCount(), -1);
    // The first two slots name no group and are skipped, the third is a real group, and the last
    // does not exist. The calls below choose by their count how far the list is read.
    const char* names[4] = {nullptr, "", "ui/clicks", "no/such"};
    EXPECT_EQ(project->loadSampleData(nullptr, 0, names, 3, audio::kEventNonBlocking), audio::kOk);
    // Counts the slots that were passed in, the skipped ones included, not the one group that was
    // loaded. Before the first call it is -1.
    EXPECT_EQ(project->lastSampleDataCount(), 3);
    const audio::EventGroup clicks = group("ui/clicks");
    EXPECT_TRUE(waitWithDeadline([&] { return stateOf(clicks) != audio::kStateLoading; }));
    EXPECT_EQ(stateOf(clicks), audio::kStateReady);
    EXPECT_EQ(stateOf(group("music/menu")), 0u);
    // With the count raised to 4 the unknown name is reached and the call fails.
    EXPECT_EQ(project->loadSampleData(nullptr, 0, names, 4, 0), audio::kErrEventNotFound);
    const int32_t ids[1] = {0};
    EXPECT_EQ(project->loadSampleData(ids, 1, names, 1, 0), audio::kErrInvalidParam) << "this kit keeps no event ids";
    // A count without a list is refused.
    EXPECT_EQ(project->loadSampleData(nullptr, 0, nullptr, 2, 0), audio::kErrInvalidParam);
}

TEST_F(AudioKit, SoundsFromWavImagesPlayOnChannelsForTheirLength)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    events->update();
    // A stereo frame of 16-bit samples takes 4 bytes, so one second takes 192000 bytes and these
    // 48000 last a quarter of that.
    const std::vector<uint8_t> wav = wavImage(2, 48000, 16, 48000 * 4 / 4); // 250 ms
    // The kit uses the image where it lies, so the vector must live as long as the sound.
    const uint32_t mode = audio::kModeOpenMemoryPoint | audio::kModeNonBlocking | audio::kModeIgnoreTags;
    audio::Sound sound;
    ASSERT_EQ(system->createSound(wav.data(), uint32_t(wav.size()), mode, &sound), audio::kOk);
    audio::OpenState open = audio::OpenState::kError;
    sound.getOpenState(&open);
    // A non-blocking sound stays in loading until the next update, and playing it before then is
    // refused.
    EXPECT_EQ(open, audio::OpenState::kLoading);
    audio::Channel channel;
    EXPECT_EQ(system->playSound(sound, false, &channel), audio::kErrNotReady);
    events->update();
    sound.getOpenState(&open);
    EXPECT_EQ(open, audio::OpenState::kReady);
    uint32_t length = 0;
    sound.getLengthMs(&length);
    EXPECT_EQ(length, 250u);

    ASSERT_EQ(system->playSound(sound, false, &channel), audio::kOk);
    bool playing = false;
    ASSERT_EQ(channel.isPlaying(&playing), audio::kOk);
    EXPECT_TRUE(playing);
    // The paused second does not count towards the 250 ms, so the channel lasts exactly 249 + 1 ms
    // after it resumes.
    channel.setPaused(true);
    advance(1000);
    channel.setPaused(false);
    advance(249);
    EXPECT_EQ(channel.isPlaying(&playing), audio::kOk);
    advance(1);
    // The end shows as an invalid handle, not as a playing flag of false, so callers have to look
    // at the result.
    EXPECT_EQ(channel.isPlaying(&playing), audio::kErrInvalidHandle) << "a channel that ran out is gone";

    audio::Channel second;
    ASSERT_EQ(system->playSound(sound, false, &second), audio::kOk);
    // Releasing a sound also ends the channels that still play it. A second release, or playing it
    // again, finds a stale handle.
    ASSERT_EQ(sound.release(), audio::kOk);
    EXPECT_EQ(second.isPlaying(&playing), audio::kErrInvalidHandle) << "released with its sound";
    EXPECT_EQ(system->playSound(sound, false, &second), audio::kErrInvalidHandle);
    EXPECT_EQ(sound.release(), audio::kErrInvalidHandle);
}

TEST_F(AudioKit, ImagesThatAreNotPcmWavAreRefused)
{
    std::vector<uint8_t> good = wavImage(1, 22050, 16, 100);
    const uint32_t mode = audio::kModeOpenMemoryPoint;
    // The header still announces the full 100 bytes of data, ten more than the image now holds.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> float32 = good;
    // Byte 20 of a standard WAV header starts the format tag, where 1 is integer PCM and 3 is
    // floating point.
    float32[20] = 3;
    std::vector<uint8_t> hugeChunk = good;
    // Bytes 16 to 19 hold the format chunk's size with the low byte first, so this makes it
    // 0x7fffffff, far past the end of the image. Adding such a size to an offset must not wrap
    // round.
    hugeChunk[16] = 0xff;
    hugeChunk[17] = 0xff;
    hugeChunk[18] = 0xff;
    hugeChunk[19] = 0x7f;
    std::vector<uint8_t> noChannels = good;
    // The low byte of the channel count, turning one channel into none. A frame would then have no
    // size to divide by.
    noChannels[22] = 0;
    for (const auto* image : {&truncated, &notRiff, &float32, &hugeChunk, &noChannels}) {
        audio::Sound sound;
        EXPECT_EQ(system->createSound(image->data(), uint32_t(image->size()), mode, &sound), audio::kErrFormat);
        EXPECT_TRUE(sound.isEmpty());
    }
    audio::Sound sound;
    EXPECT_EQ(system->createSound(good.data(), uint32_t(good.size()), 0, &sound), audio::kErrInvalidParam)
        << "only images the caller keeps";
    // The image itself is good, but a size of 8 ends before a WAV header is complete.
    EXPECT_EQ(system->createSound(good.data(), 8, mode, &sound), audio::kErrFormat);
}

TEST_F(AudioKit, LoadingAndFreeingAgainReusesThePool)
{
    ASSERT_EQ(loadProject(readTestProject()), audio::kOk);
    audio::EventGroup ambience = group("crowd/ambience");
    audio::EventGroup chants = group("crowd/chants");
    const uint32_t before = audio::memoryGetStats().currentBytes;
    ASSERT_EQ(loadAndWait(ambience), audio::kStateReady);
    ASSERT_EQ(loadAndWait(chants), audio::kStateReady) << "a shared bank is read once";
    // Both groups together add the bank's bytes just once.
    EXPECT_EQ(audio::memoryGetStats().currentBytes - before, 300000u);
    ASSERT_EQ(ambience.freeEventData(nullptr, false), audio::kOk);
    EXPECT_EQ(stateOf(chants), audio::kStateReady) << "still held by the other group";
    // The last group to let go returns the memory, and use falls back exactly to where it was
    // before the loads.
    ASSERT_EQ(chants.freeEventData(nullptr, false), audio::kOk);
    EXPECT_EQ(audio::memoryGetStats().currentBytes, before);
    const uint32_t peak = audio::memoryGetStats().maxBytes;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(loadAndWait(group("music/menu")), audio::kStateReady);
        ASSERT_EQ(loadAndWait(ambience), audio::kStateReady);
        group("music/menu").freeEventData(nullptr, false);
        ambience.freeEventData(nullptr, false);
    }
    // Within a round the music and crowd banks are loaded together, which may lift the high mark
    // by the 70000 bytes of the music bank, plus a little room for alignment. Memory lost in each
    // of the 20 rounds would soon go beyond that.
    EXPECT_LE(audio::memoryGetStats().maxBytes, peak + 70000u + 16u);
    audio::MemoryUsageDetails details = {};
    ASSERT_EQ(events->getMemoryInfo(&details), audio::kOk);
    // The kit's own records still take memory while no bank does.
    EXPECT_GT(details.bytes[audio::MemoryUsageDetails::kEventSystem], 0u);
    EXPECT_EQ(details.bytes[audio::MemoryUsageDetails::kMemoryFsb], 0u);
}

TEST_F(AudioKit, NoDeviceMeansInitFailsUntilTheNoSoundOutput)
{
    events->release();
    // Cleared so that TearDown does not release the old system a second time if creating the new
    // one fails.
    events = nullptr;
    ASSERT_EQ(audio::eventSystemCreate(&events), audio::kOk);
    events->getSystemObject(&system);
    EXPECT_EQ(events->init(128, 0, nullptr, 0), audio::kErrOutputInit);
    EXPECT_FALSE(events->isInitialised());
    // A failed init leaves the system usable: after choosing the silent output the same object can
    // be initialised.
    system->setOutput(audio::Output::kNoSound);
    EXPECT_EQ(events->init(128, audio::kInitEnableProfile, nullptr, 0), audio::kOk);
    // Starts at 1 so that the zeros checked below must have been written by the call.
    float load[5] = {1, 1, 1, 1, 1};
    system->getCPUUsage(&load[0], &load[1], &load[2], &load[3], &load[4]);
    for (float value : load)
        EXPECT_EQ(value, 0.0f);
}

} // namespace
