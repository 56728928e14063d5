/*
 * Drives the asset manager through loading, time budgets, lookup, unloading and destruction, using
 * an asset whose stages give scripted answers. The tests register assets, step the finalize and
 * binding passes by hand or wait for them, then check states, reference counts, call counters and
 * the notifier's reports. The scripted asset moves a fake clock at each finalize or bind, so
 * budget results don't depend on the machine's speed. The fixture deletes the manager at teardown
 * and then expects no live asset, which ties the tests to balanced references.
 */
#include "engine/asset/CAssetBase.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "platform/sys/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/wait.h"

namespace {

// The clock the passes read: each finalize or bind may advance it.
int64_t s_ticks = 0;
int64_t fakeCounter() { return s_ticks; }
// The cast drops any fraction of a tick, so the fake clock holds whole ticks just as a real
// counter does.
void advanceSeconds(double seconds) { s_ticks += int64_t(seconds * double(plat::kPerfFrequency)); }

// An asset whose stages answer from scripts of answers (the last repeats)
// and which records what was called.
class ManagerAsset final : public CAssetBase {
public:
    // The defaults describe an asset that succeeds at its first call of each stage. In these tests
    // a finalize or bind answer of 0 means try again next pass, 1 means done and 2 means failed;
    // finalize may also answer 3 to leave the queue. A start or unload answer of 0 is a refusal.
    explicit ManagerAsset(std::vector<int32_t> finalizeAnswers = {1}, std::vector<int32_t> bindAnswers = {1},
                       int32_t startAnswer = 1, int32_t unloadAnswer = 1)
        : finalizeAnswers(std::move(finalizeAnswers)), bindAnswers(std::move(bindAnswers)),
          startAnswer(startAnswer), unloadAnswer(unloadAnswer)
    {
        // Paired with the decrement in the destructor, so s_live shows how many assets exist at
        // any moment.
        ++s_live;
    }
    static constexpr paAssetKind kAssetKind{"a test asset"};
    const paAssetKind& getKind() const override { return kAssetKind; }
    int32_t startLoad() override { return startAnswer; }
    // The post-increment hands over the index of this call, from 0, while the counter already
    // includes it.
    int32_t finalize() override { return next(finalizeAnswers, finalizeCalls++); }
    int32_t bind(const paBindBudget&, PRenderInterface*) override { return next(bindAnswers, bindCalls++); }
    void onReady() override { ++readyCalls; }
    int32_t unload() override
    {
        ++unloadCalls;
        return unloadAnswer;
    }

    static int32_t next(const std::vector<int32_t>& answers, int call)
    {
        // Time moves before the answer is returned, so a pass that looks at the clock after a step
        // sees what the step cost.
        advanceSeconds(stepSeconds);
        // Holds the index at the last entry: {0, 1} answers 0, 1, 1, 1 and so on. The list needs
        // at least one entry, because size() - 1 on an empty one wraps to a huge value.
        return answers[std::min<size_t>(size_t(call), answers.size() - 1)];
    }

    std::vector<int32_t> finalizeAnswers;
    std::vector<int32_t> bindAnswers;
    int32_t startAnswer;
    int32_t unloadAnswer;
    int finalizeCalls = 0;
    int bindCalls = 0;
    int readyCalls = 0;
    int unloadCalls = 0;
    static int s_live;
    static double stepSeconds;

private:
    // Private, so a test can neither delete an asset nor put one on the stack; it has to give up
    // references and let the virtual destructor run through the base.
    ~ManagerAsset() override { --s_live; }
};
int ManagerAsset::s_live = 0;
double ManagerAsset::stepSeconds = 0;

using Events = blobtest::NotifierEvents;

// Each test gets its own notifier, manager and event list, while the clock and the asset counters
// are statics shared by the whole program.
class AssetManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The statics keep their values from the test before, so they are reset here. The manager
        // already exists by now, since members are built before SetUp runs.
        s_ticks = 0;
        plat::setPerfCounter(fakeCounter);
        ManagerAsset::s_live = 0;
        ManagerAsset::stepSeconds = 0;
    }
    void TearDown() override
    {
        // The manager must go first: its destruction may still unload assets, and the count below
        // is only meaningful afterwards. The fake clock stays in place until that is over.
        delete manager;
        EXPECT_EQ(ManagerAsset::s_live, 0) << "assets outlived their manager";
        plat::setPerfCounter(nullptr);
    }
    // The recorder is the user data for both callbacks. Call this while the asset is still
    // loading, because the notifier runs a callback at once when the asset is already loaded.
    void watch(CAssetBase* asset) { notifier.addCallback({"", asset, &Events::loaded, &Events::cancelled, &events}); }

    paAssetNotifier notifier{"AssetNotifier"};
    // Takes the address of the notifier, which is therefore declared above it and outlives the
    // manager deleted in TearDown.
    paAssetManager* manager = new paAssetManager("Game", nullptr, nullptr, nullptr, nullptr, &notifier, nullptr);
    Events events;
};

TEST_F(AssetManager, NamesSplitAtTheFirstHashAndTheLastSlash)
{
    struct Case {
        const char* name;
        const char* fileName;
        const char* shortName;
    };
    // For "a/b/c#x#y" the cut at the first hash gives "a/b/c", and the cut after the last slash
    // gives "c". A path ending in a slash, as in "dir/#Blob", leaves an empty short name rather
    // than "dir".
    const Case cases[] = {
        {"models/bat.zada#Blob", "models/bat.zada", "bat.zada"},
        {"bat.zada", "bat.zada", "bat.zada"},
        {"a/b/c#x#y", "a/b/c", "c"},
        {"dir/#Blob", "dir/", ""},
        {"#Blob", "", ""},
    };
    for (const Case& c : cases) {
        CAssetBase* asset = manager->addReadyAsset(c.name, new ManagerAsset());
        EXPECT_STREQ(asset->getName(), c.name);
        EXPECT_STREQ(asset->getAssetName().c_str(), c.name);
        EXPECT_STREQ(asset->getFileName().c_str(), c.fileName) << c.name;
        EXPECT_STREQ(asset->getShortName(), c.shortName) << c.name;
        EXPECT_TRUE(asset->isReadyForUse());
        asset->release();
    }
}

TEST_F(AssetManager, LoadsThroughBothQueuesAndTellsTheNotifier)
{
    // Each stage waits once before it succeeds, so the asset needs two finalize passes and then
    // two binding passes.
    ManagerAsset* asset = new ManagerAsset({0, 1}, {0, 1});
    ASSERT_EQ(manager->addAsset("models/ball.zada", asset), asset);
    watch(asset);
    EXPECT_EQ(asset->getState(), kAssetLoading);
    EXPECT_EQ(asset->getRefCount(), 2) << "the caller's and the queue's";
    EXPECT_EQ(manager->getPendingCount(), 1);
    EXPECT_TRUE(manager->hasPendingWork());

    manager->processFinalize(0); // answers 0: waits for the next pass
    EXPECT_EQ(asset->finalizeCalls, 1);
    manager->processFinalize(0); // answers 1: on to Binding
    EXPECT_EQ(manager->getFinalizeCount(), 0);
    EXPECT_EQ(manager->getBindingCount(), 1);
    manager->processBinding(0);
    EXPECT_EQ(asset->getState(), kAssetLoading);
    // The second bind answers 1. Only now does the asset become ready, get its single onReady
    // call, lose the queue's reference and reach the notifier.
    manager->processBinding(0);
    EXPECT_EQ(asset->getState(), kAssetReady);
    EXPECT_TRUE(asset->isLoaded());
    EXPECT_EQ(asset->readyCalls, 1);
    EXPECT_EQ(asset->getRefCount(), 1) << "the queue's reference went";
    EXPECT_EQ(events.list, (std::vector<std::string>{"loaded:models/ball.zada"}));
    EXPECT_FALSE(manager->hasPendingWork());
    EXPECT_EQ(manager->getPendingCount(), 0);
    asset->release();
}

TEST_F(AssetManager, FailuresReleaseTheQueueReference)
{
    struct Case {
        const char* what;
        int32_t start;
        std::vector<int32_t> finalize;
        std::vector<int32_t> bind;
    };
    // One case for each place a load can fail. The finalize case waits once before it fails, so
    // that failing on a later pass is covered as well.
    const Case cases[] = {
        {"startLoad refuses", 0, {1}, {1}},
        {"finalize fails", 1, {0, 2}, {1}},
        {"bind fails", 1, {1}, {2}},
    };
    for (const Case& c : cases) {
        ManagerAsset* asset = new ManagerAsset(c.finalize, c.bind, c.start);
        manager->addAsset(c.what, asset);
        // Three rounds are more than any case needs: the slowest one answers 0 in the first round
        // and 2 in the second. The spare round shows that a failed asset isn't stepped back to
        // life.
        for (int pass = 0; pass < 3; ++pass) {
            manager->processFinalize(0);
            manager->processBinding(0);
        }
        EXPECT_EQ(asset->getState(), kAssetFailed) << c.what;
        EXPECT_TRUE(asset->isFinishedLoading()) << c.what;
        EXPECT_FALSE(asset->isReadyForUse()) << c.what;
        // Only the caller's reference is left, so the release below destroys the asset.
        EXPECT_EQ(asset->getRefCount(), 1) << c.what;
        EXPECT_FALSE(manager->hasPendingWork()) << c.what;
        EXPECT_EQ(asset->readyCalls, 0) << c.what;
        asset->release();
    }
    EXPECT_EQ(ManagerAsset::s_live, 0);
}

TEST_F(AssetManager, AFinalizeAnsweringThreeEndsThePass)
{
    ManagerAsset* first = new ManagerAsset({3});
    ManagerAsset* second = new ManagerAsset({1});
    manager->addAsset("first", first);
    manager->addAsset("second", second);
    // Answer 3 takes the first asset off the queue and also ends the pass, although no budget is
    // set and the second asset is waiting.
    manager->processFinalize(0);
    EXPECT_EQ(first->finalizeCalls, 1);
    EXPECT_EQ(second->finalizeCalls, 0) << "the pass ended at the first asset";
    EXPECT_EQ(manager->getFinalizeCount(), 1) << "the first asset left the queue";
    manager->processFinalize(0);
    EXPECT_EQ(second->finalizeCalls, 1);
    EXPECT_EQ(first->finalizeCalls, 1);
    // The asset that left by answering 3 keeps the queue's reference: its
    // own code took it elsewhere.
    first->release();
    // Two releases balance the two references, the caller's and the queue's.
    first->release();
    second->release();
}

TEST_F(AssetManager, APassVisitsEachAssetOnce)
{
    std::vector<ManagerAsset*> assets;
    for (int i = 0; i < 3; ++i) {
        assets.push_back(new ManagerAsset({0}));
        manager->addAsset(("waiting" + std::to_string(i)).c_str(), assets.back());
    }
    // Every asset answers 0 and stays queued, so a pass that ran until the queue was empty would
    // never return. It must stop after one step for each asset.
    manager->processFinalize(0); // no limit, yet it ends
    for (ManagerAsset* asset : assets)
        EXPECT_EQ(asset->finalizeCalls, 1);
    // An asset added during the wait joins the next pass.
    ManagerAsset* late = new ManagerAsset({0});
    manager->addAsset("late", late);
    manager->processFinalize(0);
    for (ManagerAsset* asset : assets)
        EXPECT_EQ(asset->finalizeCalls, 2);
    EXPECT_EQ(late->finalizeCalls, 1);
    // The three waiting assets and the late one are all still queued after answering 0.
    EXPECT_EQ(manager->getFinalizeCount(), 4);
    // Give the queue's references back through an unload with force.
    for (ManagerAsset* asset : assets)
        asset->finalizeAnswers = {1};
    late->finalizeAnswers = {1};
    // The argument is false, so this is an unload without force. The test still holds a reference
    // to each of the four assets, which is why they survive and the answer is false.
    EXPECT_FALSE(manager->unloadAll(false));
    EXPECT_EQ(ManagerAsset::s_live, 4) << "referenced assets are left alone";
    for (ManagerAsset* asset : assets)
        asset->release();
    late->release();
}

TEST_F(AssetManager, TheBudgetStopsAPassOnTheInjectedClock)
{
    struct Case {
        double budget;
        int stepped; // of five assets, each step taking 0.05 s
    };
    // Budgets are in seconds, and 0 means no limit. With 0.05 s a step, 0.1 is used up after two
    // steps; 0.12 is not (0.10 spent), so a third runs and ends at 0.15. A budget of 0.01 still
    // allows one step, since the time is only noticed afterwards. A negative budget allows none.
    const Case cases[] = {{0, 5}, {0.1, 2}, {0.12, 3}, {0.01, 1}, {-1, 0}, {1e9, 5}};
    for (const Case& c : cases) {
        std::vector<ManagerAsset*> assets;
        for (int i = 0; i < 5; ++i) {
            assets.push_back(new ManagerAsset({0}, {0}));
            manager->addAsset(("a" + std::to_string(i)).c_str(), assets.back());
        }
        ManagerAsset::stepSeconds = 0.05;
        // Starts each measured pass from zero, whatever earlier cases added to the clock.
        s_ticks = 0;
        manager->processFinalize(c.budget);
        int stepped = 0;
        for (ManagerAsset* asset : assets)
            stepped += asset->finalizeCalls;
        EXPECT_EQ(stepped, c.stepped) << "finalize budget " << c.budget;

        // The binding pass keeps the same budget.
        ManagerAsset::stepSeconds = 0;
        // A one-entry list answers 1 whatever the call counter has reached, so assets stepped
        // different numbers of times all move on alike.
        for (ManagerAsset* asset : assets)
            asset->finalizeAnswers = {1};
        // Steps cost no time here, and the loop brings all five assets into the binding queue
        // before the binding pass is measured.
        while (manager->getFinalizeCount() > 0)
            manager->processFinalize(0);
        ManagerAsset::stepSeconds = 0.05;
        s_ticks = 0;
        manager->processBinding(c.budget);
        stepped = 0;
        for (ManagerAsset* asset : assets)
            stepped += asset->bindCalls;
        EXPECT_EQ(stepped, c.stepped) << "binding budget " << c.budget;

        ManagerAsset::stepSeconds = 0;
        for (ManagerAsset* asset : assets)
            asset->bindAnswers = {1};
        // The bind answers are now 1, so the wait can finish. Both the pump function and its user
        // data may be null.
        manager->waitForAll(nullptr, nullptr);
        for (ManagerAsset* asset : assets) {
            EXPECT_TRUE(asset->isReadyForUse());
            asset->release();
        }
    }
}

TEST_F(AssetManager, TwoFindsShareOneAssetAndReleaseToZeroUnloads)
{
    ManagerAsset* asset = new ManagerAsset();
    manager->addReadyAsset("shared", asset);
    // A successful find adds a reference for its caller, which makes two with the one from
    // addReadyAsset.
    CAssetBase* again = manager->findAssetOf<ManagerAsset>("shared");
    EXPECT_EQ(again, asset);
    EXPECT_EQ(asset->getRefCount(), 2);
    EXPECT_EQ(manager->findAssetOf<ManagerAsset>("missing"), nullptr);
    // A callback still waiting hears the cancellation.
    ManagerAsset* loading = new ManagerAsset({0});
    manager->addAsset("loading", loading);
    watch(loading);

    asset->release();
    EXPECT_EQ(asset->unloadCalls, 0);
    // The last reference goes, so the asset unloads, is destroyed and loses its name. The one live
    // asset counted next is the one still loading.
    asset->release();
    EXPECT_EQ(ManagerAsset::s_live, 1);
    EXPECT_EQ(manager->findAssetOf<ManagerAsset>("shared"), nullptr);

    loading->release(); // the queue still holds it
    EXPECT_TRUE(events.list.empty());
    // Answer 2 fails the load, and the queue then drops the last reference. The waiting callback
    // hears a cancellation and the asset is destroyed.
    loading->finalizeAnswers = {2};
    manager->processFinalize(0);
    EXPECT_EQ(events.list, (std::vector<std::string>{"cancelled:loading"}));
    EXPECT_EQ(ManagerAsset::s_live, 0);
}

TEST_F(AssetManager, AnAssetThatWillNotUnloadStaysRegistered)
{
    // The last argument makes unload answer 0, a refusal.
    ManagerAsset* asset = new ManagerAsset({1}, {1}, 1, 0);
    manager->addReadyAsset("sticky", asset);
    asset->release();
    EXPECT_EQ(asset->unloadCalls, 1);
    EXPECT_EQ(ManagerAsset::s_live, 1);
    // The asset is alive with no references, and its name still leads to it. This find takes a
    // fresh reference, so the next release reaches zero again and asks unload a second time.
    CAssetBase* found = manager->findAssetOf<ManagerAsset>("sticky");
    EXPECT_EQ(found, asset);
    asset->unloadAnswer = 1;
    found->release();
    EXPECT_EQ(ManagerAsset::s_live, 0);
}

TEST_F(AssetManager, UnloadAllLeavesReferencedAssetsUnlessForced)
{
    ManagerAsset* held = new ManagerAsset();
    ManagerAsset* dropped = new ManagerAsset({1}, {1}, 1, 0);
    manager->addReadyAsset("held", held);
    manager->addReadyAsset("dropped", dropped);
    dropped->release(); // no references, but its unload said no

    // The held asset makes the answer false. The dropped one has no references and is destroyed
    // even though its unload still answers 0.
    EXPECT_FALSE(manager->unloadAll(false));
    EXPECT_EQ(manager->getAssetCount(), 0) << "every name goes";
    EXPECT_EQ(ManagerAsset::s_live, 1) << "only the held asset is left";
    EXPECT_EQ(manager->findAssetOf<ManagerAsset>("held"), nullptr);
    held->release(); // unregistered now; the last release still destroys it
    EXPECT_EQ(ManagerAsset::s_live, 0);

    // An asset that left its queue by answering 3 is still loading: its
    // waiting callback hears the cancellation when force destroys it.
    ManagerAsset* forced = new ManagerAsset({3});
    manager->addAsset("forced", forced);
    manager->processFinalize(0);
    watch(forced);
    // Force destroys the asset despite the caller's and the queue's references, so the test must
    // not release it or touch it again.
    EXPECT_TRUE(manager->unloadAll(true));
    EXPECT_EQ(ManagerAsset::s_live, 0);
    EXPECT_EQ(events.list, (std::vector<std::string>{"cancelled:forced"}));
    EXPECT_TRUE(manager->unloadAll(false)) << "nothing left to leave alone";
}

TEST_F(AssetManager, ForcedUnloadForScriptsSparesWhatNativeCodeHolds)
{
    ManagerAsset* scriptHeld = new ManagerAsset();
    ManagerAsset* nativeHeld = new ManagerAsset();
    manager->addReadyAsset("script", scriptHeld);
    scriptHeld->addScriptReference();
    manager->addReadyAsset("native", nativeHeld);
    // The asset with a script reference is destroyed although the test never releases it. The
    // other has only the native reference, so it survives even with force and makes the answer
    // false.
    EXPECT_FALSE(manager->unloadAllForScript(true));
    EXPECT_EQ(ManagerAsset::s_live, 1);
    nativeHeld->release();
    EXPECT_EQ(ManagerAsset::s_live, 0);
}

TEST_F(AssetManager, ALaterAssetUnderTheSameNameTakesTheName)
{
    ManagerAsset* older = new ManagerAsset();
    ManagerAsset* newer = new ManagerAsset();
    manager->addReadyAsset("name", older);
    manager->addReadyAsset("name", newer);
    // The older asset no longer owns the name, so its destruction must not remove the entry that
    // now leads to the newer one.
    older->release();
    CAssetBase* found = manager->findAssetOf<ManagerAsset>("name");
    EXPECT_EQ(found, newer) << "releasing the older asset kept the newer one's name";
    // The newer asset has two references to give back, one from the find and one from its
    // registration.
    found->release();
    newer->release();
}

TEST_F(AssetManager, FindAsksTheParentFirst)
{
    // The child holds a pointer to its parent. Being a local, it is destroyed before TearDown
    // deletes the parent.
    paAssetManager child("Child", nullptr, nullptr, nullptr, nullptr, &notifier, manager);
    ManagerAsset* inParent = new ManagerAsset();
    ManagerAsset* inChild = new ManagerAsset();
    manager->addReadyAsset("both", inParent);
    child.addReadyAsset("both", inChild);
    // Both managers know the name, and the parent's asset hides the child's.
    CAssetBase* found = child.findAssetOf<ManagerAsset>("both");
    EXPECT_EQ(found, inParent);
    found->release();
    inParent->release();
    inChild->release();
}

// A name another kind holds answers null, names that kind and takes no
// reference, whether the parent or the child holds the name.
TEST_F(AssetManager, FindAnswersOnlyTheKindAsked)
{
    static constexpr paAssetKind kOtherKind{"another test asset"};
    paAssetManager child("Child", nullptr, nullptr, nullptr, nullptr, &notifier, manager);
    ManagerAsset* inParent = new ManagerAsset();
    ManagerAsset* inChild = new ManagerAsset();
    manager->addReadyAsset("both", inParent);
    child.addReadyAsset("both", inChild);
    // No pointer is kept; the test finds this asset again at the end to release it.
    child.addReadyAsset("child", new ManagerAsset());
    const paAssetKind* heldBy = &kOtherKind;
    struct Case {
        paAssetManager* asked;
        const char* name;
        const paAssetKind* heldBy; // what the lookup of the other kind reports
    };
    const Case cases[] = {
        {manager, "both", &ManagerAsset::kAssetKind},
        {&child, "both", &ManagerAsset::kAssetKind},
        {&child, "child", &ManagerAsset::kAssetKind},
        {&child, "missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a kind no lookup here should report, so the missing name passes only if
        // findAsset really writes null.
        heldBy = &kOtherKind;
        EXPECT_EQ(c.asked->findAsset(c.name, kOtherKind, &heldBy), nullptr);
        EXPECT_EQ(heldBy, c.heldBy);
        EXPECT_EQ(c.asked->findAsset(c.name, kOtherKind), nullptr) << "heldBy may be left out";
    }
    // Counts still at 1 prove that none of the mismatched lookups took a reference.
    EXPECT_EQ(inParent->getRefCount(), 1);
    EXPECT_EQ(inChild->getRefCount(), 1);
    heldBy = &kOtherKind;
    CAssetBase* found = child.findAsset("both", ManagerAsset::kAssetKind, &heldBy);
    EXPECT_EQ(found, inParent);
    // A match clears heldBy as well; only a mismatch names a kind.
    EXPECT_EQ(heldBy, nullptr);
    found->release();
    CAssetBase* childOnly = child.findAssetOf<ManagerAsset>("child");
    ASSERT_NE(childOnly, nullptr);
    childOnly->release();
    // The first release gives back the find's reference and this one the reference from
    // addReadyAsset.
    childOnly->release();
    inParent->release();
    inChild->release();
}

TEST_F(AssetManager, WaitForAllPumpsUntilDone)
{
    ManagerAsset* asset = new ManagerAsset({0, 0, 1}, {0, 1});
    manager->addAsset("slow", asset);
    int pumps = 0;
    // Called on the owner's thread, the wait steps the queues itself; nothing else here would
    // bring the asset through its answers of 0.
    manager->waitForAll([](void* user) { ++*static_cast<int*>(user); }, &pumps);
    EXPECT_TRUE(asset->isReadyForUse());
    EXPECT_GE(pumps, 1);
    EXPECT_FALSE(manager->hasPendingWork());
    asset->release();
}

TEST_F(AssetManager, OtherThreadsWaitWhileTheOwnerWorks)
{
    // The fake counter is a plain integer that each finalize or bind writes, so it can't be read
    // from the waiter at the same time.
    plat::setPerfCounter(nullptr); // two threads read the clock
    ManagerAsset* asset = new ManagerAsset({0, 0, 1});
    manager->addAsset("awaited", asset);
    std::atomic<bool> assetDone{false};
    std::atomic<bool> allDone{false};
    std::atomic<int> pumps{0};
    std::thread waiter([&] {
        // The pump function runs on the waiter's thread while the owner reads the count, hence the
        // atomic.
        manager->waitForAsset(asset, [](void* user) { ++*static_cast<std::atomic<int>*>(user); }, &pumps);
        assetDone = true;
        manager->waitForAll(nullptr, nullptr);
        allDone = true;
    });
    // Only the owner steps the queues; the waiter just polls.
    EXPECT_TRUE(tvtest::waitUntil([&] { return pumps.load() > 0; })) << "the waiter never pumped";
    EXPECT_EQ(asset->finalizeCalls, 0);
    // The condition does the work: each poll steps both queues once, until the waiter reports that
    // both of its waits returned.
    EXPECT_TRUE(tvtest::waitUntil([&] {
        manager->processFinalize(0);
        manager->processBinding(0);
        return allDone.load();
    })) << "the waiter never saw the asset load";
    // Joining before the release keeps the asset alive for as long as the waiter may look at it.
    waiter.join();
    EXPECT_TRUE(assetDone.load());
    EXPECT_TRUE(asset->isReadyForUse());
    asset->release();
}

using AssetManagerDeathTest = AssetManager;

TEST_F(AssetManagerDeathTest, AddingWhileLockedDownOrNullIsFatal)
{
    manager->setLockdown(true);
    // EXPECT_DEATH runs its statement in a child process, so the asset created there never counts
    // in this process and needs no release.
    EXPECT_DEATH(manager->addAsset("late", new ManagerAsset()), "locked down");
    EXPECT_DEATH(manager->addReadyAsset("late", new ManagerAsset()), "locked down");
    // With the lockdown lifted, the next call gets as far as the null check instead of dying with
    // the other message.
    manager->setLockdown(false);
    EXPECT_DEATH(manager->addAsset("null", nullptr), "null asset");
}

TEST_F(AssetManagerDeathTest, AnAssetThatWillNotUnloadAtDestructionIsFatal)
{
    // The manager dies at the end of the block, and the refused unload turns that into a fatal
    // error. The block is also the only code here that runs a manager without a notifier.
    EXPECT_DEATH(
        {
            paAssetManager doomed("Doomed", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            doomed.addReadyAsset("sticky", new ManagerAsset({1}, {1}, 1, 0));
        },
        "did not unload");
}

} // namespace
