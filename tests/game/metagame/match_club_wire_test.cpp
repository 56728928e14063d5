// The match club's network form: the record itself, 39,640 bytes laid out
// as both machines read it, sent unchanged and checked on arrival so that a
// damaged or hostile block fails its message instead of reaching a script.
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/clubs/CMatchClubSerialisable.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Table = CMatchClub::PlayerTable;

// The record travels as its own memory image, so moving or resizing a member changes the network
// form. These assertions turn such a change into a build error; putWord's offsets below rely on
// them too.
static_assert(sizeof(CMatchClub) == 39640);
static_assert(offsetof(CMatchClub, id) == 0 && offsetof(CMatchClub, name) == 1 && offsetof(CMatchClub, hudName) == 25 &&
              offsetof(CMatchClub, icon) == 29 && offsetof(CMatchClub, shirtName) == 37 &&
              offsetof(CMatchClub, reserved50) == 50 && offsetof(CMatchClub, era) == 52 &&
              offsetof(CMatchClub, grading) == 56);
// The kit name takes 25 bytes, 60 to 84, and the 92 bytes of the whole kit reach 60 + 92 = 152,
// where the sponsor starts.
static_assert(offsetof(CMatchClub, uniform) + offsetof(CUniform, name) == 60 &&
              offsetof(CMatchClub, uniform) + offsetof(CUniform, config) == 85 && sizeof(CUniform) == 92);
static_assert(offsetof(CMatchClub, sponsor) == 152 && offsetof(CMatchClub, reserved153) == 153);
// An id list is count, capacity, 8 reserved bytes and then the ids; 30 ids of 4 bytes run from 172
// to 292, exactly where the player slots begin.
static_assert(offsetof(CMatchClub, playerIds) + offsetof(CMatchClubIdList, count) == 156 &&
              offsetof(CMatchClub, playerIds) + offsetof(CMatchClubIdList, capacity) == 160 &&
              offsetof(CMatchClub, playerIds) + offsetof(CMatchClubIdList, reserved) == 164 &&
              offsetof(CMatchClub, playerIds) + offsetof(CMatchClubIdList, ids) == 172);
// Each slot is a 4-byte key and a 972-byte player. Forty of them fill 40 * 976 = 39,040 bytes, so
// the table's own words start at 292 + 39,040 = 39,332.
static_assert(offsetof(CMatchClub, players) + offsetof(Table, slots) == 292 && sizeof(Table::Slot) == 976 &&
              offsetof(Table::Slot, value) == 4);
static_assert(offsetof(CMatchClub, players) + offsetof(Table, emptyKey) == 39332 &&
              offsetof(CMatchClub, players) + offsetof(Table, slotCount) == 39336 &&
              offsetof(CMatchClub, players) + offsetof(Table, capacity) == 39340 &&
              offsetof(CMatchClub, players) + offsetof(Table, count) == 39344 &&
              offsetof(CMatchClub, players) + offsetof(Table, growthStep) == 39348 &&
              offsetof(CMatchClub, players) + offsetof(Table, slotSize) == 39352);
static_assert(offsetof(CMatchClub, playerIdsWhoHaveNonOnDiscVisuals) == 39356 &&
              offsetof(CMatchClub, playerIdsWhoHaveNonOnDiscVisuals) + offsetof(CMatchClubIdList, ids) == 39372);
// The twelve lineup ids take 48 bytes, 39,508 to 39,555, with the captain straight after.
static_assert(offsetof(CMatchClub, lineup) + offsetof(CClubLineup, name) == 39492 &&
              offsetof(CMatchClub, lineup) + offsetof(CClubLineup, players) == 39508 &&
              offsetof(CMatchClub, lineup) + offsetof(CClubLineup, captainId) == 39556 &&
              offsetof(CMatchClub, lineup) + offsetof(CClubLineup, wicketKeeperId) == 39560);
static_assert(offsetof(CMatchClub, stringsValidForOnline) == 39564 &&
              offsetof(CMatchClub, isConsideredToBeUserCreatedContent) == 39565 &&
              offsetof(CMatchClub, commentaryFirst) == 39566 && offsetof(CMatchClub, commentarySecond) == 39568 &&
              offsetof(CMatchClub, commentaryThird) == 39570 && offsetof(CMatchClub, commentaryShortName) == 39572);
// The last reserved byte sits at 39,639, which closes the record at 39,640 with no tail padding.
static_assert(offsetof(CMatchClub, homeGroundKey) == 39574 && offsetof(CMatchClub, homeGroundName) == 39584 &&
              offsetof(CMatchClub, homeGroundLocation) == 39609 &&
              offsetof(CMatchClub, homeGroundCommentaryFirst) == 39634 &&
              offsetof(CMatchClub, homeGroundCommentarySecond) == 39635 &&
              offsetof(CMatchClub, homeGroundNorthEndCommentryName) == 39636 &&
              offsetof(CMatchClub, homeGroundSouthEndCommentryName) == 39637 &&
              offsetof(CMatchClub, seasonalLocation) == 39638 && offsetof(CMatchClub, reserved39639) == 39639);

// Builds a club that passes validate, with 11 players whose ids run 40, 77, 114 up to 410. The
// failing cases below each start from this club, so it must stay valid for their refusals to mean
// anything.
std::unique_ptr<CMatchClub> wireClub()
{
    auto club = std::make_unique<CMatchClub>();
    club->id = 12;
    writeFixedText(club->name, "Harbour Hawks");
    writeFixedText(club->hudName, "HAW");
    writeFixedText(club->uniform.name, "Home");
    club->era = ClubEra_BadBoys;
    club->grading = ClubGrading_InternationalGrade;
    for (int32_t i = 0; i < 11; ++i) {
        CPlayer player;
        player.id = 40 + 37 * i;
        writeFixedText(player.identity.surname, "Peer");
        // Each player has a different skill set, so players exchanged in transit would not compare
        // equal.
        player.skills.skills[i] = uint16_t(900 + i);
        EXPECT_TRUE(club->tryAddPlayer(player));
        club->lineup.players[i] = player.id;
    }
    // 77 is the second player, 40 + 37, so the listed id is one the table holds.
    club->playerIdsWhoHaveNonOnDiscVisuals.append(77);
    club->seasonalLocation = 4;
    writeFixedText(club->homeGroundLocation, "Port Elm");
    return club;
}

// Returns the coded bytes, or an empty vector when coding or finishing the stream fails. The
// scopes set the order: the serialiser ends before the stream is finished, and the stream ends
// before its buffer is destroyed.
std::vector<uint8_t> sendClub(const CMatchClub& club)
{
    std::vector<uint8_t> bytes;
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream stream(buffer);
        bool ok;
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            // One function serves both directions and so takes a mutable club; the cast lets a
            // const club be passed while the stream is in writing mode.
            ok = serialiseMatchClubRecord(s, const_cast<CMatchClub*>(&club));
        }
        // finish is called even when the record failed, and it comes before the position is read,
        // so that the length covers whatever finishing writes.
        if (stream.finish() && ok)
            bytes.assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return bytes;
}

// Success needs both the record's own checks and a serialiser without errors, because a stream
// that runs out is a failure too. The reason is left in why when the record is refused.
bool receiveClub(const std::vector<uint8_t>& bytes, CMatchClub* club, const char** why)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(bytes.data(), int32_t(bytes.size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        ok = serialiseMatchClubRecord(s, club, why) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

TEST(MatchClubWire, Layout)
{
    auto sent = wireClub();
    ASSERT_TRUE(sent->validate());
    const uint8_t* image = reinterpret_cast<const uint8_t*>(sent.get());
    int32_t header[6];
    memcpy(header, image + 39332, sizeof header);
    // In order: the empty key -1, 40 slots, room for 30 players, 11 held, growth step 0 and the
    // slot size 976.
    const int32_t expected[6] = {-1, 40, 30, 11, 0, 976};
    EXPECT_EQ(memcmp(header, expected, sizeof header), 0) << "the table's six words follow its slots";
    int32_t capacity = 0;
    memcpy(&capacity, image + 160, 4);
    EXPECT_EQ(capacity, 30);

    auto received = std::make_unique<CMatchClub>();
    const char* why = nullptr;
    ASSERT_TRUE(receiveClub(sendClub(*sent), received.get(), &why)) << why;
    EXPECT_EQ(memcmp(received.get(), sent.get(), sizeof(CMatchClub)), 0) << "byte for byte, slots included";
    // Looks up the last player added, id 410, to show that the received table can be searched and
    // does not merely hold equal bytes.
    EXPECT_NE(received->getPlayer(40 + 37 * 10), nullptr);
}

// Writes through a raw offset, so a case can damage any word of the record, including the table's
// bookkeeping. The offsets are those asserted at the top and must change with them.
void putWord(CMatchClub* club, size_t offset, int32_t value)
{
    memcpy(reinterpret_cast<uint8_t*>(club) + offset, &value, 4);
}

TEST(MatchClubWire, RejectsBadBlocks)
{
    // Each case breaks a valid club in one way. The lambdas capture nothing, which is what allows
    // them to be held as plain function pointers.
    const struct {
        const char* what;
        void (*spoil)(CMatchClub*);
    } cases[] = {
        {"slot count 41", [](CMatchClub* c) { putWord(c, 39336, 41); }},
        {"count 31", [](CMatchClub* c) { putWord(c, 39344, 31); }},
        {"playerIds count 200", [](CMatchClub* c) { putWord(c, 156, 200); }},
        {"entry size 972", [](CMatchClub* c) { putWord(c, 39352, 972); }},
        {"an id listed but absent from the table", [](CMatchClub* c) { c->playerIds.ids[3] = 999; }},
        {"an unterminated name", [](CMatchClub* c) { memset(c->name, 'A', sizeof c->name); }},
        {"era 40", [](CMatchClub* c) { c->era = 40; }},
        {"grading 3", [](CMatchClub* c) { c->grading = 3; }},
        {"seasonal location 5", [](CMatchClub* c) { c->seasonalLocation = 5; }},
        {"an unterminated ground key", [](CMatchClub* c) { memset(c->homeGroundKey, 'k', sizeof c->homeGroundKey); }},
        {"an unterminated uniform name", [](CMatchClub* c) { memset(c->uniform.name, 'u', sizeof c->uniform.name); }},
        {"visuals count 31", [](CMatchClub* c) { c->playerIdsWhoHaveNonOnDiscVisuals.count = 31; }},
        {"a reserved word set", [](CMatchClub* c) { c->playerIds.reserved[1] = 8; }},
        {"an id listed twice",
         [](CMatchClub* c) {
             // Lists id 40 a second time, which makes 12 ids, and then adds player 5000 so that
             // the table also holds 12. Without the extra player, the differing counts alone could
             // cause the refusal and the repeated id would go untested.
             c->playerIds.ids[c->playerIds.count++] = c->playerIds.ids[0];
             CPlayer extra;
             extra.id = 5000;
             *c->players.tryInsert(5000) = extra;
         }},
        {"a player keyed by another id", [](CMatchClub* c) { c->getPlayer(40)->id = 41; }},
        {"a player's voice 200", [](CMatchClub* c) { c->getPlayer(77)->identity.voice = 200; }},
        {"an entry away from its probe run",
         [](CMatchClub* c) {
             // Moves player 40 seven slots on, wrapping at 40 (slot 36 would go to 3), and empties
             // the old slot. The entry is still present, but a search starting from the id's
             // proper place would stop at the gap.
             const int32_t slot = c->players.find(40);
             c->players.slots[(slot + 7) % 40] = c->players.slots[slot];
             c->players.slots[slot].key = -1;
         }},
        {"the table released", [](CMatchClub* c) { c->clearPlayers(); }},
    };
    for (const auto& c : cases) {
        auto bad = wireClub();
        c.spoil(bad.get());
        const std::vector<uint8_t> block = sendClub(*bad);
        // Sending must succeed for a bad club; an empty block would make the receiver fail for the
        // wrong reason and hide a missing check.
        ASSERT_FALSE(block.empty()) << c.what << ": the sender codes what it holds";
        // The receiver starts with a valid, differently named club, so a partial write before the
        // refusal would show in the comparison with the copy taken below.
        auto target = wireClub();
        writeFixedText(target->name, "Untouched");
        auto before = std::make_unique<CMatchClub>(*target);
        const char* why = nullptr;
        EXPECT_FALSE(receiveClub(block, target.get(), &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        EXPECT_EQ(memcmp(target.get(), before.get(), sizeof(CMatchClub)), 0) << c.what << ": left as it was";
    }
    // Halving a good block leaves the coding sound up to the cut, so this covers a stream that
    // runs out, as opposed to a complete record with bad contents.
    std::vector<uint8_t> cut = sendClub(*wireClub());
    cut.resize(cut.size() / 2);
    auto target = std::make_unique<CMatchClub>();
    const char* why = nullptr;
    EXPECT_FALSE(receiveClub(cut, target.get(), &why)) << "a block that ends inside the club";
}

// ---- The scripts' value

bool codeValue(lua_State* L, std::vector<uint8_t>* bytes, std::string* error)
{
    // The vector chooses the direction: empty means code the value on top of the Lua stack into
    // it, and filled means decode it and push the result. A caller that wants to write must
    // therefore pass an empty vector.
    paMessageBuffer* buffer = bytes->empty() ? paMessageBuffer::makeForWriting()
                                             : paMessageBuffer::makeForReading(bytes->data(), int32_t(bytes->size()));
    bool ok;
    {
        paRangeCoderStream stream(buffer);
        {
            paSerialiser s(&stream, nullptr, stream.mode());
            paMarshalContext context{L, nullptr, &s, s.mode(), 0, 1000, {}};
            ok = serialiseMatchClubSerialisableValue(context) && s.isOk();
            *error = context.error;
        }
        // Still empty here means this was a write; a read skips finish and leaves the caller's
        // bytes unchanged.
        if (bytes->empty() && stream.finish() && ok)
            bytes->assign(buffer->data(), buffer->data() + buffer->position());
    }
    paMessageBuffer::destroy(buffer);
    return ok;
}

TEST(MatchClubWire, TheScriptsValueCrossesWhole)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        // Registers the class before the script runs, since the script creates its value through
        // native.CMatchClubSerialisable.
        luaRunClassRegistration(scope, g_CMatchClubSerialisableRegistration);
    });
    auto club = wireClub();
    luaPushValue<CMatchClub*>(L, club.get());
    lua_setglobal(L, "club");
    // A new value must start without player 40, so the second assertion can pass only because the
    // assignment brought the club in.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        sent = native.CMatchClubSerialisable()
        assert(sent.matchClub:containsPlayer(40) == false)
        sent.matchClub = club
        assert(sent.matchClub:containsPlayer(40))
    )lua"),
              "");
    std::vector<uint8_t> bytes;
    std::string error;
    lua_getglobal(L, "sent");
    ASSERT_TRUE(codeValue(L, &bytes, &error)) << error;
    // Clears the value that was sent, so whatever is on top after the next call is the one
    // decoded.
    lua_settop(L, 0);
    // The same call as before now reads, because the first one filled the vector.
    ASSERT_TRUE(codeValue(L, &bytes, &error)) << error;
    const auto* back = static_cast<const CMatchClubSerialisable*>(
        luaToClassInstance(L, &g_CMatchClubSerialisableClassInfo, -1));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(&back->matchClub, club.get(), sizeof(CMatchClub)), 0);
    lua_settop(L, 0);

    lua_pushinteger(L, 5);
    // Stays empty so that the call takes the writing path, where the number on the stack is the
    // value to be coded and is refused by type.
    std::vector<uint8_t> none;
    EXPECT_FALSE(codeValue(L, &none, &error)) << "a number is no CMatchClubSerialisable";
    EXPECT_NE(error.find("CMatchClubSerialisable expected"), std::string::npos) << error;
    lua_settop(L, 0);

    club->era = 40;
    // Codes the spoiled club directly from C++ and gives the block to the scripts' reader, which
    // must apply the same checks and name the era as the cause.
    std::vector<uint8_t> bad = sendClub(*club);
    EXPECT_FALSE(codeValue(L, &bad, &error));
    EXPECT_NE(error.find("era"), std::string::npos) << error;
    EXPECT_EQ(lua_gettop(L), 0) << "nothing pushed for a refused club";
    // The type name starts with "pa", unlike the class name used in the error text above, so the
    // two are not interchangeable.
    EXPECT_STREQ(CMatchClubSerialisable::typeName().c_str(), "paMatchClubSerialisable");
}

} // namespace
