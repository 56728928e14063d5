/*
 * Checks a fixed pool that links its free elements through their own memory: elements come out in
 * address order, returned ones are reused first, and an exhausted or zero-sized pool answers null.
 */
#include "engine/core/containers/PFreeList.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PFreeList, ThreadsElementsInAddressOrder)
{
    PFreeList pool;
    pool.elementSize = 2; // raised to hold the link
    pool.init(3, "a name that is longer than sixty-three characters, so it must be cut somewhere");
    EXPECT_EQ(pool.elementSize, int32_t(sizeof(void*)));
    EXPECT_EQ(std::strlen(pool.name), 63u);
    EXPECT_EQ(pool.freeHead, pool.at(0));
    void* a = pool.take();
    void* b = pool.take();
    EXPECT_EQ(a, pool.at(0));
    EXPECT_EQ(b, pool.at(1));
    EXPECT_EQ(pool.inUse, 2);
    pool.give(a);
    EXPECT_EQ(pool.take(), a) << "the last given comes back first";
    void* c = pool.take();
    EXPECT_EQ(c, pool.at(2));
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_EQ(pool.peak, 3);
    EXPECT_TRUE(pool.contains(c));
    // The address lies inside the storage but not at the start of an element, so a range check
    // alone would wrongly accept it.
    EXPECT_FALSE(pool.contains(static_cast<char*>(c) + 1));
    EXPECT_EQ(pool.indexOf(c), 2);
    pool.release();
    EXPECT_EQ(pool.storage, nullptr);

    PFreeList unnamed;
    unnamed.elementSize = 48;
    unnamed.init(0, nullptr);
    EXPECT_EQ(unnamed.take(), nullptr);
    EXPECT_STREQ(unnamed.name, "");
    unnamed.release();
}

} // namespace
