// The cloud title data: its text read into a whitelist (a count line, then
// one name a line), the reads it starts once the user is signed in online,
// busy while one runs and done after one succeeds, and the scripts' view.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "game/online/CStringVerification.h"
#include "game/online/cloud/CCloudStorageData.h"
#include "game/online/cloud/CloudStorageTitleData.h"
#include "platform/steam/services.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using CloudTitleData = onlinetest::SteamTest;

bool listed(const CStringVerificationWhitelist& list, const char* name)
{
    return list.contains(name);
}

TEST_F(CloudTitleData, CountLineThenNames)
{
    // These two lie on either side of the length limit. The name of 62 characters is kept, and the
    // one of 63 is left out without the whole text being refused.
    const std::string name62(62, 'N');
    const std::string name63(63, 'O');
    // A refused count line leaves an empty list, while odd lines after a good count do not cause
    // refusal. In "3\nALPHA\n\nBRAVO\nCHARLIE\n" the three counted lines are ALPHA, the blank one
    // and BRAVO, so CHARLIE is past the count. Carriage returns are dropped even inside a name,
    // making "BR\rAVO" into BRAVO. The zero-byte case passes its length of 14 because the string
    // would otherwise end at that byte.
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
        std::vector<std::string> names; // exactly these are listed
    } cases[] = {
        {"plain", "3\nALPHA\nBRAVO\nCHARLIE\n", true, {"ALPHA", "BRAVO", "CHARLIE"}},
        {"carriage returns and no final line feed", "2\r\nALPHA\r\nBR\rAVO", true, {"ALPHA", "BRAVO"}},
        {"a count above the lines present", "5\nALPHA\nBRAVO\n", true, {"ALPHA", "BRAVO"}},
        {"lines past the count", "1\nALPHA\nBRAVO\n", true, {"ALPHA"}},
        {"a blank line is one of the count", "3\nALPHA\n\nBRAVO\nCHARLIE\n", true, {"ALPHA", "BRAVO"}},
        {"62 characters, then 63", "2\n" + name62 + "\n" + name63 + "\n", true, {name62}},
        {"a zero byte ends the text", std::string("2\nALPHA\0BRAVO\n", 14), true, {"ALPHA"}},
        {"count 0", "0\nALPHA\n", true, {}},
        {"a count above the capacity", "1025\nALPHA\n", false, {}},
        {"a count that is no number", "x\nALPHA\n", false, {}},
        {"a negative count", "-1\nALPHA\n", false, {}},
        {"a count with a blank", " 1\nALPHA\n", false, {}},
        {"a blank count line", "\nALPHA\n", false, {}},
        {"a count of five digits", "00001\nALPHA\n", false, {}},
    };
    for (const Case& c : cases) {
        CStringVerificationWhitelist list;
        // An old entry shows whether the list is emptied first. It has to be gone after a refused
        // text as well as after an accepted one.
        list.add("LEFTOVER");
        EXPECT_EQ(CloudStorageTitleData::parseText(reinterpret_cast<const uint8_t*>(c.text.data()),
                                                   int32_t(c.text.size()), &list),
                  c.accepted)
            << c.what;
        // The count together with the lookups below proves that these names and no others are
        // listed.
        EXPECT_EQ(list.count, int32_t(c.names.size())) << c.what;
        for (const std::string& name : c.names)
            EXPECT_TRUE(listed(list, name.c_str())) << c.what << ": " << name;
        EXPECT_FALSE(listed(list, "LEFTOVER")) << c.what;
        // Strictly rising entries mean that the list is sorted and holds no entry twice.
        for (int32_t i = 1; i < list.count; ++i)
            EXPECT_LT(list.entries[i - 1], list.entries[i]) << c.what << ": sorted";
    }
}

TEST_F(CloudTitleData, AFullListOf1024Names)
{
    std::string text = "1024\n";
    // 1024 names fill the list to its capacity, as a count of 1025 is refused. The numbers keep
    // the names distinct.
    for (int32_t i = 0; i < 1024; ++i)
        text += "NAME" + std::to_string(i) + "\n";
    CStringVerificationWhitelist list;
    ASSERT_TRUE(CloudStorageTitleData::parseText(reinterpret_cast<const uint8_t*>(text.data()),
                                                 int32_t(text.size()), &list));
    EXPECT_EQ(list.count, 1024);
    // The text holds NAME1023 in capitals, so finding it in lower case shows that lookups ignore
    // case. Being the last line, it also shows that the full count was read.
    EXPECT_TRUE(list.contains("name1023"));
}

// A read that runs for `frames` updates, then brings the text (or fails).
struct ReadScript {
    std::string text;
    int32_t frames = 1;
    bool fail = false;
    // started counts the reads created and live those not yet destroyed. Both are kept in the
    // script and not in the read, so a test can still check them once the read is gone.
    int32_t started = 0;
    int32_t live = 0;
};

class ScriptedRead final : public CTask {
public:
    ScriptedRead(ReadScript* script, CDataBuffer* buffer) : m_script(script), m_buffer(buffer)
    {
        ++m_script->live;
        // The read expects a buffer opened to its full capacity. Its last byte is the one that
        // startScriptedRead overwrites after construction, so a second read fails here if the
        // buffer was not cleared in between.
        EXPECT_EQ(buffer->size, buffer->capacity);
        EXPECT_EQ(buffer->data[buffer->capacity - 1], 0) << "the buffer is cleared before each read";
    }
    ~ScriptedRead() override { --m_script->live; }
    void update(float) override
    {
        // The text arrives in the update that brings the counter from 1 to 0. Later updates find 0
        // and write nothing again, and a failing read never touches the buffer.
        if (m_left > 0 && --m_left == 0 && !m_script->fail) {
            m_buffer->writeAt(0, m_script->text.data(), int32_t(m_script->text.size()));
            // The size was the full capacity until now; this brings it down to the length of the
            // text.
            m_buffer->setSize(int32_t(m_script->text.size()));
        }
    }
    // A failure shows only after the read's frames have run; until then it is busy like any other.
    ETaskStatus getStatus() override { return m_left > 0 ? kTaskBusy : m_script->fail ? kTaskError : kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return {}; }

private:
    ReadScript* m_script;
    CDataBuffer* m_buffer;
    // Default initialisers run in the order of declaration, so m_script is already set when its
    // frames are read here. Moving this member above m_script would read an unset pointer.
    int32_t m_left = m_script->frames;
};

// The context is the pointer given to setReadStarter, here the test's ReadScript. The returned
// read is allocated with new and handed over to the title data, which has to destroy it.
CTask* startScriptedRead(CCloudStorageService*, CDataBuffer* buffer, void* context)
{
    auto* script = static_cast<ReadScript*>(context);
    ++script->started;
    auto* read = new ScriptedRead(script, buffer);
    // Scribbles on the buffer, which the next read must find cleared.
    buffer->data[buffer->capacity - 1] = 'Z';
    return read;
}


TEST_F(CloudTitleData, BusyWhileReadingThenDone)
{
    ReadScript script;
    script.text = "2\nGRASSBY\nCANALSIDE\n";
    script.frames = 3;
    CCloudStorageService service;
    CloudStorageTitleData data(&service);
    data.setReadStarter(&startScriptedRead, &script);

    plat::steam::testing::setLoggedOn(false);
    // An update while logged off starts nothing and does not count as busy, so the title data can
    // be updated from the first frame on.
    data.update(0.016f);
    EXPECT_EQ(script.started, 0) << "no read before the user is online";
    EXPECT_FALSE(data.isBusy());

    plat::steam::testing::setLoggedOn(true);
    data.update(0.016f);
    EXPECT_EQ(script.started, 1);
    EXPECT_TRUE(data.isBusy());
    // The update that starts a read does not advance it. With 3 frames, these two updates bring
    // the counter from 3 to 1, and the read is still busy.
    for (int frame = 0; frame < 2; ++frame) {
        data.update(0.016f);
        EXPECT_TRUE(data.isBusy()) << frame;
        EXPECT_FALSE(data.isDone()) << frame;
    }
    // The third update finishes the read, and in the same call the text is parsed, the read
    // destroyed and the title data marked as done.
    data.update(0.016f);
    EXPECT_FALSE(data.isBusy());
    EXPECT_TRUE(data.isDone());
    EXPECT_EQ(script.live, 0) << "the finished read is destroyed";
    EXPECT_EQ(data.getWhitelist()->count, 2);
    EXPECT_TRUE(data.getWhitelist()->contains("canalside"));
    data.update(0.016f);
    EXPECT_EQ(script.started, 1) << "done: nothing more is read";
}

TEST_F(CloudTitleData, AFailedReadStartsAgain)
{
    ReadScript script;
    script.text = "1\nGRASSBY\n";
    script.fail = true;
    // A null service is enough here because startScriptedRead ignores that argument.
    CloudStorageTitleData data(nullptr);
    data.setReadStarter(&startScriptedRead, &script);
    data.update(0.016f);
    // The first update starts the one-frame read and this one runs it into its error. The title
    // data is then neither busy nor done, so the next update may start another read.
    data.update(0.016f);
    EXPECT_FALSE(data.isDone());
    EXPECT_FALSE(data.isBusy());
    EXPECT_EQ(script.live, 0);
    script.fail = false;
    // Starts the second read. Its constructor checks that the mark left in the buffer by the first
    // one has been cleared.
    data.update(0.016f);
    EXPECT_EQ(script.started, 2);
    data.update(0.016f);
    EXPECT_TRUE(data.isDone());
    EXPECT_TRUE(data.getWhitelist()->contains("GRASSBY"));
}

// This platform's read brings nothing: done, with an empty whitelist.
TEST_F(CloudTitleData, ThePlatformsReadBringsNoNames)
{
    CloudStorageTitleData data(nullptr);
    // Even a read that brings nothing takes two updates, one to start it and one to collect its
    // result, so the title data is busy in between.
    data.update(0.016f);
    EXPECT_TRUE(data.isBusy());
    data.update(0.016f);
    EXPECT_TRUE(data.isDone());
    EXPECT_EQ(data.getWhitelist()->count, 0);
}

// A title data destroyed during a read destroys the read.
TEST_F(CloudTitleData, DestroyedWhileReading)
{
    // The script is declared outside the inner block because the read's destructor still counts
    // down live in it. With 100 frames the read cannot finish before the block ends.
    ReadScript script;
    script.frames = 100;
    {
        CloudStorageTitleData data(nullptr);
        data.setReadStarter(&startScriptedRead, &script);
        data.update(0.016f);
        EXPECT_EQ(script.live, 1);
    }
    EXPECT_EQ(script.live, 0);
}

class CloudTitleDataLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CloudStorageTitleDataRegistration);
        luaRunClassRegistration(scope, g_CStringVerificationRegistration);
    }
};

TEST_F(CloudTitleDataLua, ScriptsGetTheWhitelist)
{
    // This object is never updated. Its whitelist is filled by parsing a text straight into it, so
    // the script gets a usable list without any read or sign-in.
    CloudStorageTitleData data(nullptr);
    const char text[] = "1\nGRASSBY\n";
    CloudStorageTitleData::parseText(reinterpret_cast<const uint8_t*>(text), int32_t(strlen(text)),
                                     data.getWhitelist());
    luaPushValue<CloudStorageTitleData*>(L, &data);
    lua_setglobal(L, "titleData");
    // The list taken from the title data is passed on to CStringVerification, which is why the
    // fixture registers both classes. Scripts cannot construct a title data themselves and depend
    // on being handed one.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local list = titleData:getWhitelist()
        assert(list ~= nil)
        local check = native.CStringVerification("name", list)
        assert(check ~= nil)
        assert(not pcall(native.CloudStorageTitleData), "no constructor")
    )"),
              "");
}

} // namespace
