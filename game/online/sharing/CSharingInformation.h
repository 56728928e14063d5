#pragma once
// Where a shared player or club came from on the sharing service: the
// upload's sequence number, the original and current authors and the
// service's id for it. A plain 16-byte record inside the player and club
// records (and so inside their network images).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CSharingInformation {
    static constexpr int32_t NO_AUTHOR = -1;

    uint16_t sequenceNumber = 0;
    uint16_t reserved = 0; // zero, so images compare byte for byte
    int32_t originalAuthor = NO_AUTHOR;
    int32_t currentAuthor = NO_AUTHOR;
    int32_t sharingId = -1;

    void reset() { *this = CSharingInformation(); }

    // "sequenceNumber" 2, "originalAuthor" 4, "currentAuthor" 4,
    // "sharingId" 4, big-endian. Reading defaults absent fields to a reset
    // record's values; a stored "sharingPlayerId" or "sharingTeamId" (the
    // older names) is read as the sharing id. False when a stored field lies
    // outside the buffer.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CSharingInformation) == 16, "sharing information is 16 bytes of its records");

PA_LUA_CLASS(CSharingInformation, g_CSharingInformationClassInfo);
extern int32_t g_CSharingInformationRegistration;
// "CSharingInformation" (constructible): the four numbers.
void luaRegisterCSharingInformation(paLuaTableScope& scope);
