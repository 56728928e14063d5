/*
 * Turns the status of a save operation into what a task reports. Each update reads the status,
 * maps it through paSaveTaskResultOf and stores the outcome, which the getters then return;
 * between updates the task's answer does not change. The task holds the operation from
 * construction to destruction.
 */
#include "engine/save/paSaveTask.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/save/CSaveFileOperation.h"

paSaveTaskResult paSaveTaskResultOf(int32_t operationStatus, bool reader, bool diskFull)
{
    switch (operationStatus) {
    case CSaveFileOperation::kIdle:
        return {kTaskIdle, false, {}};
    case CSaveFileOperation::kRunning:
        return {kTaskBusy, false, {}};
    case CSaveFileOperation::kDone:
        return {kTaskSuccess, false, {}};
    case CSaveFileOperation::kNoFile:
        // For a writer this status breaks out to the unknown error below, with 4 as the native
        // code.
        if (reader)
            return {kTaskError, true, {NET_SAVE_NO_FILE, 4}};
        break;
    case CSaveFileOperation::kCorrupt:
        if (reader)
            return {kTaskError, true, {NET_SAVE_FILE_CORRUPT, 5}};
        break;
    case CSaveFileOperation::kFailed:
        if (diskFull)
            return {kTaskError, true, {NET_SAVE_DISK_FULL, uint32_t(CSaveFileOperation::kFailed)}};
        break;
    default:
        break;
    }
    return {kTaskError, true, {NET_SAVE_UNKNOWN_ERROR, uint32_t(operationStatus)}};
}

paSaveTask::paSaveTask(CSaveFileOperation* operation, bool reader) : m_operation(operation), m_reader(reader)
{
    if (m_operation) {
        // Paired with the drop in the destructor; without it the operation could go with its
        // source while the task still polls.
        m_operation->hold();
    } else {
        m_status = kTaskError;
        m_lastError = {NET_SAVE_UNKNOWN_ERROR, uint32_t(CSaveFileOperation::kFailed)};
    }
}

paSaveTask::~paSaveTask()
{
    if (m_operation)
        m_operation->drop();
}

void paSaveTask::update(float /*seconds*/)
{
    if (!m_operation)
        return;
    // Read once into a local, so that the disk-full test and the mapping judge the same value even
    // if a running operation changes it meanwhile.
    const int32_t status = m_operation->getStatus();
    const bool diskFull = status == CSaveFileOperation::kFailed && m_operation->isDiskFull();
    const paSaveTaskResult result = paSaveTaskResultOf(status, m_reader, diskFull);
    m_status = result.status;
    // Idle, busy and success leave the last error alone.
    if (result.setsError)
        m_lastError = result.error;
}
