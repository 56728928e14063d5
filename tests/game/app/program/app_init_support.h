#pragma once
// An application initialised as the program does, over the game data the
// build packs (the working folder gamedata/ of the build tree), with a home
// folder of its own, the current folder put back afterwards and the log
// lines of init and shutdown recorded.
#include "engine/core/base/paLog.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/options/paCommandLine.h"
#include "game/online/CSystemEventManager.h"
#include "platform/win/win_testing.h"
#include "engine/render/device/paWindow.h"
#include "tests/game/app/program/app_test_peer.h"
#include "tests/game/app/shell/legal_screens_test_peer.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// Keeps every line logged while it is installed (from any thread: the blob
// reader and the job workers may log too).
class RecordingLog : public paLogSink {
public:
    bool write(const char*, int32_t, const char* text) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(text);
        return true;
    }
    // The lines that start with the prefix, without it.
    std::vector<std::string> withPrefix(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line.substr(prefix.size()));
        return out;
    }
    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    void clear()
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.clear();
    }
    bool empty() const
    {
        std::lock_guard<std::mutex> hold(mutex);
        return lines.empty();
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

using OptionList = std::vector<std::pair<const char*, const char*>>;

// Every line shutdown can log ("shutdown: <line>"), in its order. The
// serialisable-type registry goes after the network and online services and
// the graphics settings: they use the marshaller's registrations until then.
inline const std::vector<std::string> kShutdownOrder = {
    "loaders stop",
    "legal screens",
    "state machine",
    "Lua garbage-collector task",
    "leaderboard service",
    "party",
    "achievement service",
    "cloud storage service",
    "Steam achievements",
    "invitation manager",
    "rich presence controller",
    "Facebook client",
    "Twitter client",
    "network service",
    "graphics settings",
    "serialisable-type registry",
    "Lua debugger host",
    "Lua host",
    "HTTP request handler",
    "UI render aide",
    "input control manager",
    "frame-rate display",
    "font renderer",
    "text manager",
    "asset manager \"Game\"",
    "sound system",
    "display targets",
    "texture swap service and shader globals",
    "global texture pack",
    "texture manager",
    "memory packs",
    "CommentaryManager",
    "AnimUnitManager",
    "MotionSetManager",
    "AnimationManager",
    "CollisionBlobLoader",
    "HeadMorphManager",
    "blob manager",
    "file systems",
    "asset notifier and load monitor",
    "job manager",
    "renderer",
    "scene library",
    "window",
    "GPU task service",
    "marshaller",
    "game constants",
    "done",
};

// The shutdown order of a run that lacks the parts named (never made, or
// gone before shutdown).
inline std::vector<std::string> shutdownOrderWithout(std::initializer_list<std::string> absent)
{
    std::vector<std::string> out;
    for (const std::string& line : kShutdownOrder)
        if (std::find(absent.begin(), absent.end(), line) == absent.end())
            out.push_back(line);
    return out;
}

class AppInitFixture : public testing::Test {
protected:
    void SetUp() override
    {
        plat::win::testing::reset();
        char folder[4096];
        ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
        savedFolder = folder;
        paLog::instance()->addSink(&log);
        events.clear();
    }
    void TearDown() override
    {
        // The application goes before the options it points to.
        if (app) {
            app->shutdown();
            app.reset();
        }
        paLog::instance()->removeSink(&log);
        EXPECT_EQ(chdir(savedFolder.c_str()), 0);
        plat::win::testing::reset();
    }

    // Sets the options, with "workingdir" the game data unless the list names
    // one, and initialises a new application. The legal screens advance five
    // seconds a pass unless the list names "legalscreenstep": each pass
    // shows the next, and start-up waits no real seconds for them.
    bool initApp(const OptionList& list = {})
    {
        bool hasWorkingDir = false, hasLegalStep = false;
        for (const auto& [name, value] : list) {
            options->setOption(name, value);
            hasWorkingDir = hasWorkingDir || strcmp(name, "workingdir") == 0;
            hasLegalStep = hasLegalStep || strcmp(name, "legalscreenstep") == 0;
        }
        if (!hasWorkingDir)
            options->setOption("workingdir", TV_GAME_DATA_DIR);
        if (!hasLegalStep)
            options->setOption("legalscreenstep", "5");
        app = withoutRuleReader ? std::make_unique<CApplication>(nullptr) : std::make_unique<CApplication>();
        if (syncControlPort != 0)
            app->setSyncControlPort(syncControlPort);
        return app->init(options.get(), &workers, &events);
    }
    // What tests read of the application's parts.
    CApplicationTestPeer peer() const { return CApplicationTestPeer(*app); }
    // The legal screen the device's draw log shows last; null when none.
    const CTexture2* lastDrawnLegalScreen() const
    {
        const paLegalScreens* legal = peer().getLegalScreens();
        if (!legal || !app->getWindow() || !app->getWindow()->getDevice())
            return nullptr;
        const paLegalScreensTestPeer screens(*legal);
        const auto& draws = app->getWindow()->getDevice()->recorder().draws();
        for (auto draw = draws.rbegin(); draw != draws.rend(); ++draw)
            if (const int32_t index = screens.indexOfDeviceTexture(draw->textures[0]); index >= 0)
                return screens.getScreen(index);
        return nullptr;
    }

    tvtest::TempDir home{"tv_app_home"};
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    std::string savedFolder;
    RecordingLog log;
    std::unique_ptr<paCommandLine> options = std::make_unique<paCommandLine>();
    paWorkerCounts workers{1, 1};
    CSystemEventManager events;
    std::unique_ptr<CApplication> app;
    // The application is handed no rule reader.
    bool withoutRuleReader = false;
    // Non-zero: the developer sync server's control port (a test's own server).
    uint16_t syncControlPort = 0;
};

} // namespace apptest
