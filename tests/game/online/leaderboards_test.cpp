// Leaderboard definitions and data, the Steam leaderboard tasks against the
// stand-in's boards, and the leaderboards service's queues, tables and cache.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CINetworkConnector.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "game/online/friends/CFriendsListManager.h"
#include "game/online/CLeaderboardData.h"
#include "game/online/leaderboards/CLeaderboardRetrievalTasks.h"
#include "game/online/leaderboards/CLeaderboards.h"
#include "game/online/leaderboards/paLeaderboardDefinition.h"
#include "game/online/steam/CSteamLeaderboardTasks.h"
#include "platform/steam/leaderboards.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/online/online_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace steam = plat::steam;
using Request = CLeaderboardRetrieveMultipleStatsRequest;

// Seeded user i has the id kUserBase + i, so a row's id tells which user it belongs to and, with
// descending(), which rank to expect.
constexpr steam::SteamId kUserBase = 0x0110000100001000ull;

// Runs the task until it completes, pumping Steam's answers; a bounded
// number of frames stands in for a deadline (nothing here waits on time).
bool runToCompletion(CTask& task, int frames = 50)
{
    // Callbacks run before the update so that an answer delivered in a frame is handled by the
    // task in the same frame. A task that has already completed gets no update at all.
    for (int i = 0; i < frames && !task.isComplete(); ++i) {
        steam::runCallbacks();
        task.update(0.016f);
    }
    return task.isComplete();
}

// Gives each test a running Steam layer and a leaderboards service with no collaborators. The
// service is built after the base SetUp() and destroyed before the base TearDown(), so it never
// outlives the Steam state it works on.
class LeaderboardsTest : public onlinetest::SteamTest {
protected:
    void SetUp() override
    {
        onlinetest::SteamTest::SetUp();
        boards = std::make_unique<CLeaderboards>(nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        boards.reset();
        onlinetest::SteamTest::TearDown();
    }
    const paLeaderboardDefinition* t20() const { return boards->getLeaderboardDefinition(LEADERBOARD_ONLINET20); }

    // Uploads one entry per user (made a client of the stand-in) directly.
    void seed(const char* board, int users, int32_t (*scoreOf)(int), const char* personaPrefix = "user")
    {
        const int me = steam::testing::activeClient();
        for (int i = 0; i < users; ++i) {
            const std::string persona = personaPrefix + std::to_string(i);
            const int client = steam::testing::addClient(kUserBase + steam::SteamId(i), persona.c_str());
            steam::testing::setActiveClient(client);
            steam::Leaderboards* l = steam::leaderboards();
            steam::LeaderboardHandle handle = 0;
            // Receives both answers. The find writes the board's handle through the pointer into
            // the local variable, and the upload's answer needs no handling. It is declared before
            // the pending calls, so it outlives them.
            struct Catch {
                steam::LeaderboardHandle* out;
                void onFind(const steam::LeaderboardFindResultPayload& r, bool) { *out = r.board; }
                void onUpload(const steam::LeaderboardScoreUploadedPayload&, bool) {}
            } c{&handle};
            steam::PendingCall<Catch, steam::LeaderboardFindResultPayload> find;
            find.set(l->findLeaderboard(board), &c, &Catch::onFind);
            // The handle is still 0 until this delivers the find's answer, so the upload cannot be
            // made any earlier.
            steam::runCallbacks();
            // The first detail repeats the user's index, which lets a test check that details stay
            // with the right row.
            const int32_t details[4] = {i, 0, 0, 0};
            steam::PendingCall<Catch, steam::LeaderboardScoreUploadedPayload> up;
            up.set(l->uploadLeaderboardScore(handle, steam::kUploadKeepBest, scoreOf(i), details, 4), &c,
                   &Catch::onUpload);
            steam::runCallbacks();
        }
        steam::testing::setActiveClient(me);
    }

    std::unique_ptr<CLeaderboards> boards;
};

// Score of user i in a board where user i holds rank i + 1.
int32_t descending(int i) { return 10000 - i; }

} // namespace

// ---- definitions and data ------------------------------------------------------------

TEST_F(LeaderboardsTest, DefinitionsArePackedInOrder)
{
    const paLeaderboardDefinition* d = t20();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->name().equals("OnlineT20ByPoints"));
    // The score takes eight bytes and each of the four details takes four, with no gaps: 8 + 4 * 4
    // = 24. dataSize() is 4 larger than that, and it is the size that requests reserve per row.
    const int32_t offsets[] = {0, 8, 12, 16, 20};
    ASSERT_EQ(d->propertyCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(d->propertyAt(i)->offset, offsets[i]) << i;
    EXPECT_EQ(d->byteSize(), 24);
    EXPECT_EQ(d->dataSize(), 28);
    EXPECT_EQ(boards->getLeaderboardDefinition(LEADERBOARD_CAREER)->dataSize(), 8);
    EXPECT_TRUE(boards->getLeaderboardDefinition(LEADERBOARD_EXPERIENCE)->name().equals("AllModesByExperience"));
    EXPECT_EQ(boards->getLeaderboardDefinition(7), nullptr);
    // Detail indexes count from 1, so index 3 is the third uploaded detail. The score is not a
    // detail and carries -1 in the definitions built in these tests.
    EXPECT_EQ(d->findProperty("onlineT20Wickets")->detailIndex, 3);
    EXPECT_EQ(d->findProperty("nothing"), nullptr);
}

// Values go in and come out as 64 bits but are kept at the width of their property, so anything
// too large loses its upper bits without an error.
TEST(LeaderboardData, ValuesTakeTheirPropertysWidth)
{
    paLeaderboardDefinition d("Widths", 9, 4);
    d.addProperty("b", paLeaderboardProperty::kInt8, 1, 0);
    d.addProperty("s", paLeaderboardProperty::kInt16, 2, 0);
    d.addProperty("i", paLeaderboardProperty::kInt32, 3, 0);
    d.addProperty("score", paLeaderboardProperty::kScore, -1, 0);
    CLeaderboardData data;
    data.init(&d);
    // The fields are packed without padding: 1 + 2 + 4 bytes for the integers, then 8 for the
    // score, which therefore starts at an odd offset.
    EXPECT_EQ(data.size(), 7 + 8);
    // The 8-bit type reads back unsigned, so -1 gives 255 and 300 gives 300 - 256 = 44. The 16-bit
    // type is signed, so -1 survives, while 70000 gives 70000 - 65536 = 4464. The 32-bit type
    // drops the high word of 0x100000005 and keeps 5. The score holds all 64 bits.
    struct Case {
        const char* name;
        int64_t stored;
        int64_t read;
    } cases[] = {
        {"b", -1, 255},       {"b", 300, 44},        {"s", -1, -1},
        {"s", 70000, 4464},   {"i", -5, -5},         {"i", 0x1'0000'0005ll, 5},
        {"score", INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        data.set(paString::fromCString(c.name), c.stored);
        int64_t v = 0;
        ASSERT_TRUE(data.get(paString::fromCString(c.name), &v)) << c.name;
        EXPECT_EQ(v, c.read) << c.name << " " << c.stored;
    }
    int64_t v = 0;
    EXPECT_FALSE(data.get(paString::fromCString("missing"), &v));
    data.set(paString::fromCString("missing"), 1); // nothing happens
}

TEST_F(LeaderboardsTest, DataInitialisedIsZeroAndCopiesFollow)
{
    CLeaderboardData data;
    data.init(t20());
    EXPECT_EQ(data.size(), 28);
    for (int32_t i = 0; i < t20()->propertyCount(); ++i) {
        // Starting from -1 shows that get() really wrote the zero.
        int64_t v = -1;
        ASSERT_TRUE(data.get(t20()->propertyAt(i)->name, &v));
        EXPECT_EQ(v, 0);
    }
    CLeaderboardData empty;
    // Copying from data that was never initialised takes over its emptiness: the definition and
    // the size are gone afterwards, not only the values.
    data.copyFrom(empty);
    EXPECT_EQ(data.definition(), nullptr);
    EXPECT_EQ(data.size(), 0);

    // A property of another board, even one of the same layout, is not this data's.
    CLeaderboardData listA;
    listA.init(boards->getLeaderboardDefinition(LEADERBOARD_ONLINELISTA));
    const int32_t seven = 7;
    EXPECT_FALSE(listA.writeValue(t20()->propertyAt(1), &seven, 4));
    int32_t out = 0;
    EXPECT_FALSE(listA.readValue(t20()->propertyAt(1), &out, 4));
    // The same index is accepted once the property comes from the data's own definition, so a
    // property must be looked up there and not in another board's definition.
    const paLeaderboardProperty* wins = listA.definition()->propertyAt(1);
    EXPECT_TRUE(listA.writeValue(wins, &seven, 4));
    EXPECT_TRUE(listA.readValue(wins, &out, 4));
    EXPECT_EQ(out, 7);
}

// ---- Steam tasks -----------------------------------------------------------------------

TEST_F(LeaderboardsTest, ReportUploadsScoreAndDetails)
{
    CLeaderboardData data;
    data.init(t20());
    const char* names[] = {"onlineT20Points", "onlineT20Wins", "onlineT20Draws", "onlineT20Wickets", "onlineT20Runs"};
    const int64_t values[] = {120, 3, 1, 17, 640};
    for (int i = 0; i < 5; ++i)
        data.set(paString::fromCString(names[i]), values[i]);
    // The constructor already splits the data into the score and the list of details, so both can
    // be read before the task has run. The details follow the detail indexes and leave the score
    // out.
    CSteamLeaderboardReportTask report(t20(), data);
    EXPECT_EQ(report.score(), 120);
    EXPECT_EQ(report.details(), (std::vector<int32_t>{3, 1, 17, 640}));
    ASSERT_TRUE(runToCompletion(report));
    EXPECT_EQ(report.getStatus(), kTaskSuccess);

    // Read back as the stand-in keeps it.
    CLeaderboardData back;
    back.init(t20());
    // The report was uploaded for the local user, who is alone on the board and so holds rank 1.
    CSteamLeaderboardUserTask user(UserId::forLocalUser(0, true), t20(), &back);
    ASSERT_TRUE(runToCompletion(user));
    EXPECT_TRUE(user.hasData());
    EXPECT_EQ(user.rank(), 1);
    for (int i = 0; i < 5; ++i) {
        int64_t v = 0;
        back.get(paString::fromCString(names[i]), &v);
        EXPECT_EQ(v, values[i]) << names[i];
    }
}

TEST_F(LeaderboardsTest, UserWithoutEntrySucceedsWithoutData)
{
    CLeaderboardData data;
    data.init(t20());
    // A value set beforehand makes an untouched buffer distinguishable from one that was cleared.
    // Callers must look at hasData(), because a user without an entry is a success and the old
    // values remain.
    data.set(paString::fromCString("onlineT20Wins"), 9);
    CSteamLeaderboardUserTask user(UserId::fromPlatformId(kUserBase + 99), t20(), &data);
    ASSERT_TRUE(runToCompletion(user));
    EXPECT_EQ(user.getStatus(), kTaskSuccess);
    EXPECT_FALSE(user.hasData());
    EXPECT_EQ(user.rank(), -1);
    int64_t v = 0;
    data.get(paString::fromCString("onlineT20Wins"), &v);
    EXPECT_EQ(v, 9) << "the data is left as it was";
}

// The native code names the step that failed: -1 for finding the board and -2 for uploading the
// score. The general error code is the same for both.
TEST_F(LeaderboardsTest, FailuresCarryTheirNativeCodes)
{
    CLeaderboardData data;
    data.init(t20());
    {
        // Armed before the task is constructed, because the constructor itself makes the find
        // call. In the next block the task exists first, so the failure falls on the upload
        // instead.
        steam::testing::failLeaderboardCalls(1); // the find
        CSteamLeaderboardReportTask report(t20(), data);
        ASSERT_TRUE(runToCompletion(report));
        EXPECT_EQ(report.getStatus(), kTaskError);
        EXPECT_EQ(report.getLastError(), (CPANetErrorInfo{NET_API_CALL_FAILURE, uint32_t(-1)}));
    }
    {
        CSteamLeaderboardReportTask report(t20(), data);
        steam::testing::failLeaderboardCalls(1); // the upload, made when the find answers
        ASSERT_TRUE(runToCompletion(report));
        EXPECT_EQ(report.getLastError(), (CPANetErrorInfo{NET_API_CALL_FAILURE, uint32_t(-2)}));
    }
    {
        steam::shutdown(); // no Steam: nothing to find the board with
        CSteamLeaderboardReportTask report(t20(), data);
        // The error is set during construction, so no update or callback is needed to see it.
        EXPECT_EQ(report.getStatus(), kTaskError);
        EXPECT_EQ(report.getLastError().nativeErrorCode, uint32_t(-1));
    }
}

// The board holds more users than are asked for, so the row count is limited by the requested
// range and not by the entries.
TEST_F(LeaderboardsTest, ByRankRequestReservesAndFillsItsRange)
{
    seed("OnlineT20ByPoints", 15, descending);
    Request request = Request::byRank(1, 10);
    request.addLeaderboard(t20(), t20()->dataSize());
    CSteamLeaderboardSequenceTask sequence(&request);
    // Constructing the sequence reserves room for the whole range before any answer arrives: 10
    // rows of a 64-byte header and 28 bytes of data, 920 bytes in all.
    EXPECT_EQ(request.rows.size(), size_t(10 * (64 + 28)));
    ASSERT_TRUE(runToCompletion(sequence));
    EXPECT_EQ(sequence.getStatus(), kTaskSuccess);
    ASSERT_EQ(request.results.size(), 1u);
    ASSERT_EQ(request.results[0].rowCount, 10);
    for (int32_t i = 0; i < 10; ++i) {
        UserId user;
        paString name;
        int64_t rank = 0;
        Request::readRow(request.rowAt(0, i), &user, &name, &rank);
        EXPECT_EQ(rank, i + 1);
        EXPECT_EQ(user.platformId(), kUserBase + steam::SteamId(i));
        EXPECT_STREQ(name.c_str(), ("user" + std::to_string(i)).c_str());
        CLeaderboardData values;
        values.init(t20());
        // The values follow the row header as raw bytes without any description of their own, so
        // the copy must first be initialised with the definition the row was written for.
        values.copyValuesFrom(request.rowAt(0, i) + Request::kRowHeader);
        int64_t points = 0, wins = 0;
        values.get(paString::fromCString("onlineT20Points"), &points);
        values.get(paString::fromCString("onlineT20Wins"), &wins);
        EXPECT_EQ(points, descending(i));
        EXPECT_EQ(wins, i) << "the first detail";
    }
    // Ten rows have the indexes 0 to 9, and an index past the last one gives null.
    EXPECT_EQ(request.rowAt(0, 10), nullptr);
}

// Each board gets its own region in the shared row buffer, in the order the boards were added. The
// two boards have different row sizes, so a wrong region start would show up in the second one.
TEST_F(LeaderboardsTest, ByUsersRequestFillsOneRegionPerBoardInOrder)
{
    seed("OnlineT20ByPoints", 5, descending);
    seed("Career", 5, descending, "career");
    const paLeaderboardDefinition* career = boards->getLeaderboardDefinition(LEADERBOARD_CAREER);
    Request request = Request::byUserIds();
    request.addLeaderboard(career, career->dataSize());
    request.addLeaderboard(t20(), t20()->dataSize());
    // Users 4 and 1 and someone with no entry.
    request.addUserId(UserId::fromPlatformId(kUserBase + 4));
    request.addUserId(UserId::fromPlatformId(kUserBase + 1));
    request.addUserId(UserId::fromPlatformId(kUserBase + 77));
    CSteamLeaderboardSequenceTask sequence(&request);
    ASSERT_TRUE(runToCompletion(sequence));
    ASSERT_EQ(sequence.getStatus(), kTaskSuccess);
    ASSERT_EQ(request.results.size(), 2u);
    EXPECT_EQ(request.results[0].definition, career);
    EXPECT_EQ(request.results[1].definition, t20());
    EXPECT_EQ(request.results[1].start, request.results[0].end);
    // Room is reserved for all three requested users, 3 * 72 = 216 bytes, although only two of
    // them have entries. The next region starts after the reserved room, not after the last filled
    // row.
    EXPECT_EQ(request.results[0].end - request.results[0].start, size_t(3 * (64 + 8)));
    for (int32_t region = 0; region < 2; ++region) {
        ASSERT_EQ(request.results[size_t(region)].rowCount, 2);
        UserId user;
        paString name;
        int64_t rank = 0;
        Request::readRow(request.rowAt(region, 0), &user, &name, &rank);
        // Rows come in rank order and not in the order the users were added: user 1 with rank 2
        // precedes user 4 with rank 5. The user without an entry leaves no row.
        EXPECT_EQ(rank, 2);
        EXPECT_EQ(user.platformId(), kUserBase + 1);
        Request::readRow(request.rowAt(region, 1), &user, &name, &rank);
        EXPECT_EQ(rank, 5);
    }
}

TEST_F(LeaderboardsTest, PersonaNamesAreCutTo16Bytes)
{
    seed("Career", 1, descending, "abcdefghijklmnopqrst"); // "...t0": 21 characters
    const paLeaderboardDefinition* career = boards->getLeaderboardDefinition(LEADERBOARD_CAREER);
    Request request = Request::byRank(1, 1);
    request.addLeaderboard(career, career->dataSize());
    CSteamLeaderboardSequenceTask sequence(&request);
    ASSERT_TRUE(runToCompletion(sequence));
    UserId user;
    paString name;
    int64_t rank = 0;
    Request::readRow(request.rowAt(0, 0), &user, &name, &rank);
    EXPECT_STREQ(name.c_str(), "abcdefghijklmnop");
    // The name is 21 bytes long and 16 are kept, at positions 0 to 15. The byte at position 16
    // must remain zero, or the cut would have run over into what follows the name.
    EXPECT_EQ(request.rowAt(0, 0)[Request::kNameOffset + 16], 0) << "nothing written past the name";
}

TEST_F(LeaderboardsTest, CancelDuringTheSecondBoardKeepsTheFirst)
{
    seed("OnlineT20ByPoints", 3, descending);
    seed("Career", 3, descending);
    const paLeaderboardDefinition* career = boards->getLeaderboardDefinition(LEADERBOARD_CAREER);
    Request request = Request::byRank(1, 5);
    request.addLeaderboard(t20(), t20()->dataSize());
    request.addLeaderboard(career, career->dataSize());
    CSteamLeaderboardSequenceTask sequence(&request);
    // The first board: find, then download, then the sequence advances.
    for (int i = 0; i < 50 && request.results.empty(); ++i) {
        steam::runCallbacks();
        sequence.update(0);
    }
    ASSERT_EQ(request.results.size(), 1u);
    // Updating without running callbacks leaves the second board waiting for Steam, so the
    // sequence is certain to be busy when it is cancelled.
    sequence.update(0);
    ASSERT_EQ(sequence.getStatus(), kTaskBusy);
    EXPECT_TRUE(sequence.cancel());
    EXPECT_EQ(sequence.getStatus(), kTaskBusy) << "the cancellation arrives at the next update";
    sequence.update(0);
    EXPECT_EQ(sequence.getStatus(), kTaskCancelled);
    steam::runCallbacks(); // a late answer reaches no one
    ASSERT_EQ(request.results.size(), 1u);
    // The finished board's result stays readable after the cancellation. It has 3 rows because
    // only three users were seeded, although ranks 1 to 5 were asked for.
    EXPECT_EQ(request.results[0].rowCount, 3);
}

TEST_F(LeaderboardsTest, RequestGoneStopsItsSequence)
{
    seed("Career", 2, descending);
    const paLeaderboardDefinition* career = boards->getLeaderboardDefinition(LEADERBOARD_CAREER);
    // Held on the heap so that it can be destroyed while the sequence still refers to it.
    auto request = std::make_unique<Request>(Request::byRank(1, 5));
    request->addLeaderboard(career, career->dataSize());
    CSteamLeaderboardSequenceTask sequence(request.get());
    request.reset();
    // The status turns to error as soon as the request is gone, without waiting for an update.
    EXPECT_EQ(sequence.getStatus(), kTaskError);
    steam::runCallbacks(); // the find's answer reaches no one (ASan would see a write)
    sequence.update(0);
    EXPECT_EQ(sequence.getStatus(), kTaskError);
}

// A definition the script disposes (or the collector takes) while a task
// still asks Steam for its board: the task ends in error and reads nothing
// of it (ASan would see the read), whichever kind of task it is.
TEST_F(LeaderboardsTest, ADefinitionGoneWhileTheTaskRunsEndsItInError)
{
    seed("OnlineT20ByPoints", 3, descending);
    // Builds a definition that the test owns and can destroy, unlike those held by the service. It
    // keeps the seeded board's name so that the find succeeds and the task gets as far as its
    // download.
    auto ownDefinition = [] {
        auto d = std::make_unique<paLeaderboardDefinition>("OnlineT20ByPoints", 0, 2);
        d->addProperty("onlineT20Points", paLeaderboardProperty::kScore, -1, 0);
        d->addProperty("onlineT20Wins", paLeaderboardProperty::kInt32, 1, 0);
        return d;
    };
    {
        auto definition = ownDefinition();
        CLeaderboardData data;
        data.init(definition.get());
        CSteamLeaderboardUserTask user(UserId::fromPlatformId(kUserBase + 1), definition.get(), &data);
        steam::runCallbacks(); // the find answers; the download is asked
        // The download has been asked for but not answered, so the task would need the
        // definition's layout to unpack the entry when the answer comes.
        definition.reset();
        ASSERT_TRUE(runToCompletion(user));
        EXPECT_EQ(user.getStatus(), kTaskError);
        EXPECT_FALSE(user.hasData());
    }
    {
        auto definition = ownDefinition();
        Request request = Request::byRank(1, 3);
        request.addLeaderboard(definition.get(), definition->dataSize());
        CSteamLeaderboardSequenceTask sequence(&request);
        steam::runCallbacks();
        definition.reset();
        ASSERT_TRUE(runToCompletion(sequence));
        EXPECT_EQ(sequence.getStatus(), kTaskError);
        // The board adds no result at all, so a caller never sees a partly filled region.
        EXPECT_TRUE(request.results.empty());
    }
    {
        // Gone before the board's task starts: it fails at once.
        auto definition = ownDefinition();
        Request request = Request::byRank(1, 3);
        request.addLeaderboard(definition.get(), definition->dataSize());
        definition.reset();
        CSteamLeaderboardSequenceTask sequence(&request);
        ASSERT_TRUE(runToCompletion(sequence));
        EXPECT_EQ(sequence.getStatus(), kTaskError);
    }
}

// ---- the stand-in's board files ----------------------------------------------------------

TEST_F(LeaderboardsTest, BoardFilesPersistAndRefuseDamage)
{
    // The process id in the name keeps test runs that overlap from sharing a folder. Removing it
    // first clears anything left by an earlier run with the same id.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tv_boards_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    steam::testing::setLeaderboardFolder(dir.c_str());
    CLeaderboardData data;
    data.init(t20());
    data.set(paString::fromCString("onlineT20Points"), 120);
    data.set(paString::fromCString("onlineT20Runs"), 640);
    CSteamLeaderboardReportTask report(t20(), data);
    ASSERT_TRUE(runToCompletion(report));
    ASSERT_EQ(report.getStatus(), kTaskSuccess);
    const std::filesystem::path file = dir / "leaderboards" / "OnlineT20ByPoints.txt";
    std::string line;
    {
        std::ifstream in(file);
        std::getline(in, line);
    }
    const UserId me = UserId::forLocalUser(0, true);
    // A line holds the user id, the score, the number of details and then the details. Only the
    // runs were set, so the other three details are written as 0 and keep their places.
    EXPECT_EQ(line, std::to_string(me.platformId()) + " 120 4 0 0 0 640");

    // Another process's view: nothing in memory, the same folder.
    steam::testing::resetLeaderboards();
    steam::testing::setLeaderboardFolder(dir.c_str());
    CLeaderboardData back;
    back.init(t20());
    CSteamLeaderboardUserTask user(me, t20(), &back);
    ASSERT_TRUE(runToCompletion(user));
    // Rank 1 can only come from the file here, since the reset removed the board from memory.
    EXPECT_EQ(user.rank(), 1);

    // Damaged files fail the call that reads them.
    const char* damaged[] = {
        "12 5 2 1\n",                       // fewer details than counted
        "12 5 65 " ,                        // more details than a board keeps
        "12 99999999999 0\n",               // a score outside 32 bits
        "x 5 0\n",                          // not an id
        "12 5 0\n12 6 0\n",                 // one user twice
        "12 5 0 junk\n",                    // trailing text
    };
    for (const char* text : damaged) {
        {
            // The inner scope closes the stream, so the text has reached the file before the task
            // below reads it. Truncating drops the previous case's text.
            std::ofstream out(file, std::ios::trunc);
            out << text;
        }
        CSteamLeaderboardUserTask read(me, t20(), &back);
        ASSERT_TRUE(runToCompletion(read));
        EXPECT_EQ(read.getStatus(), kTaskError) << text;
        // Code -1 belongs to the find, so a damaged file is noticed when the board is looked up,
        // before any entry is requested.
        EXPECT_EQ(read.getLastError().nativeErrorCode, uint32_t(-1)) << text;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(LeaderboardsTest, BoardNamesStayInsideTheFolder)
{
    // Joined to the folder, this name would point one level above it. The board is refused at the
    // find, hence the native code -1, and no score is uploaded.
    paLeaderboardDefinition escape("../escape", 1, 1);
    escape.addProperty("score", paLeaderboardProperty::kScore, -1, 0);
    CLeaderboardData data;
    data.init(&escape);
    CSteamLeaderboardReportTask report(&escape, data);
    ASSERT_TRUE(runToCompletion(report));
    EXPECT_EQ(report.getLastError().nativeErrorCode, uint32_t(-1));
}

// ---- the service ---------------------------------------------------------------------------

namespace {
// Waits on the pending result and not on a task, since the service owns its tasks. Callbacks come
// before the update for the same reason as in runToCompletion(). False means that the frames ran
// out while the result was still busy.
bool runService(CLeaderboards& boards, CLeaderboardPendingResult& result, int frames = 50)
{
    for (int i = 0; i < frames && result.getStatus() == kTaskBusy; ++i) {
        steam::runCallbacks();
        boards.update(0.016f);
    }
    return result.getStatus() != kTaskBusy;
}
std::vector<int64_t> ranksOf(const CLeaderboardResultTable& table)
{
    std::vector<int64_t> ranks;
    for (int32_t i = 0; i < table.numResults(); ++i)
        ranks.push_back(table.at(i)->rank);
    return ranks;
}
// Both ends are included, and a start beyond the end gives an empty list.
std::vector<int64_t> range(int64_t from, int64_t to)
{
    std::vector<int64_t> r;
    for (int64_t i = from; i <= to; ++i)
        r.push_back(i);
    return r;
}
} // namespace

// The page starts at rank + offset - count / 2, but never before rank 1. Rank 57 with 10 rows
// starts at 57 - 5 = 52, and with 9 rows at 57 - 4 = 53, as the division rounds down. Rank 3 would
// give -2 and is raised to 1, and so is the -1 that marks a user without an entry.
TEST(LeaderboardAroundUser, PageStart)
{
    struct Case {
        int64_t rank;
        int32_t offset, count;
        int64_t start;
    } cases[] = {{57, 0, 10, 52}, {3, 0, 10, 1}, {-1, 0, 10, 1}, {57, 10, 10, 62}, {57, 0, 9, 53}, {5, -20, 4, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CLeaderboardAroundUserTask::pageStart(c.rank, c.offset, c.count), c.start) << c.rank;
}

TEST_F(LeaderboardsTest, AroundUserShowsThePageAroundTheirRank)
{
    seed("OnlineT20ByPoints", 70, descending);
    struct Case {
        int rankOfMe; // 0: no entry
        std::vector<int64_t> shown;
    } cases[] = {{57, range(52, 61)}, {3, range(1, 10)}, {0, range(1, 10)}};
    for (const Case& c : cases) {
        // The local user becomes the seeded user of that rank.
        steam::testing::setUserId(c.rankOfMe > 0 ? kUserBase + steam::SteamId(c.rankOfMe - 1) : kUserBase + 500);
        // Room for five rows is too little for the page of ten, so the retrieval has to enlarge
        // the table itself.
        CLeaderboardResultTable table(5);
        CLeaderboardPendingResult result =
            boards->retrieveScores(LEADERBOARD_ONLINET20, FILTER_USER, 0, 0, &table, 10);
        ASSERT_TRUE(runService(*boards, result));
        EXPECT_EQ(result.getStatus(), kTaskSuccess);
        EXPECT_EQ(ranksOf(table), c.shown) << c.rankOfMe;
        EXPECT_GE(table.getCapacity(), 10);
    }
}

TEST_F(LeaderboardsTest, TopRetrievalAsksFromOffsetPlusOne)
{
    seed("OnlineT20ByPoints", 40, descending);
    CLeaderboardResultTable table(0);
    CLeaderboardPendingResult top = boards->retrieveScores(LEADERBOARD_ONLINET20, FILTER_TOP, 0, 0, &table, 25);
    ASSERT_TRUE(runService(*boards, top));
    EXPECT_EQ(ranksOf(table), range(1, 25));
    const CLeaderboardRow* first = table.at(0);
    EXPECT_EQ(first->userId.platformId(), kUserBase);
    EXPECT_STREQ(first->name.c_str(), "user0");
    EXPECT_EQ(first->getValue(0), descending(0));

    CLeaderboardResultTable later(0);
    // The offset counts the rows to skip, so 30 asks for ranks 31 to 55. The board ends at 40,
    // which leaves ten rows and is not an error.
    CLeaderboardPendingResult page = boards->retrieveScores(LEADERBOARD_ONLINET20, FILTER_TOP, 0, 30, &later, 25);
    ASSERT_TRUE(runService(*boards, page));
    EXPECT_EQ(ranksOf(later), range(31, 40));
}

// 21 retrievals of 10 rows make 210, ten more than the cache keeps, so exactly the first
// retrieval's rows are pushed out.
TEST_F(LeaderboardsTest, RetrievalsCompleteInOrderAndTheCacheKeepsTheNewest200)
{
    seed("Career", 10, descending);
    // All tables are created up front because the service is given their addresses. Growing the
    // vector later would move them and leave those addresses dangling.
    std::vector<CLeaderboardResultTable> tables(21, CLeaderboardResultTable(10));
    std::vector<CLeaderboardPendingResult> results;
    for (int i = 0; i < 21; ++i)
        results.push_back(boards->retrieveScores(LEADERBOARD_CAREER, FILTER_TOP, 0, 0, &tables[size_t(i)], 10));
    EXPECT_TRUE(boards->jobInProgress());
    int completedBefore = 0;
    for (int frame = 0; frame < 500 && boards->jobInProgress(); ++frame) {
        steam::runCallbacks();
        boards->update(0.016f);
        // Never out of order: a later result is never done before an earlier one.
        int done = 0;
        // Counts the finished results from the front. Everything behind the first busy one must be
        // busy too, and the count may only grow from frame to frame.
        while (done < 21 && results[size_t(done)].getStatus() != kTaskBusy)
            ++done;
        for (int j = done; j < 21; ++j)
            ASSERT_EQ(results[size_t(j)].getStatus(), kTaskBusy) << j;
        ASSERT_GE(done, completedBefore);
        completedBefore = done;
    }
    ASSERT_FALSE(boards->jobInProgress());
    for (const auto& t : tables)
        EXPECT_EQ(t.numResults(), 10);
    // The first table still shows its own rows although they have left the cache, so a table does
    // not depend on what the cache keeps.
    EXPECT_EQ(tables[0].at(0)->sequence, 1);
    EXPECT_EQ(tables[20].at(0)->sequence, 21) << "a later retrieval's rows carry the higher number";
    EXPECT_EQ(boards->cacheCount(), 200);
    EXPECT_EQ(boards->poolUsed(), 200);
    // A peak of 200 shows that the oldest rows are returned to the pool before the rows that
    // replace them are taken.
    EXPECT_EQ(boards->poolPeak(), 200);
    for (int32_t i = 0; i < boards->cacheCount(); ++i)
        EXPECT_GE(boards->cacheRow(i)->sequence, 2) << "the first retrieval's rows went back to the pool";

    boards->clearCache();
    EXPECT_EQ(boards->cacheCount(), 0);
    EXPECT_EQ(boards->poolUsed(), 0);
    CLeaderboardResultTable again(1);
    CLeaderboardPendingResult next = boards->retrieveScores(LEADERBOARD_CAREER, FILTER_TOP, 0, 0, &again, 2);
    ASSERT_TRUE(runService(*boards, next));
    ASSERT_EQ(boards->cacheCount(), 2);
    EXPECT_EQ(boards->cacheRow(0)->sequence, 1) << "numbering starts again";
}

// The filter is not examined when the retrieval is queued, so the caller gets a busy result first
// and learns of the error only through an update.
TEST_F(LeaderboardsTest, UnknownFilterFailsAtTheNextUpdate)
{
    CLeaderboardResultTable table(1);
    CLeaderboardPendingResult result = boards->retrieveScores(LEADERBOARD_CAREER, 7, 0, 0, &table, 1);
    EXPECT_EQ(result.getStatus(), kTaskBusy);
    boards->update(0);
    EXPECT_EQ(result.getStatus(), kTaskError);
    EXPECT_EQ(result.getLastError().errorCode, NET_API_CALL_FAILURE);
    EXPECT_FALSE(boards->jobInProgress());
}

TEST_F(LeaderboardsTest, ReportWithoutALiveSessionFails)
{
    CLeaderboardData data;
    data.init(t20());
    // No session has been hosted or joined in this test, so the id 42 matches none. The report is
    // still queued and fails when the service is updated.
    CLeaderboardPendingResult result = boards->reportScore(42, UserId::forLocalUser(0, true), data);
    boards->update(0);
    EXPECT_EQ(result.getStatus(), kTaskError);
    EXPECT_EQ(result.getLastError().errorCode, NET_API_CALL_FAILURE);
}

TEST_F(LeaderboardsTest, AroundUserWithoutSteamIsNotSignedIn)
{
    // Steam goes away after the service was built. Finding the page needs the local user's
    // identity first, so the retrieval ends as not signed in and not as a failed call.
    steam::shutdown();
    CLeaderboardResultTable table(1);
    CLeaderboardPendingResult result = boards->retrieveScores(LEADERBOARD_CAREER, FILTER_USER, 0, 0, &table, 10);
    boards->update(0);
    EXPECT_EQ(result.getStatus(), kTaskError);
    EXPECT_EQ(result.getLastError().errorCode, NET_NOT_SIGNED_IN);
}

TEST_F(LeaderboardsTest, CancelledOrDroppedResultsLeaveTheQueue)
{
    CLeaderboardResultTable table(1);
    CLeaderboardPendingResult kept = boards->retrieveScores(LEADERBOARD_CAREER, FILTER_TOP, 0, 0, &table, 1);
    (void)boards->retrieveScores(LEADERBOARD_CAREER, FILTER_TOP, 0, 0, &table, 1); // nobody holds it
    // A result that nobody holds still counts as queued until the next update. That update removes
    // it together with the cancelled one.
    EXPECT_EQ(boards->queuedRetrievals(), 2);
    EXPECT_TRUE(kept.cancel());
    boards->update(0);
    EXPECT_EQ(boards->queuedRetrievals(), 0);
    // Code that waits for the status to change would wait forever after cancel(), so the canceller
    // has to stop polling on its own.
    EXPECT_EQ(kept.getStatus(), kTaskBusy) << "cancelling does not change the status";
    steam::runCallbacks(); // answers to the destroyed tasks reach no one
}

// When the queue is full, a new request takes the place of the one added just before it, which
// ends as cancelled. Older entries keep their places, so the front of the queue is never
// disturbed.
TEST_F(LeaderboardsTest, AFullQueueWithdrawsItsNewestEntry)
{
    CLeaderboardResultTable table(1);
    std::vector<CLeaderboardPendingResult> results;
    for (int i = 0; i < CLeaderboards::kMaxRetrievals; ++i)
        results.push_back(boards->retrieveScores(LEADERBOARD_CAREER, FILTER_TOP, 0, 0, &table, 1));
    CLeaderboardPendingResult extra = boards->retrieveScores(LEADERBOARD_CAREER, FILTER_TOP, 0, 0, &table, 1);
    EXPECT_EQ(boards->queuedRetrievals(), CLeaderboards::kMaxRetrievals);
    EXPECT_EQ(results.back().getStatus(), kTaskCancelled);
    EXPECT_EQ(results.front().getStatus(), kTaskBusy);
    EXPECT_EQ(extra.getStatus(), kTaskBusy);

    CLeaderboardData data;
    data.init(t20());
    std::vector<CLeaderboardPendingResult> reports;
    for (int i = 0; i < CLeaderboards::kMaxReports + 1; ++i)
        reports.push_back(boards->reportScore(1, UserId(), data));
    EXPECT_EQ(boards->queuedReports(), CLeaderboards::kMaxReports);
    // One report more than the limit is made. The withdrawn one is the last that still fitted, at
    // index kMaxReports - 1, and the extra one takes its place.
    EXPECT_EQ(reports[size_t(CLeaderboards::kMaxReports) - 1].getStatus(), kTaskCancelled);
}

TEST_F(LeaderboardsTest, FriendsRetrievalReadsFriendsAndTheUser)
{
    seed("Career", 6, descending);
    const steam::SteamId friends[] = {kUserBase + 4, kUserBase + 2};
    steam::testing::setFriends(friends, 2);
    steam::testing::setUserId(kUserBase + 5);
    // A manager that is online with the list read.
    struct Online final : CINetworkConnector {
        void init(void*, void*, bool) override {}
        void update(float) override {}
        void deinit() override {}
        int32_t getCurrentState() override { return kOnline; }
        PANetPlatform* getNetwork() override { return nullptr; }
        void* getServiceConnector() override { return nullptr; }
    } online;
    onlinetest::TestConstants constants;
    CFriendsListManager manager;
    manager.init(&online, 0, constants, 0);
    // The friends list has to be ready before the retrieval is made, and the bound keeps a manager
    // that never gets there from hanging the test.
    for (int i = 0; i < 5 && manager.getState() != CFriendsListManager::kReady; ++i)
        manager.update(0);
    ASSERT_EQ(manager.getState(), CFriendsListManager::kReady);
    // Declared after the manager it points to, so it is destroyed first.
    CLeaderboards withFriends(nullptr, &manager, nullptr, nullptr);
    CLeaderboardResultTable table(0);
    CLeaderboardPendingResult result =
        withFriends.retrieveScores(LEADERBOARD_CAREER, FILTER_FRIENDS, 0, 0, &table, 10);
    ASSERT_TRUE(runService(withFriends, result));
    EXPECT_EQ(result.getStatus(), kTaskSuccess);
    // Friends at kUserBase + 2 and + 4 hold ranks 3 and 5, and the user at + 5 holds rank 6. The
    // rows keep their ranks on the whole board, are sorted by them whatever the order of the
    // friends, and include the user without being asked to.
    EXPECT_EQ(ranksOf(table), (std::vector<int64_t>{3, 5, 6}));
}
