#pragma once
// The player calls of the sharing service: upload, update (and the
// developers' replacement of a player's data), delete, fetch one, fetch
// several by id, list and search, rate, report, and the record of the
// content check. A shared player travels as his own record in base64 beside
// his short name, age, country, umpire mark and on-disc id.
#include "game/online/sharing/CSharingTasks.h"

struct paSharingItemInfo;

class CSharingPlayerAdd : public CSharingTask {
public:
    // teamId < 0: the player is shared on his own.
    CSharingPlayerAdd(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t author,
                      int32_t teamId, const CPlayer& player);
    // The new player's id: the reply as a bare number; -1 for any other.
    int32_t getPlayerId() const;
    int32_t getSequenceNumber() const { return 1; }
};

class CSharingPlayerUpdate : public CSharingTask {
public:
    CSharingPlayerUpdate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t author,
                         int32_t playerId, const CPlayer& player);
    // The new sequence number (16 bits) from a bare-number reply; 0 for any
    // other reply.
    int32_t getSequenceNumber() const;
};

// Replaces a shared player's data without a session: a developers' tool,
// which the service must authorise by other means.
class CSharingPlayerUpdate_DeveloperOnly : public CSharingTask {
public:
    CSharingPlayerUpdate_DeveloperOnly(const CAuthToken* token, CHTTPRequestHandler* handler, int32_t playerId,
                                       const CPlayer& player);
};

class CSharingPlayerDelete : public CSharingTask {
public:
    CSharingPlayerDelete(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                         int32_t playerId);
};

// "getPlayer": one shared player's record.
class CSharingPlayerGetOne : public CSharingTask {
public:
    CSharingPlayerGetOne() = default; // a stand-in with no request
    // session may be null.
    CSharingPlayerGetOne(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                         int32_t playerId);
    // Fills the player from the reply (parsed here unless a tree is kept):
    // his record, marked user-created, with the reply's id as his sharing
    // id, and writes the content-check flags (both set when the service ran
    // none); with censor set, a check that ran and failed censors him. False,
    // the player untouched and both flags clear, when the reply holds no
    // record that reads.
    virtual bool fillPlayerInfo(CPlayer* player, bool censor, uint8_t* censorRan, uint8_t* censorPassed);
};

// "getPlayerInfo": the players named by a text of ids, as a batch. The
// readers need the tree parseResultBuffer keeps.
class CSharingPlayerGetInfo : public CSharingTask {
public:
    CSharingPlayerGetInfo() = default; // a stand-in with no request
    CSharingPlayerGetInfo(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                          const char* players, bool includeData);
    virtual int32_t getNumberGotten() const;
    bool getPlayerInfo(int32_t n, paSharingItemInfo* out) const;
    // The list menu's entry for element n (0-based).
    virtual void fillItem(int32_t n, CSharingPlayerListing* out) const;
    bool fillPlayerInfo(CPlayer* player, int32_t n, bool censor, uint8_t* censorRan, uint8_t* censorPassed) const;
    // Lua: getPlayerInfo (index) -> 14 values, pushed by hand: their head is
    // the one the team list's getInfo pushes too (luaPushSharingItemHead).
    int luaGetPlayerInfo(lua_State* L);
};

// "listPlayers": a page of players matching the criteria. Its readers parse
// the reply themselves.
class CSharingPlayerGetList : public CSharingListTask {
public:
    CSharingPlayerGetList() = default; // a stand-in with no request
    CSharingPlayerGetList(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t start,
                          int32_t limit, const CSharingSearchCriteria& criteria);
    // "total" and the count of "items"; 0 for a reply without them.
    int32_t getTotalNumberMatchingCriteria() const override;
    int32_t getNumberGotten() const override;
    bool getPlayerInfo(int32_t n, paSharingItemInfo* out) const;
    virtual void fillItem(int32_t n, CSharingPlayerListing* out) const;
    // Lua: getPlayerInfo (index) -> 14 values, pushed by hand: their head is
    // the one the team list's getInfo pushes too (luaPushSharingItemHead).
    int luaGetPlayerInfo(lua_State* L);
};

class CSharingPlayerRate : public CSharingTask {
public:
    // rating in half-stars; none is sent for 0 or less.
    CSharingPlayerRate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t playerId,
                       int32_t rating);
};

class CSharingPlayerReport : public CSharingTask {
public:
    CSharingPlayerReport(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                         int32_t playerId, const char* reason);
};

// Records the content check of a shared player. It carries no session: the
// service must decide who may send it.
class CSharingPlayerUpdateCensoring : public CSharingTask {
public:
    CSharingPlayerUpdateCensoring(const CAuthToken* token, CHTTPRequestHandler* handler, int32_t playerId,
                                  bool censorRan, bool censorPassed);
};

// Fills a player from one player item: see CSharingPlayerGetOne.
bool fillPlayerFromSharingItem(const cJSON* item, CPlayer* player, bool censor, uint8_t* censorRan,
                               uint8_t* censorPassed);

PA_LUA_CLASS(CSharingPlayerAdd, g_CSharingPlayerAddClassInfo);
PA_LUA_CLASS(CSharingPlayerUpdate, g_CSharingPlayerUpdateClassInfo);
PA_LUA_CLASS(CSharingPlayerUpdate_DeveloperOnly, g_CSharingPlayerUpdate_DeveloperOnlyClassInfo);
PA_LUA_CLASS(CSharingPlayerDelete, g_CSharingPlayerDeleteClassInfo);
PA_LUA_CLASS(CSharingPlayerGetOne, g_CSharingPlayerGetOneClassInfo);
PA_LUA_CLASS(CSharingPlayerGetInfo, g_CSharingPlayerGetInfoClassInfo);
PA_LUA_CLASS(CSharingPlayerGetList, g_CSharingPlayerGetListClassInfo);
PA_LUA_CLASS(CSharingPlayerRate, g_CSharingPlayerRateClassInfo);
PA_LUA_CLASS(CSharingPlayerReport, g_CSharingPlayerReportClassInfo);
PA_LUA_CLASS(CSharingPlayerUpdateCensoring, g_CSharingPlayerUpdateCensoringClassInfo);
extern int32_t g_CSharingPlayerRequestsRegistration;
// Nine classes, each constructed as Class(token or nil, handler, ...):
// getPlayerId, getSequenceNumber, fillPlayerInfo (player) -> id, ran,
// passed; getNumberGotten, getPlayerInfo (index) -> 14 values, fillPlayerInfo
// (player, index); getTotalNumberMatchingCriteria; indexes are 1-based.
void luaRegisterCSharingPlayerRequests(paLuaTableScope& scope);
// "CSharingPlayerUpdate_DeveloperOnly" (player id, player), registered
// only by a developer build's tools, never with the game's classes.
void luaRegisterCSharingPlayerDeveloperRequests(paLuaTableScope& scope);
