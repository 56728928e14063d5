/*
 * Reads animation units straight out of a blob, without copying or unpacking it. One check walks
 * the header, hash table, offset table, records and entries, and the lookups afterwards follow the
 * same offsets with hardly a test of their own. A lookup goes from a name to its hash, from the
 * hash to a unit index, through a variant group to one of its members if a seed is given, and from
 * the index to the record. The Lua bindings at the end offer the name lookups to scripts. The
 * blob's bytes must outlive every unit, entry and name pointer taken from it.
 */
#include "engine/animation/motion/CAnimUnits.h"

#include "engine/animation/blob/paBlobBytes.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>
#include <new>

// The first factor is 1/255, so the byte spans 0 to 12: 255 gives about 12 and 85 about 4.
float CAnimUnitEntry::getSpeed() const { return float(speed) * 0.003921569f * 12.0f; }

// ---- CAnimUnit --------------------------------------------------------------------------

int32_t CAnimUnit::getEntryCount() const { return paReadBlob<int32_t>(bytes(), 4); }

// The entries follow the 8-byte record header directly, so no offset is stored for them. With a
// count of 0 the pointer must not be read.
const CAnimUnitEntry* CAnimUnit::getEntries() const
{
    return reinterpret_cast<const CAnimUnitEntry*>(bytes() + kHeaderSize);
}

// The count is tested first because an empty unit has no entry 0 to look at. Looking at the first
// entry is enough, since the check refuses units that mix the two kinds.
bool CAnimUnit::isVariantGroup() const { return getEntryCount() > 0 && getEntries()[0].motionIndex < -1; }

// The offset is counted from this record, not from the blob's start as the clip names' offsets
// are.
const char* CAnimUnit::getName() const
{
    return reinterpret_cast<const char*>(bytes() + paReadBlob<int32_t>(bytes(), 0));
}

// ---- The check --------------------------------------------------------------------------

namespace {

// Checks a units blob; names (the unit names and the clip-name table) only
// when withNames, since a job's fetched bytes end where they begin.
bool checkUnits(const void* block, uint32_t size, bool withNames, char* error, int32_t capacity)
{
    // This comes before the first header read, as the fields below lie within the header's 24
    // bytes.
    if (!paBlobCheckStart(block, size, CAnimUnits::kHeaderSize, error, capacity))
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    const int32_t count = paReadBlob<int32_t>(bytes, 4);
    const int64_t hashes = paReadBlob<uint32_t>(bytes, 8);
    const int64_t offsets = paReadBlob<uint32_t>(bytes, 12);
    const int64_t fetch = paReadBlob<uint32_t>(bytes, 20);
    // The lower limit keeps the header itself inside the fetched part. From here on, everything
    // but the names is measured against fetch and not size, so a blob that passes as a whole can
    // also be followed by a job that holds only its first fetch bytes.
    if (fetch < CAnimUnits::kHeaderSize || fetch > int64_t(size))
        return paBlobFail(error, capacity, "fetch size %lld outside the blob's %u bytes", static_cast<long long>(fetch),
                          size);
    if (count < 0)
        return paBlobFail(error, capacity, "unit count %d", count);
    // The low two bits must be clear because the tables hold 4-byte values. The product is 64-bit:
    // a count of 1,073,741,824 times 4 would wrap to 0 in 32 bits and pass as an empty range.
    if ((hashes & 3) || !paBlobRangeInside(hashes, int64_t(count) * 4, fetch))
        return paBlobFail(error, capacity, "the %d unit name hashes at %lld lie outside the fetched bytes", count,
                          static_cast<long long>(hashes));
    if ((offsets & 3) || !paBlobRangeInside(offsets, int64_t(count) * 4, fetch))
        return paBlobFail(error, capacity, "the %d unit offsets at %lld lie outside the fetched bytes", count,
                          static_cast<long long>(offsets));
    for (int32_t u = 0; u < count; ++u) {
        // Each offset must leave room for the record's 8-byte header before the entry count is
        // read from it.
        const int64_t record = paReadBlob<uint32_t>(bytes, offsets + int64_t(u) * 4);
        if ((record & 3) || !paBlobRangeInside(record, CAnimUnit::kHeaderSize, fetch))
            return paBlobFail(error, capacity, "unit %d at %lld lies outside the fetched bytes", u,
                              static_cast<long long>(record));
        const int32_t entries = paReadBlob<int32_t>(bytes, record + 4);
        // A negative count is refused before it can make a negative length. Only after this test
        // may the loop below read the entries.
        if (entries < 0 || !paBlobRangeInside(record + CAnimUnit::kHeaderSize, int64_t(entries) * 16, fetch))
            return paBlobFail(error, capacity, "the %d entries of unit %d lie outside the fetched bytes", entries, u);
        const int64_t first = record + CAnimUnit::kHeaderSize;
        // Byte 10 of an entry is its motionIndex, after the 4-byte hash, the 2-byte key and four
        // single bytes. The first entry settles the kind for the whole unit, just as
        // isVariantGroup does later.
        const bool group = entries > 0 && paReadBlob<int16_t>(bytes, first + 10) < -1;
        for (int32_t e = 0; e < entries; ++e) {
            const int32_t motion = paReadBlob<int16_t>(bytes, first + int64_t(e) * 16 + 10);
            // In a group each entry must name an existing unit: -2 is member 0 and -5 is member 3,
            // which needs a count of at least 4. A -1 is refused here, since it would turn into
            // member -1.
            if (group && (motion > -2 || -(motion + 2) >= count))
                return paBlobFail(error, capacity, "entry %d of variant group %d names member %d of %d units", e, u,
                                  -(motion + 2), count);
            // An entry that names a member is not allowed after a first entry that does not. The
            // value -1, for no motion, is accepted.
            if (!group && motion < -1)
                return paBlobFail(error, capacity, "entry %d of unit %d has motion index %d", e, u, motion);
        }
        // Names may lie beyond the fetched part, so their end is looked for within the full size.
        if (withNames && !paBlobTextInside(bytes, record + paReadBlob<int32_t>(bytes, record), size))
            return paBlobFail(error, capacity, "the name of unit %d does not end inside the blob", u);
    }
    if (!withNames)
        return true;
    // The clip-name table starts exactly where the fetched bytes end: a 4-byte count, then 8-byte
    // pairs.
    if (!paBlobRangeInside(fetch, 4, size))
        return paBlobFail(error, capacity, "no clip-name table at %lld", static_cast<long long>(fetch));
    const int32_t names = paReadBlob<int32_t>(bytes, fetch);
    if (names < 0 || !paBlobRangeInside(fetch + 4, int64_t(names) * 8, size))
        return paBlobFail(error, capacity, "the %d clip names' table lies outside the blob", names);
    // The second half of each pair is the name's offset from the blob's start; the first half is a
    // hash, for which any value is accepted.
    for (int32_t i = 0; i < names; ++i)
        if (!paBlobTextInside(bytes, paReadBlob<uint32_t>(bytes, fetch + 4 + int64_t(i) * 8 + 4), size))
            return paBlobFail(error, capacity, "clip name %d does not end inside the blob", i);
    return true;
}

} // namespace

const CAnimUnits* CAnimUnits::fromBlob(const void* bytes, uint32_t size, char* error, int32_t capacity)
{
    return checkUnits(bytes, size, true, error, capacity) ? static_cast<const CAnimUnits*>(bytes) : nullptr;
}

// Names and the clip-name table are not checked here, so getName and findAnimationName must not be
// called on this view.
const CAnimUnits* CAnimUnits::fromFetched(const void* bytes, uint32_t size, char* error, int32_t capacity)
{
    return checkUnits(bytes, size, false, error, capacity) ? static_cast<const CAnimUnits*>(bytes) : nullptr;
}

// ---- Lookups ----------------------------------------------------------------------------

int32_t CAnimUnits::getUnitCount() const { return paReadBlob<int32_t>(bytes(), 4); }

uint32_t CAnimUnits::getFetchSize() const { return paReadBlob<uint32_t>(bytes(), 20); }

// The index is not tested. Callers must keep it from 0 to the unit count less one, as
// findUnitIndex and resolveVariant do.
const CAnimUnit* CAnimUnits::getUnit(int32_t index) const
{
    const uint32_t offsets = paReadBlob<uint32_t>(bytes(), 12);
    return reinterpret_cast<const CAnimUnit*>(bytes() + paReadBlob<uint32_t>(bytes(), offsets + int64_t(index) * 4));
}

// With 3 entries and a seed of 7, entry 1 is taken; if its motionIndex is -6, the result is unit
// 4. A group has at least one entry, so the remainder never divides by 0. Only one step is taken:
// a member that is itself a group is returned as it is.
void CAnimUnits::resolveVariant(int32_t* index, int32_t seed) const
{
    if (*index < 0 || seed < 0 || *index >= getUnitCount())
        return;
    const CAnimUnit* unit = getUnit(*index);
    if (unit->isVariantGroup())
        *index = -(unit->getEntry(seed % unit->getEntryCount()).motionIndex + 2);
}

// Searches the hashes in order, so the first of two equal hashes wins. A negative seed leaves a
// group unresolved and returns the group's own index.
int32_t CAnimUnits::findUnitIndex(uint32_t hash, int32_t seed) const
{
    const uint32_t hashes = paReadBlob<uint32_t>(bytes(), 8);
    const int32_t count = getUnitCount();
    for (int32_t i = 0; i < count; ++i) {
        if (paReadBlob<uint32_t>(bytes(), hashes + int64_t(i) * 4) == hash) {
            int32_t index = i;
            resolveVariant(&index, seed);
            return index;
        }
    }
    return -1;
}

int32_t CAnimUnits::findUnitIndexByName(const char* name, int32_t seed) const
{
    return findUnitIndex(fnv1aHashLower(name), seed);
}

const CAnimUnit* CAnimUnits::findUnitByHash(uint32_t hash, int32_t seed) const
{
    const int32_t index = findUnitIndex(hash, seed);
    return index >= 0 ? getUnit(index) : nullptr;
}

// The pairs start 4 bytes into the table, after the count. Pair 2 is at table + 20, with its hash
// there and its name offset at table + 24.
const char* CAnimUnits::findAnimationName(uint32_t hash) const
{
    const uint32_t table = getFetchSize();
    const int32_t count = paReadBlob<int32_t>(bytes(), table);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t pair = table + 4 + int64_t(i) * 8;
        if (paReadBlob<uint32_t>(bytes(), pair) == hash)
            return reinterpret_cast<const char*>(bytes() + paReadBlob<uint32_t>(bytes(), pair + 4));
    }
    return nullptr;
}

// ---- CAnimUnitRef -----------------------------------------------------------------------

void CAnimUnitRef::set(const CAnimUnits* units, int32_t seed, const char* name)
{
    // Only the index is stored, not the set it belongs to, so the same set has to be passed to
    // getName later.
    animUnitIndex = (units && name && name[0]) ? units->findUnitIndexByName(name, seed) : -1;
}

const char* CAnimUnitRef::getName(const CAnimUnits* units) const
{
    // The range is tested here because scripts can write animUnitIndex directly and because the
    // index may come from another set. getUnit would not catch either.
    if (!units || animUnitIndex < 0 || animUnitIndex >= units->getUnitCount())
        return nullptr;
    return units->getUnit(animUnitIndex)->getName();
}

// ---------------------------------------------------------------- Lua classes "CAnimUnits", "CAnimUnit", "CAnimUnitRef"

paLuaClassInfo g_CAnimUnitsClassInfo;
paLuaClassInfo g_CAnimUnitClassInfo;
paLuaClassInfo g_CAnimUnitRefClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimUnits, g_CAnimUnitsRegistration);

namespace {

// A reference made by a script refers to no unit until it is given one.
void constructUnitRef(lua_State*, const paLuaClassInfo*, void* storage, int) { ::new (storage) CAnimUnitRef(); }

// A unit is a record inside the units blob: its view keeps the blob's holder alive.
paLuaOptional<paLuaView<CAnimUnit>> unitsFindUnitByName(const CAnimUnits& units, const char* name, int32_t seed)
{
    // The name is hashed with the function findUnitIndexByName uses, so both find the same unit
    // for the same seed.
    const CAnimUnit* unit = units.findUnitByHash(fnv1aHashLower(name), seed);
    return {{const_cast<CAnimUnit*>(unit)}, unit != nullptr};
}

// Pushes the name cut to 63 characters, or "(UNKNOWN)".
paLuaPushed unitsFindAnimationNameFromHash(const CAnimUnits& units, lua_State* L, paLuaInteger hash)
{
    const char* name = units.findAnimationName(uint32_t(hash.value));
    if (!name)
        name = "(UNKNOWN)";
    // The scan stops after 63 characters, and Lua makes its own copy of the string, which
    // therefore does not depend on the blob.
    lua_pushlstring(L, name, strnlen(name, CAnimUnits::kNameCapacity - 1));
    return {1};
}

void unitRefSet(CAnimUnitRef& ref, const CAnimUnits* units, int32_t seed, const char* name) { ref.set(units, seed, name); }

} // namespace

void luaRegisterCAnimUnits(paLuaTableScope& scope)
{
    luaBeginClass<CAnimUnits>(scope, "CAnimUnits")
        .method("findAnimUnitByName", &unitsFindUnitByName)
        .method("findAnimationNameFromHash", &unitsFindAnimationNameFromHash)
        .method("getFetchSize", &CAnimUnits::getFetchSize);
    // Registered without methods or fields: a script can hold a unit but reads nothing from it
    // through this class.
    luaBeginClass<CAnimUnit>(scope, "CAnimUnit");
    luaBeginValueClass<CAnimUnitRef>(scope, "CAnimUnitRef", 0, constructUnitRef)
        .field("animUnitIndex", &CAnimUnitRef::animUnitIndex)
        .method("set", &unitRefSet);
}
