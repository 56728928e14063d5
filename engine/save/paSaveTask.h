#pragma once
// What a save task reports for its operation's status word:
//   0 idle, 1 busy, 2 success (last error unchanged);
//   4 (reader) error, SAVE_NO_FILE with native code 4;
//   5 (reader) error, SAVE_FILE_CORRUPT with native code 5;
//   a write that found the disk full: error, SAVE_DISK_FULL with native code 13;
//   any other value: error, SAVE_UNKNOWN_ERROR with the status as native code.
// paSaveTask is the common part of CSaveReaderTask and CSaveWriterTask: it
// holds its source's operation, so it may outlive the source.
#include "engine/core/tasks/CTask.h"

#include <cstdint>

class CSaveFileOperation;

struct paSaveTaskResult {
    ETaskStatus status;
    bool setsError; // false: the last error stays as it was
    CPANetErrorInfo error;
};
paSaveTaskResult paSaveTaskResultOf(int32_t operationStatus, bool reader, bool diskFull);

class paSaveTask : public CTask {
public:
    ~paSaveTask() override;
    paSaveTask(const paSaveTask&) = delete;
    paSaveTask& operator=(const paSaveTask&) = delete;

    // Reads the operation's status word once.
    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_lastError; }
    // A save cannot be cancelled.
    bool cancel() override { return false; }

protected:
    // A source disposed before the task was made (no operation) reports
    // error with SAVE_UNKNOWN_ERROR and native code 13 at once.
    paSaveTask(CSaveFileOperation* operation, bool reader);

private:
    CSaveFileOperation* m_operation;
    bool m_reader;
    ETaskStatus m_status = kTaskIdle;
    CPANetErrorInfo m_lastError;
};
