// The sharing censor state: it waits for a sign-in, then pages through the
// shared teams and players 20 at a time, side by side, shows its progress,
// and rests ten minutes (on the seconds clock, frames going on) between
// cycles. The service's answers are scripted, and once sent through the fake
// sharing server.
#include "engine/panet/transport/CAuthToken.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/states/CSharingCensorState.h"
#include "game/app/states/detail/paCensorTexts.h"
#include "game/online/CStringVerification.h"
#include "game/online/CStringVerificationWhitelist.h"
#include "game/online/cloud/CCloudStorageData.h"
#include "game/online/cloud/CloudStorageTitleData.h"
#include "game/online/paTimeSeconds.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/online/sharing_fixture.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

double g_now = 0.0;
double testClock() { return g_now; }

// A page of `count` entries out of `total`, answered by the first poll.
template <class Base>
class Page final : public Base {
public:
    Page(int32_t* live, bool success, int32_t total, int32_t count)
        : m_live(live), m_success(success), m_total(total), m_count(count)
    {
        ++*m_live;
    }
    ~Page() override { EXPECT_TRUE(m_disposed) << "a page is disposed before it is deleted"; }
    void dispose() override
    {
        if (!m_disposed)
            --*m_live;
        m_disposed = true;
    }
    bool isComplete() const override { return m_answered; }
    bool wasSuccessful() const override { return m_success; }
    bool parseResultBuffer() override { return m_success; }
    int32_t getTotalNumberMatchingCriteria() const override { return m_total; }
    int32_t getNumberGotten() const override { return m_count; }
    // Held pages stay unanswered.
    bool m_answered = true;

private:
    int32_t* m_live;
    bool m_success, m_disposed = false;
    int32_t m_total, m_count;
};

enum class Answer { Page, Failure, Empty, Held };

struct Request {
    int32_t start, limit;
    uint8_t censorRan, censorSuccessful;
    bool session, includeData, token;
};

// The listing side of the sharing service: catalogues of `total` teams and
// players; anything else it is asked for fails the test.
class ScriptedListings final : public CSharingRequests {
public:
    struct Side {
        int32_t total = 0;
        std::deque<Answer> answers;
        std::vector<Request> requests;
    };

    CSharingTeamGetList* listTeams(const CAuthToken* token, const char* session, int32_t start, int32_t limit,
                                   const CSharingSearchCriteria& criteria, bool includeData) override
    {
        return page<CSharingTeamGetList>(teams, token, session, start, limit, criteria, includeData);
    }
    CSharingPlayerGetList* listPlayers(const CAuthToken* token, const char* session, int32_t start, int32_t limit,
                                       const CSharingSearchCriteria& criteria) override
    {
        return page<CSharingPlayerGetList>(players, token, session, start, limit, criteria, false);
    }
    CSharingTeamGetOne* getTeam(const CAuthToken*, const char*, int32_t) override
    {
        return unexpected<CSharingTeamGetOne>();
    }
    CSharingPlayerGetOne* getPlayer(const CAuthToken*, const char*, int32_t) override
    {
        return unexpected<CSharingPlayerGetOne>();
    }
    CSharingTask* updateTeamCensoring(const CAuthToken*, int32_t, bool, bool) override
    {
        return unexpected<CSharingTask>();
    }
    CSharingTask* updatePlayerCensoring(const CAuthToken*, int32_t, bool, bool) override
    {
        return unexpected<CSharingTask>();
    }
    CStringVerification* verifyStrings(const CAuthToken*) override
    {
        ADD_FAILURE() << "no check is asked for";
        return nullptr;
    }

    std::vector<int32_t> starts(const Side& side) const
    {
        std::vector<int32_t> out;
        for (const Request& r : side.requests)
            out.push_back(r.start);
        return out;
    }

    Side teams, players;
    int32_t live = 0; // pages made and not yet disposed
    Page<CSharingTeamGetList>* lastTeamPage = nullptr;

private:
    template <class T>
    T* unexpected()
    {
        ADD_FAILURE() << "only listings are asked for";
        return nullptr;
    }
    template <class List>
    List* page(Side& side, const CAuthToken* token, const char* session, int32_t start, int32_t limit,
               const CSharingSearchCriteria& criteria, bool includeData)
    {
        side.requests.push_back({start, limit, criteria.censorRan, criteria.censorSuccessful, session != nullptr,
                                 includeData, token != nullptr});
        const Answer answer = side.answers.empty() ? Answer::Page : side.answers.front();
        if (!side.answers.empty())
            side.answers.pop_front();
        const int32_t count = answer == Answer::Page ? std::max(0, std::min(limit, side.total - start)) : 0;
        auto* made = new Page<List>(&live, answer != Answer::Failure, side.total, count);
        made->m_answered = answer != Answer::Held;
        if constexpr (std::is_same_v<List, CSharingTeamGetList>)
            lastTeamPage = made;
        return made;
    }
};

class CensorMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
        g_now = 1000.0;
        m_previousClock = setTimeSecondsSource(&testClock);
        state = new CSharingCensorState();
        state->hold();
        state->setRequests(&service);
    }
    void TearDown() override
    {
        state->exit(&engine, false);
        EXPECT_EQ(service.live, 0) << "every page is disposed";
        state->drop();
        setTimeSecondsSource(m_previousClock);
        plat::steam::testing::reset();
    }
    void enter(const char* options)
    {
        state->enter(nullptr, &engine, Time{0}, paLuaRef(), paLuaRef());
        state->setOptions(options);
    }
    // One frame; what it drew.
    std::vector<tvtest::ui::RecordedText> frame(float seconds = 0.25f)
    {
        tvtest::ui::RecordingTextSink sink;
        state->update(nullptr, &engine, Time{0}, seconds);
        return sink.entries;
    }
    static std::string textAt(const std::vector<tvtest::ui::RecordedText>& drawn, float x, float y)
    {
        for (const auto& entry : drawn)
            if (entry.x == x && entry.y == y)
                return entry.text;
        return "<nothing>";
    }
    // Frames until the running cycle ends (at most `limit`); false when it does not.
    bool runCycle(int limit = 50)
    {
        for (int i = 0; i < limit; ++i) {
            frame();
            if (state->resting())
                return true;
        }
        return false;
    }

    CGameEngine engine;
    ScriptedListings service;
    CSharingCensorState* state = nullptr;

private:
    paTimeSecondsSource m_previousClock = nullptr;
};

TEST_F(CensorMode, WaitsForTheSignInThenStartsACycle)
{
    plat::steam::testing::setLoggedOn(false);
    enter("");
    for (int i = 0; i < 3; ++i) {
        const auto drawn = frame();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(textAt(drawn, 100.0f, 100.0f), "waiting for auth token / whitelist");
        EXPECT_EQ(drawn[0].scale, 1.0f);
    }
    EXPECT_FALSE(state->hasAuthToken());
    EXPECT_TRUE(service.teams.requests.empty());
    plat::steam::testing::setLoggedOn(true);
    const auto drawn = frame();
    EXPECT_TRUE(state->hasAuthToken());
    EXPECT_EQ(state->cycleCount(), 1);
    EXPECT_EQ(textAt(drawn, 100.0f, 100.0f), "censoring cycle: 1");
    EXPECT_EQ(textAt(drawn, 100.0f, 180.0f), "have processed 0 of 0 teams");
}

TEST_F(CensorMode, FortyFiveTeamsListAsThreePages)
{
    service.teams.total = 45;
    service.players.total = 3;
    enter("");
    std::vector<tvtest::ui::RecordedText> last;
    for (int i = 0; i < 20 && !(state->cycle() && state->cycle()->teams.processed == 45); ++i)
        last = frame(0.5f);
    ASSERT_TRUE(state->cycle());
    EXPECT_EQ(service.starts(service.teams), (std::vector<int32_t>{0, 20, 40}));
    EXPECT_EQ(service.starts(service.players), (std::vector<int32_t>{0}));
    for (const Request& r : service.teams.requests) {
        EXPECT_EQ(r.limit, 20);
        EXPECT_EQ(r.censorRan, 0) << "items never checked";
        EXPECT_EQ(r.censorSuccessful, 255) << "any";
        EXPECT_FALSE(r.session);
        EXPECT_FALSE(r.includeData);
        EXPECT_TRUE(r.token);
    }
    EXPECT_EQ(last.size(), 8u);
    EXPECT_EQ(textAt(last, 100.0f, 100.0f), "censoring cycle: 1");
    EXPECT_EQ(textAt(last, 100.0f, 140.0f), "have been running for: 1.50");
    EXPECT_EQ(textAt(last, 100.0f, 180.0f), "have processed 45 of 45 teams");
    EXPECT_EQ(textAt(last, 100.0f, 200.0f), "have ran censor on 0 teams");
    EXPECT_EQ(textAt(last, 100.0f, 240.0f), "have processed 3 of 3 players");
    EXPECT_EQ(textAt(last, 100.0f, 260.0f), "have ran censor on 0 players");
    EXPECT_EQ(textAt(last, 700.0f, 100.0f), "censored 0 teams");
    EXPECT_EQ(textAt(last, 700.0f, 120.0f), "censored 0 players");
    EXPECT_TRUE(state->cycle()->players.done);
    EXPECT_FALSE(state->cycle()->teams.done);
    frame();
    EXPECT_TRUE(state->resting()) << "both halves done: the cycle ends";
    EXPECT_EQ(service.teams.requests.size(), 3u);
}

// How each listing ends: a total of 0 after its first page; a failed page
// asked for again from the same start; an empty page ends it.
TEST_F(CensorMode, ListingEnds)
{
    struct Case {
        const char* what;
        int32_t total;
        std::deque<Answer> answers;
        std::vector<int32_t> starts;
    } cases[] = {
        {"total 0", 0, {}, {0}},
        {"a failed page", 25, {Answer::Failure, Answer::Page, Answer::Failure}, {0, 0, 20, 20}},
        {"an empty page before the total", 45, {Answer::Page, Answer::Empty}, {0, 20}},
    };
    for (const Case& c : cases) {
        service.teams = {};
        service.teams.total = c.total;
        service.teams.answers = c.answers;
        auto* fresh = new CSharingCensorState();
        fresh->hold();
        fresh->setRequests(&service);
        std::swap(fresh, state);
        fresh->exit(&engine, false);
        fresh->drop();
        enter("");
        EXPECT_TRUE(runCycle()) << c.what;
        EXPECT_EQ(service.starts(service.teams), c.starts) << c.what;
    }
}

TEST_F(CensorMode, OptionsSelectRetryAndTheBuiltInWhitelist)
{
    struct Case {
        const char* text;
        bool retry, whitelist;
    } cases[] = {
        {"", false, false},
        {"retry", true, false},
        {"RETRY", true, false},
        {"xReTrYx,WhiteList", true, true},
        {"whitelist", false, true},
        {"retr y white list", false, false},
    };
    for (const Case& c : cases) {
        state->setOptions(c.text);
        EXPECT_EQ(state->retry(), c.retry) << c.text;
        EXPECT_EQ(state->builtInWhitelist() != nullptr, c.whitelist) << c.text;
    }
    service.teams.total = 1;
    enter("Retry");
    runCycle();
    ASSERT_FALSE(service.teams.requests.empty());
    EXPECT_EQ(service.teams.requests[0].censorRan, 1);
    EXPECT_EQ(service.teams.requests[0].censorSuccessful, 0) << "items whose check ran and failed";
    EXPECT_EQ(service.players.requests[0].censorRan, 1);
    EXPECT_EQ(service.players.requests[0].censorSuccessful, 0);
}

// The built-in whitelist: 263 distinct upper-case names, each holding a
// blocked word inside a longer word.
TEST_F(CensorMode, TheBuiltInTexts)
{
    std::vector<std::string> words;
    int32_t initialled = 0;
    for (int32_t i = 0; i < kCensorBlockedTextCount; ++i) {
        const std::string text = state->blockedTexts()[i];
        for (char c : text)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '.' || c == ' ') << text;
        if (text.size() > 3 && text[1] == '.' && text[2] == ' ')
            ++initialled;
        else
            words.push_back(text);
    }
    EXPECT_GT(initialled, 0);
    enter("whitelist");
    const CStringVerificationWhitelist* list = state->builtInWhitelist();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, kCensorWhitelistNameCount);
    std::set<std::string> names;
    for (const char* name : kCensorWhitelistNames) {
        names.insert(name);
        EXPECT_TRUE(list->contains(name)) << name;
        bool holdsWord = false;
        for (const std::string& word : words)
            holdsWord = holdsWord || (strstr(name, word.c_str()) && std::string(name) != word);
        EXPECT_TRUE(holdsWord) << name;
    }
    EXPECT_EQ(names.size(), size_t(kCensorWhitelistNameCount));
    for (int32_t i = 1; i < list->count; ++i)
        EXPECT_LT(list->entries[i - 1], list->entries[i]);
}

// Three cycles: after each, ten minutes on the seconds clock pass with the
// frames going on and nothing sent; then the next cycle starts.
TEST_F(CensorMode, Cycles)
{
    service.teams.total = 45;
    service.players.total = 3;
    enter("");
    for (int32_t cycle = 1; cycle <= 3; ++cycle) {
        ASSERT_TRUE(runCycle()) << cycle;
        EXPECT_EQ(state->cycleCount(), cycle);
        EXPECT_EQ(service.teams.requests.size(), size_t(3 * cycle));
        const double ended = g_now;
        g_now = ended + 599.5;
        const auto drawn = frame();
        EXPECT_TRUE(state->resting());
        EXPECT_EQ(textAt(drawn, 100.0f, 100.0f), "next censoring cycle in: 0") << "half a second left";
        EXPECT_EQ(service.teams.requests.size(), size_t(3 * cycle)) << "nothing sent while resting";
        g_now = ended + 600.0;
        frame();
        EXPECT_FALSE(state->resting());
    }
    frame();
    EXPECT_EQ(state->cycleCount(), 4);
    EXPECT_EQ(service.starts(service.teams), (std::vector<int32_t>{0, 20, 40, 0, 20, 40, 0, 20, 40}));
}

// A busy title data holds the cycles back and drops a running one; once it
// is done its whitelist is the cycle's unless the built-in one is chosen.
TEST_F(CensorMode, TheTitleDataHoldsCyclesBackWhileBusy)
{
    struct HeldRead final : CTask {
        void update(float) override {}
        ETaskStatus getStatus() override { return release ? kTaskSuccess : kTaskBusy; }
        CPANetErrorInfo getLastError() override { return {}; }
        bool release = false;
    };
    static HeldRead* s_read = nullptr;
    CloudStorageTitleData titleData(nullptr);
    titleData.setReadStarter(
        [](CCloudStorageService*, CDataBuffer*, void*) -> CTask* { return s_read = new HeldRead(); }, nullptr);
    engine.setService<CloudStorageTitleData>(&titleData);

    service.teams.total = 45;
    service.teams.answers = {Answer::Held};
    service.players.answers = {Answer::Held};
    enter("");
    frame();
    frame();
    ASSERT_NE(state->cycle(), nullptr);
    ASSERT_EQ(service.live, 2) << "a page of each in flight";
    titleData.update(0.016f);
    ASSERT_TRUE(titleData.isBusy());
    const auto drawn = frame();
    EXPECT_EQ(state->cycle(), nullptr);
    EXPECT_EQ(service.live, 0) << "the dropped cycle's pages are disposed";
    EXPECT_EQ(textAt(drawn, 100.0f, 100.0f), "waiting for auth token / whitelist");
    const size_t sent = service.teams.requests.size();
    frame();
    EXPECT_EQ(service.teams.requests.size(), sent) << "nothing sent while the title data is busy";

    s_read->release = true;
    titleData.update(0.016f);
    ASSERT_TRUE(titleData.isDone());
    frame();
    EXPECT_EQ(state->cycleCount(), 2);
    EXPECT_EQ(state->cycleWhitelist(), titleData.getWhitelist());
    state->setOptions("whitelist");
    frame();
    EXPECT_EQ(state->cycleWhitelist(), state->builtInWhitelist());
}

// The application publishes "cloudStorageTitleData" holding nothing: the
// state runs its cycles without that whitelist.
TEST_F(CensorMode, TheAbsentTitleDataIsNotUsed)
{
    engine.setService("cloudStorageTitleData", nullptr);
    service.teams.total = 5;
    enter("");
    EXPECT_TRUE(runCycle());
    EXPECT_EQ(state->cycleWhitelist(), nullptr);
    EXPECT_EQ(state->cycleCount(), 1);
}

TEST_F(CensorMode, ExitDisposesAPageInFlight)
{
    service.teams.answers = {Answer::Held};
    service.players.answers = {Answer::Held};
    enter("");
    frame();
    frame();
    EXPECT_EQ(service.live, 2);
    state->exit(&engine, false);
    EXPECT_EQ(service.live, 0);
    EXPECT_FALSE(state->hasAuthToken());
}

// Through the HTTP handler and the fake sharing server: items without
// "cen_ran" count as checked and passed; only the two listings are sent.
class CensorModeService : public tvtest::SharingServerTest {
protected:
    void SetUp() override
    {
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
        tvtest::SharingServerTest::SetUp();
    }
    void TearDown() override
    {
        tvtest::SharingServerTest::TearDown();
        plat::steam::testing::reset();
    }
};

TEST_F(CensorModeService, ListsThroughTheSharingService)
{
    server.route(tvtest::kSharingHost, "/server/",
                 tvtest::jsonReply(R"({"total": 3, "items": [{"id": 1}, {"id": 2}, {"id": 3}]})"));
    CGameEngine engine;
    engine.setService("httpRequestHandlerService", &handler);
    auto* state = new CSharingCensorState();
    state->hold();
    state->enter(nullptr, &engine, Time{0}, paLuaRef(), paLuaRef());
    EXPECT_TRUE(tvtest::waitUntil([&] {
        state->update(nullptr, &engine, Time{0}, 0.016f);
        return state->resting();
    })) << "the cycle ends";
    const auto exchanges = server.exchanges();
    ASSERT_EQ(exchanges.size(), 2u) << "one listing of each, no per-item request";
    for (const auto& exchange : exchanges) {
        EXPECT_EQ(tvtest::bodyValue(exchange.body, "cen_ran"), "0");
        EXPECT_EQ(tvtest::bodyValue(exchange.body, "cen_suc"), "<none>");
        EXPECT_EQ(tvtest::bodyValue(exchange.body, "start"), "0");
        EXPECT_EQ(tvtest::bodyValue(exchange.body, "limit"), "20");
        EXPECT_EQ(tvtest::bodyValue(exchange.body, "session"), "<none>");
    }
    state->exit(&engine, false);
    state->drop();
}

} // namespace
