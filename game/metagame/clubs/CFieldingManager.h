#pragma once
// The preset fields a side can choose from (up to 150 named field settings,
// each the positions of nine fielders with the situations it suits) and,
// per fielding position, eight attribute flags. Party members' profiles and
// each side's team configuration hold one and save it as a keyed record.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paFileSystem;
class paKeyedBlob;

// Bits: 0 Spin, 1 Pace, 2 Aggressive, 3 Neutral, 4 Defensive, 5 LegSide,
// 6 OffSide, 7 Medium.
struct CPreSetFieldBenefits {
    static constexpr int32_t kCount = 8;
    uint8_t bits = 0;

    bool has(int32_t bit) const { return (bits >> bit & 1u) != 0; }

    // "bits".
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // The bit of a benefit's name ("Spin" ... "Medium", case-sensitive), or
    // -1 for any other text.
    static int32_t bitFromName(const char* name);
};

// Bits: 0 anticipation, 1 runSpeed, 2 stamina, 3 catching, 4 agility,
// 5 armSpeed, 6 strength, 7 throwAccuracy.
struct CFieldingPositionCriteria {
    uint8_t criteria = 0;

    // "criteria".
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

struct CPreSetField {
    static constexpr int32_t NAME_MAX_LENGTH = 24;
    static constexpr int32_t kFielders = 9;

    CPreSetFieldBenefits benefits{0xFF};
    char name[NAME_MAX_LENGTH + 1] = {};
    uint8_t positions[kFielders] = {}; // FieldingPosition of fielders 0-8
    uint8_t readOnly = 0;

    // Every benefit of `wanted` is one of this preset's (none wanted: true).
    bool hasBenefits(CPreSetFieldBenefits wanted) const { return (wanted.bits & ~benefits.bits) == 0; }

    // "name" 25, "benefits" (a nested record of "bits"), "positions" 9,
    // "readOnly" 1.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CPreSetField) == 36, "a preset field is 36 bytes");

class CFieldingManager {
public:
    static constexpr int32_t kCapacity = 150;
    static constexpr int32_t kPositions = 66; // FieldingPositionCount

    // The word the record's serialisable interface occupies in its network
    // and match-record images; always 0 here (a serialisable wrapper holds
    // the manager rather than the manager deriving from one).
    uint32_t serialisableWord = 0;
    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    CPreSetField fields[kCapacity];
    CFieldingPositionCriteria criteria[kPositions];
    uint8_t reserved5486[2] = {}; // copied and sent as bytes: no loose padding

    // A new manager has no presets and every slot zeroed.
    CFieldingManager();

    static constexpr const char* kDefaultsFile = "fieldingmanager";

    int32_t fieldCount() const { return count < 0 ? 0 : (count > kCapacity ? kCapacity : count); }
    int32_t fieldCanCreateCount() const { return kCapacity - fieldCount(); }

    // Copies the preset into the next free slot: its index, or -1 when the
    // manager is full.
    int32_t add(const CPreSetField& preset);
    // Removes the preset at index (below fieldCount); later ones move down.
    // False for an index outside the list.
    bool deleteField(int32_t index);
    // index below fieldCount; position 0 to 65 (fatal otherwise).
    CPreSetField& get(int32_t index);
    CFieldingPositionCriteria& getCriteria(int32_t position);

    // Empties the list and reads "defaultdata/fieldingmanager" (a missing
    // file is fatal; a damaged one is logged and answers false).
    bool loadDefaults(paFileSystem* files);
    // Marks every preset read-only and writes the editor copy; false
    // (logged) when the write fails.
    bool saveDefaults(paFileSystem* files);

    // "fieldsCount", "fields", "positionsCount", "positions".
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // At most 150 presets and 66 criteria are read (larger counts are cut
    // there); false when the record is damaged (a field or nested header
    // outside its room), which leaves the list empty.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CFieldingManager) == 5488, "a fielding manager is 5,488 bytes of the team configuration");

PA_LUA_CLASS(CFieldingManager, g_CFieldingManagerClassInfo);
PA_LUA_CLASS(CPreSetField, g_CPreSetFieldClassInfo);
PA_LUA_CLASS(CPreSetFieldBenefits, g_CPreSetFieldBenefitsClassInfo);
PA_LUA_CLASS(CFieldingPositionCriteria, g_CFieldingPositionCriteriaClassInfo);
extern int32_t g_CFieldingManagerRegistration;
extern int32_t g_CPreSetFieldRegistration;
extern int32_t g_CFieldingPositionCriteriaRegistration;
// "CFieldingManager" (constructible): loadDefaults/saveDefaults(engine),
// add, delete, get (1-based), getCriteria, fieldCount, fieldCanCreateCount,
// set;
// runs the registrations of "FieldingPosition", "CPreSetField" and
// "CFieldingPositionCriteria" first.
void luaRegisterCFieldingManager(paLuaTableScope& scope);
// "CPreSetField" (constructible): name, benefits (a view), readOnly,
// getPosition/setPosition (fielder 1-9), getHasBenefits, NAME_MAX_LENGTH;
// "CPreSetFieldBenefits" (constructible, no flag set): the eight flags, set.
void luaRegisterCPreSetField(paLuaTableScope& scope);
// "CFieldingPositionCriteria": the eight flags (reached only as a view).
void luaRegisterCFieldingPositionCriteria(paLuaTableScope& scope);
