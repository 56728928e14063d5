#pragma once
// Animation units: a blob of named units, each listing alternative clips for
// one kind of motion under a key value (a turn angle, say). The object is the
// blob: a CAnimUnits pointer is the address of its first byte. Offsets are
// bytes from the blob's start, little-endian:
//     +4  unit count           +8  offset of the unit name hashes (u32 each)
//     +12 offset of the unit offsets (u32 each)
//     +20 offset of the clip-name table {u32 count; count {hash, name offset}},
//         which is also the fetch size: the bytes before it are what jobs get.
// A unit record: +0 offset of its name from the record, +4 entry count, then
// 16-byte entries (CAnimUnitEntry). A unit whose first entry's motion field
// is below -1 is a variant group: each entry names a member unit as
// -(member + 2).
//
// Blobs are file data: a view comes only from fromBlob or fromFetched, which
// check every offset, count and index once; the lookups then trust them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CAnimUnitEntry {
    uint32_t clipHash; // fnv1aHashLower of the clip's name
    int16_t keyValue;
    uint8_t unused;
    int8_t tagA;
    int8_t tagB;
    uint8_t speed;       // value x 12 / 255
    int16_t motionIndex; // -1 none; in a variant group -(member + 2)
    float value;         // what findClosestMotionIndex compares

    float getSpeed() const;
};
static_assert(sizeof(CAnimUnitEntry) == 16);

// A unit record inside its blob.
class CAnimUnit {
public:
    static constexpr int32_t kHeaderSize = 8;

    int32_t getEntryCount() const;
    const CAnimUnitEntry* getEntries() const;
    const CAnimUnitEntry& getEntry(int32_t index) const { return getEntries()[index]; }
    // Whether the unit's entries name member units rather than clips.
    bool isVariantGroup() const;
    // The unit's name (only in a whole blob; a fetched one may lack it).
    const char* getName() const;

    CAnimUnit() = delete;
    CAnimUnit(const CAnimUnit&) = delete;
    CAnimUnit& operator=(const CAnimUnit&) = delete;

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

class CAnimUnits {
public:
    static constexpr int32_t kHeaderSize = 24;
    // findAnimationNameFromHash cuts names to 63 characters.
    static constexpr int32_t kNameCapacity = 64;

    // The view of a whole blob of `size` bytes, or null (with the first fault
    // in error) when any offset, count, index or name falls outside it.
    static const CAnimUnits* fromBlob(const void* bytes, uint32_t size, char* error = nullptr,
                                      int32_t capacity = 0);
    // The view of the fetched bytes a job receives (the blob up to its fetch
    // size): the same checks without the names, which lie beyond.
    static const CAnimUnits* fromFetched(const void* bytes, uint32_t size, char* error = nullptr,
                                         int32_t capacity = 0);

    int32_t getUnitCount() const;
    uint32_t getFetchSize() const;
    const CAnimUnit* getUnit(int32_t index) const;

    // The first unit of that name hash; with a seed of 0 or more a variant
    // group gives its member (seed mod members). -1 when absent.
    int32_t findUnitIndex(uint32_t hash, int32_t seed) const;
    int32_t findUnitIndexByName(const char* name, int32_t seed) const;
    const CAnimUnit* findUnitByHash(uint32_t hash, int32_t seed) const;
    // The movement commands' lookup by name (hash) and kind: the kind is the
    // variant seed.
    int32_t find(uint32_t nameHash, int32_t kind) const { return findUnitIndex(nameHash, kind); }
    int32_t find(const char* name, int32_t kind) const { return findUnitIndexByName(name, kind); }
    // The member a variant group gives for the seed; the index unchanged when
    // it is negative, the seed is, or the unit is no group.
    void resolveVariant(int32_t* index, int32_t seed) const;
    // The clip name of a hash from the clip-name table, or null (whole blobs only).
    const char* findAnimationName(uint32_t hash) const;

    CAnimUnits() = delete;
    CAnimUnits(const CAnimUnits&) = delete;
    CAnimUnits& operator=(const CAnimUnits&) = delete;

private:
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

// resolveAnimUnitVariant (units, in/out unit index, seed).
inline void resolveAnimUnitVariant(const CAnimUnits* units, int32_t* index, int32_t seed)
{
    units->resolveVariant(index, seed);
}

// An animation unit's index in its set; -1 for none.
struct CAnimUnitRef {
    int32_t animUnitIndex = -1;

    // The index of the named unit (variant seed as for findUnitIndex); -1 for
    // an empty name or a missing one.
    void set(const CAnimUnits* units, int32_t seed, const char* name);
    // The unit's name, or null when the index is -1 or out of the set's range.
    const char* getName(const CAnimUnits* units) const;
};

PA_LUA_CLASS(CAnimUnits, g_CAnimUnitsClassInfo);
PA_LUA_CLASS(CAnimUnit, g_CAnimUnitClassInfo);
PA_LUA_VALUE_CLASS(CAnimUnitRef, g_CAnimUnitRefClassInfo);
extern int32_t g_CAnimUnitsRegistration;
// "CAnimUnits", "CAnimUnit", "CAnimUnitRef".
void luaRegisterCAnimUnits(paLuaTableScope& scope);
