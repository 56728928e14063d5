/*
 * Checks that objects are deleted correctly through their release interface and that process-wide
 * ids are unique across threads. The deletion test counts destructor calls in a global that it
 * resets first. The id test needs a counter nobody has used yet, so its body runs in a child
 * process.
 */
#include "engine/core/base/paReleasable.h"
#include "engine/core/base/paUniqueId.h"
#include "engine/core/malloc/paMemory.h"
#include "tests/support/in_child.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

// ------------------------------------------------------------------ releasable

int g_destroyed = 0;

// Its data and virtual table pointer come first in the derived object, pushing the release
// interface to a different address.
struct Named {
    virtual ~Named() = default;
    int64_t name = 7;
};

// The release interface placed after other bases, as handle classes do.
struct Counted : Named, paReleasable {
    ~Counted() override { ++g_destroyed; }
    char payload[40] = {};
};

TEST(Releasable, DestroyDeletesThroughTheInterface)
{
    g_destroyed = 0;
    Counted* object = new Counted();
    paReleasable* asReleasable = object;
    EXPECT_NE(static_cast<void*>(asReleasable), static_cast<void*>(object));
    asReleasable->addRef();
    EXPECT_TRUE(asReleasable->release());
    paReleasable::destroy(asReleasable); // frees the whole object (checked by the sanitizer)
    EXPECT_EQ(g_destroyed, 1);
    paReleasable::destroy(nullptr);
    EXPECT_EQ(g_destroyed, 1);

    // Memory from paAlloc with the object built in place: destroy must run the destructor and also
    // give back the block.
    void* place = paAlloc(sizeof(Counted));
    paReleasable::destroy(new (place) Counted());
    EXPECT_EQ(g_destroyed, 2);
}

// ------------------------------------------------------------------ unique ids

// The first id of a process is 1: checked in a fresh child process.
void uniqueIdsStartAtOneAndNeverRepeat()
{
    EXPECT_EQ(nextUniqueId(), 1);
    EXPECT_EQ(nextUniqueId(), 2);
    std::vector<std::vector<int32_t>> seen(4);
    std::vector<std::thread> threads;
    for (auto& ids : seen)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 1000; ++i)
                ids.push_back(nextUniqueId());
        });
    for (auto& t : threads)
        t.join();
    std::set<int32_t> all;
    for (auto& ids : seen)
        all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), 4000u);
    EXPECT_EQ(*all.begin(), 3);
    // Ids 1 and 2 are taken above, so 4 * 1000 more must fill 3 to 4002 without gaps.
    EXPECT_EQ(*all.rbegin(), 4002);
}

TEST(UniqueId, StartsAtOneAndNeverRepeats)
{
    TV_EXPECT_IN_CHILD(uniqueIdsStartAtOneAndNeverRepeat());
}

} // namespace
