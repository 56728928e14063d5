#pragma once
// What a search for hosted custom matches found: per session the found
// session's description (owned by the entry), the host's id and a copy of
// the settings the host published (its name and matching info, whose match
// type is the game's CMatchType record as bytes). The custom match fills the
// list from its hunter; scripts may add records of their own, which carry no
// session description.
//
// Scripts reach listed results through userdata into the list: every change
// of the list's storage ends them, so a stale one is a Lua error.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>
#include <vector>

class PANetSessionInfo;

class CSessionSearchResult {
public:
    CSessionSearchResult() = default;
    // Takes the info and copies the settings from its data.
    explicit CSessionSearchResult(PANetSessionInfo* info);
    // A copy carries the host and the settings, never the session
    // description, which only one entry may own.
    CSessionSearchResult(const CSessionSearchResult& other) : hostId(other.hostId), settings(other.settings) {}
    CSessionSearchResult& operator=(const CSessionSearchResult& other);
    CSessionSearchResult(CSessionSearchResult&& other) noexcept;
    CSessionSearchResult& operator=(CSessionSearchResult&& other) noexcept;
    ~CSessionSearchResult();

    PANetSessionInfo* getSessionInfo() const { return m_info; }
    // Hands the description over (the entry keeps none).
    PANetSessionInfo* takeSessionInfo();

    // The session name up to its terminator or the field's end.
    int32_t nameLength() const;
    // Stores at most the field's bytes less its terminator, cut at a UTF-8
    // character boundary.
    void setName(const char* text);

    UserId hostId;
    CSessionSettings settings;

private:
    PANetSessionInfo* m_info = nullptr; // lifetime: owned
};

PA_LUA_CLASS(CSessionSearchResult, g_CSessionSearchResultClassInfo);
extern int32_t g_CSessionSearchResultRegistration;
// "CSessionSearchResult" (constructible): properties hostId, sessionName,
// weatherType; getSessionInfo (the entry's, nil for a script's own record).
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
    // The entry takes the info; on a full list the info is destroyed and
    // nothing is added (false).
    bool addResult(PANetSessionInfo* info);
    // Takes the entry out (later entries move down one place); an empty
    // entry outside the list.
    CSessionSearchResult retrieveResult(int32_t index);
    int32_t numResults() const { return int32_t(m_results.size()); }
    int32_t maxResults() const { return m_maxResults; }
    // 0-based; null outside the list. Valid until the list changes.
    const CSessionSearchResult* getResult(int32_t index) const;

private:
    void forgetResultViews();
    bool append(CSessionSearchResult&& result);

    std::vector<CSessionSearchResult> m_results;
    int32_t m_maxResults;
};

PA_LUA_CLASS(CSessionSearchResults, g_CSessionSearchResultsClassInfo);
extern int32_t g_CSessionSearchResultsRegistration;
// "CSessionSearchResults" (constructible with maxResults): clear,
// addResult(result) -> added (a copy, without session description),
// numResults, maxResults, getResult(index) and inspectSearchResult(index)
// (1-based; nil outside the list).
void luaRegisterCSessionSearchResults(paLuaTableScope& scope);
