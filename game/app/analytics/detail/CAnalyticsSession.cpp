#include "game/app/analytics/detail/CAnalyticsSession.h"

#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/transport/analytics/paAnalyticsStatsSource.h"
#include "game/app/analytics/CAnalyticsService.h"

#include <new>

CAnalyticsSession::CAnalyticsSession() = default;

CAnalyticsSession::~CAnalyticsSession()
{
    for (paAnalyticsRow& row : m_rows)
        row.~paAnalyticsRow();
}

void CAnalyticsSession::addHeaderInfo(const CAnalyticsService& service, const paString& name, const UserId* userId)
{
    m_sessionName = name;
    m_startTime = UTCTime::now();
    m_hashedUserId = userId ? userId->hash() : paString::fromCString("<nullkey>");
    m_hashedConsoleId = service.getHashedConsoleId();
    m_blobIndex = 0;

    char key[64];
    snprintf(key, sizeof key, "%.7s:%lld", m_hashedConsoleId.c_str(), static_cast<long long>(m_startTime.seconds));
    m_sessionKey = paString::fromCString(key);
}

paAnalyticsRow* CAnalyticsSession::addEmptyRow()
{
    paAnalyticsRow* slot = m_rows.pushBack();
    if (!slot)
        paFatal("CAnalyticsSession: out of memory for %d rows", m_rows.getCount() + 1);
    return new (slot) paAnalyticsRow();
}

void CAnalyticsSession::receiveStats(paAnalyticsStatsSource* source)
{
    if (!source)
        return;
    source->report([](void* user) { return static_cast<CAnalyticsSession*>(user)->addEmptyRow(); }, this);
}

// ---------------------------------------------------------------- Lua class "CAnalyticsSession"

paLuaClassInfo g_CAnalyticsSessionClassInfo;

namespace {

constexpr int32_t kProperties = -1;

// The session at argument 1 again: a metamethod that a script wrote may have
// run its finaliser meanwhile, and the check then raises the Lua error.
CAnalyticsSession* sessionAgain(lua_State* L)
{
    return static_cast<CAnalyticsSession*>(luaCheckSelf(L, &g_CAnalyticsSessionClassInfo, 1));
}

// Adds the key and value at the two (absolute) stack positions to the
// session's properties or to one of its rows: a string or number key (a
// number in its Lua text form, converted on a copy so that a traversal can
// go on with the key itself); a boolean, a number (kept at single
// precision), a string, or a userdata converted by its "__tostring". Other
// keys and values are ignored. The stack is left as it was.
void addPair(lua_State* L, int32_t rowIndex, int keyIndex, int valueIndex)
{
    const int keyType = lua_type(L, keyIndex);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
        return;
    const int top = lua_gettop(L);
    enum class Kind { None, Boolean, Number, String } kind = Kind::None;
    bool flag = false;
    lua_Number number = 0;
    int textIndex = 0;
    switch (lua_type(L, valueIndex)) {
    case LUA_TBOOLEAN:
        kind = Kind::Boolean;
        flag = lua_toboolean(L, valueIndex) != 0;
        break;
    case LUA_TNUMBER:
        kind = Kind::Number;
        number = lua_tonumber(L, valueIndex);
        break;
    case LUA_TSTRING:
        kind = Kind::String;
        textIndex = valueIndex;
        break;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
        // Script code may run here; nothing native is held yet.
        if (luaL_callmeta(L, valueIndex, "__tostring") && lua_isstring(L, -1)) {
            kind = Kind::String;
            textIndex = lua_gettop(L);
        }
        break;
    default:
        break;
    }
    if (kind == Kind::None) {
        lua_settop(L, top);
        return;
    }
    lua_pushvalue(L, keyIndex);
    size_t keyLength = 0;
    const char* keyText = lua_tolstring(L, -1, &keyLength);
    size_t textLength = 0;
    const char* text = textIndex ? lua_tolstring(L, textIndex, &textLength) : nullptr;

    // No Lua call from here to the end: the interned strings are released on
    // the way out, which a Lua error would skip.
    CAnalyticsSession* session = sessionAgain(L);
    paAnalyticsRow& row = rowIndex == kProperties ? session->getProperties() : session->getRow(rowIndex);
    {
        const paString key = paString::fromChars(keyText, int32_t(keyLength));
        if (kind == Kind::Boolean)
            row.setBool(key, flag);
        else if (kind == Kind::Number)
            row.setNumber(key, float(number));
        else
            row.setString(key, paString::fromChars(text, int32_t(textLength)));
    }
    lua_settop(L, top);
}

void addProperty(CAnalyticsSession*, lua_State* L)
{
    addPair(L, kProperties, 2, 3);
}

void addRow(CAnalyticsSession*, lua_State* L, paLuaTable table)
{
    const int t = table.index();
    lua_getfield(L, t, "__type");
    if (!lua_isnil(L, -1) && lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "CAnalyticsSession:addRow: __type must be a string or nil, not a %s", luaL_typename(L, -1));
    lua_setfield(L, t, "__ROWTYPE");

    // Scripts run below (__tostring), so the row is found by its index.
    const int32_t rowIndex = sessionAgain(L)->getRowCount();
    sessionAgain(L)->addEmptyRow();
    // lua_next order is fine: analytics rows never reach simulation state.
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        const int value = lua_gettop(L);
        addPair(L, rowIndex, value - 1, value);
        lua_settop(L, value - 1);
    }
}

void addHeaderInfo(CAnalyticsSession* session, const CAnalyticsService& service, const paString& name, const char*,
                   paLuaOptional<UserId> userId)
{
    session->addHeaderInfo(service, name, userId.present ? &userId.value : nullptr);
}

paLuaIndex getBlobIndex(const CAnalyticsSession& session) { return paLuaIndex{session.getBlobIndex()}; }
void setBlobIndex(CAnalyticsSession* session, paLuaIndex index) { session->setBlobIndex(index.value); }

} // namespace

PA_LUA_REGISTRATION(luaRegisterCAnalyticsSession, g_CAnalyticsSessionRegistration);

void luaRegisterCAnalyticsSession(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAnalyticsStatsRecieverRegistration);
    luaBeginClass<CAnalyticsSession, CAnalyticsStatsReciever>(scope, "CAnalyticsSession")
        .ownedConstructor<>()
        .registerVtable()
        .method("addHeaderInfo", &addHeaderInfo)
        .method("addRow", &addRow)
        .method("addProperty", &addProperty)
        .property("startTime", &CAnalyticsSession::getStartTime)
        .property("sessionName", &CAnalyticsSession::getSessionName)
        .property("hashedUserId", &CAnalyticsSession::getHashedUserId)
        .property("hashedConsoleId", &CAnalyticsSession::getHashedConsoleId)
        .property("sessionKey", &CAnalyticsSession::getSessionKey, &CAnalyticsSession::setSessionKey)
        .property("blobIndex", &getBlobIndex, &setBlobIndex);
}
