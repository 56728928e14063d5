/*
 * Exercises a string list of limited capacity: membership, the reference it holds on a string, and
 * its refusal of a new string once full. Reference counts are read from the interned record
 * itself, and contents are compared as a set, so no iteration order is assumed. The death tests
 * overflow the list in a child process, because that ends the process with exit code 1.
 */
#include "engine/core/text/CStringList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The local paString accounts for one reference, so a text that a list also holds reads 2.
int32_t listRefs(const paString& s)
{
    return s.record()->refCount;
}

TEST(StringList, AddContainsRemove)
{
    paString a = paString::fromCString("sl-a");
    paString b = paString::fromCString("sl-b");
    CStringList list(4);
    EXPECT_FALSE(list.contains(a));
    list.add(a);
    list.add(a);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_TRUE(list.contains(a));
    EXPECT_FALSE(list.contains(b));
    EXPECT_EQ(list.getStrings().find(a)->flag, 1);
    list.remove(b); // absent: nothing happens
    list.remove(a);
    EXPECT_FALSE(list.contains(a));
    EXPECT_EQ(list.getCount(), 0);
}

TEST(StringList, HoldsOneReferencePerString)
{
    paString a = paString::fromCString("sl-ref-a");
    paString b = paString::fromCString("sl-ref-b");
    {
        CStringList list(4);
        list.add(a);
        list.add(a);
        list.add(b);
        // One for the local and one for the list: the repeated add took no further reference.
        EXPECT_EQ(listRefs(a), 2);
        EXPECT_EQ(listRefs(b), 2);
        list.remove(a);
        EXPECT_EQ(listRefs(a), 1);
        list.clear();
        EXPECT_EQ(listRefs(b), 1);
        // Refills the list so that the closing brace tests its destructor, which must bring both
        // counts back to 1.
        list.add(a);
        list.add(b);
    }
    EXPECT_EQ(listRefs(a), 1);
    EXPECT_EQ(listRefs(b), 1);
}

TEST(StringList, ReserveMakesRoomAndKeepsStrings)
{
    CStringList list(2);
    std::set<std::string> expected;
    for (int32_t i = 0; i < 2; ++i) {
        const std::string text = "sl-reserve-" + std::to_string(i);
        list.add(paString::fromCString(text.c_str()));
        expected.insert(text);
    }
    list.reserve(6);
    for (int32_t i = 2; i < 6; ++i) {
        const std::string text = "sl-reserve-" + std::to_string(i);
        list.add(paString::fromCString(text.c_str()));
        expected.insert(text);
    }
    list.reserve(1); // fewer than held: every string stays
    std::set<std::string> seen;
    for (const auto& slot : list.getStrings())
        seen.insert(slot.key.c_str());
    EXPECT_EQ(seen, expected);
    list.add(paString::fromCString("sl-reserve-3")); // present: allowed
    EXPECT_EQ(list.getCount(), 6);
}

TEST(StringList, EveryInternedTextIncludingEmptyCanBeHeld)
{
    CStringList list(2);
    paString empty;
    list.add(empty);
    EXPECT_TRUE(list.contains(empty));
    // A paString without a record is not the empty text, which the list holds at this point.
    EXPECT_FALSE(list.contains(paString::fromRecord(nullptr)));
}

using StringListDeathTest = ::testing::Test;
TEST(StringListDeathTest, ThirdNewStringInAListOfTwoStops)
{
    CStringList list(2);
    list.add(paString::fromCString("sl-one"));
    list.add(paString::fromCString("sl-two"));
    // A duplicate needs no slot, so it is accepted even at capacity.
    list.add(paString::fromCString("sl-one"));
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EXIT(list.add(paString::fromCString("sl-three")), ::testing::ExitedWithCode(1), "full fixed map");
}

TEST(StringListDeathTest, ReservedBelowTheCountAcceptsNoNewString)
{
    CStringList list(3);
    list.add(paString::fromCString("sl-x"));
    list.add(paString::fromCString("sl-y"));
    // Lowers the limit beneath the two strings held, so sl-z is refused although the list was
    // built for three.
    list.reserve(1);
    list.add(paString::fromCString("sl-x"));
    EXPECT_EXIT(list.add(paString::fromCString("sl-z")), ::testing::ExitedWithCode(1), "full fixed map");
}

} // namespace
