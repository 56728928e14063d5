// The start-info record: placements by key, removal inside a probing run,
// the one-sided comparison, and the check of 852 bytes from a save or peer.
#include "engine/core/text/paHash.h"
#include "game/players/delivery/CPlayerStartInfoData.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using D = CPlayerStartInfoData;

CPlayerStartInfo player(int32_t assetId, float x)
{
    CPlayerStartInfo info;
    info.assetId = assetId;
    info.position = vec2(x, 2.0f);
    info.positionName = 4;
    memcpy(info.tag, "slip", 4);
    return info;
}

// Asset ids whose side-1 keys (2 x id) share the home slot of the first.
std::vector<int32_t> collidingAssets(int32_t count)
{
    std::vector<int32_t> ids;
    uint32_t home = 0;
    for (int32_t id = 1; int32_t(ids.size()) < count; ++id) {
        const uint32_t slot = hashInt32(2 * id) % 17u;
        if (ids.empty())
            home = slot;
        if (slot == home)
            ids.push_back(id);
    }
    return ids;
}

TEST(StartInfoData, NewRecordIsEmptyWithItsFixedWords)
{
    const D data;
    EXPECT_TRUE(data.isSound());
    EXPECT_EQ(data.players.getCount(), 0);
    uint8_t bytes[D::kSize];
    memcpy(bytes, &data, sizeof bytes);
    int32_t word = 0;
    for (const auto& [offset, expected] : std::vector<std::pair<int, int32_t>>{
             {4, -1}, {692, -1}, {696, 17}, {700, 13}, {704, 0}, {708, 0}, {712, 40},
             {716, -1}, {828, -1}, {832, 3}, {836, 2}, {840, 0}, {844, 0}, {848, 36}}) {
        memcpy(&word, bytes + offset, 4);
        EXPECT_EQ(word, expected) << "offset " << offset;
    }
    const CPlayerStartInfo info;
    EXPECT_EQ(info.assetId, -1);
    EXPECT_EQ(info.positionName, 66);
    EXPECT_EQ(info.facing.y, 1.0f);
}

TEST(StartInfoData, SameSideReplacesAndOtherSideAdds)
{
    D data;
    ASSERT_TRUE(data.setPlayer(player(7, 1.0f), 1));
    ASSERT_TRUE(data.setPlayer(player(7, 5.0f), 1));
    EXPECT_EQ(data.players.getCount(), 1);
    EXPECT_EQ(data.getPlayer(7, 1)->position.x, 5.0f);
    ASSERT_TRUE(data.setPlayer(player(7, 9.0f), 2));
    EXPECT_EQ(data.players.getCount(), 2);
    EXPECT_EQ(data.getPlayer(7, 1)->position.x, 5.0f);
    EXPECT_EQ(data.getPlayer(7, 2)->position.x, 9.0f);
    // Key 2 x 7 + 2 - 1 = 15 is also asset 8's side 0: the formula is the key.
    EXPECT_EQ(data.getPlayer(8, 0), data.getPlayer(7, 2));
    EXPECT_EQ(data.getPlayer(9, 1), nullptr);
    EXPECT_TRUE(data.removePlayer(7, 1));
    EXPECT_FALSE(data.removePlayer(7, 1));
    EXPECT_EQ(data.getPlayer(7, 2)->position.x, 9.0f);

    // Umpires are keyed by end > 0: any positive end is the same umpire.
    CUmpireStartInfo umpire;
    umpire.umpireEnd = 3;
    ASSERT_TRUE(data.setUmpire(umpire, 3));
    umpire.umpireEnd = 1;
    ASSERT_TRUE(data.setUmpire(umpire, 1));
    ASSERT_TRUE(data.setUmpire(umpire, -4));
    EXPECT_EQ(data.umpires.getCount(), 2);
    EXPECT_EQ(data.getUmpire(99)->umpireEnd, 1);
    EXPECT_TRUE(data.removeUmpire(0));
    EXPECT_EQ(data.getUmpire(-1), nullptr);
    EXPECT_TRUE(data.isSound());
}

TEST(StartInfoData, KeysThatCannotBeAreRefusedAndTheTableStopsAtThirteen)
{
    D data;
    EXPECT_FALSE(data.setPlayer(player(0, 0.0f), 0)); // the empty key -1
    EXPECT_FALSE(data.setPlayer(player(INT32_MAX, 0.0f), 1));
    EXPECT_EQ(data.getPlayer(int64_t(1) << 40, 1), nullptr);
    for (int32_t id = 1; id <= 13; ++id)
        ASSERT_TRUE(data.setPlayer(player(id, float(id)), 1)) << id;
    const D before = data;
    EXPECT_FALSE(data.setPlayer(player(14, 0.0f), 1));
    EXPECT_EQ(memcmp(&before, &data, sizeof data), 0);
    EXPECT_TRUE(data.setPlayer(player(13, 50.0f), 1)); // replacing still works when full
}

TEST(StartInfoData, RemovingFromTheMiddleOfARunKeepsTheRestFindable)
{
    const std::vector<int32_t> ids = collidingAssets(4);
    for (size_t removed = 0; removed < ids.size(); ++removed) {
        SCOPED_TRACE(removed);
        D data;
        for (int32_t id : ids)
            ASSERT_TRUE(data.setPlayer(player(id, float(id)), 1));
        // A side-2 key homed just after the run's home, pushed past the run.
        int32_t late = 1;
        while (hashInt32(2 * late + 1) % 17u != (hashInt32(2 * ids[0]) + 1) % 17u)
            ++late;
        ASSERT_TRUE(data.setPlayer(player(late, 1000.0f), 2));
        ASSERT_TRUE(data.removePlayer(ids[removed], 1));
        EXPECT_EQ(data.getPlayer(ids[removed], 1), nullptr);
        for (int32_t id : ids)
            if (id != ids[removed])
                ASSERT_NE(data.getPlayer(id, 1), nullptr) << id;
        ASSERT_NE(data.getPlayer(late, 2), nullptr);
        EXPECT_EQ(data.getPlayer(late, 2)->position.x, 1000.0f);
        EXPECT_TRUE(data.isSound());
    }
}

TEST(StartInfoData, CompareIsOneSided)
{
    D empty;
    D full;
    for (int32_t id = 1; id <= 13; ++id)
        full.setPlayer(player(id, float(id)), 1 + id % 2);
    CUmpireStartInfo umpire;
    full.setUmpire(umpire, 1);
    full.setUmpire(umpire, 0);
    const D copy = full;

    struct Row {
        const char* why;
        const D* a;
        const D* b;
        bool players, umpires;
    } rows[] = {
        {"a copy of itself", &full, &copy, true, true},
        {"empty against full", &empty, &full, true, true},
        {"full against empty", &full, &empty, false, false},
    };
    for (const Row& row : rows) {
        const D::Comparison result = D::compare(*row.a, *row.b);
        EXPECT_EQ(result.players, row.players) << row.why;
        EXPECT_EQ(result.umpires, row.umpires) << row.why;
    }

    // One field different, on one side only; a tag compares as text.
    D changed = full;
    CPlayerStartInfo* info = changed.players.get(2 * 5 + (1 + 5 % 2) - 1);
    ASSERT_NE(info, nullptr);
    info->tag[6] = 0;
    info->tag[7] = 'z'; // after the terminator: the same text
    EXPECT_TRUE(D::compare(changed, full).players);
    info->shouldWearHelmet = 1;
    EXPECT_FALSE(D::compare(changed, full).players);
    EXPECT_FALSE(D::compare(full, changed).players);
    EXPECT_TRUE(D::compare(changed, full).umpires);
    info->shouldWearHelmet = 0;
    info->facing.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(D::compare(changed, changed).players);
}

struct DamageRow {
    const char* why;
    std::function<void(D&)> damage;
};

TEST(StartInfoData, RawBytesThatAreNotSoundAreRefused)
{
    const std::vector<int32_t> ids = collidingAssets(2);
    const DamageRow rows[] = {
        {"empty key", [](D& d) { d.players.emptyKey = 0; }},
        {"player slot count", [](D& d) { d.players.slotCount = 16; }},
        {"player capacity", [](D& d) { d.players.capacity = 17; }},
        {"player growth", [](D& d) { d.players.growthStep = 1; }},
        {"player slot size", [](D& d) { d.players.slotSize = 36; }},
        {"umpire slot count", [](D& d) { d.umpires.slotCount = 2; }},
        {"umpire capacity", [](D& d) { d.umpires.capacity = 3; }},
        {"umpire slot size", [](D& d) { d.umpires.slotSize = 40; }},
        {"negative count", [](D& d) { d.players.count = -1; }},
        {"count above capacity", [](D& d) { d.players.count = 14; }},
        {"count not the keyed slots", [](D& d) { d.players.count = 1; }},
        {"umpire count not the keyed slots", [](D& d) { d.umpires.count = 2; }},
        {"a key before its home slot",
         [&](D& d) {
             // The second of a run moved to the slot before its home: no probe finds it.
             const int32_t slot = d.players.find(2 * ids[1]);
             const int32_t before = (slot + 15) % 17;
             d.players.slots[before] = d.players.slots[slot];
             d.players.slots[slot].key = -1;
         }},
        {"a key twice",
         [&](D& d) {
             const int32_t slot = d.players.find(2 * ids[0]);
             d.players.slots[(slot + 5) % 17] = d.players.slots[slot];
             d.players.count += 1;
         }},
    };
    D sound;
    for (int32_t id : ids)
        ASSERT_TRUE(sound.setPlayer(player(id, float(id)), 1));
    sound.setUmpire(CUmpireStartInfo(), 1);
    for (const DamageRow& row : rows) {
        SCOPED_TRACE(row.why);
        D damaged = sound;
        row.damage(damaged);
        D target;
        target.setPlayer(player(3, 3.0f), 2);
        const D before = target;
        EXPECT_FALSE(target.readRaw(&damaged, D::kSize));
        EXPECT_EQ(memcmp(&before, &target, sizeof target), 0);
    }

    // Sound bytes are taken whole, with the ignored first word cleared.
    D arriving = sound;
    arriving.unused = 0xDEADBEEF;
    D target;
    ASSERT_TRUE(target.readRaw(&arriving, D::kSize));
    EXPECT_EQ(target.unused, 0u);
    arriving.unused = 0;
    EXPECT_EQ(memcmp(&arriving, &target, sizeof target), 0);
    EXPECT_FALSE(target.readRaw(&arriving, D::kSize - 1));
}

using StartInfoLua = playertest::PlayersLuaTest;

TEST_F(StartInfoLua, InfosAreValuesAndTheRecordClonesAndCompares)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local p = CPlayerStartInfo()
        assert(p.assetId == -1 and p.positionName == 66 and p.facing.y == 1 and p.tag == "")
        assert(p.shouldWearHelmet == false)
        p.tag = "12345678"
        assert(p.tag == "12345678")
        p.tag = "gully"
        assert(p.tag == "gully")
        assert(not pcall(function() p.tag = "123456789" end))
        local u = CUmpireStartInfo()
        assert(u.umpireEnd == 0 and u.positionName == 0 and u.facing.y == 0)
        u.umpireEnd = 1
        u.tag = "ump"
        local d = CPlayerStartInfoData()
        local c = d:clone()
        local players, umpires = CPlayerStartInfoData.compare(d, c)
        assert(players == true and umpires == true)
    )"),
              "");
}

} // namespace
