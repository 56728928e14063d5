// The statistics run's CSV: the file named after the clock, its header, the
// slot of a figure's time, the lines of the balls and the script class.
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/time/UTCTime.h"
#include "game/app/developer/CSimulationStatistics.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The Unix time the fixed clock stands at. It also appears in the name of the CSV file.
constexpr int64_t kSeconds = 1700000000;

int64_t fixedFileTime()
{
    // File times count units of 100 nanoseconds, so a second is 10,000,000 of them. kSeconds is 64
    // bits wide, which the product needs.
    return kUnixEpochFileTime + kSeconds * 10000000;
}

// Splits a line and keeps empty fields. getline reports no field after a trailing separator, so
// that one is added by hand: "a," gives "a" and "". Without it a ball with an empty last slot
// would come out one field short.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// Runs each test with a fixed clock, a Lua state that knows the statistics class, and a file
// system in a temporary folder.
class SimulationStatistics : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override { luaRegisterCSimulationStatistics(scope); }
    void SetUp() override
    {
        previousClock = setUtcFileTimeClock(&fixedFileTime);
        LuaStateTest::SetUp();
        files = paWin32FileSystem::create();
        files->setRoot((folder.path() + "/").c_str());
    }
    void TearDown() override
    {
        // The Lua state goes before the file system, since script objects in it may still refer to
        // that. The clock is shared, so the previous one is put back.
        LuaStateTest::TearDown();
        delete files;
        setUtcFileTimeClock(previousClock);
    }
    std::string fileName() const { return "simulationStatistics-" + std::to_string(kSeconds) + ".csv"; }
    std::string contents() const
    {
        // Binary mode keeps the CR LF pairs as written; text mode on Windows would turn them into
        // plain line feeds.
        std::ifstream in(folder / fileName(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The file's lines without their "\r\n" (each line must end with one).
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const std::string text = contents();
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "a line ends with CR LF";
            // Leaving the loop matters here: npos + 2 wraps round to 1, and the search would go on
            // for ever.
            if (end == std::string::npos)
                break;
            out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }

    tvtest::TempDir folder{"tv_simstats"};
    paFileSystem* files = nullptr;
    paFileTimeClock previousClock = nullptr;
};

TEST_F(SimulationStatistics, TheFileIsNamedAfterTheClockAndStartsWithTheHeader)
{
    // Constructing the object is enough to create the file with its header; no ball or write is
    // needed.
    CSimulationStatistics stats(files);
    EXPECT_EQ(stats.getFileName(), fileName());
    const std::vector<std::string> read = lines();
    ASSERT_EQ(read.size(), 1u);
    const std::vector<std::string> header = split(read[0], ',');
    // An empty field above the balls' figure counts, then one field for each of the 120 slots.
    ASSERT_EQ(header.size(), 121u);
    EXPECT_EQ(header[0], "");
    for (int slot = 0; slot < 120; ++slot)
        EXPECT_EQ(header[size_t(slot) + 1], std::to_string(slot));
}

TEST_F(SimulationStatistics, AFigureGoesToTheFifthOfASecondItHappensIn)
{
    struct Case {
        double seconds;
        int slot; // -1: ignored
    };
    // The slot is the time multiplied by 5 and truncated: 23.99 gives 119.95 and so slot 119,
    // while 24.0 gives 120, one past the end. -0.01 would truncate to slot 0, so negative times
    // have to be refused separately. 1e9 gives a product beyond the range of int32_t.
    const Case cases[] = {{0.0, 0},  {0.19, 0},    {0.2, 1},     {1.0, 5},      {23.99, 119},
                          {24.0, -1}, {-0.01, -1}, {1e9, -1},    {-1e9, -1}};
    for (const Case& c : cases) {
        CSimulationStatistics stats(files);
        stats.startNewBall();
        stats.tryAddInputTimingStat(c.seconds, "swing", 2.5f);
        const CSimulationStatistics::BallRecord& ball = stats.getRecord(0);
        EXPECT_EQ(ball.figures, c.slot < 0 ? 0 : 1) << c.seconds;
        // With slot -1 no s matches, so an ignored figure must leave every slot empty.
        for (int s = 0; s < CSimulationStatistics::kSlotCount; ++s)
            EXPECT_EQ(ball.slots[s].valuePresent != 0, s == c.slot) << c.seconds << " slot " << s;
        if (c.slot >= 0)
            EXPECT_STREQ(ball.slots[c.slot].input.c_str(), "swing");
    }
}

TEST_F(SimulationStatistics, BallsAreWrittenWholeOneLineEachAndTheListEmpties)
{
    CSimulationStatistics stats(files);
    stats.tryAddInputTimingStat(1.0, "ignored", 1.0f); // no ball yet
    stats.startNewBall();
    stats.tryAddInputTimingStat(0.1, "a", 1.5f);
    stats.tryAddInputTimingStat(0.5, "b", 9.0f);
    stats.tryAddInputTimingStat(0.45, "c", -2.25f); // same slot: replaces, still counts
    stats.startNewBall();
    // Adding 0.1 aims at the middle of each slot, away from rounding trouble at its edges: s = 119
    // gives 23.9 seconds, and 119.5 truncates to 119.
    for (int s = 0; s < 120; ++s)
        stats.tryAddInputTimingStat(s / 5.0 + 0.1, "all", 1234.5f + float(s));
    ASSERT_TRUE(stats.writeToFile(files));
    EXPECT_EQ(stats.getRecordCount(), 0);
    stats.tryAddInputTimingStat(0.1, "after", 1.0f); // no current ball after a write
    // With no records left a write still succeeds and adds no line, so the file keeps the header
    // and two balls.
    EXPECT_TRUE(stats.writeToFile(files));

    const std::vector<std::string> read = lines();
    ASSERT_EQ(read.size(), 3u);
    const std::vector<std::string> first = split(read[1], ',');
    ASSERT_EQ(first.size(), 121u);
    // Field 0 counts the figures accepted, including the replaced one, hence 3 with only two slots
    // filled. Slot s is in field s + 1. Both 0.5 and 0.45 seconds fall in slot 2, so field 3 holds
    // the later value.
    EXPECT_EQ(first[0], "3");
    EXPECT_EQ(first[1], "1.500000");
    EXPECT_EQ(first[3], "-2.250000");
    for (size_t f = 2; f < first.size(); ++f)
        if (f != 3)
            EXPECT_EQ(first[f], "") << f;
    // A full ball's line is far longer than 1,024 characters; it is not cut.
    EXPECT_GT(read[2].size(), 1024u);
    const std::vector<std::string> full = split(read[2], ',');
    ASSERT_EQ(full.size(), 121u);
    EXPECT_EQ(full[0], "120");
    // Slot 119 holds 1234.5 + 119 = 1353.5.
    EXPECT_EQ(full[120], "1353.500000");
}

TEST_F(SimulationStatistics, ResetDropsTheRecordsUnwritten)
{
    CSimulationStatistics stats(files);
    stats.startNewBall();
    stats.tryAddInputTimingStat(0.1, "a", 1.0f);
    stats.reset();
    // Reset also ends the current ball, so this figure has nowhere to go and creates no record.
    stats.tryAddInputTimingStat(0.1, "a", 1.0f);
    EXPECT_EQ(stats.getRecordCount(), 0);
    EXPECT_TRUE(stats.writeToFile(files));
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(SimulationStatistics, AFileThatCannotBeOpenedKeepsTheRecords)
{
    // The folder in this root does not exist, so the file cannot be created. The constructor has
    // to put up with that, and only the write reports it.
    files->setRoot((folder.path() + "/missing/").c_str());
    CSimulationStatistics stats(files);
    stats.startNewBall();
    EXPECT_FALSE(stats.writeToFile(files));
    // A failed write keeps the ball; only a successful one empties the list.
    EXPECT_EQ(stats.getRecordCount(), 1);
}

TEST_F(SimulationStatistics, ScriptsRunAStatisticsFile)
{
    luaPushObjectPointer(L, &g_CFileSystemClassInfo, files);
    lua_setglobal(L, "files");
    // runLua returns an empty text on success, so a failing assert shows up as its message. The
    // NaN time (0 / 0) must be ignored without an error, while a time that is not a number raises
    // one. The last call leaves an open ball for the write below.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local S = native.CSimulationStatistics
        assert(not pcall(S), "a file system is needed")
        assert(not pcall(S, 5))
        s = S(files)
        s:startNewBall()
        s:tryAddInputTimingStat(0.19, "bat", 7)
        s:tryAddInputTimingStat(0 / 0, "nan", 7)
        assert(not pcall(s.tryAddInputTimingStat, s, "x", "bat", 1))
        assert(s:writeToFile() == true)
        s:reset()
        s:startNewBall()
    )lua"),
              "");
    // The file system goes first: the next write is a Lua error, not a stale pointer.
    luaForgetObjectPointer(&g_CFileSystemClassInfo, files);
    EXPECT_NE(tvtest::runLua(L, "s:writeToFile()").find("CSimulationStatistics"), std::string::npos);
    // Collecting the statistics object must also work once its file system has been forgotten.
    EXPECT_EQ(tvtest::runLua(L, "s = nil files = nil collectgarbage()"), "");
    const std::vector<std::string> read = lines();
    // The header and the one ball written. The ball begun after the reset never reaches the file,
    // and the leading 1 shows that the NaN figure was not counted.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].substr(0, 11), "1,7.000000,");
}

} // namespace
