#pragma once
// Calls to the sharing service. A task builds its request when made, sends
// it at once into its own reply buffer and is polled until complete; then
// the script reads the error, the service's exception or the JSON reply
// through the class's result methods, and disposes it.
//
// The list, record and report requests that the sharing menus use are
// reached through CSharingRequests; the team and player task classes are in
// game/online/requests.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/http/CHTTPRequestHandler.h"

#include <cstdint>

class CAuthToken;
class CHTTPArgumentList;
class CSharingSearchCriteria;
class CStringVerification;
struct CClub;
struct CPlayer;
struct cJSON;
class CSharingTeamGetList;
class CSharingTeamGetOne;
class CSharingPlayerGetList;
class CSharingPlayerGetOne;
class CSharingPlayerGetInfo;

class CSharingTask {
public:
    static constexpr uint32_t kReplyCapacity = 524288;
    static constexpr int32_t kExceptionCapacity = 260;

    // A task with no request (the stand-ins of tests derive from it).
    CSharingTask() = default;
    // Allocates the zero-filled reply buffer; send posts the request.
    CSharingTask(const CAuthToken* authToken, CHTTPRequestHandler* handler);
    // Releases what dispose did not: a request still in flight is disposed
    // first, so it never writes into a freed buffer or record.
    virtual ~CSharingTask();
    CSharingTask(const CSharingTask&) = delete;
    CSharingTask& operator=(const CSharingTask&) = delete;

    // Gives the request back and frees the reply and the parsed tree. Only
    // destruction may follow.
    virtual void dispose();
    // Without a request (disposed, or never sent): complete and failed.
    virtual bool isComplete() const;
    virtual bool wasSuccessful() const;
    virtual CPANetErrorInfo getErrorCode() const;
    // Parses the reply and keeps the tree (replacing an earlier one); false
    // when the reply is not JSON (no tree then).
    virtual bool parseResultBuffer();

    // The name of the service's exception: the "Exception" header read into
    // the reply buffer (which it overwrites; the buffer reads empty without
    // one), URL-decoded, cut to 260 characters, up to the first ";". Empty
    // without the header. out holds kExceptionCapacity + 1 characters.
    void getException(char* out);

    // Posts the call with the task's token and handler to the current
    // service URL.
    void send(const char* action, const CHTTPArgumentList& arguments);

    // The reply text (zero-terminated within the buffer; empty without one).
    const char* replyText() const;
    const cJSON* parsed() const { return m_parsed; }
    const CAuthToken* authToken() const { return m_authToken; }

protected:
    void release();

    uint8_t* m_replyData = nullptr;
    cJSON* m_parsed = nullptr;
    const CAuthToken* m_authToken = nullptr;
    CHTTPRequestHandler* m_handler = nullptr;
    CHTTPReplyBuffer m_replyRecord;
    CHTTPRequestBase* m_request = nullptr;
};

PA_LUA_CLASS(CSharingTask, g_CSharingTaskClassInfo);
extern int32_t g_CSharingTaskRegistration;
// "CSharingTask": isComplete, wasSuccessful, getErrorCode, getException,
// parseResultBuffer, dispose.
void luaRegisterCSharingTask(paLuaTableScope& scope);

// The common start of every task class's Lua constructor: reads the optional
// auth token (argument 2) and the handler (argument 3, required: a Lua error
// without one) and starts the argument list with "version" and "platform".
struct paSharingTaskArgs {
    const CAuthToken* token;
    CHTTPRequestHandler* handler;
};
paSharingTaskArgs luaReadSharingTaskArgs(lua_State* L, const char* className);
void addSharingLeadingArguments(CHTTPArgumentList* list);

// What every list entry carries: who shared it and who first made it, its
// ratings (stars; -1 none) and whether its name was checked and passed
// (both set when the service ran no check).
struct CSharingListing {
    int32_t submittedByUserId = 0;
    paString submittedByUserName;
    UserId submittedByUserNetworkId;
    int32_t originalAuthorId = 0;
    paString originalAuthorName;
    UserId originalAuthorNetworkId;
    float ratingAverage = -1.0f;
    float ratingByUser = -1.0f;
    uint8_t nameChecked = 1, nameAccepted = 1;
};

// One shared team as a list page gives it.
struct CSharingTeamListing : CSharingListing {
    int32_t teamId = 0;
    uint16_t teamOnDiscId = 0xFFFF;
    paString teamName;
    int32_t teamEra = -1;
    uint8_t clubCensorRan = 1, clubCensorPassed = 1;
};

// One shared player as a list page or a player-info reply gives it.
struct CSharingPlayerListing : CSharingListing {
    int32_t playerId = 0;
    uint16_t playerOnDiscId = 0xFFFF;
    paString playerName;
    int32_t playerAge = 21;
    uint8_t censorHasBeenRun = 1, censorWasSuccessful = 1;
};

// A request whose reply is a page of entries.
class CSharingListTask : public CSharingTask {
public:
    using CSharingTask::CSharingTask;
    // The entries that match the search (list requests only).
    virtual int32_t getTotalNumberMatchingCriteria() const = 0;
    virtual int32_t getNumberGotten() const = 0;
};

// Makes the requests; each is sent at once and owned by the caller.
class CSharingRequests {
public:
    virtual ~CSharingRequests() = default;
    // session may be null.
    virtual CSharingTeamGetList* listTeams(const CAuthToken* token, const char* session, int32_t start,
                                           int32_t limit, const CSharingSearchCriteria& criteria,
                                           bool includeData) = 0;
    virtual CSharingPlayerGetList* listPlayers(const CAuthToken* token, const char* session, int32_t start,
                                               int32_t limit, const CSharingSearchCriteria& criteria) = 0;
    virtual CSharingTeamGetOne* getTeam(const CAuthToken* token, const char* session, int32_t teamId) = 0;
    virtual CSharingPlayerGetOne* getPlayer(const CAuthToken* token, const char* session, int32_t playerId) = 0;
    // Reports the outcome of our own check of a shared record's texts
    // ("updateTeamCensoring" / "updatePlayerCensoring"); nothing to read back.
    virtual CSharingTask* updateTeamCensoring(const CAuthToken* token, int32_t sharingId, bool censorRan,
                                              bool censorPassed) = 0;
    virtual CSharingTask* updatePlayerCensoring(const CAuthToken* token, int32_t sharingId, bool censorRan,
                                                bool censorPassed) = 0;
    // A check of texts for online use, not yet begun.
    virtual CStringVerification* verifyStrings(const CAuthToken* token) = 0;
};
