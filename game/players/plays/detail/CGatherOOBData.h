#pragma once
// A fixed keyed table handed between the scripts and the gather service of
// the fielding decisions: 16 keys at most in 21 slots, each slot a 32-bit key
// and its record, a key's home slot the FNV-1a hash of its four bytes. The
// meaning of the keys and of the record's words belongs to the gather
// service; this holds their layout (43,464 bytes). Scripts make empty tables
// and pass them around by copy.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CGatherOOBEntry {
    int32_t values[3];
    int32_t extra;
};

struct CGatherOOBRecord {
    static constexpr int32_t kMaxEntries = 128;

    int32_t count;  // entries in use
    int32_t marker; // 128 after a conversion from a script's table
    int32_t reserved[2];
    CGatherOOBEntry entries[kMaxEntries];
};

struct paGatherKeyHash {
    static uint32_t hash(int32_t key) { return fnv1aHashU32(uint32_t(key)); }
};

struct CGatherOOBData {
    static constexpr int32_t kSlots = 21;
    static constexpr int32_t kMaxKeys = 16;
    using Map = paFixedIdMap<CGatherOOBRecord, kSlots, kMaxKeys, paGatherKeyHash>;

    enum class Rebuild { Done, TooManyEntries, TooManyKeys };

    Map map;
    int32_t reserved[3] = {};

    // Every slot emptied, no entries.
    void clear() { map.clear(); }
    // This table rebuilt from source, as a table converted from a script's
    // is: source's keys in slot order, and each record's count and the first
    // three words of each of its entries, the marker 128 and the rest zero.
    // A record counting more than 128 entries (or fewer than 0), or more than
    // 16 keys, is refused, and what was built so far stays.
    Rebuild rebuildFrom(const CGatherOOBData& source);
};

static_assert(sizeof(CGatherOOBRecord) == 2064 && sizeof(CGatherOOBData::Map::Slot) == 2068 &&
                  sizeof(CGatherOOBData) == 43464 && std::is_trivially_copyable_v<CGatherOOBData>,
              "gather table layout");

PA_LUA_VALUE_CLASS(CGatherOOBData, g_CGatherOOBDataClassInfo);
// A script's table at index converted into out (a fresh table): a record over
// 128 entries or a seventeenth key is the argument's Lua error.
void luaToGatherOOBData(lua_State* L, int index, CGatherOOBData* out);
extern int32_t g_CGatherOOBDataRegistration;
void luaRegisterCGatherOOBData(paLuaTableScope& scope);
