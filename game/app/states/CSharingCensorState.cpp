/*
 * Runs repeated cycles that list a sharing service's teams and players page by page, and draws the
 * progress on screen. Entering the state starts a sign-in monitor and reads the options; an online
 * sign-in reported by that monitor creates the auth token without which no cycle runs. Each update
 * then starts a cycle, advances it or waits out the rest after it. A cycle has one half for teams
 * and one for players, each with at most one list request at a time, and it ends when both halves
 * are done.
 */
#include "game/app/states/CSharingCensorState.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/panet/transport/CAuthToken.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/states/detail/paCensorTexts.h"
#include "game/online/CIGameConstants.h"
#include "game/online/CStringVerificationWhitelist.h"
#include "game/online/CSystemEventManager.h"
#include "game/online/cloud/CloudStorageTitleData.h"
#include "game/online/paTimeSeconds.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingServiceRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "game/online/signin/CSignInMonitor.h"

#include <cstdio>

#include <lua.hpp>

namespace {

// ASCII case is ignored.
bool containsWord(const char* text, const char* word)
{
    // Finds the word anywhere, even inside a longer one, so "noretry" contains "retry". Only the
    // text is folded to lower case, so the word must be given in lower case. At the end of the
    // text the terminator differs from the word's next letter, which stops the inner loop before
    // it reads further.
    for (const char* start = text; *start; ++start) {
        int32_t i = 0;
        for (; word[i]; ++i) {
            char c = start[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != word[i])
                break;
        }
        if (!word[i])
            return true;
    }
    return false;
}

void disposeListTask(CSharingListTask** task)
{
    // Takes the address of the pointer so that it can be cleared after the delete. A null task is
    // accepted, which lets dropCycle call this for a half that has no request.
    if (*task) {
        (*task)->dispose();
        delete *task;
        *task = nullptr;
    }
}

} // namespace

CSharingCensorState::CSharingCensorState() = default;

CSharingCensorState::~CSharingCensorState()
{
    // Covers a state destroyed without exit: list requests still held by the cycle are disposed of
    // here.
    dropCycle();
}

const char* const* CSharingCensorState::blockedTexts() const
{
    return kCensorBlockedTexts;
}

void CSharingCensorState::enter(CStateMachine*, CGameEngine* engine, Time, const paLuaRef& argumentsA, const paLuaRef&)
{
    auto* events = engine ? static_cast<CSystemEventManager*>(engine->findService("systemEventManager")) : nullptr;
    auto* constants = engine ? static_cast<CIGameConstants*>(engine->findService("gameConstants")) : nullptr;
    m_monitor = std::make_unique<CSignInMonitor>(events, constants);
    m_monitor->init(0, true);
    m_monitor->beginWatching();

    const char* text = "";
    paLuaHost* host = paLuaHost::instance;
    lua_State* L = host ? host->getState() : nullptr;
    if (L && argumentsA.isValid()) {
        const int top = lua_gettop(L);
        argumentsA.push(L);
        // Anything but a table with a string in this field leaves the text empty. The type is
        // checked first because lua_tostring would also accept a number.
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "sharingCensorCacheState");
            if (lua_type(L, -1) == LUA_TSTRING)
                text = lua_tostring(L, -1);
        }
        // The text may point into a string that Lua owns, so it must be used before lua_settop
        // removes that string from the stack and leaves it open to collection.
        setOptions(text);
        lua_settop(L, top);
        return;
    }
    setOptions(text);
}

void CSharingCensorState::setOptions(const char* text)
{
    if (!text)
        text = "";
    // The two words are independent: "retry whitelist" turns on both, and an empty text neither.
    m_retry = containsWord(text, "retry");
    m_builtInWhitelist.reset();
    if (containsWord(text, "whitelist")) {
        m_builtInWhitelist = std::make_unique<CStringVerificationWhitelist>();
        for (const char* name : kCensorWhitelistNames)
            m_builtInWhitelist->add(name);
        m_builtInWhitelist->sort();
    }
    paLogLine("sharing censor: %s items, %s whitelist", m_retry ? "failed" : "never checked",
              m_builtInWhitelist ? "the built-in" : "the cloud title data's");
}

void CSharingCensorState::exit(CGameEngine*, bool)
{
    // The cycle goes before the token, because its list requests were made with a pointer to that
    // token.
    dropCycle();
    m_authToken.reset();
    m_builtInWhitelist.reset();
    if (m_monitor) {
        m_monitor->endWatching();
        m_monitor->deinit();
        m_monitor.reset();
    }
}

CSharingRequests* CSharingCensorState::requests(CGameEngine* engine)
{
    if (m_injectedRequests)
        return m_injectedRequests;
    auto* handler =
        engine ? static_cast<CHTTPRequestHandler*>(engine->findService("httpRequestHandlerService")) : nullptr;
    if (!handler)
        return nullptr;
    // The wrapper is reused while the engine returns the same handler and rebuilt when the pointer
    // changes, since it was constructed with the earlier one.
    if (!m_serviceRequests || m_serviceHandler != handler) {
        m_serviceRequests = std::make_unique<CSharingServiceRequests>(handler);
        m_serviceHandler = handler;
    }
    return m_serviceRequests.get();
}

void CSharingCensorState::update(CStateMachine*, CGameEngine* engine, Time, float dt)
{
    if (m_monitor) {
        m_monitor->update(dt);
        CSignInChange change;
        // The queue is emptied in one frame. Changes without the online flag are read and ignored;
        // they do not take away an existing token.
        while (m_monitor->getNextChange(&change))
            if (change.state.has(SignInState::kSignedInOnline))
                m_authToken = std::make_unique<CAuthToken>();
    }

    // This application makes no title data: without it a cycle runs with the
    // built-in whitelist when selected, else with none (this platform's
    // check reads no whitelist).
    CloudStorageTitleData* titleData = engine ? engine->findService<CloudStorageTitleData>() : nullptr;
    // The flag limits this message to one line; the condition could otherwise hold on every frame.
    if (m_authToken && !titleData && !m_builtInWhitelist && !m_reportedNoTitleData) {
        paLogLine("sharing censor: there is no cloud title data; cycles run without its whitelist");
        m_reportedNoTitleData = true;
    }
    // The built-in whitelist wins over the title data's, and the pointer is chosen afresh on each
    // update. It is null when neither source exists.
    m_cycleWhitelist = m_builtInWhitelist ? m_builtInWhitelist.get() : titleData ? titleData->getWhitelist() : nullptr;

    // Busy title data throws away a running cycle with its progress. No rest is started in that
    // case, so a new cycle begins from the first page once the data is free again.
    if (!m_authToken || (titleData && titleData->isBusy())) {
        dropCycle();
    } else if (m_cycle) {
        if (advance(engine, dt)) {
            dropCycle();
            // Only a completed cycle leads to a rest. Its length is measured with getTimeSeconds,
            // not by adding up dt.
            m_resting = true;
            m_restStart = getTimeSeconds();
        }
    } else if (m_resting) {
        // The frame that ends the rest only clears the flag; the next one creates the cycle, and
        // the one after that advances it for the first time.
        if (getTimeSeconds() - m_restStart >= kRestSeconds)
            m_resting = false;
    } else {
        ++m_cycleCount;
        m_cycle = std::make_unique<Cycle>();
    }
    draw(engine);
}

bool CSharingCensorState::advance(CGameEngine* engine, float seconds)
{
    // Both halves advance in the same call, so a team request and a player request can be pending
    // together. The cycle lasts as long as the slower half.
    m_cycle->runningSeconds += seconds;
    if (!m_cycle->teams.done)
        advanceHalf(engine, &m_cycle->teams, false);
    if (!m_cycle->players.done)
        advanceHalf(engine, &m_cycle->players, true);
    return m_cycle->teams.done && m_cycle->players.done;
}

void CSharingCensorState::advanceHalf(CGameEngine* engine, Half* half, bool players)
{
    if (!half->listingDone) {
        if (!half->listTask) {
            // A total of 0 means that no page has arrived yet, so it must not be taken for a
            // finished listing. With 45 matches and pages of 20, the requests start at 0, 20 and
            // 40; then 45 >= 45 ends the listing without another request. If requests gives null,
            // nothing is made and the next frame tries again.
            if (half->total != 0 && half->processed >= half->total) {
                half->listingDone = true;
            } else if (CSharingRequests* made = requests(engine)) {
                CSharingSearchCriteria criteria;
                // Retry selects items whose check ran but did not succeed; otherwise those it has
                // not run on are selected, with the success criterion left at its default.
                if (m_retry) {
                    criteria.censorRan = 1;
                    criteria.censorSuccessful = 0;
                } else {
                    criteria.censorRan = 0;
                }
                if (players)
                    half->listTask =
                        made->listPlayers(m_authToken.get(), nullptr, half->processed, kPageSize, criteria);
                else
                    half->listTask =
                        made->listTeams(m_authToken.get(), nullptr, half->processed, kPageSize, criteria, false);
            }
        }
        if (half->listTask && half->listTask->isComplete()) {
            // A failed page is asked for again (same start) on the next frame.
            if (half->listTask->wasSuccessful() && half->listTask->parseResultBuffer()) {
                // The count received moves the start of the next page, and a negative count is
                // treated as 0 so that the start cannot go backwards. The total is read again from
                // each page.
                const int32_t gotten = half->listTask->getNumberGotten();
                half->processed += gotten > 0 ? gotten : 0;
                half->total = half->listTask->getTotalNumberMatchingCriteria();
                // An empty page ends the listing too: asking again from the
                // same start would never get further.
                if (half->total == 0 || gotten <= 0)
                    half->listingDone = true;
            }
            // The finished task is released after success and failure alike; the null pointer it
            // leaves is what allows the next request to be made.
            disposeListTask(&half->listTask);
        }
    }
    if (half->listingDone)
        half->done = true;
}

void CSharingCensorState::dropCycle()
{
    // Callers need not know whether a cycle exists: update calls this on each frame without a
    // token.
    if (!m_cycle)
        return;
    disposeListTask(&m_cycle->teams.listTask);
    disposeListTask(&m_cycle->players.listTask);
    m_cycle.reset();
}

void CSharingCensorState::draw(CGameEngine* engine) const
{
    CFontRenderer* fonts = engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
    CFont* font = fonts ? fonts->getDefaultFont() : nullptr;
    const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    char line[128];
    // The lambda captures the shared line buffer by reference, so each snprintf must come directly
    // before the text call that draws it.
    const auto text = [&](float x, float y) { drawTextVirtualScreen(fonts, x, y, line, white, font, 1.0f, false); };
    if (!m_cycle) {
        // The countdown is shown only during a rest with a token present. The other message also
        // appears briefly between the end of a rest and the creation of the next cycle.
        if (m_resting && m_authToken)
            snprintf(line, sizeof line, "next censoring cycle in: %.0f",
                     kRestSeconds - (getTimeSeconds() - m_restStart));
        else
            snprintf(line, sizeof line, "waiting for auth token / whitelist");
        text(100.0f, 100.0f);
        return;
    }
    const Cycle& c = *m_cycle;
    snprintf(line, sizeof line, "censoring cycle: %d", m_cycleCount);
    text(100.0f, 100.0f);
    snprintf(line, sizeof line, "have been running for: %.2f", double(c.runningSeconds));
    text(100.0f, 140.0f);
    // The total reads 0 until the half's first page has been parsed.
    snprintf(line, sizeof line, "have processed %d of %d teams", c.teams.processed, c.teams.total);
    text(100.0f, 180.0f);
    snprintf(line, sizeof line, "have ran censor on %d teams", c.teams.checked);
    text(100.0f, 200.0f);
    snprintf(line, sizeof line, "have processed %d of %d players", c.players.processed, c.players.total);
    text(100.0f, 240.0f);
    snprintf(line, sizeof line, "have ran censor on %d players", c.players.checked);
    text(100.0f, 260.0f);
    snprintf(line, sizeof line, "censored %d teams", c.teams.rejected);
    text(700.0f, 100.0f);
    snprintf(line, sizeof line, "censored %d players", c.players.rejected);
    text(700.0f, 120.0f);
}
