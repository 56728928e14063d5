#pragma once
// A scripted sharing service for the sharing lists' tests: it records each
// page request, answers pages of a catalogue of `total` entries (or a
// failure, or an empty page, as scripted), each answered by the next poll;
// answers record requests from canned teams and players after a scripted
// number of polls (or fails them), logging every record request and report;
// and makes checks that pass at once, are held until released, or find the
// texts listed as rejected invalid.
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/CStringVerification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sharingtest {

// What the scripted service answers to one list request.
enum class Reply { Page, Failure, EmptyPage };

// A page: its entries are filled by the list's own fill.
template <class Base, class Listing>
class ScriptedPage final : public Base {
public:
    using Fill = void (*)(int32_t index, Listing* out);
    ScriptedPage(bool* disposed, bool success, int32_t total, int32_t start, int32_t count, Fill fill)
        : m_disposed(disposed), m_success(success), m_total(total), m_start(start), m_count(count), m_fill(fill)
    {
    }
    void dispose() override { *m_disposed = true; }
    bool isComplete() const override { return true; } // answered by the next frame
    bool wasSuccessful() const override { return m_success; }
    bool parseResultBuffer() override { return m_success; }
    int32_t getTotalNumberMatchingCriteria() const override { return m_total; }
    int32_t getNumberGotten() const override { return m_count; }
    void fillItem(int32_t n, Listing* out) const override { m_fill(m_start + n, out); }

private:
    bool* m_disposed;
    bool m_success;
    int32_t m_total, m_start, m_count;
    Fill m_fill;
};

// Entry i of the catalogue, its name not yet checked by the service.
inline void fillTeam(int32_t i, CSharingTeamListing* out)
{
    out->teamId = 1000 + i;
    out->teamName = paString::fromCString(("Team " + std::to_string(i)).c_str());
    out->nameChecked = out->nameAccepted = 0;
}
inline void fillPlayer(int32_t i, CSharingPlayerListing* out)
{
    out->playerId = 2000 + i;
    out->playerName = paString::fromCString(("P. Player " + std::to_string(i)).c_str());
    out->nameChecked = out->nameAccepted = 0;
}

// A check that stays running until told (when held), then passes with the
// rejected texts among its strings listed invalid.
class ScriptedCheck final : public CStringVerification {
public:
    ScriptedCheck(bool held, const bool* release, const std::vector<std::string>* rejected)
        : CStringVerification(nullptr), m_held(held), m_release(release), m_rejected(rejected)
    {
        m_state = kIdle;
    }
    void beginValidation() override
    {
        if (m_state == kIdle)
            m_state = kRunning;
    }
    void update(float) override
    {
        if (m_state != kRunning || (m_held && !*m_release))
            return;
        m_state = kPassed;
        for (const paString& text : m_strings)
            if (std::find(m_rejected->begin(), m_rejected->end(), std::string(text.c_str())) != m_rejected->end())
                m_invalid.push_back(text);
    }

private:
    bool m_held;
    const bool* m_release;
    const std::vector<std::string>* m_rejected;
};

// How the service answers one record request.
struct RecordReply {
    int32_t polls = 1;     // complete on this poll
    bool success = true;   // the request itself
    bool readable = true;  // the reply's record can be filled
    uint8_t censorRan = 1; // the service's own censorship flags
    uint8_t censorPassed = 1;
};

// A record request answered from a canned record.
template <class Base, class Record>
class ScriptedGetOne final : public Base {
public:
    ScriptedGetOne(int32_t* live, const RecordReply& reply, const Record* record)
        : m_live(live), m_reply(reply), m_record(record)
    {
        ++*m_live;
    }
    void dispose() override { --*m_live; }
    bool isComplete() const override { return ++m_polls >= m_reply.polls; }
    bool wasSuccessful() const override { return m_reply.success; }
    bool parseResultBuffer() override { return m_reply.success; }
    bool fill(Record* out, bool censor, uint8_t* ran, uint8_t* passed)
    {
        EXPECT_TRUE(censor) << "a fetched record is censored when the service's check failed";
        if (!m_reply.readable || !m_record)
            return false;
        *out = *m_record;
        *ran = m_reply.censorRan;
        *passed = m_reply.censorPassed;
        return true;
    }

private:
    int32_t* m_live;
    RecordReply m_reply;
    const Record* m_record;
    mutable int32_t m_polls = 0;
};

class ScriptedTeamGetOne final : public CSharingTeamGetOne {
public:
    ScriptedTeamGetOne(int32_t* live, const RecordReply& reply, const CClub* club) : m_one(live, reply, club) {}
    void dispose() override { m_one.dispose(); }
    bool isComplete() const override { return m_one.isComplete(); }
    bool wasSuccessful() const override { return m_one.wasSuccessful(); }
    bool parseResultBuffer() override { return m_one.parseResultBuffer(); }
    // The service's record carries no local id: the club keeps its own.
    bool fillClub(CClub* club, bool censor, uint8_t* ran, uint8_t* passed) override
    {
        const uint8_t id = club->id;
        const bool filled = m_one.fill(club, censor, ran, passed);
        club->id = id;
        return filled;
    }

private:
    ScriptedGetOne<CSharingTask, CClub> m_one;
};

class ScriptedPlayerGetOne final : public CSharingPlayerGetOne {
public:
    ScriptedPlayerGetOne(int32_t* live, const RecordReply& reply, const CPlayer* player) : m_one(live, reply, player)
    {
    }
    void dispose() override { m_one.dispose(); }
    bool isComplete() const override { return m_one.isComplete(); }
    bool wasSuccessful() const override { return m_one.wasSuccessful(); }
    bool parseResultBuffer() override { return m_one.parseResultBuffer(); }
    bool fillPlayerInfo(CPlayer* player, bool censor, uint8_t* ran, uint8_t* passed) override
    {
        return m_one.fill(player, censor, ran, passed);
    }

private:
    ScriptedGetOne<CSharingTask, CPlayer> m_one;
};

// A report the service has by the next poll.
class ScriptedReport final : public CSharingTask {
public:
    explicit ScriptedReport(int32_t* live) : m_live(live) { ++*m_live; }
    void dispose() override { --*m_live; }
    bool isComplete() const override { return true; }
    bool wasSuccessful() const override { return true; }
    bool parseResultBuffer() override { return true; }

private:
    int32_t* m_live;
};

class ScriptedService final : public CSharingRequests {
public:
    CSharingTeamGetList* listTeams(const CAuthToken*, const char*, int32_t start, int32_t limit,
                                   const CSharingSearchCriteria&, bool includeData) override
    {
        EXPECT_FALSE(includeData);
        bool success;
        const int32_t count = answer(start, limit, &success);
        return new ScriptedPage<CSharingTeamGetList, CSharingTeamListing>(disposed.back().get(), success, total,
                                                                          start, count, &fillTeam);
    }
    CSharingPlayerGetList* listPlayers(const CAuthToken*, const char*, int32_t start, int32_t limit,
                                       const CSharingSearchCriteria&) override
    {
        bool success;
        const int32_t count = answer(start, limit, &success);
        return new ScriptedPage<CSharingPlayerGetList, CSharingPlayerListing>(disposed.back().get(), success,
                                                                              total, start, count, &fillPlayer);
    }
    CStringVerification* verifyStrings(const CAuthToken*) override
    {
        ++checksMade;
        return new ScriptedCheck(holdChecks, &releaseChecks, &rejected);
    }
    CSharingTeamGetOne* getTeam(const CAuthToken*, const char*, int32_t teamId) override
    {
        log.push_back("getTeam " + std::to_string(teamId));
        const auto found = teams.find(teamId);
        return new ScriptedTeamGetOne(&liveTasks, nextReply(teamReplies),
                                      found == teams.end() ? nullptr : &found->second);
    }
    CSharingPlayerGetOne* getPlayer(const CAuthToken*, const char*, int32_t playerId) override
    {
        log.push_back("getPlayer " + std::to_string(playerId));
        const auto found = players.find(playerId);
        return new ScriptedPlayerGetOne(&liveTasks, nextReply(playerReplies),
                                        found == players.end() ? nullptr : &found->second);
    }
    CSharingTask* updateTeamCensoring(const CAuthToken*, int32_t sharingId, bool ran, bool passed) override
    {
        log.push_back(report("updateTeamCensoring", sharingId, ran, passed));
        return new ScriptedReport(&liveTasks);
    }
    CSharingTask* updatePlayerCensoring(const CAuthToken*, int32_t sharingId, bool ran, bool passed) override
    {
        log.push_back(report("updatePlayerCensoring", sharingId, ran, passed));
        return new ScriptedReport(&liveTasks);
    }
    // The logged record requests and reports of that kind ("getTeam", ...).
    std::vector<std::string> logOf(const std::string& kind) const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.compare(0, kind.size() + 1, kind + " ") == 0)
                out.push_back(line);
        return out;
    }

    int32_t total = 100;
    std::deque<Reply> replies;
    std::vector<std::pair<int32_t, int32_t>> requests;
    std::vector<std::unique_ptr<bool>> disposed;
    int32_t checksMade = 0;
    bool holdChecks = false;
    bool releaseChecks = false;
    std::vector<std::string> rejected;
    // Canned records by service id; a request for another fills nothing.
    std::map<int32_t, CClub> teams;
    std::map<int32_t, CPlayer> players;
    // Scripted answers, in order; then `recordReply`.
    std::deque<RecordReply> teamReplies, playerReplies;
    RecordReply recordReply;
    std::vector<std::string> log;
    int32_t liveTasks = 0; // record requests and reports made and not yet given back

private:
    RecordReply nextReply(std::deque<RecordReply>& replies)
    {
        if (replies.empty())
            return recordReply;
        const RecordReply reply = replies.front();
        replies.pop_front();
        return reply;
    }
    static std::string report(const char* kind, int32_t id, bool ran, bool passed)
    {
        return std::string(kind) + " " + std::to_string(id) + " " + (ran ? "1" : "0") + " " + (passed ? "1" : "0");
    }

    // Records the request; the entries the page holds.
    int32_t answer(int32_t start, int32_t limit, bool* success)
    {
        requests.emplace_back(start, limit);
        const Reply reply = replies.empty() ? Reply::Page : replies.front();
        if (!replies.empty())
            replies.pop_front();
        disposed.push_back(std::make_unique<bool>(false));
        *success = reply != Reply::Failure;
        return reply == Reply::Page ? std::max(0, std::min(limit, total - start)) : 0;
    }
};

} // namespace sharingtest
