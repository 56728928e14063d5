#include "game/bowling/CGridShotDirection.h"
#include "game/bowling/CShotLookup.h"
#include "tests/game/bowling/bowling_fixture.h"

#include <cstring>

namespace {

using bowltest::BowlingLuaTest;
using bowltest::countingRecord;
using bowltest::LookupKind;
using bowltest::lookupPayload;

class ShotLookups : public BowlingLuaTest {
protected:
    void SetUp() override
    {
        BowlingLuaTest::SetUp();
        // Shot records: word k of shot r is 1000 r + k.
        addBlob("shots", lookupPayload(LookupKind::Shot, {"Drive", "Pull"},
                                       {countingRecord(216, 0), countingRecord(216, 1000)}, {"Drive", "Cut"}));
        // Blend records of two rows (144 words), as floats 1000 r + k.
        std::vector<std::vector<uint8_t>> rows;
        for (int r = 0; r < 2; ++r) {
            std::vector<uint8_t> record;
            for (int k = 0; k < 144; ++k) {
                const float v = float(1000 * r + k);
                uint32_t w;
                memcpy(&w, &v, 4);
                bowltest::putWord(record, 4 * size_t(k), w);
            }
            rows.push_back(record);
        }
        addBlob("blend", lookupPayload(LookupKind::Blend, {"Drive", "Pull"}, rows));
        std::vector<uint8_t> quality(144);
        const float q = 0.75f;
        memcpy(quality.data(), &q, 4);
        addBlob("quality", lookupPayload(LookupKind::Value, {"Drive"}, {quality}));
        ASSERT_EQ(run("shots = CShotLookup(assets, 'shots') blend = CShotBlendLookup(assets, 'blend')\n"
                      "quality = CShotQualityLookup(assets, 'quality')"),
                  "");
        manager->waitForAll(nullptr, nullptr);
    }
    void TearDown() override
    {
        run("shots, blend, quality = nil collectgarbage() collectgarbage()");
        BowlingLuaTest::TearDown();
    }
};

TEST_F(ShotLookups, TargetAreasAreTheShotsFirstAndLastTwentyFourBytes)
{
    EXPECT_EQ(run("local a = shots:getTargetAreas('Pull', 1)\n"
                  "assert(a.earlyStart == 1000 and a.lateEnd == 1005)\n"
                  "local z = shots:getTargetAreas('Pull', 36)\n"
                  "assert(z.earlyStart == 1000 + 210 and z.lateEnd == 1000 + 215)"),
              "");
    for (const char* area : {"0", "37"})
        EXPECT_NE(run(std::string("shots:getTargetAreas('Drive', ") + area + ")").find("the target area is 1 to 36"),
                  std::string::npos)
            << area;
    EXPECT_EQ(eval("shots:getTargetAreas('Hook', 1)"), "nil");
}

TEST_F(ShotLookups, NamesMatchExactly)
{
    EXPECT_EQ(eval("shots:getShotDataExists('Drive')"), "true");
    for (const char* name : {"", "drive", "DRIVE", "Driv"})
        EXPECT_EQ(eval(std::string("shots:getShotDataExists('") + name + "')"), "false") << name;
    EXPECT_EQ(eval("quality:getQuality('Drive', 3)"), "0.75");
    EXPECT_EQ(eval("quality:getQuality('drive', 3)"), "nil");
    EXPECT_NE(run("quality:getQuality('Drive')"), "");
}

TEST_F(ShotLookups, ValidShotsPerGridCell)
{
    EXPECT_EQ(eval("shots:getValidShots(35):find('Cut')"), "1");
    EXPECT_EQ(eval("shots:getValidShots(0):getCount()"), "2");
    EXPECT_NE(run("shots:getValidShots(36)"), "");
}

TEST_F(ShotLookups, BlendRowsThroughIndexAndIteration)
{
    EXPECT_EQ(run("local direct = blend:getBlendData('Pull', 0, 8)\n"
                  "local n, ninth = 0\n"
                  "for state, b in blend:iterShots('Pull', 1) do n = n + 1 if n == 9 then ninth = b end end\n"
                  "assert(n == 9, n)\n"
                  "assert(direct.jointOrientation.x == 1064 and direct.jointPosition.z == 1070)\n"
                  "assert(ninth.jointOrientation.x == direct.jointOrientation.x)\n"
                  "assert(ninth.jointPosition.z == direct.jointPosition.z)\n"
                  "local second = blend:getBlendData('Pull', 1, 0)\n"
                  "assert(second.jointOrientation.x == 1072)"),
              "");
    EXPECT_NE(run("blend:getBlendData('Pull', 2, 0)").find("outside the asset"), std::string::npos);
    EXPECT_NE(run("blend:getBlendData('Pull', 0, 9)").find("outside the asset"), std::string::npos);
    EXPECT_NE(run("for s, b in blend:iterShots('Pull', 3) do end").find("outside the asset"), std::string::npos);
}

TEST_F(ShotLookups, CopiesTakeTheWholeRecordBlock)
{
    CGridShotDirection* record = nullptr;
    ASSERT_EQ(run("grid = CGridShotDirection() grid:copyTimingData(shots) grid:copyQualityData(quality)"), "");
    lua_getglobal(L, "grid");
    record = static_cast<CGridShotDirection*>(luaToClassInstance(L, &g_CGridShotDirectionClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shotCount, 2);
    const std::vector<uint8_t> first = countingRecord(216, 0), second = countingRecord(216, 1000);
    EXPECT_EQ(memcmp(record->timing[0], first.data(), 864), 0);
    EXPECT_EQ(memcmp(record->timing[1], second.data(), 864), 0);
    EXPECT_EQ(record->quality[0][0], 0.75f);
    EXPECT_EQ(eval("CGridShotDirection.getFetchSize()"), "129892");
}

TEST_F(ShotLookups, RecordsBeyondTheTablesAreALuaErrorNamingTheAsset)
{
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 7; ++i) {
        names.push_back("m" + std::to_string(i));
        records.push_back(countingRecord(36, i));
    }
    addBlob("mentality7", lookupPayload(LookupKind::Value, names, records));
    names.pop_back();
    records.pop_back();
    addBlob("mentality6", lookupPayload(LookupKind::Value, names, records));
    ASSERT_EQ(run("grid = CGridShotDirection() m7 = CBowlGridLookup(assets, 'mentality7')\n"
                  "m6 = CBowlGridLookup(assets, 'mentality6')"),
              "");
    manager->waitForAll(nullptr, nullptr);
    EXPECT_EQ(run("grid:copyMentalityData(m6)"), "");
    EXPECT_NE(run("grid:copyMentalityData(m7)").find("\"mentality7\" do not fit"), std::string::npos);
    run("grid, m6, m7 = nil collectgarbage()");
}

// A payload a file delivers fails its own lookup, never the program.
TEST_F(ShotLookups, MalformedAssetsFailTheirQueries)
{
    const std::vector<uint8_t> good = lookupPayload(LookupKind::Shot, {"Drive"}, {countingRecord(216, 0)}, {"Drive"});
    struct Case {
        const char* why;
        std::vector<uint8_t> payload;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 16)});
    cases.push_back({"cut inside a record", std::vector<uint8_t>(good.begin(), good.begin() + 672 + 40)});
    std::vector<uint8_t> p = good;
    bowltest::putWord(p, 8, 1u << 30);
    cases.push_back({"name table beyond the payload", p});
    p = good;
    bowltest::putWord(p, 20, uint32_t(good.size() - 100));
    cases.push_back({"record runs past the end", p});
    p = good;
    bowltest::putWord(p, 16, 1u << 20);
    cases.push_back({"record block beyond the payload", p});
    p = good;
    bowltest::putWord(p, 4 * 150, uint32_t(good.size() + 8));
    cases.push_back({"valid-shot table beyond the payload", p});
    std::vector<std::string> many;
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 128; ++i) {
        many.push_back("s" + std::to_string(i));
        records.push_back(countingRecord(1, 0));
    }
    cases.push_back({"128 named shots", lookupPayload(LookupKind::Shot, many, {})});
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "bad" + std::to_string(i);
        addBlob(name, cases[i].payload);
        ASSERT_EQ(run("bad = CShotLookup(assets, '" + name + "')"), "");
        manager->waitForAll(nullptr, nullptr);
        EXPECT_NE(run("bad:getShotDataExists('Drive')").find("\"" + name + "\" is malformed"), std::string::npos)
            << cases[i].why;
        EXPECT_NE(run("CGridShotDirection():copyTimingData(bad)"), "") << cases[i].why;
        run("bad = nil collectgarbage()");
    }
}

TEST_F(ShotLookups, AnAssetStillLoadingIsALuaError)
{
    source.add("slow", {lookupPayload(LookupKind::Value, {"a"}, {countingRecord(36, 0)}), {}, 1000});
    ASSERT_EQ(run("slow = CShotQualityLookup(assets, 'slow')"), "");
    EXPECT_NE(run("slow:getQuality('a', 1)").find("\"slow\" is not loaded"), std::string::npos);
    run("slow = nil collectgarbage()");
}

// A locked-down manager adds no asset: a lookup of a name it does not hold
// is the script's error (native callers adding one stop the program); one
// it holds is made as before.
TEST_F(ShotLookups, ALockedDownManagerRefusesANewLookupWithALuaError)
{
    manager->setLockdown(true);
    for (const char* lookup : {"CShotLookup", "CShotBlendLookup", "CShotQualityLookup", "CBowlGridLookup"})
        EXPECT_NE(run(std::string(lookup) + "(assets, 'absent')").find("is locked down; \"absent\" is not loaded"),
                  std::string::npos)
            << lookup;
    EXPECT_EQ(run("local again = CShotLookup(assets, 'shots') assert(again:getShotDataExists('Drive'))"), "");
    manager->setLockdown(false);
}

} // namespace
