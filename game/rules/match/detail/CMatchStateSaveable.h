#pragma once
// A match state as a saveable ("CMatchStateSaveable", base "CISaveable"):
// the save reader and writer reach the match state's keyed record through
// it, and scripts build the bytes of a save with blockingGetSaveData.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/save/CISaveable.h"
#include "game/rules/match/detail/CMatchState.h"

class CMatchStateSaveable final : public CISaveable {
public:
    // The schema's header and data: the least buffer a save needs.
    static int32_t getSaveSize();

    void declareSaveFields(paKeyedBlob& schema) override;
    // Writes every field in one call, whatever the budget; always done. The
    // buffer must hold dataStart + the schema's data size.
    bool getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float budgetSeconds,
                     int32_t progress[4]) override;
    // Reads the header at offset 0 and the record after it. A record that
    // does not fit or fails the match state's check leaves the match state
    // as it was, logs the field at fault and answers false; lastLoadError()
    // then is SAVE_FILE_CORRUPT and lastLoadFault() names the field.
    bool processSavedData(CDataBuffer* buffer) override;
    // Writes the header at offset 0 and the record after it into a buffer
    // of at least getSaveSize() bytes.
    void writeSave(CDataBuffer* buffer) const;

    const CPANetErrorInfo& lastLoadError() const { return m_loadError; }
    // The field at fault in the last load, or null.
    const char* lastLoadFault() const { return m_loadFault; }

    CMatchState matchState;

private:
    CPANetErrorInfo m_loadError;
    const char* m_loadFault = nullptr;
};

PA_LUA_CLASS(CMatchStateSaveable, g_CMatchStateSaveableClassInfo);
extern int32_t g_CMatchStateSaveableRegistration;
// "CMatchStateSaveable" (constructible; base "CISaveable"): the class
// function getSaveSize() (the least buffer a save needs), the property
// matchState (reading gives the embedded record, writing copies one in) and
// blockingGetSaveData(size), a new CDataBuffer of size bytes holding the
// save; a size below getSaveSize() is a Lua error naming the size needed.
void luaRegisterCMatchStateSaveable(paLuaTableScope& scope);
