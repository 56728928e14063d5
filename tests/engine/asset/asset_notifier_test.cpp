/*
 * Tests the asset notifier from C++ and from Lua, together with joins, holds and the load monitor.
 * The native tests attach labelled callbacks to a small asset, report it loaded or cancelled
 * themselves, and compare which labels ran and in what order. The Lua tests publish the notifier
 * as a global of the shared state, run a script and read its results back from globals. The
 * monitor tests register sources that write each call to one log, so the log shows the order
 * across sources.
 */
#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/base/detail/CJoin.h"
#include "engine/asset/base/paAssetNotifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/asset/asset_lua_support.h"

namespace {

using assettest::run;

// Setting loadedFlag and calling notifier.loaded() are separate steps. The flag only decides what
// isLoaded() answers, so a test can report an asset as loaded while the flag is still false.
struct NotifierAsset : CIAsset {
    explicit NotifierAsset(const char* label = "asset", bool isLoadedAlready = false)
        : name(label), loadedFlag(isLoadedAlready)
    {
    }
    bool isLoaded() override { return loadedFlag; }
    const char* getName() override { return name.c_str(); }
    std::string name;
    bool loadedFlag;
};

// Records "<tag>" for each callback that runs.
struct Recorder {
    // Both kinds of callback append here, so the list shows their order relative to each other.
    std::vector<std::string> events;
    struct Tag {
        Recorder* recorder;
        std::string label;
    };
    // Owned by the recorder. Callbacks keep a Tag's address as user data, and separate allocations
    // keep those addresses valid while the vector grows.
    std::vector<Tag*> tags;
    ~Recorder()
    {
        for (Tag* tag : tags)
            delete tag;
    }
    // A callback receives a single user pointer, so recorder and label travel together in one Tag.
    void* tag(const std::string& label)
    {
        tags.push_back(new Tag{this, label});
        return tags.back();
    }
    static void loaded(CIAsset*, void* user)
    {
        Tag* tag = static_cast<Tag*>(user);
        tag->recorder->events.push_back(tag->label);
    }
    static void cancelledCallback(CIAsset*, void* user)
    {
        Tag* tag = static_cast<Tag*>(user);
        // The prefix tells a cancellation apart from a normal run under the same label.
        tag->recorder->events.push_back("cancel:" + tag->label);
    }
};

class AssetNotifier : public ::testing::Test {
protected:
    paAssetNotifier notifier{"AssetNotifier"};
    Recorder recorder;

    void add(NotifierAsset& asset, const std::string& label, bool withCancel = false)
    {
        // Without withCancel the callback has a null cancel function, so a cancellation drops it
        // silently.
        notifier.addCallback({label.c_str(), &asset, &Recorder::loaded,
                              withCancel ? &Recorder::cancelledCallback : nullptr, recorder.tag(label)});
    }

    // Sets the globals `notifier` and, if given, `asset` for the scripts.
    void publish(NotifierAsset* asset = nullptr)
    {
        // The Lua state outlives the test but the notifier doesn't, so each script test must
        // publish its own before running code.
        assettest::setGlobalObject("notifier", &notifier, &g_CAssetNotifierClassInfo);
        if (asset)
            assettest::setGlobalObject("asset", asset, &g_CIAssetClassInfo);
    }
};

TEST_F(AssetNotifier, FirstAddedRunsFirstThenNewestFirst)
{
    NotifierAsset asset;
    add(asset, "A");
    add(asset, "B");
    add(asset, "C");
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(notifier.getInUse(), 3);
    asset.loadedFlag = true;
    EXPECT_EQ(notifier.loaded(&asset), 3);
    // The order is as if each later callback went in right behind the first: A, then A B, then A C
    // B.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(notifier.getInUse(), 0);
    EXPECT_EQ(notifier.getMostInUse(), 3);
    // Callbacks are used up when they run, so reporting the same asset again finds none. The
    // highest count, read just above, stays at 3.
    EXPECT_EQ(notifier.loaded(&asset), 0);
}

TEST_F(AssetNotifier, CallbackOnALoadedAssetRunsAtOnce)
{
    NotifierAsset asset("ready", true);
    // The asset already answers true to isLoaded(), so the callback runs inside addCallback and
    // leaves nothing waiting.
    add(asset, "now");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"now"}));
    EXPECT_EQ(notifier.getInUse(), 0);
    EXPECT_EQ(notifier.getPendingCount(), 0);
}

TEST_F(AssetNotifier, CancelledRunsOnlyOnCancelled)
{
    NotifierAsset asset;
    add(asset, "plain");
    add(asset, "withCancel", true);
    // Both callbacks are removed, though only one has something to run. That is why the loaded
    // report below finds nothing.
    notifier.cancelled(&asset);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"cancel:withCancel"}));
    EXPECT_EQ(notifier.getInUse(), 0);
    EXPECT_EQ(notifier.loaded(&asset), 0);
}

TEST_F(AssetNotifier, JoinRunsOnceAfterEveryAssetLoaded)
{
    NotifierAsset a("a"), b("b", true), c("c");
    int runs = 0;
    // The null entry and the already loaded b don't hold the join back, so it waits for a and c
    // alone.
    CIAsset* assets[] = {&a, nullptr, &b, &c};
    notifier.addJoinCallback(assets, 4, [](void* user) { ++*static_cast<int*>(user); }, &runs);
    EXPECT_EQ(runs, 0);
    notifier.loaded(&a);
    EXPECT_EQ(runs, 0);
    notifier.loaded(&c);
    EXPECT_EQ(runs, 1);
    // The join is used up after its one run, so a repeated report must not start it again.
    notifier.loaded(&c);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(notifier.getInUse(), 0);
}

TEST_F(AssetNotifier, JoinWithACancelledAssetNeverRuns)
{
    NotifierAsset a("a"), b("b");
    int runs = 0;
    CIAsset* assets[] = {&a, &b};
    notifier.addJoinCallback(assets, 2, [](void* user) { ++*static_cast<int*>(user); }, &runs);
    // Cancelling one asset settles the join for good: loading b afterwards can't run it, yet still
    // clears what waited on b.
    notifier.cancelled(&a);
    notifier.loaded(&b);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(notifier.getInUse(), 0);
    // Nothing to join: nothing happens.
    notifier.addJoinCallback(assets, 0, [](void* user) { ++*static_cast<int*>(user); }, &runs);
    notifier.addJoinCallback(assets, 2, nullptr, &runs);
    EXPECT_EQ(notifier.getInUse(), 0);
}

TEST_F(AssetNotifier, PendingCountsAssetsOnceAndJoins)
{
    NotifierAsset x("x"), y("y");
    add(x, "1");
    add(x, "2");
    add(y, "3");
    // Three callbacks wait, but two of them are for x, and each asset counts once.
    EXPECT_EQ(notifier.getPendingCount(), 2);
    const paString menu = paString::fromCString("menu");
    // A null name raises only the overall join count; a named join is also counted under its name.
    notifier.joinIncrement(nullptr);
    notifier.joinIncrement(&menu);
    notifier.joinIncrement(&menu);
    // Two assets plus three joins.
    EXPECT_EQ(notifier.getPendingCount(), 5);
    EXPECT_EQ(notifier.getNamedJoinCount(menu), 2);
    notifier.joinDecrement(&menu);
    notifier.joinDecrement(&menu);
    EXPECT_EQ(notifier.getNamedJoinCount(menu), 0);
    const paString unknown = paString::fromCString("unknown");
    // A name never incremented still lowers the overall count: the three joins fell to one with
    // the two "menu" decrements, and this one brings them to zero.
    notifier.joinDecrement(&unknown);
    EXPECT_EQ(notifier.getJoinCount(), 0);
    EXPECT_EQ(notifier.getPendingCount(), 2);
}

TEST_F(AssetNotifier, StopDropsCallbacksWithoutRunningThem)
{
    NotifierAsset x("x"), y("y");
    add(x, "1", true);
    add(y, "2");
    CIAsset* assets[] = {&x, &y};
    int runs = 0;
    notifier.addJoinCallback(assets, 2, [](void* user) { ++*static_cast<int*>(user); }, &runs);
    // Drops plain callbacks, callbacks with a cancel function and joins alike. Not even the cancel
    // function runs, which separates stop from cancelled.
    notifier.stop();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(notifier.getInUse(), 0);
    EXPECT_EQ(notifier.getPendingCount(), 0);
    EXPECT_EQ(notifier.loaded(&x), 0);
    EXPECT_EQ(runs, 0);
}

TEST_F(AssetNotifier, CallbacksAddedWhileRunningAreKept)
{
    struct Context {
        paAssetNotifier* notifier;
        NotifierAsset* other;
        int ran = 0;
    };
    NotifierAsset first("first"), second("second");
    Context context{&notifier, &second};
    // The outer callback registers another while the notifier is busy running callbacks. The new
    // one belongs to the second asset and must survive the end of that run.
    notifier.addCallback({"", &first,
                          [](CIAsset*, void* user) {
                              Context* c = static_cast<Context*>(user);
                              c->notifier->addCallback({"", c->other,
                                                        [](CIAsset*, void* u) { ++static_cast<Context*>(u)->ran; },
                                                        nullptr, c});
                          },
                          nullptr, &context});
    notifier.loaded(&first);
    // Nothing has run yet because the second asset isn't loaded; its callback is only waiting.
    EXPECT_EQ(context.ran, 0);
    notifier.loaded(&second);
    EXPECT_EQ(context.ran, 1);
}

// Each run adds the next callback to a loaded asset, so callbacks nest.
struct Nest {
    // Passed along as user data through every level, so all nested runs share one depth counter.
    paAssetNotifier* notifier;
    int limit;
    int depth = 0;
};

void addNested(CIAsset* asset, void* user)
{
    Nest* nest = static_cast<Nest*>(user);
    // Counts itself first, then adds another only below the limit. With a limit of 8, runs 1 to 7
    // each add one and run 8 adds none, which makes eight levels.
    if (++nest->depth < nest->limit)
        nest->notifier->addCallback({"", asset, &addNested, nullptr, user});
}

TEST(AssetNotifierNesting, EightLevelsAreAllowed)
{
    paAssetNotifier notifier("AssetNotifier");
    NotifierAsset loaded("loaded", true);
    // The asset is loaded, so each addCallback runs its callback before it returns, and the levels
    // pile up on the stack.
    Nest nest{&notifier, 8, 0};
    notifier.addCallback({"", &loaded, &addNested, nullptr, &nest});
    EXPECT_EQ(nest.depth, 8);
}

void nestNineDeep()
{
    paAssetNotifier notifier("AssetNotifier");
    NotifierAsset loaded("loaded", true);
    // One more than allowed: the eighth run adds a ninth, and that call ends the process.
    Nest nest{&notifier, 9, 0};
    notifier.addCallback({"", &loaded, &addNested, nullptr, &nest});
}

TEST(AssetNotifierDeathTest, NestingBeyondEightStops)
{
    // EXPECT_EXIT runs the call in a child process and checks the exit code as well as the
    // message, so a crash wouldn't pass for the controlled stop.
    EXPECT_EXIT(nestNineDeep(), ::testing::ExitedWithCode(1), "nest deeper than 8");
}

TEST(AssetNotifierDeathTest, PoolExhaustionStops)
{
    // The loop uses <= and so asks for 8193 callbacks, one more than the pool holds. The asset
    // isn't loaded, so they all wait, and even an entry with null functions takes a place.
    EXPECT_EXIT(
        {
            paAssetNotifier notifier("AssetNotifier");
            NotifierAsset asset;
            for (int i = 0; i <= paAssetNotifier::kPoolSize; ++i)
                notifier.addCallback({"", &asset, nullptr, nullptr, nullptr});
        },
        ::testing::ExitedWithCode(1), "more than 8192 callbacks");
}

// ---- Lua ----------------------------------------------------------------------------

TEST_F(AssetNotifier, LuaCallbacksRunProtectedInOrder)
{
    NotifierAsset asset("lua");
    publish(&asset);
    // An empty result means the chunk ran without an error. The second callback raises on purpose,
    // and the third is added through the asset's side of the binding.
    ASSERT_EQ(run(R"(
        order = ""
        notifier:addCallback(asset, function() order = order .. "a" end)
        notifier:addCallback(asset, function() error("boom") end, nil, "named")
        asset:addCallback(notifier, function() order = order .. "c" end, function() order = order .. "x" end)
        loadedNow = asset:isLoaded()
    )"),
              "");
    EXPECT_FALSE(assettest::boolean("loadedNow"));
    asset.loadedFlag = true;
    // The count includes the callback that raised, since it ran and was used up too.
    EXPECT_EQ(notifier.loaded(&asset), 3);
    // A, then the newest (c), then the one that raised; the error stops nothing.
    EXPECT_EQ(assettest::text("order"), "ac");
    // Neither the callbacks nor the caught error may leave values on the shared stack, where they
    // would pile up from test to test.
    EXPECT_EQ(lua_gettop(assettest::luaState()), 0);
    EXPECT_EQ(notifier.getInUse(), 0);

    // The asset now answers that it is loaded, so this callback runs during the call.
    ASSERT_EQ(run(R"(notifier:addCallback(asset, function() order = order .. "!" end))"), "");
    EXPECT_EQ(assettest::text("order"), "ac!");
}

TEST_F(AssetNotifier, LuaCancelCallbacks)
{
    NotifierAsset asset("lua");
    publish(&asset);
    ASSERT_EQ(run(R"(
        seen = ""
        notifier:addCallback(asset, function() seen = seen .. "L" end, function() seen = seen .. "C" end)
        notifier:addCallback(asset, function() seen = seen .. "l" end)
        notifier:assetJoinIncrement("menu")
        notifier:assetJoinIncrement()
    )"),
              "");
    // One asset, although it has two callbacks, plus one named and one unnamed join.
    EXPECT_EQ(notifier.getPendingCount(), 3);
    notifier.cancelled(&asset);
    // Only the first callback has a cancel function; the second is dropped without a sound.
    EXPECT_EQ(assettest::text("seen"), "C");
    ASSERT_EQ(run(R"(notifier:assetJoinDecrement("menu") notifier:assetJoinDecrement())"), "");
    EXPECT_EQ(notifier.getPendingCount(), 0);
    // A number in place of the function raises a Lua error, which run returns as a message.
    EXPECT_NE(run("notifier:addCallback(asset, 5)"), "");
}

// What stops native callers (callbacks nested without end, more callbacks
// waiting than the pool holds) is a Lua error for scripts.
TEST_F(AssetNotifier, LuaLimitsRaiseLuaErrors)
{
    NotifierAsset waiting("waiting");
    NotifierAsset ready("ready", true);
    publish(&waiting);
    assettest::setGlobalObject("ready", &ready, &g_CIAssetClassInfo);
    // The first part nests callbacks on a loaded asset until an add is refused; the error ends
    // inside the callbacks and the script goes on. The second part fills the pool with callbacks
    // for an unloaded asset. The cap of 10000 ends the loop even if no error ever comes.
    ASSERT_EQ(run(R"(
        depth = 0
        local function again()
            depth = depth + 1
            ready:addCallback(notifier, again)
        end
        notifier:addCallback(ready, again)
        added = 0
        local ok, err = true, nil
        while ok and added <= 10000 do
            ok, err = pcall(notifier.addCallback, notifier, asset, function() end)
            if ok then added = added + 1 end
        end
        failure = err
    )"),
              "");
    // Each run counts itself before adding the next, so the refused add leaves depth exactly at
    // the limit.
    EXPECT_EQ(assettest::number("depth"), paAssetNotifier::kMaxNesting);
    // The whole pool was free for the second part, so the nested callbacks gave their places back
    // even though one of them failed.
    EXPECT_EQ(assettest::number("added"), paAssetNotifier::kPoolSize);
    EXPECT_NE(assettest::text("failure").find("more than 8192 callbacks waiting"), std::string::npos)
        << assettest::text("failure");
    EXPECT_EQ(notifier.getInUse(), paAssetNotifier::kPoolSize);
    // Empties the full pool without running any of the script functions.
    notifier.stop();
}

TEST_F(AssetNotifier, JoinsAndHolds)
{
    publish();
    // Values are copied into globals at each step, because the locals are out of reach once the
    // chunk ends.
    ASSERT_EQ(run(R"(
        local join = native.CJoin(notifier, "menu")
        local intro = native.CHold(join, "intro")
        local outro = native.CHold(join, "outro")
        holdName = intro.identifier
        waiting = join.holdsWaiting
        hasWaiting = join:hasHoldsWaiting()
        sameNotifier = join.assetNotifier == notifier
        join:releaseHold(intro)
        join:releaseHold(intro) -- a second release changes nothing
        afterRelease = join.holdsWaiting
        releasedName = intro.identifier
        cancelledBefore = join.cancelled
        join:cancelHold(outro)
        cancelledAfter = join.cancelled
        afterCancel = join.holdsWaiting
        stillWaiting = join:hasHoldsWaiting()
        joinName = join.identifier
    )"),
              "");
    // A hold's identifier is the join's name, an arrow and its own name.
    EXPECT_EQ(assettest::text("holdName"), "menu->intro");
    EXPECT_EQ(assettest::number("waiting"), 2);
    EXPECT_TRUE(assettest::boolean("hasWaiting"));
    EXPECT_TRUE(assettest::boolean("sameNotifier"));
    // Two holds less one. The second release of the same hold must not lower the count again.
    EXPECT_EQ(assettest::number("afterRelease"), 1);
    // Releasing a hold clears its identifier.
    EXPECT_EQ(assettest::text("releasedName"), "");
    EXPECT_FALSE(assettest::boolean("cancelledBefore"));
    EXPECT_TRUE(assettest::boolean("cancelledAfter"));
    // A cancelled hold no longer counts as waiting, so cancelling the last one both marks the join
    // as cancelled and brings its count to zero.
    EXPECT_EQ(assettest::number("afterCancel"), 0);
    EXPECT_FALSE(assettest::boolean("stillWaiting"));
    EXPECT_EQ(assettest::text("joinName"), "menu");
    // Collects the script's joins and holds while the notifier they refer to still exists.
    lua_gc(assettest::luaState(), LUA_GCCOLLECT, 0);
}

TEST_F(AssetNotifier, HeldJoinOutlivesItsScriptReferences)
{
    publish();
    // No script variable refers to the join, so only the hold can keep it through the collections.
    // Two are run because Lua calls an object's finalizer in one cycle and frees its memory in a
    // later one.
    ASSERT_EQ(run(R"(
        hold = native.CHold(native.CJoin(notifier, "level"), "load")
        collectgarbage()
        collectgarbage()
        local join = hold.identifier
        holdName = join
    )"),
              "");
    EXPECT_EQ(assettest::text("holdName"), "level->load");
    // The hold keeps the join: releasing through it still works.
    ASSERT_EQ(run(R"(
        hold = nil
        collectgarbage()
    )"),
              "");
}

// ---- Load monitor ---------------------------------------------------------------

struct FakeSource : paLoadSource {
    // All sources of a test share one log, which the test owns and which must outlive them.
    FakeSource(int pending, std::vector<std::string>* log, const char* name) : pending(pending), log(log), name(name) {}
    int32_t getPendingCount() override
    {
        // Logs even when nothing is pending, so the tests can see which sources were asked.
        log->push_back(std::string("count:") + name);
        return pending;
    }
    void printPending() override { log->push_back(std::string("print:") + name); }
    void stop() override { log->push_back(std::string("stop:") + name); }
    const char* getName() override { return name; }
    int pending;
    std::vector<std::string>* log;
    const char* name;
};

TEST(AssetLoadMonitor, SumsStopsAndPrintsInOrder)
{
    std::vector<std::string> log;
    FakeSource a(0, &log, "a"), b(2, &log, "b"), c(3, &log, "c");
    CAssetLoadMonitor monitor;
    monitor.registerSource(&a);
    monitor.registerSource(&b);
    monitor.registerSource(&c);
    EXPECT_EQ(monitor.getPendingLoadCount(), 5);
    log.clear();
    EXPECT_TRUE(monitor.pendingLoads());
    // The question stops at the first source with something pending: a has 0, b has 2, so c is
    // never asked.
    EXPECT_EQ(log, (std::vector<std::string>{"count:a", "count:b"}));
    log.clear();
    monitor.printPendingLoads();
    // Every source is asked for its count, but only those above zero print; a has nothing to show.
    EXPECT_EQ(log, (std::vector<std::string>{"count:a", "count:b", "print:b", "count:c", "print:c"}));
    log.clear();
    monitor.stopAll();
    EXPECT_EQ(log, (std::vector<std::string>{"stop:a", "stop:b", "stop:c"}));

    monitor.registerSource(&b);
    // With b registered twice the list is a, b, c, b. Unregistering takes out just the first
    // match, which leaves a, c, b.
    monitor.unregisterSource(&b);
    ASSERT_EQ(monitor.getSourceCount(), 3);
    EXPECT_EQ(monitor.getSource(0), &a);
    EXPECT_EQ(monitor.getSource(1), &c);
    EXPECT_EQ(monitor.getSource(2), &b);
    b.pending = 0;
    c.pending = 0;
    // With b and c set to zero, and a at zero from the start, no source has anything pending.
    EXPECT_FALSE(monitor.pendingLoads());
}

TEST(AssetLoadMonitor, FromLua)
{
    std::vector<std::string> log;
    FakeSource a(1, &log, "a"), b(4, &log, "b");
    CAssetLoadMonitor monitor;
    monitor.registerSource(&a);
    monitor.registerSource(&b);
    assettest::setGlobalObject("monitor", &monitor, &g_CAssetLoadMonitorClassInfo);
    // The three calls share one chunk, so an error in any of them would show up as a non-empty
    // result.
    ASSERT_EQ(run("count = monitor:getPendingLoadCount() any = monitor:pendingLoads() monitor:printPendingLoads()"), "");
    EXPECT_EQ(assettest::number("count"), 5);
    EXPECT_TRUE(assettest::boolean("any"));
    // The print comes last in the chunk and b was registered last, so its line ends the log.
    EXPECT_EQ(log.back(), "print:b");
}

} // namespace
