#pragma once
// The objects whose state goes into a save file of its own (the career, a tour
// or a competition being played, the match state). The save layer declares
// their keyed layout on a blob, writes them a step at a time under each
// frame's budget, and hands a whole file's bytes back to read. Records with a
// time of creation keep it here and call the base's part of each operation
// first; a record that saves its own time may override all of them.
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CISaveable {
public:
    // The record's time of creation is the clock's now.
    CISaveable();
    virtual ~CISaveable() = default;

    // Adds the record's fields, each with its name and byte size. The base
    // adds "timeOfCreation" (8 bytes).
    virtual void declareSaveFields(paKeyedBlob& schema);
    // Writes the data at the schema's offsets from dataStart, resuming from
    // progress (the step counter, then three work words); true once all of it
    // is written. The largest float as the budget writes everything in one
    // call. The base writes "timeOfCreation" big-endian at step 0 and moves
    // the step on; at later steps it writes nothing. Either way it is done.
    virtual bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                             int32_t progress[4]);
    // Reads a whole saved file: the keyed header at offset 0 into a fresh
    // blob, then readKeyed at the header's end. False when the header or a
    // field cannot be read.
    virtual bool processSavedData(CDataBuffer* buffer);
    // Reads the record's fields from a stored blob whose data area starts at
    // base; a field absent from it takes its default ("timeOfCreation" 0).
    // False when a stored field lies outside the buffer.
    virtual bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    UTCTime getTimeOfCreation() const { return m_timeOfCreation; }

protected:
    UTCTime m_timeOfCreation;
};

PA_LUA_CLASS(CISaveable, g_CISaveableClassInfo);
extern int32_t g_CISaveableRegistration;
// Binds "CISaveable" by name only: scripts hand saveables to readers.
void luaRegisterCISaveable(paLuaTableScope& scope);
