#pragma once
// A party member's profile save, read and written over frames: a listing
// finds the file (only <prefix><three digits>, lowest first), a read brings
// it in, and the load takes it apart in three phases of slices of at most
// kSliceSeconds; a write prepares the blob (the profile writer's five phases,
// or a saveable's slices) and then hands it to a save writer, whose outcome
// is kept as the save write result. Numbered backups are copies that never
// replace a file.
//
// The profile's objects (managers, statistics, settings, recent games) are
// the member's; this class is the work of bringing them in and out.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>
#include <memory>

class CDataBuffer;
class CGameEngine;
class CISaveable;
class CPartyMember;
class CSaveDescriptor;
class CSaveReader;
class CSaveWriter;
class CTask;
class paAssetManager;
class paKeyedBlob;
struct lua_State;

class CPartyMemberProfile {
public:
    static constexpr uint32_t kProfileVersion = 25;
    static constexpr int32_t kProfileBufferSize = 6291456;
    static constexpr float kSliceSeconds = 0.025f;
    static constexpr float kBlockingSliceSeconds = 1.0f / 30.0f;
    static constexpr int32_t kMaxBackups = 98;

    // The member whose objects the profile reads and writes.
    explicit CPartyMemberProfile(CPartyMember& member);
    ~CPartyMemberProfile();
    CPartyMemberProfile(const CPartyMemberProfile&) = delete;
    CPartyMemberProfile& operator=(const CPartyMemberProfile&) = delete;

    // With "nosave" no file is listed, read or written: reads find nothing
    // and writes succeed at once.
    void setNoSave(bool noSave) { m_noSave = noSave; }
    // Ends every piece of work and forgets the name and the results.
    void reset();

    const paString& getProfileName() const { return m_profileName; }
    const CPANetErrorInfo& getSaveReadResult() const { return m_saveReadResult; }
    const CPANetErrorInfo& getSaveWriteResult() const { return m_saveWriteResult; }
    bool getSaveReadAlert() const { return m_saveReadAlert; }
    int32_t getSaveReadRequiredProfileSizeKB() const { return m_saveReadRequiredKB; }
    // Whether the last load found a damaged part (it loaded what it could).
    bool wasLoadCorrupt() const { return m_loadCorrupt; }
    bool hasAsyncJobInProgress() const;
    bool hasProfileSaveInProgress() const;
    // A write's blob is still being prepared (no writer yet).
    bool isPreparingSave() const { return m_saveBuffer != nullptr; }
    // A read payload is being taken apart.
    bool isLoadingProfile() const { return m_loadedBuffer != nullptr; }

    // Starts finding and reading the profile `name`; false (logged) while a
    // listing, read or load of this member is under way, or for a name the
    // save layer refuses.
    bool saveReadProfileData(CGameEngine* engine, const char* name);
    bool saveAbleToBeStarted(CGameEngine* engine);
    bool saveWriteProfileData(CGameEngine* engine);
    // Starts writing the saveable under a copy of the descriptor into a
    // buffer of bufferSize bytes; false when a write may not start or the
    // saveable's blob does not fit the buffer. The saveable's Lua value is
    // held (saveableRef) until its data is written.
    bool saveWriteMetagameData(CGameEngine* engine, const CSaveDescriptor& descriptor, CISaveable* saveable,
                               int32_t bufferSize, lua_State* L = nullptr, int saveableIndex = 0);
    // Runs the pending write's preparation to its end at once.
    void blockUntilProfileSaveBegan(CGameEngine* engine);
    enum class BackupResult { kMade, kNoProfile, kAllTaken };
    // Copies the current profile file to "<format applied to n>.<profile>.SAV"
    // for the first n from 1 to 98 whose name is free; the profile stays.
    // The format must hold one integer conversion (checked by the caller:
    // isValidBackupFormat).
    BackupResult saveRenameCurrentProfileData(CGameEngine* engine, const char* format);
    // Exactly one %d, %i or %u conversion (with flags, width and precision
    // but no length modifier), "%%" otherwise, and a result that is a save
    // name.
    static bool isValidBackupFormat(const char* format);

    // Hands a read profile payload to the load, as a finished read does,
    // ending any load under way; the load then runs a slice per read step.
    // The managers' tables start empty.
    void takeLoadedProfile(std::unique_ptr<CDataBuffer> payload);

    // The read and write steps, for the member's update and for tests.
    void readStep(float seconds, float budgetSeconds);
    void writeStep(float seconds, float budgetSeconds);

private:
    void endListing();
    void endReading();
    void endWriting();
    void freeLoadedBuffer();
    void takeAssets(CGameEngine* engine);
    CSaveDescriptor makeProfileDescriptor(const char* saveName) const;
    // One load slice; true when the load is finished.
    bool loadSlice(float budgetSeconds);
    // The profile blob's schema.
    void declareProfileSchema(paKeyedBlob* schema) const;
    // One preparation slice of the profile writer; true once finished.
    bool writeProfileSlice(float budgetSeconds);
    // One preparation slice of the write (profile writer or saveable); true
    // once finished and the writer has begun.
    bool prepareWriteSlice(float budgetSeconds);
    void releaseSaveable();

    CPartyMember& m_member;
    bool m_noSave = false;
    paString m_profileName;
    paString m_requestedName;

    // Reading.
    paAssetManager* m_assets = nullptr;
    std::unique_ptr<CSaveReader> m_listReader;
    std::unique_ptr<CTask> m_listTask;
    std::unique_ptr<CSaveReader> m_readReader;
    std::unique_ptr<CTask> m_readTask;
    std::unique_ptr<CDataBuffer> m_loadedBuffer;
    int32_t m_loadPhase = 0;
    std::unique_ptr<paKeyedBlob> m_loadSchema; // the stored header while a load runs
    int32_t m_loadBase = 0;
    bool m_loadCorrupt = false;
    CPANetErrorInfo m_saveReadResult;
    bool m_saveReadAlert = false;
    int32_t m_saveReadRequiredKB = 0;

    // Writing.
    std::unique_ptr<CSaveWriter> m_writer;
    std::unique_ptr<CTask> m_writeTask;
    CISaveable* m_saveable = nullptr;
    paLuaRef m_saveableRef;
    lua_State* m_saveableState = nullptr;
    std::unique_ptr<CSaveDescriptor> m_descriptor;
    std::unique_ptr<CDataBuffer> m_saveBuffer;
    int32_t m_dataStart = 0;
    std::unique_ptr<paKeyedBlob> m_schema;
    int32_t m_writeState[4] = {};
    CPANetErrorInfo m_saveWriteResult;
};
