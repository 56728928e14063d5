#pragma once
// The interface of objects whose state goes into a save (the career, tours,
// competitions, the match state): declare the fields of a keyed blob, write
// the data (in slices under a time budget), and read it back.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CISaveable {
public:
    virtual ~CISaveable() = default;
    // Adds the object's fields, each with its name and byte size.
    virtual void declareSaveFields(paKeyedBlob& schema) = 0;
    // Writes the data at the schema's offsets from dataStart, resuming from
    // the four progress words; true once all of it is written. The largest
    // float as the budget writes everything in one call.
    virtual bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                             int32_t progress[4]) = 0;
    // Reads the state back from a buffer holding its keyed blob; false when
    // the data cannot be used (the object is then left as it was).
    virtual bool processSavedData(CDataBuffer* buffer) = 0;
};

PA_LUA_CLASS(CISaveable, g_CISaveableClassInfo);
extern int32_t g_CISaveableRegistration;
// Binds "CISaveable" by name only: scripts hand saveables to readers.
void luaRegisterCISaveable(paLuaTableScope& scope);
