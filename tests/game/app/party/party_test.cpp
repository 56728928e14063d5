// The party's slots and members: adding, removing and finding members,
// controller swaps, the lead member and the guest rule, sign-in states,
// device bindings and the recent online games.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paFixedText.h"
#include "game/app/party/CParty.h"
#include "game/online/signin/CPlatformUser.h"
#include "tests/support/metagame/player_tables.h"
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kPartyPad = 2;
constexpr int32_t kPartyKeyboard = 1;

class PartyTest : public testing::Test {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
        party = std::make_unique<CParty>(false, false);
    }
    void TearDown() override
    {
        party.reset();
        plat::steam::testing::reset();
    }
    // A member on a pad, bound as scripts bind it.
    CPartyMember* addOnPad(int32_t pad)
    {
        CPartyMember* member = party->addNewMember(pad);
        if (member)
            member->setDevice("pad", pad, false);
        return member;
    }

    std::unique_ptr<CParty> party;
};

TEST_F(PartyTest, AFullPartyAddsNoMemberAndAFreedSlotTakesTheNextIndex)
{
    CPartyMember* a = addOnPad(1);
    CPartyMember* b = addOnPad(2);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(party->isFull());
    EXPECT_EQ(party->addNewMember(3), nullptr);
    EXPECT_EQ(party->getLocalMemberCount(), 2);

    party->removeMember(*a);
    EXPECT_EQ(party->getLocalMemberCount(), 1);
    CPartyMember* c = addOnPad(3);
    EXPECT_EQ(c, &party->getSlot(0)) << "the first free slot";
    EXPECT_EQ(c->getLocalMemberIndex(), 2) << "indices are never reused";
    EXPECT_EQ(party->getLocalMemberCount(), 2);
    EXPECT_EQ(party->getPartyMemberForLocalIndex(1), b);
    EXPECT_EQ(party->getPartyMemberForLocalIndex(0), nullptr);
}

TEST_F(PartyTest, SwappingControllersMovesOneMemberAndRemovesTheOther)
{
    const struct {
        const char* name;
        bool withB;
    } cases[] = {{"A on 1 and B on 2", true}, {"A alone on 1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        party = std::make_unique<CParty>(false, false);
        CPartyMember* a = addOnPad(1);
        CPartyMember* b = c.withB ? addOnPad(2) : nullptr;
        party->swapControllerIndex(1, 2);
        EXPECT_EQ(a->getControllerIndex(), 2);
        EXPECT_TRUE(a->isValid());
        if (b)
            EXPECT_FALSE(b->isValid()) << "the member on the other controller is removed";
        EXPECT_EQ(party->getLocalMemberCount(), 1);
        EXPECT_EQ(party->getPartyMemberForDevice("pad", 2), a);
    }
}

TEST_F(PartyTest, IterationCountsValidSlotsOnly)
{
    CPartyMember* a = addOnPad(1);
    CPartyMember* b = addOnPad(2);
    party->removeMember(*a);
    EXPECT_EQ(party->getPartyMemberByIterator(0), b) << "slot 0 free, slot 1 first";
    EXPECT_EQ(party->getPartyMemberByIterator(1), nullptr);
}

TEST_F(PartyTest, WithNoMemberTheChannelSumIsZeroAndNothingIsInFlight)
{
    EXPECT_EQ(party->getChannelValueFromAll(nullptr, kInputA, false), 0.0f);
    EXPECT_EQ(party->checkAllForRelease(nullptr, kInputA), nullptr);
    EXPECT_FALSE(party->hasAsyncJobInProgress());
    EXPECT_FALSE(party->hasProfileSaveInProgress());
}

TEST_F(PartyTest, TheLeadIsSetAndUnset)
{
    CPartyMember* a = addOnPad(1);
    CPartyMember* b = addOnPad(2);
    party->setLeadPartyMember(*a);
    EXPECT_EQ(party->getPrimaryPartyMember(), a);
    EXPECT_TRUE(a->isPrimaryUser());
    EXPECT_FALSE(b->isPrimaryUser());
    party->setLeadPartyMember(*b);
    EXPECT_EQ(party->getPrimaryPartyMember(), b);
    party->unsetLeadPartyMember();
    EXPECT_EQ(party->getPrimaryPartyMember(), nullptr);
}

TEST_F(PartyTest, AGuestAnswersWithTheLeadsProfileButKeepsItsOwnStats)
{
    CPartyMember* lead = addOnPad(1);
    CPartyMember* guest = addOnPad(2);
    EXPECT_EQ(guest->settings(), nullptr) << "no lead yet";
    EXPECT_EQ(guest->playerManager(), nullptr);
    party->setLeadPartyMember(*lead);
    EXPECT_EQ(guest->settings(), lead->settings());
    EXPECT_EQ(guest->playerManager(), &lead->ownPlayerManager());
    EXPECT_EQ(guest->fieldingManager(), lead->fieldingManager());
    guest->settings()->automatedFielding = 1;
    EXPECT_EQ(lead->ownSettings().automatedFielding, 1);
    EXPECT_NE(&guest->getStats(), &lead->getStats());
    // The fielding question reads the settings the member answers with.
    EXPECT_TRUE(party->isSemiAutomatedFieldingForDevice("pad", 2));
    lead->ownSettings().automatedFielding = 2;
    EXPECT_FALSE(party->isSemiAutomatedFieldingForDevice("pad", 2));
    EXPECT_FALSE(party->isSemiAutomatedFieldingForDevice("pad", 7)) << "no member on that pad";
}

TEST_F(PartyTest, SignInStatesOfLeadGuestAndSimulatedDisconnection)
{
    CPartyMember* lead = addOnPad(1);
    CPartyMember* guest = addOnPad(2);
    party->setLeadPartyMember(*lead);
    const struct {
        const char* name;
        bool loggedOn;
        bool disconnected;
        int32_t lead;
        int32_t guest;
        bool guestOnline;
    } cases[] = {
        {"logged on", true, false, 3, 35, true},
        {"logged off", false, false, 1, 33, false},
        {"disconnection simulated", true, true, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::steam::testing::setLoggedOn(c.loggedOn);
        party->setDisconnectionSimulation(c.disconnected);
        EXPECT_EQ(lead->getSignInState(), c.lead);
        EXPECT_EQ(guest->getSignInState(), c.guest);
        EXPECT_EQ(guest->isSignedInOnline(), c.guestOnline);
    }
    party->setDisconnectionSimulation(false);
    plat::steam::testing::setLoggedOn(false);
    lead->signInToOnlineService();
    EXPECT_EQ(lead->getUserRecord()->getLastSignInResult().errorCode, uint32_t(NET_NOT_SIGNED_IN));
    plat::steam::shutdown();
    CPlatformUser offline;
    EXPECT_TRUE(offline.isPlatformUnavailable());
    offline.signInOnline();
    EXPECT_EQ(offline.getLastSignInResult().errorCode, uint32_t(NET_SERVICE_UNAVAILABLE));
}

TEST_F(PartyTest, SetDeviceBindsTheKeyboardOnlyForThePrimaryUserAndNeverAThirdDevice)
{
    CPartyMember* guest = party->addNewMember(1);
    EXPECT_TRUE(guest->setDevice("pad", 1, true));
    EXPECT_EQ(guest->getInput().getDeviceCount(), 1) << "not primary: no keyboard";
    EXPECT_TRUE(guest->setDevice("mouse", 0, false));
    EXPECT_FALSE(guest->setDevice("pad", 3, false)) << "a third device";
    EXPECT_EQ(guest->getInput().getDeviceCount(), 2);

    CPartyMember* lead = party->addNewMember(2);
    party->setLeadPartyMember(*lead);
    EXPECT_TRUE(lead->setDevice("pad", 2, true));
    EXPECT_EQ(lead->getInput().getDeviceCount(), 2);
    // The party counts from 0, the member's input from 1, as scripts do.
    EXPECT_TRUE(lead->getInput().hasDevice(kPartyKeyboard, 1));
    EXPECT_TRUE(lead->getInput().hasDevice(kPartyPad, 3));
    EXPECT_EQ(party->getPartyMemberForDevice("keyboard", 0), lead);
    EXPECT_EQ(party->getPartyMemberForDevice("pad", 2), lead);
    EXPECT_EQ(lead->getControllerIndex(), 2);
}

TEST_F(PartyTest, FootprintCallsReachTheClubTable)
{
    CPartyMember* member = addOnPad(1);
    party->setLeadPartyMember(*member);
    writeFixedText(member->ownClubManager().addClub(4)->name, "Kept");
    party->reduceMemoryFootprintBegin();
    EXPECT_FALSE(member->ownClubManager().hasTable());
    EXPECT_GT(member->ownClubManager().getCompressedSize(), 0);
    party->increaseMemoryFootprint(true);
    ASSERT_TRUE(member->ownClubManager().hasTable());
    EXPECT_STREQ(member->ownClubManager().getClub(4)->name, "Kept");
}

TEST_F(PartyTest, ReaddingIntoASlotKeepsItsSettingsAndEmptiesItsProfile)
{
    CPartyMember* member = addOnPad(1);
    party->setLeadPartyMember(*member);
    member->ownSettings().automatedFielding = 1;
    member->ownPlayerManager().increaseMemoryFootprint(false);
    tvtest::addPlayerAt(member->ownPlayerManager(), 12);
    member->ownClubManager().addClub(4);
    member->getStats().incrementStat("exp", 5000);
    member->getRecentOnlineGames().add("match");
    member->ownFieldingManager().count = 3;
    party->removeMember(*member);
    CPartyMember* again = addOnPad(1);
    ASSERT_EQ(again, member);
    EXPECT_EQ(again->ownSettings().automatedFielding, 1);
    EXPECT_TRUE(again->isPrimaryUser()) << "the lead flag stays with the slot";
    EXPECT_EQ(again->ownPlayerManager().getCount(), 0);
    EXPECT_EQ(again->ownClubManager().getCount(), 0);
    EXPECT_EQ(again->ownFieldingManager().count, 0);
    EXPECT_EQ(again->getStats().getExperience(), 0u);
    EXPECT_EQ(again->getRecentOnlineGames().count, 0);
    EXPECT_EQ(again->getInput().getDeviceCount(), 1) << "only the new binding";
}

TEST(RecentOnlineGames, KeepTheTenNewestAndMatchExactly)
{
    CRecentOnlineGames games;
    for (int i = 1; i <= 11; ++i)
        ASSERT_TRUE(games.add(("m" + std::to_string(i)).c_str()));
    EXPECT_EQ(games.count, 10);
    EXPECT_STREQ(games.entries[0], "m11");
    EXPECT_STREQ(games.entries[9], "m2");
    const struct {
        const char* id;
        bool found;
    } cases[] = {{"m1", false}, {"m2", true}, {"M2", false}, {"m11", true}, {"m", false}};
    for (const auto& c : cases)
        EXPECT_EQ(games.contains(c.id), c.found) << c.id;
    const std::string longest(32, 'x');
    EXPECT_TRUE(games.add(longest.c_str()));
    EXPECT_TRUE(games.contains(longest.c_str()));
    EXPECT_FALSE(games.add(std::string(33, 'y').c_str())) << "an id is never cut";
    EXPECT_TRUE(games.isWellFormed());
    games.count = 11;
    EXPECT_FALSE(games.isWellFormed());
}

} // namespace
