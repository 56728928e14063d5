/*
 * Carries a record's creation time through declaring, writing and reading a save. The schema must
 * have been through declareSaveFields before getSaveData writes at its offsets.
 */
#include "engine/save/CISaveable.h"

#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

namespace {
// Declaring, writing and reading all look the field up by this text; after a rename, older saves
// would read as time 0, not as a failure.
constexpr const char* kTimeOfCreation = "timeOfCreation";
}

CISaveable::CISaveable() : m_timeOfCreation(UTCTime::now()) {}

void CISaveable::declareSaveFields(paKeyedBlob& schema)
{
    schema.addField(kTimeOfCreation, 8);
}

bool CISaveable::getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float, int32_t progress[4])
{
    if (progress[0] == 0) {
        writeSchemaFieldBe(*schema, buffer, dataStart, kTimeOfCreation, uint64_t(m_timeOfCreation.seconds), 8);
        progress[0] = 1;
    }
    return true;
}

bool CISaveable::processSavedData(CDataBuffer* buffer)
{
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, 0);
    // The header's result doubles as the data area's base, so an error value must not reach
    // readKeyed.
    return header != paKeyedBlob::kError && readKeyed(stored, buffer, header);
}

bool CISaveable::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    uint64_t created = 0;
    // Reading into a local leaves the record's current time untouched on failure.
    if (blob.readFieldInt64(buffer, base, kTimeOfCreation, &created, 0) == paKeyedBlob::kError)
        return false;
    m_timeOfCreation.seconds = int64_t(created);
    return true;
}

paLuaClassInfo g_CISaveableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCISaveable, g_CISaveableRegistration);

void luaRegisterCISaveable(paLuaTableScope& scope)
{
    luaBeginClass<CISaveable>(scope, "CISaveable");
}
