#pragma once
// Lists the saves, reads one into its buffer, deletes one, and hands what it
// read to a saveable object. One reader runs one operation (a second start
// does nothing); its task (CSaveReaderTask) reports the outcome.
//
// The buffer, the entries and the loaded name may be used only once the
// operation has ended. Disposing (or destroying) waits for a running thread,
// then lets the operation go and frees the buffer; a task that still polls
// the operation keeps it until the task goes.
#include "engine/save/CSaveDescriptor.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class CISaveable;
class CSaveFileOperation;
class paAssetManager;
struct CSaveListEntry;

class CSaveReader {
public:
    // A zero-filled buffer of the capacity (none for 0). The asset manager
    // is accepted and not used.
    CSaveReader(const CSaveDescriptor& descriptor, int32_t capacity, paAssetManager* assets);
    ~CSaveReader();
    CSaveReader(const CSaveReader&) = delete;
    CSaveReader& operator=(const CSaveReader&) = delete;

    // Each starts the operation and answers whether it did (false after an
    // earlier operation, or once disposed).
    bool read();
    bool deleteSave();
    // Completes at once (status 2) without touching any file.
    bool listDelete();
    // Lists the saves with the descriptor's save name as the prefix.
    bool generateFileList();
    void dispose();

    bool isDisposed() const { return m_operation == nullptr; }
    // Whether the operation has started and not yet ended.
    bool isRunning() const;
    // The operation, for the tasks (null once disposed).
    CSaveFileOperation* getOperation() const { return m_operation; }

    // Native accessors of the results; each answers nothing (0, "", false)
    // while the operation runs or once disposed.
    int32_t getOperationStatus() const;
    int32_t getEntryCount() const;
    bool getEntry(int32_t index, CSaveListEntry* entry) const;
    const char* getNextFreeName() const;
    // The save name of the operation: the name a read loaded.
    const char* getLoadedFilename() const;
    // The two further results of a listing, always 0 and false.
    int32_t getListingValue() const { return 0; }
    bool getListingFlag() const { return false; }

    CDataBuffer* getBuffer() const { return m_buffer; }
    int32_t getCapacity() const { return m_capacity; }
    // Hands the buffer to the caller (who deletes it); the reader then holds
    // none. Null while the operation runs.
    CDataBuffer* takeBuffer();
    // The saveable's processSavedData over the buffer; false without a
    // buffer or while the operation runs.
    bool assignData(CISaveable& saveable);

private:
    CSaveDescriptor m_descriptor;
    CDataBuffer* m_buffer = nullptr;
    int32_t m_capacity;
    CSaveFileOperation* m_operation;
};

PA_LUA_CLASS(CSaveReader, g_CSaveReaderClassInfo);
extern int32_t g_CSaveReaderRegistration;
void luaRegisterCSaveReader(paLuaTableScope& scope);
