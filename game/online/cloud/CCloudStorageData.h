#pragma once
// The user's online record as the platform's cloud storage would keep it:
// experience, points, wins, draws, wickets and runs per online match format
// in a keyed blob of 26 big-endian unsigned fields (a 318-byte header and
// 128 data bytes, 446 bytes in all; the field order fixes the positions).
// It is built from the profile's party-member statistics, read back from a
// stored record of any version (missing fields read 0, narrower ones widen)
// and merged into the statistics by taking the larger value of each field.
//
// Also here: the page enum scripts name their cloud pages with, the cloud
// storage service (nothing to pause on this platform) and its read job,
// which reads nothing: it completes at once with an empty buffer.
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaClassInfo.h"

#include "engine/core/serial/CDataBuffer.h"

#include <cstdint>

class CPartyMemberStats;

enum ECloudDataPage : int32_t {
    PAGE_ONLINESTATS = 1,
    PAGE_USERSTATS = 2,
};

class CCloudStorageData {
public:
    static constexpr int32_t kFieldCount = 26;
    static constexpr int32_t kDataSize = 128;
    static constexpr int32_t kHeaderSize = paKeyedBlob::kHeaderFixedSize + kFieldCount * paKeyedBlob::kEntrySize;
    static constexpr int32_t kRecordSize = kHeaderSize + kDataSize;
    // The largest buffer initRead makes.
    static constexpr int32_t kMaxReadSize = 64 * 1024 * 1024;

    struct Field {
        const char* name;
        int32_t offset; // in the data area
        int32_t size;   // 8 or 4
    };
    static const Field kFields[kFieldCount];

    CCloudStorageData();
    ~CCloudStorageData();
    CCloudStorageData(const CCloudStorageData&) = delete;
    CCloudStorageData& operator=(const CCloudStorageData&) = delete;

    // A zeroed record with its header written.
    void initWrite();
    // A zero-filled buffer of max(size, kRecordSize) bytes (size is clamped
    // to 0..kMaxReadSize), whose (empty) header is read into the schema.
    void initRead(int32_t size);
    void deinit();
    // None before initWrite or initRead, and after deinit.
    CDataBuffer* getSaveData() { return m_buffer; }
    const CDataBuffer* getSaveData() const { return m_buffer; }
    int32_t headerSize() const { return m_headerSize; }

    // Converts the stored record whose header is at offset into this one:
    // every field widened to its width, 0 when missing. False, with nothing
    // written, when there is no buffer of our own or the stored header does
    // not fit the source buffer.
    bool processSavedData(const CDataBuffer* source, int32_t offset);
    // The statistics' fields of exactly the record's width replace the
    // record's; the others keep their bytes.
    void setFromPartyMemberStats(const CPartyMemberStats& stats);
    // Each of the statistics' fields becomes the larger of it and the record.
    void mergeWithPartyMemberStats(CPartyMemberStats& stats) const;

    // The record's value of a field (0 without a buffer or for an unknown name).
    uint64_t value(const char* name) const;

private:
    // Gives the storage n zero bytes (0: none). The buffer object itself
    // stays for the record's life: a script holding it from getSaveData
    // sees its bytes change, never freed memory.
    void resizeStorage(int32_t n);

    paKeyedBlob m_schema;
    CDataBuffer m_storage{0};
    CDataBuffer* m_buffer = nullptr; // lifetime: &m_storage (its own member) while there is a record, else null
    int32_t m_headerSize = 0;
};

class CCloudStorageService {
public:
    // Nothing to pause on this platform.
    void pause() {}
    void unpause() {}
};

class CCloudStorageReadUserDataJob final : public CTask {
public:
    // Reads nothing: the buffer's used size becomes 0 and the job is done.
    explicit CCloudStorageReadUserDataJob(CDataBuffer* buffer = nullptr);
    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return {}; }
    bool cancel() override { return true; }
};

PA_LUA_VALUE_CLASS(ECloudDataPage, g_ECloudDataPageClassInfo);
PA_LUA_CLASS(CCloudStorageData, g_CCloudStorageDataClassInfo);
PA_LUA_CLASS(CCloudStorageService, g_CCloudStorageServiceClassInfo);
PA_LUA_CLASS(CCloudStorageReadUserDataJob, g_CCloudStorageReadUserDataJobClassInfo);
extern int32_t g_CCloudStorageDataRegistration;
extern int32_t g_CCloudStorageServiceRegistration;
// "ECloudDataPage" (PAGE_ONLINESTATS 1, PAGE_USERSTATS 2) and
// "CCloudStorageData" (constructible): initWrite, initRead, deinit,
// getSaveData, processSavedData, setFromPartyMemberStats,
// mergeWithPartyMemberStats.
void luaRegisterCCloudStorageData(paLuaTableScope& scope);
// "CCloudStorageService" (the application's): pause, unpause; and
// "CCloudStorageReadUserDataJob" (base CTask): class function kick.
void luaRegisterCCloudStorageService(paLuaTableScope& scope);
