#pragma once
// A scripted sharing service for the sharing lists' tests: it records each
// page request, answers pages of a catalogue of `total` entries (or a
// failure, or an empty page, as scripted), each answered by the next poll,
// and makes name checks that pass at once or are held until released.
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/CSharingTasks.h"
#include "game/online/CStringVerification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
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

// A check that stays running until told.
class HeldCheck final : public CStringVerification {
public:
    explicit HeldCheck(const bool* release) : CStringVerification(nullptr), m_release(release) {}
    void update(float) override
    {
        if (*m_release && m_state == kRunning)
            m_state = kPassed;
    }

private:
    const bool* m_release;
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
        return holdChecks ? static_cast<CStringVerification*>(new HeldCheck(&releaseChecks))
                          : new CStringVerification(nullptr);
    }

    int32_t total = 100;
    std::deque<Reply> replies;
    std::vector<std::pair<int32_t, int32_t>> requests;
    std::vector<std::unique_ptr<bool>> disposed;
    int32_t checksMade = 0;
    bool holdChecks = false;
    bool releaseChecks = false;

private:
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
