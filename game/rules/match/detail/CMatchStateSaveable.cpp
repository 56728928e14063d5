#include "game/rules/match/detail/CMatchStateSaveable.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

int32_t CMatchStateSaveable::getSaveSize()
{
    paKeyedBlob schema;
    CMatchState::declareSaveFields(&schema);
    return schema.headerSize() + int32_t(schema.getDataSize());
}

void CMatchStateSaveable::declareSaveFields(paKeyedBlob& schema)
{
    CMatchState::declareSaveFields(&schema);
}

bool CMatchStateSaveable::getSaveData(CDataBuffer* buffer, int32_t dataStart, paKeyedBlob* schema, float, int32_t[4])
{
    if (dataStart < 0 || int64_t(dataStart) + schema->getDataSize() > buffer->size)
        paFatal("CMatchStateSaveable::getSaveData: %d bytes from %d do not fit a buffer of %d",
                int(schema->getDataSize()), int(dataStart), int(buffer->size));
    matchState.writeSaveData(*schema, buffer, dataStart);
    return true;
}

bool CMatchStateSaveable::processSavedData(CDataBuffer* buffer)
{
    paKeyedBlob schema;
    const int32_t header = schema.readHeader(buffer, 0);
    const char* fault = "header";
    if (header != paKeyedBlob::kError && matchState.readSaveData(schema, buffer, header, &fault)) {
        m_loadError = CPANetErrorInfo{};
        m_loadFault = nullptr;
        return true;
    }
    m_loadError = CPANetErrorInfo::FromErrorCode(NET_SAVE_FILE_CORRUPT);
    m_loadFault = fault;
    paLogLine("match state save: the record is corrupt at \"%s\" (SAVE_FILE_CORRUPT); the match state is kept", fault);
    return false;
}

void CMatchStateSaveable::writeSave(CDataBuffer* buffer) const
{
    paKeyedBlob schema;
    CMatchState::declareSaveFields(&schema);
    if (buffer->size < schema.headerSize() + int32_t(schema.getDataSize()))
        paFatal("CMatchStateSaveable::writeSave: a buffer of %d bytes is too small", int(buffer->size));
    matchState.writeSaveData(schema, buffer, schema.writeHeader(buffer, 0));
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchStateSaveableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchStateSaveable, g_CMatchStateSaveableRegistration);

namespace {

// Pushes a new buffer that its userdata owns (CDataBuffer is not copied).
paLuaPushed luaBlockingGetSaveData(const CMatchStateSaveable& saveable, lua_State* L, paLuaSize<1> size)
{
    const int32_t needed = CMatchStateSaveable::getSaveSize();
    if (size.value < needed)
        luaL_error(L, "CMatchStateSaveable.blockingGetSaveData: %d bytes is too small; a match state needs %d",
                   int(size.value), int(needed));
    void* storage = newOwnedInstanceUserdata(L, &g_CDataBufferClassInfo, int(sizeof(CDataBuffer)));
    saveable.writeSave(::new (storage) CDataBuffer(int32_t(size.value)));
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCMatchStateSaveable(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CISaveableRegistration);
    luaRunClassRegistration(scope, g_CMatchStateRegistration);
    luaRunClassRegistration(scope, g_CDataBufferRegistration);
    luaBeginClass<CMatchStateSaveable, CISaveable>(scope, "CMatchStateSaveable")
        .ownedConstructor<>()
        .function("getSaveSize", &CMatchStateSaveable::getSaveSize)
        .view<&CMatchStateSaveable::matchState>("matchState")
        .method("blockingGetSaveData", luaBlockingGetSaveData);
}
