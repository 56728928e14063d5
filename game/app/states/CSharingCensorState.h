#pragma once
// The sharing service's censoring tool, run instead of the game when the
// first state's options hold "sharingCensorCacheState": once the platform
// user is signed in online it runs censoring cycles, each paging through the
// shared teams and players whose check of their texts is due, 20 at a time,
// teams and players side by side, and shows its progress on screen.
//
// The option's text selects (ignoring case) "retry": the items whose check
// ran and failed instead of those never checked; and "whitelist": the
// built-in whitelist instead of the cloud title data's.
//
// Between cycles the state rests for ten minutes, timed against the seconds
// clock (getTimeSeconds) while the frames go on, so that the window stays
// alive and a stop request is served at once.
//
// The items of a page are not queued for a check of our own: the service
// checks what it is sent, and this platform's check rejects nothing, so
// each half of a cycle ends when its listing does.
#include "game/app/states/CState.h"
#include "game/online/CSharingSearchCriteria.h"

#include <cstdint>
#include <memory>

class CAuthToken;
class CSharingListTask;
class CSharingRequests;
class CSignInMonitor;
struct CStringVerificationWhitelist;

class CSharingCensorState final : public CState {
public:
    static constexpr int32_t kPageSize = 20;
    static constexpr double kRestSeconds = 600.0;

    // One half of a cycle: the teams' or the players' listing.
    struct Half {
        bool listingDone = false;
        CSharingListTask* listTask = nullptr; // owned: disposed and deleted when complete or dropped
        int32_t processed = 0;                // items listed so far
        int32_t total = 0;                    // "total" of the last page
        int32_t checked = 0;                  // items whose check was reported
        int32_t rejected = 0;                 // items whose check failed
        bool done = false;
    };
    struct Cycle {
        float runningSeconds = 0.0f;
        Half teams, players;
    };

    CSharingCensorState();
    ~CSharingCensorState() override;

    // Starts watching the sign-in and reads the options table's field
    // "sharingCensorCacheState".
    void enter(CStateMachine* machine, CGameEngine* engine, Time time, const paLuaRef& argumentsA,
               const paLuaRef& argumentsB) override;
    void exit(CGameEngine* engine, bool changing) override;
    void update(CStateMachine* machine, CGameEngine* engine, Time time, float dt) override;

    // What enter does with the option's text (null: empty).
    void setOptions(const char* text);
    // Replaces the requests made through the service's HTTP handler (null:
    // those again). Tests script the service's answers through it.
    void setRequests(CSharingRequests* requests) { m_injectedRequests = requests; }

    bool retry() const { return m_retry; }
    const CStringVerificationWhitelist* builtInWhitelist() const { return m_builtInWhitelist.get(); }
    const char* const* blockedTexts() const;
    bool hasAuthToken() const { return m_authToken != nullptr; }
    const Cycle* cycle() const { return m_cycle.get(); }
    int32_t cycleCount() const { return m_cycleCount; }
    bool resting() const { return m_resting; }
    // The whitelist the running cycle would hand a check: the built-in one
    // when selected, else the cloud title data's, else none.
    const CStringVerificationWhitelist* cycleWhitelist() const { return m_cycleWhitelist; }

private:
    CSharingRequests* requests(CGameEngine* engine);
    // Advances the running cycle; true when both halves are done.
    bool advance(CGameEngine* engine, float seconds);
    void advanceHalf(CGameEngine* engine, Half* half, bool players);
    void dropCycle();
    void draw(CGameEngine* engine) const;

    std::unique_ptr<CSignInMonitor> m_monitor;
    std::unique_ptr<CAuthToken> m_authToken;
    bool m_retry = false;
    std::unique_ptr<CStringVerificationWhitelist> m_builtInWhitelist;
    std::unique_ptr<Cycle> m_cycle;
    int32_t m_cycleCount = 0;
    bool m_resting = false;
    double m_restStart = 0.0;
    // lifetime: the built-in list or the title data's, this frame
    const CStringVerificationWhitelist* m_cycleWhitelist = nullptr;
    CSharingRequests* m_injectedRequests = nullptr; // lifetime: the caller's, while set
    std::unique_ptr<CSharingRequests> m_serviceRequests; // over m_serviceHandler
    void* m_serviceHandler = nullptr; // the handler m_serviceRequests was made for; only compared
    bool m_reportedNoTitleData = false;
};
