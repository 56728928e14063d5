#pragma once
// A record of one play session for analytics, built by scripts: a header
// (start time, name, hashed identities, key), the session's own properties
// and rows of named values, to which statistics sources add their rows. It
// stays in memory; scripts read the header back, while rows and properties
// are read natively only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/UTCTime.h"
#include "engine/panet/transport/analytics/paAnalyticsRow.h"
#include "game/app/analytics/detail/CAnalyticsStatsReciever.h"

#include <cstdint>

class CAnalyticsService;
struct UserId;

class CAnalyticsSession : public CAnalyticsStatsReciever {
public:
    CAnalyticsSession();
    ~CAnalyticsSession() override;

    // Starts the header now: the name, the hash of the user id ("<nullkey>"
    // without one), the service's hashed console id, blob index 0 and the
    // session key "<first 7 of the console id>:<start seconds>".
    void addHeaderInfo(const CAnalyticsService& service, const paString& name, const UserId* userId);

    // Appends an empty row; the pointer holds until the next row is added.
    paAnalyticsRow* addEmptyRow();
    void receiveStats(paAnalyticsStatsSource* source) override;

    UTCTime getStartTime() const { return m_startTime; }
    const paString& getSessionName() const { return m_sessionName; }
    const paString& getHashedUserId() const { return m_hashedUserId; }
    const paString& getHashedConsoleId() const { return m_hashedConsoleId; }
    const paString& getSessionKey() const { return m_sessionKey; }
    void setSessionKey(const paString& key) { m_sessionKey = key; }
    // 0-based; -1 until the header is added.
    int32_t getBlobIndex() const { return m_blobIndex; }
    void setBlobIndex(int32_t index) { m_blobIndex = index; }

    int32_t getRowCount() const { return m_rows.getCount(); }
    paAnalyticsRow& getRow(int32_t index) const { return m_rows[index]; }
    paAnalyticsRow& getProperties() { return m_properties; }
    const paAnalyticsRow& getProperties() const { return m_properties; }

private:
    UTCTime m_startTime;
    paString m_sessionName;
    paString m_hashedUserId;
    paString m_hashedConsoleId;
    paString m_sessionKey;
    int32_t m_blobIndex = -1;
    paGrowArray<paAnalyticsRow> m_rows;
    paAnalyticsRow m_properties;
};

// Lua class "CAnalyticsSession", constructible with no arguments and owned by
// its userdata; registered with CAnalyticsService.
PA_LUA_CLASS(CAnalyticsSession, g_CAnalyticsSessionClassInfo);
extern int32_t g_CAnalyticsSessionRegistration;
void luaRegisterCAnalyticsSession(paLuaTableScope& scope);
