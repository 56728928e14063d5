#include "game/rules/scorecard/CDismissal.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstddef>
#include <iterator>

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

namespace {

// ORDER: the save schema. Every field is saved raw and is a read-write
// integer property of scripts.
#define TV_DISMISSAL_FIELDS(X) \
    X(batterAssetId) \
    X(dismissalMethod) \
    X(dismissalOver) \
    X(dismissalBall) \
    X(dismissalRuns) \
    X(primaryDismissalAssetId) \
    X(secondaryDismissalAssetId)

#define TV_SAVED_FIELD(member) PA_SAVED_FIELD(CDismissal, member, Raw),
constexpr paSchemaField kFields[] = {TV_DISMISSAL_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
static_assert(std::size(kFields) == size_t(CDismissal::kKeyedFieldCount));

} // namespace

void CDismissal::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kFields);
}

void CDismissal::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kFields);
}

bool CDismissal::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    CDismissal read;
    const bool inside = readSchemaFields(blob, buffer, base, &read, kFields);
    *this = inside ? read : CDismissal();
    return inside;
}

// ---------------------------------------------------------------- Lua class "CDismissal"

paLuaClassInfo g_CDismissalClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDismissal, g_CDismissalRegistration);

#define TV_DISMISSAL_PROPERTY(member) .field(#member, &CDismissal::member)

void luaRegisterCDismissal(paLuaTableScope& scope)
{
    luaBeginClass<CDismissal>(scope, "CDismissal") TV_DISMISSAL_FIELDS(TV_DISMISSAL_PROPERTY);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_DISMISSAL_FIELDS
#undef TV_DISMISSAL_PROPERTY
