// Proxy input: recording a fake pad to a file, playing it back, connected
// controllers set from scripts, and damaged files that stop playback cleanly.
#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/input/CProxyControlManager.h"
#include "tests/game/app/input/fake_input.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kProxyPad = tvtest::FakeInputController::kPadType;
constexpr int32_t kProxyCross = 11;
constexpr float kFrame = 1.0f / 60.0f;

class ProxyInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "proxyinput");
        fs = paWin32FileSystem::create();
        fs->setRoot((dir.path() + "/").c_str());
        proxy = new CProxyControlManager(&real, fs);
        ASSERT_TRUE(proxy->init(-1.0f));
    }
    void TearDown() override
    {
        delete proxy;
        delete fs;
    }

    // Records a press of cross on frame 3 and its release on frame 6.
    void recordPressAndRelease(const char* name)
    {
        ASSERT_TRUE(proxy->recordProxyInput(kProxyPad, 0, name));
        for (int frame = 0; frame < 10; ++frame) {
            real.pad.now[kProxyCross] = frame >= 3 && frame < 6 ? 1.0f : 0.0f;
            proxy->update(kFrame);
        }
        ASSERT_TRUE(proxy->stopProxyInput(kProxyPad, 0));
    }
    std::vector<uint8_t> fileBytes(const char* name)
    {
        std::ifstream in(dir / ("proxyinput/" + std::string(name)), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir / ("proxyinput/" + std::string(name)), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Plays the file; the number of updates until the slot went idle (0 when it never did).
    int playToEnd(const char* name, std::vector<float>* cross = nullptr)
    {
        if (!proxy->playProxyInput(kProxyPad, 0, name))
            return -1;
        for (int update = 1; update <= 50; ++update) {
            proxy->update(kFrame);
            if (cross)
                cross->push_back(proxy->getController(kProxyPad, 0)->getChannel(kProxyCross));
            if (proxy->getMode(kProxyPad, 0) == CProxyControlManager::kIdle)
                return update;
        }
        return 0;
    }

    tvtest::TempDir dir{"tv_proxy"};
    paFileSystem* fs = nullptr;
    tvtest::FakeInputControlManager real;
    CProxyControlManager* proxy = nullptr;
};

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

TEST_F(ProxyInputTest, RecordingAPressAndReleaseWritesTwoRecords)
{
    recordPressAndRelease("press.bin");
    const std::vector<uint8_t> bytes = fileBytes("press.bin");
    ASSERT_EQ(bytes.size(), 2u * (8 + 8));
    float value;
    int32_t count, index;
    memcpy(&count, &bytes[4], 4);
    memcpy(&index, &bytes[8], 4);
    memcpy(&value, &bytes[12], 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(index, kProxyCross);
    EXPECT_EQ(value, 1.0f);
    memcpy(&value, &bytes[16 + 12], 4);
    EXPECT_EQ(value, 0.0f);
}

TEST_F(ProxyInputTest, PlaybackKeepsUnnamedChannelsAndEndsIdle)
{
    recordPressAndRelease("press.bin");
    std::vector<float> cross;
    const int updates = playToEnd("press.bin", &cross);
    ASSERT_GT(updates, 0);
    // Pressed for a stretch of updates between the two records, then released.
    int pressed = 0;
    for (float v : cross)
        pressed += v == 1.0f;
    EXPECT_GE(pressed, 2);
    EXPECT_EQ(cross.back(), 0.0f);
    EXPECT_EQ(proxy->getController(kProxyPad, 0), &real.pad);
}

TEST_F(ProxyInputTest, GetControllerDependsOnModeAndProxyOnly)
{
    recordPressAndRelease("press.bin");
    ASSERT_TRUE(proxy->recordProxyInput(kProxyPad, 0, "again.bin"));
    EXPECT_EQ(proxy->getController(kProxyPad, 0), &real.pad);
    proxy->stopProxyInput(kProxyPad, 0);
    ASSERT_TRUE(proxy->connectProxyInput(kProxyPad, 0));
    EXPECT_EQ(proxy->getController(kProxyPad, 0), &real.pad);
    proxy->setProxyOnlyInput(true);
    EXPECT_NE(proxy->getController(kProxyPad, 0), &real.pad);
    proxy->setProxyOnlyInput(false);
    proxy->stopProxyInput(kProxyPad, 0);
    ASSERT_TRUE(proxy->playProxyInput(kProxyPad, 0, "press.bin"));
    EXPECT_NE(proxy->getController(kProxyPad, 0), &real.pad);
    // A slot that is not idle refuses to start again; missing slots do nothing.
    EXPECT_FALSE(proxy->connectProxyInput(kProxyPad, 0));
    EXPECT_FALSE(proxy->playProxyInput(kProxyPad, 4, "press.bin"));
    EXPECT_EQ(proxy->getController(kProxyPad, 7), nullptr);
    EXPECT_FALSE(proxy->playProxyInput(kProxyPad, 1, "missing.bin"));
    EXPECT_EQ(proxy->getMode(kProxyPad, 1), CProxyControlManager::kIdle);
}

TEST_F(ProxyInputTest, DamagedFilesStopPlaybackCleanly)
{
    recordPressAndRelease("press.bin");
    const std::vector<uint8_t> good = fileBytes("press.bin");
    auto withCount = [&](uint32_t count) {
        std::vector<uint8_t> bytes = good;
        memcpy(&bytes[4], &count, 4);
        return bytes;
    };
    std::vector<uint8_t> channel200 = good;
    const uint32_t index200 = 200;
    memcpy(&channel200[8], &index200, 4);
    std::vector<uint8_t> notFinite = good;
    const uint32_t nan = bits(std::nanf(""));
    memcpy(&notFinite[12], &nan, 4);
    std::vector<uint8_t> hugeCount;
    put32(hugeCount, bits(0.0f));
    put32(hugeCount, 0x7FFFFFFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"count0.bin", withCount(0)},
        {"count129.bin", withCount(129)},
        {"countneg.bin", withCount(0xFFFFFFFF)},
        {"counthuge.bin", hugeCount},
        {"channel200.bin", channel200},
        {"nan.bin", notFinite},
        {"cut.bin", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"cuthead.bin", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"cuttime.bin", std::vector<uint8_t>(good.begin(), good.begin() + 2)},
    };
    for (const Case& c : cases) {
        writeFile(c.name, c.bytes);
        EXPECT_GT(playToEnd(c.name), 0) << c.name;
        EXPECT_EQ(proxy->getMode(kProxyPad, 0), CProxyControlManager::kIdle) << c.name;
    }
}

class ProxyInputLuaTest : public ProxyInputTest {
protected:
    void SetUp() override
    {
        ProxyInputTest::SetUp();
        L = tvtest::openLuaState(luaRegisterCProxyControlManager);
        luaPushObjectPointer(L, &g_CProxyControlManagerClassInfo, proxy);
        lua_setglobal(L, "proxy");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        ProxyInputTest::TearDown();
    }
    std::string run(const char* code)
    {
        std::string error;
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    lua_State* L = nullptr;
};

TEST_F(ProxyInputLuaTest, ConnectedPadDownAfterTheNextUpdate)
{
    EXPECT_EQ(run("proxy:connectProxyInput('pad', 1); proxy:setProxyChannel('pad', 1, 'cross', 1.0)"), "");
    CInputController* pad = nullptr;
    proxy->setProxyOnlyInput(true);
    pad = proxy->getController(kProxyPad, 0);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->connected());
    EXPECT_FALSE(pad->isDown(kProxyCross, 0.5f));
    proxy->update(kFrame);
    EXPECT_TRUE(pad->isDown(kProxyCross, 0.5f));
    EXPECT_EQ(run("proxy:stopProxyInput('pad', 1)"), "");
    EXPECT_FALSE(pad->connected());
}

TEST_F(ProxyInputLuaTest, FileNamesArePlainNamesInTheProxyFolder)
{
    for (const char* name : {"../escape.bin", "/etc/passwd", "a/b", "", ".hidden"}) {
        lua_pushstring(L, name);
        lua_setglobal(L, "name");
        EXPECT_NE(run("proxy:recordProxyInput('pad', 1, name)").find("not a plain file name"), std::string::npos)
            << name;
    }
    EXPECT_EQ(proxy->getMode(kProxyPad, 0), CProxyControlManager::kIdle);
    EXPECT_EQ(run("proxy:recordProxyInput('pad', 1, 'ok.bin'); proxy:stopProxyInput('pad', 1)"), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "proxyinput/ok.bin"));
    EXPECT_EQ(run("proxy:playProxyInput('pad', nil, 'ok.bin'); proxy:setProxyChannel('mouse', 9, 'x', 1)"), "");
}

} // namespace
