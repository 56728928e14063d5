/*
 * Turns a fielding manager into a block of bytes and back, and ties both directions to the script
 * marshaller. When writing, the manager on the Lua stack is laid into a buffer that goes to the
 * coder; when reading, the coder fills the same buffer, which is checked and decoded before a new
 * Lua value is pushed. Writer and reader share one set of offsets, so a change to one needs the
 * same change in the other.
 */
#include "game/metagame/clubs/paFieldingManagerWire.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/FieldingPosition.h"

#include <cstring>
#include <memory>

namespace {

// 1 byte of benefits, 25 of name, 9 of positions and 1 of readOnly make 36, which puts the fields
// at offsets 0, 1, 26 and 35.
constexpr int32_t kFieldingWireSlot = 36;
constexpr int32_t kFieldingWireSlots = 8;
// 8 + 150 * 36 = 5408, from where the 66 criteria run to the end at 5474.
constexpr int32_t kFieldingWireCriteria = kFieldingWireSlots + CFieldingManager::kCapacity * kFieldingWireSlot;
static_assert(kFieldingWireCriteria + CFieldingManager::kPositions == kFieldingManagerWireSize);

void fieldingWirePut32(uint8_t* at, uint32_t v)
{
    // Shifts give the same bytes whatever the byte order of the host.
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}
uint32_t fieldingWireGet32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

} // namespace

void writeFieldingManagerWire(const CFieldingManager& manager, uint8_t (&bytes)[kFieldingManagerWireSize])
{
    fieldingWirePut32(bytes, uint32_t(manager.fieldCount()));
    fieldingWirePut32(bytes + 4, uint32_t(CFieldingManager::kCapacity));
    // Slots past the count are written too, so the block has one size whatever the manager holds.
    for (int32_t i = 0; i < CFieldingManager::kCapacity; ++i) {
        const CPreSetField& field = manager.fields[i];
        uint8_t* at = bytes + kFieldingWireSlots + i * kFieldingWireSlot;
        at[0] = field.benefits.bits;
        memcpy(at + 1, field.name, sizeof field.name);
        memcpy(at + 26, field.positions, sizeof field.positions);
        at[35] = field.readOnly;
    }
    for (int32_t p = 0; p < CFieldingManager::kPositions; ++p)
        bytes[kFieldingWireCriteria + p] = manager.criteria[p].criteria;
}

bool readFieldingManagerWire(const uint8_t (&bytes)[kFieldingManagerWireSize], CFieldingManager* manager,
                             const char** why)
{
    const uint32_t count = fieldingWireGet32(bytes);
    // Compared unsigned, so a count sent as -1 reads as 4294967295 and is refused.
    if (count > uint32_t(CFieldingManager::kCapacity)) {
        *why = "more than 150 presets";
        return false;
    }
    if (fieldingWireGet32(bytes + 4) != uint32_t(CFieldingManager::kCapacity)) {
        *why = "a capacity other than 150";
        return false;
    }
    // Decoded into a separate object, so a refusal halfway through the slots leaves the caller's
    // manager as it was.
    auto read = std::make_unique<CFieldingManager>();
    read->count = int32_t(count);
    for (int32_t i = 0; i < CFieldingManager::kCapacity; ++i) {
        CPreSetField& field = read->fields[i];
        const uint8_t* at = bytes + kFieldingWireSlots + i * kFieldingWireSlot;
        if (!memchr(at + 1, 0, sizeof field.name)) {
            *why = "a preset name without its end";
            return false;
        }
        // Slots beyond the count are checked as well, because they are copied as well.
        for (int32_t f = 0; f < CPreSetField::kFielders; ++f)
            if (at[26 + f] >= FieldingPositionCount) {
                *why = "a fielder position beyond the 66";
                return false;
            }
        field.benefits.bits = at[0];
        memcpy(field.name, at + 1, sizeof field.name);
        memcpy(field.positions, at + 26, sizeof field.positions);
        field.readOnly = at[35] != 0;
    }
    for (int32_t p = 0; p < CFieldingManager::kPositions; ++p)
        read->criteria[p].criteria = bytes[kFieldingWireCriteria + p];
    *manager = *read;
    return true;
}

bool serialiseFieldingManagerValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    uint8_t bytes[kFieldingManagerWireSize] = {};
    if (context.serialiser->isWriting()) {
        const void* held = luaToClassInstance(L, &g_CFieldingManagerClassInfo, -1);
        if (!held)
            return paMarshalFail(context, "a CFieldingManager expected, got %s", luaL_typename(L, -1));
        writeFieldingManagerWire(*static_cast<const CFieldingManager*>(held), bytes);
    }
    // One call serves both directions: the buffer is the source when writing and is filled when
    // reading.
    context.serialiser->coder()->codeBytes(bytes, int32_t(sizeof bytes));
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "CFieldingManager: the block ends inside it");
    if (context.serialiser->isReading()) {
        paLuaOwned<CFieldingManager> value;
        const char* why = nullptr;
        if (!readFieldingManagerWire(bytes, &value.value, &why)) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "CFieldingManager refused: %s", why);
        }
        luaPushValue(L, value);
    }
    return true;
}
