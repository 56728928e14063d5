#pragma once
// Writes a buffer as one save (the safe write of CSaveFileOperation). One
// writer runs one write; its task (CSaveWriterTask) reports the outcome.
//
// Disposing (or destroying) waits for a running thread, then lets the
// operation go and frees the buffer when the writer owns it; a task that
// still polls the operation keeps it until the task goes.
//
// Scripts' writers always own their buffer: one the script handed over
// (owns buffer true) is taken from the script, whose value of it then dies;
// otherwise the writer keeps a copy, so nothing a script frees or collects
// can be under a running write.
#include "engine/save/CSaveDescriptor.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class CSaveFileOperation;
class paAssetManager;

class CSaveWriter {
public:
    // The asset manager is accepted and not used. The buffer must stay until
    // the write ends; with ownsBuffer the writer deletes it when disposed.
    CSaveWriter(const CSaveDescriptor& descriptor, CDataBuffer* buffer, bool ownsBuffer, paAssetManager* assets);
    ~CSaveWriter();
    CSaveWriter(const CSaveWriter&) = delete;
    CSaveWriter& operator=(const CSaveWriter&) = delete;

    // Starts writing the whole buffer (its size in bytes); false after an
    // earlier start or once disposed.
    bool begin();
    void dispose();

    bool isDisposed() const { return m_operation == nullptr; }
    // The operation, for the tasks (null once disposed).
    CSaveFileOperation* getOperation() const { return m_operation; }
    CDataBuffer* getBuffer() const { return m_buffer; }
    bool ownsBuffer() const { return m_ownsBuffer; }

private:
    CSaveDescriptor m_descriptor;
    CDataBuffer* m_buffer;
    bool m_ownsBuffer;
    CSaveFileOperation* m_operation;
};

PA_LUA_CLASS(CSaveWriter, g_CSaveWriterClassInfo);
extern int32_t g_CSaveWriterRegistration;
void luaRegisterCSaveWriter(paLuaTableScope& scope);
