#include "game/rules/CDismissal.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"

#include <cstddef>

static_assert(offsetof(CDismissal, primaryDismissalAssetId) == 4);
static_assert(offsetof(CDismissal, secondaryDismissalAssetId) == 8);
static_assert(offsetof(CDismissal, dismissalBall) == 12);
static_assert(offsetof(CDismissal, dismissalRuns) == 14);
static_assert(offsetof(CDismissal, dismissalMethod) == 16);
static_assert(offsetof(CDismissal, dismissalOver) == 17);

bool isWicketDismissal(uint8_t method)
{
    return method >= kDismissalBowled && method < kDismissalMethodCount && method != kDismissalRetired;
}

void CDismissal::addKeyedFields(paKeyedBlob* blob)
{
    blob->addField("batterAssetId", 4);
    blob->addField("dismissalMethod", 1);
    blob->addField("dismissalOver", 1);
    blob->addField("dismissalBall", 2);
    blob->addField("dismissalRuns", 2);
    blob->addField("primaryDismissalAssetId", 4);
    blob->addField("secondaryDismissalAssetId", 4);
}

void CDismissal::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    blob.writeField(buffer, base, "batterAssetId", &batterAssetId, 4);
    blob.writeField(buffer, base, "dismissalMethod", &dismissalMethod, 1);
    blob.writeField(buffer, base, "dismissalOver", &dismissalOver, 1);
    blob.writeField(buffer, base, "dismissalBall", &dismissalBall, 2);
    blob.writeField(buffer, base, "dismissalRuns", &dismissalRuns, 2);
    blob.writeField(buffer, base, "primaryDismissalAssetId", &primaryDismissalAssetId, 4);
    blob.writeField(buffer, base, "secondaryDismissalAssetId", &secondaryDismissalAssetId, 4);
}

bool CDismissal::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    CDismissal read;
    const auto copy = [&](const char* name, void* to, int32_t n) {
        return blob.readField(buffer, base, name, to, n) != paKeyedBlob::kError;
    };
    const bool inside = copy("batterAssetId", &read.batterAssetId, 4) &&
                        copy("dismissalMethod", &read.dismissalMethod, 1) &&
                        copy("dismissalOver", &read.dismissalOver, 1) &&
                        copy("dismissalBall", &read.dismissalBall, 2) &&
                        copy("dismissalRuns", &read.dismissalRuns, 2) &&
                        copy("primaryDismissalAssetId", &read.primaryDismissalAssetId, 4) &&
                        copy("secondaryDismissalAssetId", &read.secondaryDismissalAssetId, 4);
    *this = inside ? read : CDismissal();
    return inside;
}

// ---------------------------------------------------------------- Lua class "CDismissal"

paLuaClassInfo g_CDismissalClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDismissal, g_CDismissalRegistration);

void luaRegisterCDismissal(paLuaTableScope& scope)
{
    luaBeginClass<CDismissal>(scope, "CDismissal")
        .field("batterAssetId", &CDismissal::batterAssetId)
        .field("primaryDismissalAssetId", &CDismissal::primaryDismissalAssetId)
        .field("secondaryDismissalAssetId", &CDismissal::secondaryDismissalAssetId)
        .field("dismissalBall", &CDismissal::dismissalBall)
        .field("dismissalRuns", &CDismissal::dismissalRuns)
        .field("dismissalMethod", &CDismissal::dismissalMethod)
        .field("dismissalOver", &CDismissal::dismissalOver);
}
