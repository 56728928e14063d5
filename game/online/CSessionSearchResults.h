#pragma once
// What a search for hosted custom matches found: per session the host's id
// and the settings the host published (its name and matching info, whose
// match type is the game's CMatchType record as bytes). The search that
// fills the list arrives with the online services; until then scripts and
// tests fill it through addResult.
//
// Scripts reach listed results through userdata into the list: every change
// of the list's storage ends them, so a stale one is a Lua error.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>
#include <vector>

class CSessionSearchResult {
public:
    // The session name up to its terminator or the field's end.
    int32_t nameLength() const;
    // Stores at most the field's bytes less its terminator, cut at a UTF-8
    // character boundary.
    void setName(const char* text);

    UserId hostId;
    CSessionSettings settings;
};

PA_LUA_CLASS(CSessionSearchResult, g_CSessionSearchResultClassInfo);
extern int32_t g_CSessionSearchResultRegistration;
// "CSessionSearchResult" (constructible): properties hostId, sessionName,
// weatherType.
void luaRegisterCSessionSearchResult(paLuaTableScope& scope);

class CSessionSearchResults {
public:
    static constexpr int32_t kMaxResultsLimit = 256;

    // maxResults is clamped to 1..kMaxResultsLimit.
    explicit CSessionSearchResults(int32_t maxResults);
    ~CSessionSearchResults();
    CSessionSearchResults(const CSessionSearchResults&) = delete;
    CSessionSearchResults& operator=(const CSessionSearchResults&) = delete;

    void clear();
    // A copy; false once maxResults are listed.
    bool addResult(const CSessionSearchResult& result);
    int32_t numResults() const { return int32_t(m_results.size()); }
    int32_t maxResults() const { return m_maxResults; }
    // 0-based; null outside the list. Valid until the list changes.
    const CSessionSearchResult* getResult(int32_t index) const;

private:
    void forgetResultViews();

    std::vector<CSessionSearchResult> m_results;
    int32_t m_maxResults;
};

PA_LUA_CLASS(CSessionSearchResults, g_CSessionSearchResultsClassInfo);
extern int32_t g_CSessionSearchResultsRegistration;
// "CSessionSearchResults" (constructible with maxResults): clear,
// addResult(result) -> added, numResults, maxResults, getResult(index)
// (1-based; nil outside the list).
void luaRegisterCSessionSearchResults(paLuaTableScope& scope);
