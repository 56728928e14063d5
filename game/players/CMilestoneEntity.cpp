#include "game/players/CMilestoneEntity.h"

#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"

#include <cstddef>

namespace {

struct SavedField {
    const char* name;
    uint32_t offset;
    int32_t size;
};
// ORDER: the save schema.
constexpr SavedField kFields[] = {
    {"strikerData", offsetof(CMilestoneEntity, strikerData), 8},
    {"strikerPreBowlRuns", offsetof(CMilestoneEntity, strikerPreBowlRuns), 4},
    {"strikerRuns", offsetof(CMilestoneEntity, strikerRuns), 4},
    {"milestoneStrikerThisBall", offsetof(CMilestoneEntity, milestoneStrikerThisBall), 4},
    {"partnershipRuns", offsetof(CMilestoneEntity, partnershipRuns), 4},
    {"partnershipBalls", offsetof(CMilestoneEntity, partnershipBalls), 4},
    {"lastPartnershipMilestone", offsetof(CMilestoneEntity, lastPartnershipMilestone), 4},
    {"partnershipMilestoneThisBall", offsetof(CMilestoneEntity, partnershipMilestoneThisBall), 1},
};

} // namespace

void CMilestoneEntity::addKeyedFields(paKeyedBlob* blob)
{
    for (const SavedField& field : kFields)
        blob->addField(field.name, uint32_t(field.size));
}

void CMilestoneEntity::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    for (const SavedField& field : kFields)
        blob.writeField(buffer, base, field.name, self + field.offset, field.size);
}

bool CMilestoneEntity::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    auto* self = reinterpret_cast<uint8_t*>(this);
    bool sound = true;
    for (const SavedField& field : kFields)
        sound &= blob.readField(buffer, base, field.name, self + field.offset, field.size) != paKeyedBlob::kError;
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMilestoneEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMilestoneEntity, g_CMilestoneEntityRegistration);

void luaRegisterCMilestoneEntity(paLuaTableScope& scope)
{
    luaBeginClass<CMilestoneEntity>(scope, "CMilestoneEntity").ownedConstructor<>();
}
