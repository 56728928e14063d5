#pragma once
// The title-wide whitelist kept in the platform's cloud storage: once the
// lead user is signed in online, the title data is read through the cloud
// read job into a 64 KB buffer and its text lines become a
// CStringVerificationWhitelist. It is updated once a frame until a read has
// succeeded; a failed read is started again on the next frame. While a read
// runs it is busy, and whoever waits for the whitelist asks that.
//
// The text: the first line is the decimal count of names, each further line
// one name of 1 to 62 characters. Carriage returns are dropped; the last
// line needs no line feed. A count that is not a number from 0 to the
// whitelist's capacity takes no names; a count above the lines present takes
// those present; blank and overlong lines are skipped.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/CStringVerificationWhitelist.h"
#include "game/online/signin/CSignInMonitor.h"

#include <cstdint>

class CCloudStorageService;
class CTask;

class CloudStorageTitleData {
public:
    static constexpr int32_t kBufferSize = 64 * 1024;
    static constexpr int32_t kMaxLineLength = 62;

    // Starts a read of the title data into buffer (its bytes zero, its size
    // the whole capacity); null when none could start. The default reads
    // through CCloudStorageReadUserDataJob.
    using ReadStarter = CTask* (*)(CCloudStorageService* service, CDataBuffer* buffer, void* context);

    // Watches the platform sign-in of controller 0 from the start.
    explicit CloudStorageTitleData(CCloudStorageService* service);
    ~CloudStorageTitleData();
    CloudStorageTitleData(const CloudStorageTitleData&) = delete;
    CloudStorageTitleData& operator=(const CloudStorageTitleData&) = delete;

    // Replaces how reads start (null: the default). Tests supply reads that
    // bring text or take several frames.
    void setReadStarter(ReadStarter starter, void* context);

    // Once a frame while not done.
    void update(float seconds);
    // A read is in progress.
    bool isBusy() const { return m_job != nullptr; }
    // A read succeeded and its text was taken.
    bool isDone() const { return m_done; }
    CStringVerificationWhitelist* getWhitelist() { return &m_whitelist; }
    const CStringVerificationWhitelist* getWhitelist() const { return &m_whitelist; }

    // Replaces the whitelist's names with those of the text (size bytes; a
    // zero byte ends it early) and sorts it. False when the count line is not
    // a count the whitelist can hold (the whitelist is then left empty).
    static bool parseText(const uint8_t* text, int32_t size, CStringVerificationWhitelist* whitelist);

private:
    CCloudStorageService* m_service; // lifetime: the owner's, outlives this object; may be null
    CSignInMonitor m_monitor;
    CDataBuffer m_buffer{kBufferSize};
    CTask* m_job = nullptr; // lifetime: owned; deleted when its read completes and with this object
    ReadStarter m_starter = nullptr;
    void* m_starterContext = nullptr; // lifetime: the caller of setReadStarter's
    bool m_done = false;
    CStringVerificationWhitelist m_whitelist;
};

template <>
struct paServiceName<CloudStorageTitleData> {
    static constexpr const char* value = "cloudStorageTitleData";
};

PA_LUA_CLASS(CloudStorageTitleData, g_CloudStorageTitleDataClassInfo);
extern int32_t g_CloudStorageTitleDataRegistration;
// "CloudStorageTitleData" (the application's; no constructor): getWhitelist.
void luaRegisterCloudStorageTitleData(paLuaTableScope& scope);
