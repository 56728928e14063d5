// The holder sweep (tests/support/lua/sweep.lua) over the whole table
// `native`, as the program fills it: objects given to every member of every
// other class and then ended the ways a script can (dispose, finaliser,
// collection, the owner's end, the block growing), and calls whose
// arguments' metamethods, or the functions natives keep and call back in
// the frames after, end the object in use. Only Lua errors may come out.
// The default run is a fixed sample (seed 1, 2200 pairs, 8000 trapped calls,
// within the processor time it had before more classes were made live);
// TV_SWEEP_SEED, TV_SWEEP_PAIRS and
// TV_SWEEP_TRAPS pick another or a longer one by hand, TV_SWEEP_CLASSES
// sweeps only the classes it names. The long run by hand, clean: seed 2,
// 12000 pairs, 48000 trapped calls (TV_SWEEP_SEED=2 TV_SWEEP_PAIRS=12000
// TV_SWEEP_TRAPS=48000 build/test/tests/game_sweep_tests).
#include "game/app/options/paCommandLine.h"
#include "game/app/program/detail/CApplication.h"
#include "game/online/CSystemEventManager.h"
#include "tests/game/app/app_lua_support.h"
#include "tests/game/app/program/app_test_peer.h"
#include "tests/game/app/sweep_objects.h"
#include "tests/game/players/rule_reader_guard.h"
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <memory>
#include <string>

namespace {

class HolderSweep : public AppLuaFixture {
protected:
    // An application initialised over the game data (its init thread stopped
    // before its own Lua host, as the services tests do), its services the
    // getters of `native` answer; then the working folder is a temporary
    // one, so its file system writes nothing into the game data.
    void startWithApplication()
    {
        char folder[4096];
        ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
        savedFolder = folder;
        options.setOption("workingdir", TV_GAME_DATA_DIR);
        options.setOption("initforceexit", "0");
        app = std::make_unique<CApplication>();
        ASSERT_TRUE(app->init(&options, &workers, &events));
        app->joinInitThread();
        start({"app"}, TV_APP_TEST_SCRIPTS, &options);
    }
    void registerServices()
    {
        app->registerNativeServices(host, CApplicationTestPeer(*app).getMainFileSystem());
        ASSERT_EQ(chdir(workFolder.path().c_str()), 0);
    }
    // The application, the sweep's objects over it and its services, and
    // the makers' scripts loaded.
    void startSweep()
    {
        ASSERT_NO_FATAL_FAILURE(startWithApplication());
        objects = std::make_unique<tvtest::SweepObjects>(L, engine.get());
        ASSERT_NO_FATAL_FAILURE(registerServices());
        ASSERT_EQ(objects->loadScripts(), "");
    }
    void TearDown() override
    {
        // The sweep's objects go before the application, as they were made after it.
        objects.reset();
        // The scripts close before the application's services go, as in the
        // program: what the sweep made over those services (a character
        // manager over the load monitor and texture manager) may still be
        // held by natives' kept functions until the state closes.
        AppLuaFixture::TearDown();
        if (app) {
            app->shutdown();
            app.reset();
        }
        if (!savedFolder.empty())
            EXPECT_EQ(chdir(savedFolder.c_str()), 0);
    }

    // The ball in flight reads the match rules, as after the program's start-up.
    playertest::RuleReaderGuard rules;
    tvtest::TempDir workFolder{"tv_sweep_work"};
    std::string savedFolder;
    paCommandLine options;
    paWorkerCounts workers{1, 1};
    CSystemEventManager events;
    std::unique_ptr<CApplication> app;
    std::unique_ptr<tvtest::SweepObjects> objects;
};

TEST_F(HolderSweep, EndedObjectsRaiseOnlyLuaErrors)
{
    ASSERT_NO_FATAL_FAILURE(startSweep());
    const std::string error = tvtest::runLua(L, R"lua(
        local function setting(name, default) return math.floor(tonumber(os.getenv(name)) or default) end
        -- TV_SWEEP_CLASSES="A B" sweeps only those classes, to run a fault again.
        local classes = native
        if os.getenv("TV_SWEEP_CLASSES") then
            classes = {}
            for name in os.getenv("TV_SWEEP_CLASSES"):gmatch("[%w_]+") do classes[name] = native[name] end
        end
        report = holderSweep(classes, {
            makers = holderMakers(),
            views = sweepViews(),
            seed = setting("TV_SWEEP_SEED", 1),
            pairs = setting("TV_SWEEP_PAIRS", 2200),
            traps = setting("TV_SWEEP_TRAPS", 8000),
            -- Faults known and being fixed elsewhere, left out until then
            -- ({phase =, holder =, member =, victim =, ending =, why = "..."}):
            -- none now.
            known = os.getenv("TV_SWEEP_ALL") and {} or {},
            skip = {},
            drive = sweepDrive,
        })
        if classes == native then
            assert(report.classes >= 40, report.classes)
            for _, name in ipairs({"CBallObject", "CPhysicsScene", "CPhysicsWorld", "CGameEntityManager",
                                   "CPhysicsEntity", "CBallPredictionTask"}) do
                assert(report.live[name], "no live " .. name .. " was swept")
            end
            -- Every bound class is made live, but for those still waiting for
            -- a maker (sweep_makers.lua); a new class without one is named.
            local missing = {}
            for _, name in ipairs(report.without) do
                if not sweepWithoutMakerYet[name] then missing[#missing + 1] = name end
            end
            assert(#missing == 0, "no live instance (give it a maker in tests/game/app/sweep_makers.lua): " ..
                                  table.concat(missing, " "))
            local stale = {}
            for name in pairs(sweepWithoutMakerYet) do
                if report.live[name] ~= false then stale[#stale + 1] = name end
            end
            table.sort(stale)
            assert(#stale == 0, "listed as without a maker, but live or gone: " .. table.concat(stale, " "))
        end
        assert(#report.faults == 0, table.concat(report.faults, "\n"))
    )lua", "=holder sweep");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

// A function a native calls back that ends what the call walks (the
// object, its owner, its scene) at its first call: the walk stops with a Lua
// error or goes on over what still stands, and so does a later call. The
// trap phase reaches these only by chance; here each runs every time.
TEST_F(HolderSweep, CallbacksThatEndWhatTheirWalkGoesOverRaiseOnlyLuaErrors)
{
    ASSERT_NO_FATAL_FAILURE(startSweep());
    const std::string error = tvtest::runLua(L, R"lua(
        local makers = holderMakers()
        local function collect(clip, f) clip:collect(0, f) end
        local function shaderValues(scene, f) scene:setShaderValues(f) end
        local function eachNode(scene, f) scene:forEachNode(f) end
        -- {class made, its walk given the function, the maker's ending the
        -- function runs}; a scene's walks go over one that holds a model.
        local model = "dispose model"
        local cases = {
            {"CSequencerClip", collect, "unload sequencer"},
            {"CSequencerClip", collect, "finalise sequencer"},
            {"CSequencerClip", collect, "dispose sequencer"},
            {"CGameScene", shaderValues, "dispose model, unload scene", model},
            {"CGameScene", shaderValues, "unload scene", model},
            {"CGameScene", shaderValues, "dispose model", model},
            {"CGameScene", shaderValues, "finalise scene", model},
            {"CGameScene", eachNode, "dispose model, unload scene", model},
        }
        for _, case in ipairs(cases) do
            local name = case[1] .. " " .. case[3]
            local ran = false
            -- (A maker's objects differ from one call to the next: the first
            -- with that ending.)
            for _ = 1, 4 do
                local object, endings = makers[case[1]]()
                if endings and endings[case[3]] and (not case[4] or endings[case[4]]) then
                    local calls = 0
                    local ok, err = pcall(case[2], object, function()
                        calls = calls + 1
                        if calls == 1 then endings[case[3]]() end
                    end)
                    assert(calls >= 1, name .. ": the function never ran")
                    assert(ok or type(err) == "string", name .. ": an error that is not a message")
                    ok, err = pcall(case[2], object, function() end)
                    assert(ok or type(err) == "string", name .. ", again: an error that is not a message")
                    ran = true
                    break
                end
            end
            assert(ran, name .. ": the maker never gave that ending")
        end
    )lua", "=callback traps");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

// Records reached only through a holder keep that holder alive as long as
// they live, and no longer: a long sweep makes thousands of them.
TEST_F(HolderSweep, MakersKeepNoHolderOnceItsRecordWent)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    tvtest::SweepObjects objects(L, engine.get());
    ASSERT_EQ(objects.loadScripts(), "");
    const std::string error = tvtest::runLua(L, R"lua(
        local makers = holderMakers()
        local names = {"CScoreInfo", "CPlayerStateMap", "CSupportVisualDescriptor", "CPlayerAttributes"}
        -- A finalised userdata's memory goes in the collection after its finaliser's.
        local function collect()
            collectgarbage("collect")
            collectgarbage("collect")
        end
        -- Each record, its holder dropped and collected, still reads its holder's memory.
        for _, name in ipairs(names) do
            local record = makers[name]()
            assert(record, name)
            collect()
            local class = getmetatable(record)
            for member, f in pairs(class) do
                if type(f) == "function" and not member:find("^__") then
                    local ok, e = pcall(f, record)
                    assert(ok or not tostring(e):find("disposed"), name .. "." .. member .. ": " .. tostring(e))
                end
            end
            for property in pairs(rawget(class, "__propget") or {}) do
                local ok, e = pcall(function() return record[property] end)
                assert(ok or not tostring(e):find("disposed"), name .. "." .. property .. ": " .. tostring(e))
            end
        end
        collect()
        local before = collectgarbage("count")
        for _ = 1, 100 do
            for _, name in ipairs(names) do makers[name]() end
        end
        collect()
        local kept = collectgarbage("count") - before
        assert(kept < 1024, string.format("%.0f KB kept after 400 records went", kept))
    )lua", "=makers");
    EXPECT_EQ(error, "");
    EXPECT_EQ(listener.fatalErrors, 0);
}

} // namespace
