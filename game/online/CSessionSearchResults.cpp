/*
 * Holds a bounded list of found sessions and exposes it to Lua. An entry owns its session info
 * through a raw pointer: moves hand it over and copies leave it behind, so two entries do not
 * delete the same info. Lua userdata can point straight into the vector's storage, so the list's
 * changing methods call forgetResultViews before they touch it. Both addResult overloads build a
 * temporary entry and pass it to append, which checks the limit.
 */
#include "game/online/CSessionSearchResults.h"

#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/session/PANetSessionInfo.h"

#include <algorithm>
#include <cstring>

// Ownership of the info starts here, even when it carries no data; a null info gives the same
// state as a default entry.
CSessionSearchResult::CSessionSearchResult(PANetSessionInfo* info) : m_info(info)
{
    if (!info)
        return;
    hostId = info->getHostId();
    // Data shorter than the settings (a host of another build) leaves the rest zero.
    const int32_t size = info->getDataSize();
    // The length is capped at sizeof settings, so longer host data cannot write past the struct,
    // and the size test keeps a negative size from turning into a huge size_t.
    if (info->getData() && size > 0)
        memcpy(&settings, info->getData(), size_t(std::min<int32_t>(size, int32_t(sizeof settings))));
}

// Leaves this entry's own m_info in place: it is neither replaced nor deleted.
CSessionSearchResult& CSessionSearchResult::operator=(const CSessionSearchResult& other)
{
    if (this != &other) {
        hostId = other.hostId;
        settings = other.settings;
    }
    return *this;
}

// The move must stay noexcept: when std::vector grows it would otherwise copy the entries, and
// copies drop the session info.
CSessionSearchResult::CSessionSearchResult(CSessionSearchResult&& other) noexcept
    : hostId(other.hostId), settings(other.settings), m_info(other.m_info)
{
    other.m_info = nullptr;
}

CSessionSearchResult& CSessionSearchResult::operator=(CSessionSearchResult&& other) noexcept
{
    // Without this test a self-move would delete the info and end with a null pointer.
    if (this != &other) {
        delete m_info;
        hostId = other.hostId;
        settings = other.settings;
        m_info = other.m_info;
        other.m_info = nullptr;
    }
    return *this;
}

CSessionSearchResult::~CSessionSearchResult() { delete m_info; }

// The caller must delete the returned info, since the destructor now finds null.
PANetSessionInfo* CSessionSearchResult::takeSessionInfo()
{
    PANetSessionInfo* info = m_info;
    m_info = nullptr;
    return info;
}

int32_t CSessionSearchResult::nameLength() const
{
    return int32_t(fixedTextLength(settings.name, int32_t(sizeof settings.name)));
}

void CSessionSearchResult::setName(const char* text) { writeFixedText(settings.name, text ? text : ""); }

CSessionSearchResults::CSessionSearchResults(int32_t maxResults)
    : m_maxResults(std::clamp(maxResults, int32_t(1), kMaxResultsLimit))
{
}

CSessionSearchResults::~CSessionSearchResults() { forgetResultViews(); }

// Must run before the vector changes, while data() still gives the block the userdata point into.
// The range spans the capacity, not just the size, and so covers the whole allocation.
void CSessionSearchResults::forgetResultViews()
{
    if (m_results.capacity() != 0)
        luaForgetObjectPointersIn(m_results.data(), m_results.capacity() * sizeof(CSessionSearchResult));
}

void CSessionSearchResults::clear()
{
    forgetResultViews();
    m_results.clear();
}

bool CSessionSearchResults::addResult(const CSessionSearchResult& result)
{
    // Copied first: the result may be a userdata into this very list.
    return append(CSessionSearchResult(result));
}

bool CSessionSearchResults::addResult(PANetSessionInfo* info)
{
    if (!info)
        return false;
    return append(CSessionSearchResult(info));
}

bool CSessionSearchResults::append(CSessionSearchResult&& result)
{
    // Tested before the views are ended, so a refused result leaves existing Lua userdata valid.
    if (numResults() >= m_maxResults)
        return false; // the result, and the info it took, go with it
    forgetResultViews();
    m_results.push_back(std::move(result));
    return true;
}

// With three entries, index 1 returns the second and moves the third to index 1. An index out of
// range ends no Lua views.
CSessionSearchResult CSessionSearchResults::retrieveResult(int32_t index)
{
    if (index < 0 || index >= numResults())
        return {};
    forgetResultViews();
    // Moved out before the erase, which would otherwise delete the info along with the entry.
    CSessionSearchResult taken(std::move(m_results[size_t(index)]));
    m_results.erase(m_results.begin() + index);
    return taken;
}

const CSessionSearchResult* CSessionSearchResults::getResult(int32_t index) const
{
    return index >= 0 && index < numResults() ? &m_results[size_t(index)] : nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSessionSearchResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionSearchResult, g_CSessionSearchResultRegistration);
paLuaClassInfo g_CSessionSearchResultsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionSearchResults, g_CSessionSearchResultsRegistration);

namespace {

paString sessionResultName(const CSessionSearchResult& result) { return readFixedText(result.settings.name); }
void setSessionResultName(CSessionSearchResult& result, const char* text) { result.setName(text); }
int32_t sessionResultWeather(const CSessionSearchResult& result) { return result.settings.matchingInfo.weatherType; }
void setSessionResultWeather(CSessionSearchResult& result, int32_t weather)
{
    result.settings.matchingInfo.weatherType = weather;
}

// 1-based; nil outside the list.
CSessionSearchResult* sessionResultsGet(CSessionSearchResults& results, paLuaInteger index)
{
    // The range is tested before the cast to int32_t. With three results, 3 gives entry 2, while 0
    // and 4 give nil.
    if (index.value < 1 || index.value > results.numResults())
        return nullptr;
    // Scripts get the listed entry itself, so setting its sessionName or weatherType changes the
    // list's record.
    return const_cast<CSessionSearchResult*>(results.getResult(int32_t(index.value) - 1));
}

} // namespace

void luaRegisterCSessionSearchResult(paLuaTableScope& scope)
{
    using R = CSessionSearchResult;
    // The types behind hostId and getSessionInfo are registered before the class that exposes
    // them.
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_PANetSessionInfoRegistration);
    luaBeginClass<R>(scope, "CSessionSearchResult")
        .ownedConstructor<>()
        .field("hostId", &R::hostId)
        .property("sessionName", &sessionResultName, &setSessionResultName)
        .property("weatherType", &sessionResultWeather, &setSessionResultWeather)
        .method("getSessionInfo", &CSessionSearchResult::getSessionInfo);
}

void luaRegisterCSessionSearchResults(paLuaTableScope& scope)
{
    using R = CSessionSearchResults;
    luaRunClassRegistration(scope, g_CSessionSearchResultRegistration);
    luaBeginClass<R>(scope, "CSessionSearchResults")
        .ownedConstructor<int32_t>()
        .method("clear", &R::clear)
        .method("addResult", static_cast<bool (R::*)(const CSessionSearchResult&)>(&R::addResult))
        .method("numResults", &R::numResults)
        .method("maxResults", &R::maxResults)
        .method("getResult", &sessionResultsGet)
        .method("inspectSearchResult", &sessionResultsGet);
}
