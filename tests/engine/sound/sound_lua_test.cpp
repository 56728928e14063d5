// What scripts see of the sound layer: the manager's categories, groups,
// sounds, listeners and reports over the kit, and the silent substitutes.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sound/CFMODSystem.h"
#include "engine/sound/CSound.h"
#include "engine/sound/CSoundManager.h"
#include "engine/sound/CSoundManagerProxy.h"
#include "engine/sound/CSoundProxy.h"
#include "engine/sound/ESoundType.h"
#include "engine/sound/report/CFmodEventInfo.h"
#include "engine/sound/report/CFmodMemoryUsageDetails.h"
#include "engine/sound/report/CFmodSystemInfo.h"
#include "engine/sound/report/CFmodWaveBankInfo.h"
#include "platform/audio/event_kit.h"
#include "platform/sys/clock.h"
#include "tests/engine/sound/sound_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace audio = plat::audio;
using tvtest::evalLua;
using tvtest::patternBytes;
using tvtest::runLua;

// The stream buffer iterators take the bytes as they are, without skipping whitespace as formatted
// reads would. If the file cannot be opened, the result is empty.
std::vector<uint8_t> soundTestProject()
{
    std::ifstream in(TV_TEST_SUPPORT_DIR "/../data/sound/korvane.fev", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void registerSoundClasses(paLuaTableScope& scope)
{
    luaRegisterVec3(scope);
    luaRegisterCFMODSystem(scope);
    luaRegisterCSound(scope);
    luaRegisterCSoundManager(scope);
}

// Joins a Lua state, a blob source in memory and a real manager started from the test project.
// Scripts reach the manager through the global named sound, while the C++ side of a test reads the
// kit directly to see what a script call changed.
class SoundManagerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override { registerSoundClasses(scope); }

    void SetUp() override
    {
        // The base class goes first because L is used further down, and the blobs are added before
        // init because init reads the project from them.
        LuaStateTest::SetUp();
        blobs.add(CSoundManager::kProjectName, soundTestProject());
        // The banks hold pattern bytes. Their sizes matter: the report test expects the 70000 of
        // music.fsb as the bank memory of its group.
        blobs.add("sound/korvane/crowd.fsb", patternBytes(300000, 3));
        blobs.add("sound/korvane/music.fsb", patternBytes(70000, 4));
        blobs.add("sound/korvane/ui.fsb", patternBytes(5000, 5));
        ASSERT_TRUE(sound.init(&blobs, false, nullptr));
        luaPushObjectPointer(L, &g_CSoundManagerClassInfo, &sound);
        lua_setglobal(L, "sound");
    }
    void TearDown() override
    {
        // The Lua side is torn down while the manager is still running. The shutdown after it can
        // be the second one, since the test of freed events has already called it by then.
        LuaStateTest::TearDown();
        sound.shutdown();
    }

    // Runs frames until the group has left LOADING, with a deadline; the
    // group's state bits then.
    uint32_t waitForGroup(const char* path)
    {
        audio::EventGroup group;
        EXPECT_EQ(sound.getEventSystem()->getGroup(path, false, &group), audio::kOk);
        uint32_t state = audio::kStateLoading;
        // The deadline is twenty seconds of real time, while each turn hands update a fixed
        // sixtieth of a second. Loading may take many turns, because the kit's reads finish
        // between updates and the yield gives other threads time to run.
        const int64_t deadline = plat::perfCounter() + 20 * plat::perfFrequency();
        while (group.getState(&state) == audio::kOk && (state & audio::kStateLoading) != 0 &&
               plat::perfCounter() < deadline) {
            sound.update(1.0f / 60.0f);
            std::this_thread::yield();
        }
        EXPECT_EQ(state & audio::kStateLoading, 0u) << path << " still loading at the deadline";
        // Leaving LOADING is not the same as being ready, so callers compare the returned bits
        // with kStateReady.
        return state;
    }
    // The native sound a global holds.
    CSound& globalSound(const char* name)
    {
        lua_getglobal(L, name);
        CSound* found = static_cast<CSound*>(luaCheckSelf(L, &g_CSoundClassInfo, -1));
        // After the pop, the Lua global is what keeps the sound alive. The reference must not be
        // used once the global has been changed or the state closed.
        lua_pop(L, 1);
        return *found;
    }

    tvtest::SharedBlobSource blobs;
    CSoundManager sound;
};

TEST_F(SoundManagerLua, AnEmptySoundAnswersEmptyAndPlayLeavesItEmpty)
{
    // The three sounds are empty for different reasons: one was made without an event, one names
    // an unknown group and one an unknown event. None of the setters raises an error, and the
    // volume reads 0 even after setVolume(0.5). The variable missing is a global so that C++ can
    // look at it afterwards; runLua returns an empty string when the script ran without error.
    EXPECT_EQ(runLua(L, R"(
        local made = native.CSound()
        local missingGroup = sound:getSound("no/such", "cheer")
        local missingEvent = sound:getSound("crowd/ambience", "nothing")
        for _, s in ipairs({made, missingGroup, missingEvent}) do
            s:play()
            s:stop()
            s:setVolume(0.5)
            s:setParameterValue("intensity", 3)
            s:setWorldPosition(native.vec3(1, 2, 3))
            s:setProgrammerSelection(2)
            s:setPaused(true)
            assert(s:isReady() == false and s:isPlaying() == false and s:getVolume() == 0)
        end
        missing = missingGroup
    )"),
              "");
    EXPECT_TRUE(globalSound("missing").isEmpty());
}

TEST_F(SoundManagerLua, ASoundPlaysItsEventAndTakesItsSettings)
{
    // The group is loaded first because the script needs the sound to be ready. The settings are
    // made before play, so the checks below also show that they are still there on the playing
    // event.
    sound.loadSoundGroup("crowd/ambience");
    ASSERT_EQ(waitForGroup("crowd/ambience"), audio::kStateReady);
    EXPECT_EQ(runLua(L, R"(
        cheer = sound:getSound("crowd/ambience", "cheer")
        assert(cheer:isReady(), "ready")
        assert(not cheer:isPlaying())
        cheer:setVolume(0.25)
        assert(math.abs(cheer:getVolume() - 0.25) < 1e-6)
        cheer:setParameterValue("intensity", 4)
        cheer:setParameterValue("pitch", 9) -- not the event's: nothing changes
        cheer:setWorldPosition(native.vec3(1, 2, 3))
        cheer:setProgrammerSelection(2)
        cheer:play()
        assert(cheer:isPlaying(), "playing")
        cheer:setPaused(true)
    )"),
              "");
    // From here on the values are read from the kit's event rather than through the sound, so a
    // setting that the sound only remembered would not pass.
    const audio::Event event = globalSound("cheer").liveEvent();
    ASSERT_FALSE(event.isEmpty());
    audio::EventParameter intensity;
    ASSERT_EQ(event.getParameter("intensity", &intensity), audio::kOk);
    float value = 0.0f;
    intensity.getValue(&value);
    // The 4 set for intensity is untouched by the later call for pitch, a parameter that this
    // event does not have.
    EXPECT_EQ(value, 4.0f);
    float position[3] = {}, velocity[3] = {};
    event.get3DAttributes(position, velocity);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[2], 3.0f);
    // Starts at -1, which is not the selection made by the script, so the check needs the kit to
    // have written the 2.
    int32_t selected = -1;
    event.getSelectedIndex(&selected);
    EXPECT_EQ(selected, 2) << "the programmer selection answers the kit's request";
    bool paused = false;
    event.getPaused(&paused);
    EXPECT_TRUE(paused);
    EXPECT_EQ(runLua(L, "cheer:stop() assert(not cheer:isPlaying())"), "");
}

TEST_F(SoundManagerLua, ProgrammerSelectionAnswersOnlyTheEntryRequest)
{
    struct Case {
        int32_t type;
        int32_t expect;
    };
    // The selection travels as an integer inside the user data pointer, here 2. The entry starts
    // at 7, so a callback type that should be passed over shows as 7 still in place, and the
    // select request shows as 2. The return value is kOk in both cases.
    for (const Case c : {Case{audio::kCallbackSoundDefSelectIndex, 2}, Case{1, 7}, Case{11, 7}, Case{9, 7}}) {
        int32_t entry = 7;
        EXPECT_EQ(CSound::programmerSelection(c.type, nullptr, &entry, reinterpret_cast<void*>(intptr_t(2))),
                  audio::kOk);
        EXPECT_EQ(entry, c.expect) << "callback type " << c.type;
    }
}

// A group freed under a sound leaves the sound's handle stale: the kit
// refuses it and the sound becomes empty rather than reaching the freed
// instance (or the instance a later sound took over).
TEST_F(SoundManagerLua, FreedEventsLeaveTheirSoundsEmpty)
{
    // Covers three ways to lose an event: unloading one sound, unloading the whole group, and
    // shutting the manager down. The first two happen inside the script. The third uses kept, a
    // global from another group, so that unloading crowd/ambience does not empty it too early.
    sound.loadSoundGroup("crowd/ambience");
    ASSERT_EQ(waitForGroup("crowd/ambience"), audio::kStateReady);
    EXPECT_EQ(runLua(L, R"(
        local one = sound:getSound("crowd/ambience", "cheer")
        one:play()
        sound:unloadSound("crowd/ambience", one)
        assert(not one:isPlaying(), "its instance is gone")
        local two = sound:getSound("crowd/ambience", "murmur")
        assert(two:isReady())
        sound:unloadSoundGroup("crowd/ambience")
        two:setVolume(0.5)
        assert(two:getVolume() == 0 and not two:isReady())
        assert(not sound:isSoundGroupLoaded("crowd/ambience"))
        kept = sound:getSound("music/menu", "theme")
    )"),
              "");
    // Checked before the shutdown, since a sound that was empty all along would make the later
    // checks pass for the wrong reason.
    EXPECT_FALSE(globalSound("kept").isEmpty());
    // The Lua state and its sounds are still alive here, so kept now refers to a manager that has
    // been shut down. The following calls must answer as an empty sound does, and getSystemObject
    // must give nil.
    sound.shutdown();
    // The kit is gone: the sound finds out before touching its handle.
    EXPECT_EQ(runLua(L, "kept:play() assert(not kept:isPlaying() and kept:getVolume() == 0)"), "");
    EXPECT_TRUE(globalSound("kept").isEmpty());
    EXPECT_EQ(evalLua(L, "sound:getSystemObject()"), "nil");
}

TEST_F(SoundManagerLua, AGroupIsNotLoadedWhileItsBankIsStillBeingRead)
{
    // Held before the load starts, so the bank read cannot finish between the load call and the
    // checks.
    blobs.setHeld("sound/korvane/music.fsb", true);
    EXPECT_EQ(runLua(L, R"(
        sound:loadSoundGroup("music/menu")
        assert(sound:isSoundGroupLoaded("music/menu") == false)
        assert(sound:isSoundGroupLoaded("no/such") == false)
    )"),
              "");
    audio::EventGroup music;
    ASSERT_EQ(sound.getEventSystem()->getGroup("music/menu", false, &music), audio::kOk);
    uint32_t state = 0;
    music.getState(&state);
    // Compared as a whole value, not as a bit test: no other state bit may be set while the bank
    // is being read.
    EXPECT_EQ(state, audio::kStateLoading);
    EXPECT_FALSE(sound.isSoundGroupLoaded("music/menu"));
    // Letting the blob go also releases the requests already made, so the load that was started
    // above can finish.
    blobs.setHeld("sound/korvane/music.fsb", false);
    ASSERT_EQ(waitForGroup("music/menu"), audio::kStateReady);
    EXPECT_EQ(evalLua(L, "sound:isSoundGroupLoaded('music/menu')"), "true");
}

TEST_F(SoundManagerLua, MemoryUsageReportsThePoolSizeTwice)
{
    // The pool is 8388608 bytes, which is 8 * 1024 * 1024, and it comes back as both the third and
    // the fourth value. The first two are the memory in use now and the most so far, so the second
    // may not be below the first.
    EXPECT_EQ(runLua(L, R"(
        local now, most, pool, poolAgain = sound:getMemoryUsage()
        assert(now > 0 and most >= now, "the kit's pool is in use")
        assert(pool == 8388608 and poolAgain == 8388608)
        assert(select("#", sound:getUsage()) == 5)
        assert(sound:isInitialised())
    )"),
              "");
}

TEST_F(SoundManagerLua, LoadSoundGroupsTakesKeysOneToSixteen)
{
    // The count handed to the kit is the highest key, not the number of names: {[3] = 'x'} gives
    // 3, with slots 1 and 2 empty. Key 1.5 must be refused rather than cut down to 1. The value 5
    // must be refused as well, although Lua itself would readily turn a number into a string.
    struct Case {
        const char* table;
        int32_t count; // -1: refused with the error
        const char* error;
    };
    const Case cases[] = {
        {"{'music/menu', 'ui/clicks'}", 2, nullptr},
        {"{[3] = 'x'}", 3, nullptr},
        {"{[16] = 'ui/clicks'}", 16, nullptr},
        {"{}", 0, nullptr},
        {"{[17] = 'x'}", -1, "group keys are whole numbers from 1 to 16"},
        {"{[0] = 'x'}", -1, "group keys are whole numbers from 1 to 16"},
        {"{[1.5] = 'x'}", -1, "group keys are whole numbers from 1 to 16"},
        {"{name = 'x'}", -1, "group keys are whole numbers from 1 to 16"},
        {"{[1] = 5}", -1, "group names are strings"},
        {"nil", -1, "table expected"},
    };
    for (const Case& c : cases) {
        // Without this, a refused table would show the count of the case before it, such as the 16
        // left by {[16] = 'ui/clicks'}.
        sound.getProject()->loadSampleData(nullptr, 0, nullptr, 0, 0); // resets the count
        const std::string error = runLua(L, std::string("sound:loadSoundGroups(") + c.table + ")");
        if (c.count >= 0) {
            EXPECT_EQ(error, "") << c.table;
            EXPECT_EQ(sound.getProject()->lastSampleDataCount(), c.count) << c.table;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.table << ": " << error;
            // A bad key or name refuses the whole table before the kit is called, so the count is
            // still the 0 from the reset.
            EXPECT_EQ(sound.getProject()->lastSampleDataCount(), 0) << c.table << ": nothing loads";
        }
    }
    // The named groups do load; the empty slots and unknown names are passed over.
    EXPECT_EQ(waitForGroup("music/menu"), audio::kStateReady);
    // ui/clicks was named in slot 2 of one case and in slot 16 of another, where the fifteen slots
    // before it were empty.
    EXPECT_EQ(waitForGroup("ui/clicks"), audio::kStateReady);
}

TEST_F(SoundManagerLua, TheStreamingSetHoldsAtMost128Names)
{
    // Adding bank1 a second time to a full set must succeed, because it needs no new place. Only a
    // new name such as bank129 is refused. The method is passed to pcall as a plain function, so
    // sound is given again as its self argument.
    EXPECT_EQ(runLua(L, R"(
        for i = 1, 128 do sound:setStreaming("bank" .. i, true) end
        sound:setStreaming("bank1", true) -- already there
        ok, err = pcall(sound.setStreaming, sound, "bank129", true)
    )"),
              "");
    EXPECT_EQ(sound.getStreamingCount(), 128);
    EXPECT_NE(evalLua(L, "err").find("no room for \"bank129\""), std::string::npos) << evalLua(L, "err");
    EXPECT_FALSE(sound.isStreaming("bank129"));
    // Taking bank7 out leaves 127 names, the unknown name changes nothing, and bank129 then fills
    // the free place, which brings the count back to 128.
    EXPECT_EQ(runLua(L, R"(
        sound:setStreaming("bank7", false)
        sound:setStreaming("never", false)
        sound:setStreaming("bank129", true)
    )"),
              "");
    EXPECT_EQ(sound.getStreamingCount(), 128);
    EXPECT_FALSE(sound.isStreaming("bank7"));
    EXPECT_TRUE(sound.isStreaming("bank129"));
    // Every other name is still found after the removal's backward shift.
    for (int32_t i = 1; i <= 128; ++i)
        if (i != 7)
            EXPECT_TRUE(sound.isStreaming(("bank" + std::to_string(i)).c_str())) << i;
}

TEST_F(SoundManagerLua, CategoriesTakeVolumePauseAndMute)
{
    // The crowd category starts at 0.8 from the project. That value has no exact binary form and
    // is compared with a tolerance, while 0.5 is exact and can be compared directly. An unknown
    // category reads as 0, and setting its volume raises no error.
    EXPECT_EQ(runLua(L, R"(
        assert(math.abs(sound:getCategoryVolume("crowd") - 0.8) < 1e-6)
        sound:setCategoryVolume("crowd", 0.5)
        assert(sound:getCategoryVolume("crowd") == 0.5)
        sound:setCategoryPause("music", true)
        sound:muteCategory("master", true)
        assert(sound:getCategoryVolume("no such") == 0)
        sound:setCategoryVolume("no such", 1)
    )"),
              "");
    // Pause and mute are read back from the kit's own categories, because the script only made the
    // calls. Each flag starts false, so a true has to come from the kit.
    audio::EventCategory master, music;
    ASSERT_EQ(sound.getEventSystem()->getCategory("master", &master), audio::kOk);
    ASSERT_EQ(sound.getEventSystem()->getCategory("music", &music), audio::kOk);
    bool muted = false, paused = false;
    master.getMute(&muted);
    music.getPaused(&paused);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(paused);
    sound.muteCategory("master", false);
    // The variable still holds true from the check above, so the false has to be written by this
    // call.
    master.getMute(&muted);
    EXPECT_FALSE(muted);
}

TEST_F(SoundManagerLua, ListenersTakeTheirPositions)
{
    EXPECT_EQ(runLua(L, R"(
        sound:set3dNumListeners(2)
        sound:setListenerWorldPosition(1, native.vec3(4, 5, 6))
        sound:setListenerWorldPosition(7, native.vec3(4, 5, 6)) -- no such listener: nothing
        sound:set3dNumListeners(1000)
    )"),
              "");
    // The request for 1000 listeners changed nothing: the count is still the 2 set at the start of
    // the script.
    EXPECT_EQ(sound.getEventSystem()->numListeners(), 2);
}

TEST_F(SoundManagerLua, ReportsCopyTheKitsRecords)
{
    // Only music/menu is loaded, which is why the script can expect a sample memory of 0 for
    // crowd.fsb and 70000 bytes of bank memory for the group.
    sound.loadSoundGroup("music/menu");
    ASSERT_EQ(waitForGroup("music/menu"), audio::kStateReady);
    // An unknown event gives nil first, and an unknown group gives exactly one value, not three.
    // Bank memory is counted for the group, so the report on the single event theme shows 0 for
    // it. An unknown group still yields a details record, with 0 in memoryfsb, so a script can
    // read its fields without testing for nil.
    EXPECT_EQ(runLua(L, R"(
        local info = sound:getSystemInfo()
        assert(info.maxwavebanks == 3 and info.numevents == 5, info.maxwavebanks .. " " .. info.numevents)
        local bank = info.wavebankinfo
        assert(bank.name == "crowd.fsb" and bank.samplememory == 0, bank.name)
        assert(bank.type == 0 and bank.numstreams == 0)
        local index, name, event = sound:getEventInfo("music/menu", "theme")
        assert(index == 0 and name == "theme", tostring(index) .. " " .. tostring(name))
        assert(event.wavebankinfo.name == "music.fsb" and event.maxwavebanks == 1)
        assert(event.channelsplaying == 0 and event.audibility == 0)
        assert(sound:getEventInfo("music/menu", "nothing") == nil)
        assert(select("#", sound:getEventInfo("no/such", "theme")) == 1)
        local whole = sound:getMemoryDetails()
        local group = sound:getMemoryDetails("music/menu")
        local one = sound:getMemoryDetails("music/menu", "theme")
        assert(group.memoryfsb == 70000 and group.eventgroupi > 0, group.memoryfsb)
        assert(one.memoryfsb == 0 and one.eventinstance == 0)
        assert(sound:getMemoryDetails("no/such").memoryfsb == 0)
        assert(whole.eventinstancepool >= 0 and whole.other >= 0)
        local T = native.ESoundType
        assert(T.FmodEvent ~= nil and T.WavFile ~= nil and T.FmodEvent ~= T.WavFile and T.Count == 2)
        for _, name in ipairs({"CFmodSystemInfo", "CFmodEventInfo", "CFmodWaveBankInfo", "CFmodMemoryUsageDetails"}) do
            assert(pcall(native[name]) == false, name .. ": reports are not made by scripts")
        end
    )"),
              "");
}

TEST_F(SoundManagerLua, TheSystemObjectStandsForTheKitsSystem)
{
    lua_getglobal(L, "sound");
    lua_getfield(L, -1, "getSystemObject");
    // The stack now holds the manager and then the method, so index -2 copies the manager as the
    // self argument.
    lua_pushvalue(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    // Compares addresses, so the script must be given the manager's own system object and not a
    // copy of it.
    EXPECT_EQ(luaCheckSelf(L, &g_CFMODSystemClassInfo, -1), sound.getSystem());
    // The call replaced the method and its argument with one result. Two values remain, the
    // manager and that result.
    lua_pop(L, 2);
}

// A manager whose project read failed never waits and never reaches the kit.
TEST(SoundManagerNotReady, CategoryOperationsReturnAtOnceAfterAFailedProjectRead)
{
    // Built by hand because the fixture asserts that init succeeds. The blob source is declared
    // first so that it is destroyed last, after the manager that was given its address.
    tvtest::SharedBlobSource blobs;
    blobs.add(CSoundManager::kProjectName, soundTestProject());
    // The project blob is there and has its size, but its read is cancelled, so init gets as far
    // as the read and then returns false.
    blobs.setFailing(CSoundManager::kProjectName);
    CSoundManager sound;
    EXPECT_FALSE(sound.init(&blobs, false, nullptr));
    tvtest::LuaState L(registerSoundClasses);
    luaPushObjectPointer(L, &g_CSoundManagerClassInfo, &sound);
    lua_setglobal(L, "sound");
    // Each query has a plain answer without a kit: volume 0, not loaded, not initialised, a sound
    // that is not ready. getSystemInfo still returns a record, with numevents at 0, so scripts
    // need no nil check.
    EXPECT_EQ(runLua(L, R"(
        assert(sound:getCategoryVolume("master") == 0)
        sound:muteCategory("master", true)
        sound:loadSoundGroups({"music/menu"})
        sound:loadSoundGroup("music/menu")
        assert(not sound:isSoundGroupLoaded("music/menu"))
        assert(not sound:isInitialised())
        assert(sound:getSound("music/menu", "theme"):isReady() == false)
        assert(sound:getSystemInfo().numevents == 0)
    )"),
              "");
    // The state is closed before the shutdown, so no script object is left to reach the manager
    // afterwards.
    L.close();
    sound.shutdown();
}

TEST(SoundProxy, TheSubstitutesTakeTheirOwnArgumentsAndTouchNoKit)
{
    tvtest::LuaState L(registerSoundClasses);
    // The braces set the proxy's members to zero. No blob source or manager is made in this test,
    // so the calls below have no kit to reach.
    CSoundManagerProxy proxy = {};
    luaPushObjectPointer(L, &g_CSoundManagerProxyClassInfo, &proxy);
    lua_setglobal(L, "proxy");
    // The substitutes differ from the real classes in what they accept and answer. getSound takes
    // extra arguments, the sound's setWorldPosition takes three numbers instead of a vector, the
    // listener position has no index before it, and setStreaming may be called with nothing. The
    // category volume is 1 here, where a manager that is not ready answers 0.
    EXPECT_EQ(runLua(L, R"(
        local s = proxy:getSound("crowd/ambience", "cheer", 1, {})
        assert(getmetatable(s) == getmetatable(native.CSoundProxy()))
        s:play() s:stop() s:setVolume(1) s:setParameterValue("x", 2) s:setWorldPosition(1, 2, 3)
        assert(s:getVolume() == 0 and s:isReady() == false and s:isPlaying() == false)
        proxy:unloadSound("g", native.CSound())
        assert(proxy:getCategoryVolume("master") == 1)
        proxy:setCategoryVolume("master", 0.5)
        proxy:setCategoryPause("master", true)
        proxy:muteCategory("master", true)
        assert(proxy:getSystemObject() == nil)
        proxy:setListenerWorldPosition(native.vec3(1, 2, 3))
        proxy:loadSoundGroup("g", true, false)
        proxy:unloadSoundGroup("g")
        assert(proxy:getCurrentAllocation() == 0 and proxy:getMaxAllocation() == 0)
        proxy:setStreaming()
    )"),
              "");
    struct Case {
        const char* call;
    };
    // The first two calls would suit the real classes, with a listener index or a vector, and the
    // substitutes must refuse them. The other two leave out the category name and pass a number
    // where a sound belongs. An error is expected from each, so the text from runLua must not be
    // empty.
    for (const Case c : {Case{"proxy:setListenerWorldPosition(1, native.vec3(1, 2, 3))"},
                         Case{"native.CSoundProxy():setWorldPosition(native.vec3(1, 2, 3))"},
                         Case{"proxy:getCategoryVolume()"}, Case{"proxy:unloadSound('g', 5)"}})
        EXPECT_NE(runLua(L, c.call), "") << c.call << " checks its arguments";
}

} // namespace
