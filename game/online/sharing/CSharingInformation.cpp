/*
 * Saves and loads the sharing record as named fields and exposes it to Lua. One table drives the
 * layout, the writer and the reader, so the three agree on names, widths and defaults, while a
 * second table of older id names serves reading only.
 */
#include "game/online/sharing/CSharingInformation.h"

#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"

#include <cstddef>

namespace {

// A member is saved only through a row here; reserved has none, so saving and loading pass it by.
constexpr paSchemaField kSharingInformationFields[] = {
    PA_SAVED_FIELD(CSharingInformation, sequenceNumber, Be16, 0),
    PA_SAVED_FIELD(CSharingInformation, originalAuthor, Be32, CSharingInformation::NO_AUTHOR),
    PA_SAVED_FIELD(CSharingInformation, currentAuthor, Be32, CSharingInformation::NO_AUTHOR),
    PA_SAVED_FIELD(CSharingInformation, sharingId, Be32, -1),
};
// Records saved before the id was one field named it after its record.
constexpr paSchemaField kSharingInformationOlderIds[] = {
    PA_SAVED_FIELD_AS(CSharingInformation, sharingId, "sharingPlayerId", Be32),
    PA_SAVED_FIELD_AS(CSharingInformation, sharingId, "sharingTeamId", Be32),
};

} // namespace

void CSharingInformation::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kSharingInformationFields);
}

void CSharingInformation::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kSharingInformationFields);
}

bool CSharingInformation::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // The current names must go first: this pass sets an absent sharingId to -1, which would wipe
    // out an id already found under an older name. Its result is kept so that the second pass
    // still runs after a failure, yet either failure makes the whole read false.
    const bool inside = readSchemaFields(blob, buffer, base, this, kSharingInformationFields);
    // The older names keep the value just read when absent.
    return readSchemaFields(blob, buffer, base, this, kSharingInformationOlderIds) && inside;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CSharingInformationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingInformation, g_CSharingInformationRegistration);

void luaRegisterCSharingInformation(paLuaTableScope& scope)
{
    // ITEM_NOT_ON_SHARING_SERVER must stay equal to the -1 that sharingId holds in a fresh record.
    luaBeginClass<CSharingInformation>(scope, "CSharingInformation")
        .ownedConstructor<>()
        .field("sequenceNumber", &CSharingInformation::sequenceNumber)
        .field("originalAuthor", &CSharingInformation::originalAuthor)
        .field("currentAuthor", &CSharingInformation::currentAuthor)
        .field("sharingId", &CSharingInformation::sharingId)
        .assignment("set")
        .number("ITEM_NOT_ON_SHARING_SERVER", -1)
        .poolByCopy();
}
