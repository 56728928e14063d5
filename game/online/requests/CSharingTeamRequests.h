#pragma once
// The team calls of the sharing service: upload, update, delete, fetch one,
// list and search, rate, report, and the record of the content check. A
// shared team travels as the club's sharing record in base64 beside its
// name, era and on-disc id; the service answers items whose fields
// paSharingItemInfo names.
#include "game/online/sharing/CSharingTasks.h"

class CClubPlayerLookup;
struct paSharingItemInfo;

class CSharingTeamAdd : public CSharingTask {
public:
    // The club's players are named by their sharing ids through players.
    CSharingTeamAdd(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t author,
                    const CClub& club, const CClubPlayerLookup& players);
    // The new team's id: the reply as a bare number; -1 for any other reply.
    int32_t getTeamId() const;
    int32_t getSequenceNumber() const { return 1; }
};

class CSharingTeamUpdate : public CSharingTask {
public:
    CSharingTeamUpdate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t teamId,
                       const CClub& club, const CClubPlayerLookup& players);
    // The new sequence number (16 bits) from a bare-number reply; 0 for any
    // other reply, which no upload has.
    int32_t getSequenceNumber() const;
};

class CSharingTeamDelete : public CSharingTask {
public:
    CSharingTeamDelete(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t teamId);
};

// "getTeam": one shared team's record.
class CSharingTeamGetOne : public CSharingTask {
public:
    CSharingTeamGetOne() = default; // a stand-in with no request
    // session may be null.
    CSharingTeamGetOne(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t teamId);
    // Fills the club from the reply (parsed here unless a tree is kept): its
    // record, then its sharing information, and writes the content-check
    // flags (both set when the service ran none); with censor set, a check
    // that ran and failed censors the club. False, the club untouched and
    // both flags clear, when the reply holds no record that reads.
    virtual bool fillClub(CClub* club, bool censor, uint8_t* censorRan, uint8_t* censorPassed);
    // Lua: fillClubInfo (club) -> ran, passed.
    int luaFillClubInfo(lua_State* L);
};

// "listTeams": a page of teams matching the criteria. The readers need the
// tree parseResultBuffer keeps.
class CSharingTeamGetList : public CSharingListTask {
public:
    CSharingTeamGetList() = default; // a stand-in with no request
    CSharingTeamGetList(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t start,
                        int32_t limit, const CSharingSearchCriteria& criteria, bool includeData);
    // "total"; 0 without a tree or the member.
    int32_t getTotalNumberMatchingCriteria() const override;
    int32_t getNumberGotten() const override;
    // Item n (0-based); false outside the items. An item without an era is
    // of the current generation.
    bool getInfo(int32_t n, paSharingItemInfo* out) const;
    // The list menu's entry for item n (its era -1 when it has none).
    virtual void fillItem(int32_t n, CSharingTeamListing* out) const;
    // As CSharingTeamGetOne::fillClub, from item n.
    bool fillClub(CClub* club, int32_t n, bool censor, uint8_t* censorRan, uint8_t* censorPassed) const;
    // Lua: getInfo (index) -> 13 values.
    int luaGetInfo(lua_State* L);
};

class CSharingTeamRate : public CSharingTask {
public:
    // rating in half-stars; none is sent for 0 or less.
    CSharingTeamRate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t teamId,
                     int32_t rating);
};

class CSharingTeamReport : public CSharingTask {
public:
    CSharingTeamReport(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session, int32_t teamId,
                       const char* reason);
};

// Records the content check of a shared team. It carries no session: the
// service must decide who may send it.
class CSharingTeamUpdateCensoring : public CSharingTask {
public:
    CSharingTeamUpdateCensoring(const CAuthToken* token, CHTTPRequestHandler* handler, int32_t teamId,
                                bool censorRan, bool censorPassed);
};

// Fills a club from one team item (the reply of "getTeam" or an element of
// a list's "items"): see CSharingTeamGetOne::fillClub.
bool fillClubFromSharingItem(const cJSON* item, CClub* club, bool censor, uint8_t* censorRan,
                             uint8_t* censorPassed);

PA_LUA_CLASS(CSharingTeamAdd, g_CSharingTeamAddClassInfo);
PA_LUA_CLASS(CSharingTeamUpdate, g_CSharingTeamUpdateClassInfo);
PA_LUA_CLASS(CSharingTeamDelete, g_CSharingTeamDeleteClassInfo);
PA_LUA_CLASS(CSharingTeamGetOne, g_CSharingTeamGetOneClassInfo);
PA_LUA_CLASS(CSharingTeamGetList, g_CSharingTeamGetListClassInfo);
PA_LUA_CLASS(CSharingTeamRate, g_CSharingTeamRateClassInfo);
PA_LUA_CLASS(CSharingTeamReport, g_CSharingTeamReportClassInfo);
PA_LUA_CLASS(CSharingTeamUpdateCensoring, g_CSharingTeamUpdateCensoringClassInfo);
extern int32_t g_CSharingTeamRequestsRegistration;
// The eight classes, each constructed as Class(token or nil, handler, ...);
// getTeamId, getSequenceNumber, fillClubInfo (club) -> ran, passed;
// getTotalNumberMatchingCriteria, getNumberGotten, getInfo (index) -> 13
// values, fillClub (club, index); indexes are 1-based.
void luaRegisterCSharingTeamRequests(paLuaTableScope& scope);
