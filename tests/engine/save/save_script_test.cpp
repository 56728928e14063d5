// What scripts see of saves (saves.lua): a save written, listed and read
// back frame by frame, the errors of a running operation and of a disposed
// object, the buffer a writer takes over, and a task that outlives its reader.
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/tasks/CTask.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/save/CISaveable.h"
#include "engine/save/CSaveReaderTask.h"
#include "engine/save/CSaveWriterTask.h"
#include "tests/engine/save/save_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A saveable that keeps the text of the buffer it is given, and fills
// buffers for scripts, which cannot write bytes themselves.
class TestSaveable : public CISaveable {
public:
    void declareSaveFields(paKeyedBlob&) override {}
    bool getSaveData(CDataBuffer*, int32_t, paKeyedBlob*, float, int32_t[4]) override { return true; }
    bool processSavedData(CDataBuffer* buffer) override
    {
        received.assign(reinterpret_cast<const char*>(buffer->data), strnlen(reinterpret_cast<const char*>(buffer->data), size_t(buffer->size)));
        return true;
    }
    void fill(CDataBuffer* buffer, const char* text) const
    {
        const int32_t n = int32_t(strlen(text)) < buffer->size ? int32_t(strlen(text)) : buffer->size;
        buffer->writeAt(0, text, n);
    }
    const char* text() const { return received.c_str(); }

    std::string received;
};

}

PA_LUA_CLASS(TestSaveable, g_SaveScriptSaveableClassInfo);
paLuaClassInfo g_SaveScriptSaveableClassInfo;

namespace {

// Save threads wait at their start while the gate is closed, so that a
// script meets its operations running.
std::atomic<bool> g_gateClosed{false};

plat::FileError waitAtGate(paSaveStep step)
{
    if (step == paSaveStep::kStart)
        while (g_gateClosed.load())
            std::this_thread::yield();
    return plat::FileError::None;
}

int holdThreads(lua_State*)
{
    g_gateClosed = true;
    return 0;
}

int releaseThreads(lua_State*)
{
    g_gateClosed = false;
    return 0;
}

TEST(SaveScript, AScriptSavesListsAndReadsFrameByFrame)
{
    savetest::SaveFolder folder;
    const savetest::ScopedSaveHook hook(waitAtGate);
    tvtest::LuaState L([&](paLuaTableScope& scope) {
        luaRegisterLargeInt(scope);
        luaRegisterUTCTime(scope);
        luaRunClassRegistration(scope, g_CSaveReaderTaskRegistration);
        luaRunClassRegistration(scope, g_CSaveWriterTaskRegistration);
        luaBeginClass<TestSaveable, CISaveable>(scope, "TestSaveable")
            .ownedConstructor<>()
            .method("fill", &TestSaveable::fill)
            .method("text", &TestSaveable::text);
    });
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    lua_register(L, "holdThreads", holdThreads);
    lua_register(L, "releaseThreads", releaseThreads);
    std::ifstream file(TV_TEST_SUPPORT_DIR "/../engine/save/saves.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_EQ(tvtest::runLua(L, text.str(), "@saves.lua"), "");

    std::string error;
    int frames = 0;
    const bool finished = tvtest::waitUntil([&] {
        ++frames;
        error = tvtest::runLua(L, "finished = frame()", "=frame");
        return !error.empty() || tvtest::globalBoolean(L, "finished");
    });
    g_gateClosed = false;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(finished) << "the script did not finish in time (" << frames << " frames)";
    EXPECT_GT(frames, 4);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Script000.SAV"});
}

} // namespace
