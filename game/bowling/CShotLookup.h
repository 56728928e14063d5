#pragma once
// Read-only lookups over the batting game's stroke data assets (blob assets
// named "<name>#Blob"). Each payload is little-endian 32-bit words:
//     0, 1   not read here
//     2      offset of the name table (a CStringTableU16)
//     3      offset of the record block (records back to back)
//     4      number of records in the block
//     5 + i  offset of the record whose name has index i
//     132+g  shot lookup only: offset of the CStringTableU16 of the shots
//            valid for grid cell g (36 cells)
// The payload is file data: it is checked once, before its first query, and
// an asset that fails the check fails every query with a Lua error naming it.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlobAsset;
class CStringTableU16;
class paAssetManager;
struct lua_State;

// An early, ideal and late direction window of a shot, in degrees; an end
// below its start wraps through 360, and -1 means no window.
struct CTimingZone {
    int32_t earlyStart = 0;
    int32_t earlyEnd = 0;
    int32_t idealStart = 0;
    int32_t idealEnd = 0;
    int32_t lateStart = 0;
    int32_t lateEnd = 0;
};
static_assert(sizeof(CTimingZone) == 24);

struct CShotData {
    int32_t footIndex = 0;
    int32_t shotIndex = 0;
    int32_t earlyPlacement = 0;
    int32_t idealPlacement = 0;
    int32_t latePlacement = 0;
};
static_assert(sizeof(CShotData) == 20);

// One joint pose of a stroke's blend row.
struct CBlendData {
    quat jointOrientation;
    vec3 jointPosition;
};
static_assert(sizeof(CBlendData) == 32);

// The iteration state of CShotBlendLookup::iterShots: {row, next column,
// record index}.
struct ShotBlendLookupData {
    int32_t row = 0;
    int32_t nextColumn = 0;
    int32_t record = -1;
};
static_assert(sizeof(ShotBlendLookupData) == 12);

// The shot lookup's payload as a type name only.
struct ShotLookupData {
    uint8_t unused = 0;
};

// What every lookup shares: the manager, a counted reference on the blob
// asset and the asset's name, and the one-time check of the payload.
class CBlobLookup {
public:
    enum class Kind : uint8_t { Shot, Blend, Quality };
    static constexpr int32_t kGridCells = 36;
    static constexpr int32_t kShotRecordBytes = kGridCells * int32_t(sizeof(CTimingZone)); // 864
    static constexpr int32_t kValueRecordBytes = kGridCells * 4;                          // 144
    static constexpr int32_t kBlendColumns = 9;
    static constexpr int32_t kBlendRowBytes = kBlendColumns * int32_t(sizeof(CBlendData)); // 288
    static constexpr int32_t kMaxShotNames = 127;

    CBlobLookup(paAssetManager* manager, const char* name, Kind kind);
    ~CBlobLookup();
    CBlobLookup(const CBlobLookup&) = delete;
    CBlobLookup& operator=(const CBlobLookup&) = delete;

    const char* getAssetName() const { return m_name.c_str(); }
    // The payload once it has loaded and passed the check; null otherwise.
    const uint8_t* payload();
    uint32_t payloadSize() const;
    // The record of `name`, or null when the name is absent (the payload
    // must be valid). maxBytes gets the bytes from the record to the end.
    const uint8_t* findRecord(const char* name, uint32_t* maxBytes);
    // Index of the name in the name table, -1 when absent.
    int32_t findName(const char* name);
    const uint8_t* recordAt(int32_t index, uint32_t* maxBytes);
    // The record block and its record count (the payload must be valid).
    const uint8_t* recordBlock(int32_t* count);
    const CStringTableU16* validShots(int32_t cell);

    // As payload(), but a Lua error naming the asset when it is not usable.
    const uint8_t* checkedPayload(lua_State* L);

private:
    bool check();
    uint32_t word(int32_t index) const;

    paAssetManager* m_manager;
    CBlobAsset* m_asset;
    paString m_name;
    Kind m_kind;
    int8_t m_state = 0; // 0 unchecked, 1 valid, -1 invalid
    int32_t m_nameCount = 0;
};

class CShotLookup : public CBlobLookup {
public:
    CShotLookup(paAssetManager* manager, const char* name) : CBlobLookup(manager, name, Kind::Shot) {}
};

class CShotBlendLookup : public CBlobLookup {
public:
    CShotBlendLookup(paAssetManager* manager, const char* name) : CBlobLookup(manager, name, Kind::Blend) {}
};

class CShotQualityLookup : public CBlobLookup {
public:
    CShotQualityLookup(paAssetManager* manager, const char* name) : CBlobLookup(manager, name, Kind::Quality) {}
};

// Rows of 36 per-grid-space values under names; the same format and code as
// the quality lookup.
class CBowlGridLookup : public CBlobLookup {
public:
    CBowlGridLookup(paAssetManager* manager, const char* name) : CBlobLookup(manager, name, Kind::Quality) {}
};

PA_LUA_VALUE_CLASS(CTimingZone, g_CTimingZoneClassInfo);
PA_LUA_VALUE_CLASS(CShotData, g_CShotDataClassInfo);
PA_LUA_VALUE_CLASS(CBlendData, g_CBlendDataClassInfo);
PA_LUA_VALUE_CLASS(ShotBlendLookupData, g_ShotBlendLookupDataClassInfo);
PA_LUA_VALUE_CLASS(ShotLookupData, g_ShotLookupDataClassInfo);
PA_LUA_CLASS(CShotLookup, g_CShotLookupClassInfo);
PA_LUA_CLASS(CShotBlendLookup, g_CShotBlendLookupClassInfo);
PA_LUA_CLASS(CShotQualityLookup, g_CShotQualityLookupClassInfo);
PA_LUA_CLASS(CBowlGridLookup, g_CBowlGridLookupClassInfo);
extern int32_t g_CShotLookupRegistration;
// "CTimingZone", "CShotData", "CBlendData", the two payload type names,
// "CShotLookup", "CShotBlendLookup", "CShotQualityLookup", "CBowlGridLookup".
void luaRegisterCShotLookup(paLuaTableScope& scope);
