#pragma once
// Where the players and umpires start each ball: one placement per player
// (up to the eleven fielders and two batters) and per umpire. The match state
// holds one CPlayerStartInfoData, saves it as its 852 raw bytes and carries it
// in simulation packages the same way, so its layout is fixed to the byte.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct paMarshalContext;
class paSerialiser;

// One player's placement (36 bytes).
struct CPlayerStartInfo {
    static constexpr int32_t kNoPosition = 66; // the count of fielding positions: none

    vec2 position;                   // ground (x, z), metres
    vec2 facing{0.0f, 1.0f};         // ground direction
    char tag[8] = {};                // a short code, NUL-padded; 8 characters fill it
    int32_t assetId = -1;            // the player's character asset
    int32_t positionName = kNoPosition;
    uint8_t shouldWearHelmet = 0;
    uint8_t reserved[3] = {};

    // Equal placements: the fields the scripts set, tags as texts (what
    // follows a tag's first zero does not count); a NaN is never equal.
    bool sameAs(const CPlayerStartInfo& other) const;
};
static_assert(sizeof(CPlayerStartInfo) == 36 && offsetof(CPlayerStartInfo, tag) == 16 &&
                  offsetof(CPlayerStartInfo, assetId) == 24 && offsetof(CPlayerStartInfo, shouldWearHelmet) == 32 &&
                  std::is_trivially_copyable_v<CPlayerStartInfo>,
              "player start info layout");

// One umpire's placement (32 bytes).
struct CUmpireStartInfo {
    vec2 position;
    vec2 facing;
    int32_t umpireEnd = 0; // above 0 one end, else the other
    char tag[8] = {};
    int32_t positionName = 0;

    bool sameAs(const CUmpireStartInfo& other) const;
};
static_assert(sizeof(CUmpireStartInfo) == 32 && offsetof(CUmpireStartInfo, umpireEnd) == 16 &&
                  offsetof(CUmpireStartInfo, positionName) == 28 && std::is_trivially_copyable_v<CUmpireStartInfo>,
              "umpire start info layout");

struct CPlayerStartInfoData {
    static constexpr int32_t kSize = 852;
    static constexpr int32_t kMaxPlayers = 13;
    static constexpr int32_t kMaxUmpires = 2;
    // Its registry entry keeps the wire name "CPlayerStartInfoData"; the
    // record calls itself this.
    static constexpr const char* kTypeName = "paPlayerStartInfoData";

    using PlayerTable = paFixedIdMap<CPlayerStartInfo, 17, kMaxPlayers, paFixedIdMapHashInt32, 2>;
    using UmpireTable = paFixedIdMap<CUmpireStartInfo, 3, kMaxUmpires, paFixedIdMapHashInt32, 1>;

    uint32_t unused = 0; // not part of the data: ignored when read
    PlayerTable players;
    UmpireTable umpires;

    // A player's key: 2 x assetId + side - 1 (side 1 or 2 as the scripts
    // number them); false when that is no key a table can hold (the empty
    // key, or beyond 32 bits).
    static bool playerKey(int64_t assetId, int64_t side, int32_t* key);
    // An umpire's key: 1 for an end above 0, else 0.
    static int32_t umpireKey(int64_t end) { return end > 0 ? 1 : 0; }

    // Insert or replace by key. False (nothing changed) when the key is new
    // and the table is full, or the key is not one (see playerKey).
    bool setPlayer(const CPlayerStartInfo& info, int64_t side);
    const CPlayerStartInfo* getPlayer(int64_t assetId, int64_t side) const;
    bool removePlayer(int64_t assetId, int64_t side);
    void clearPlayers() { players.clear(); }
    bool setUmpire(const CUmpireStartInfo& info, int64_t end);
    const CUmpireStartInfo* getUmpire(int64_t end) const { return umpires.get(umpireKey(end)); }
    bool removeUmpire(int64_t end) { return umpires.erase(umpireKey(end)); }
    void clearUmpires() { umpires.clear(); }

    // One-sided: whether every player entry of a has an equal entry of the
    // same key in b, and the same for the umpires. Entries only in b do not
    // count.
    struct Comparison {
        bool players;
        bool umpires;
    };
    static Comparison compare(const CPlayerStartInfoData& a, const CPlayerStartInfoData& b);

    // The record as it arrived from a save or a peer is usable: every fixed
    // header word, counts within capacity and equal to the keyed slots, and
    // every key findable from its home slot.
    bool isSound() const { return players.isSound() && umpires.isSound(); }
    // Takes 852 bytes from a save or a peer: false (this unchanged) unless
    // they make a sound record. The ignored first word becomes 0.
    bool readRaw(const void* bytes, int32_t size);
    // The wire form: the 852 bytes as they lie. Reading takes them through
    // readRaw: false (this unchanged, the serialiser failed) when the block
    // ends inside them or they do not make a sound record.
    bool serialise(paSerialiser& s);
};
static_assert(sizeof(CPlayerStartInfoData) == CPlayerStartInfoData::kSize &&
                  offsetof(CPlayerStartInfoData, players) == 4 &&
                  4 + offsetof(CPlayerStartInfoData::PlayerTable, gap) == 684 &&
                  4 + offsetof(CPlayerStartInfoData::PlayerTable, emptyKey) == 692 &&
                  4 + offsetof(CPlayerStartInfoData::PlayerTable, count) == 704 &&
                  4 + offsetof(CPlayerStartInfoData::PlayerTable, slotSize) == 712 &&
                  offsetof(CPlayerStartInfoData, umpires) == 716 &&
                  716 + offsetof(CPlayerStartInfoData::UmpireTable, gap) == 824 &&
                  716 + offsetof(CPlayerStartInfoData::UmpireTable, emptyKey) == 828 &&
                  716 + offsetof(CPlayerStartInfoData::UmpireTable, count) == 840 &&
                  716 + offsetof(CPlayerStartInfoData::UmpireTable, slotSize) == 848 &&
                  sizeof(CPlayerStartInfoData::PlayerTable::Slot) == 40 &&
                  sizeof(CPlayerStartInfoData::UmpireTable::Slot) == 36 &&
                  std::is_trivially_copyable_v<CPlayerStartInfoData>,
              "the start-info data is 852 bytes of the match state's image");

// The serialisable value "CPlayerStartInfoData": its 852 bytes as they lie.
// Writing takes the record on top of the Lua stack; reading pushes a new one,
// and bytes that do not make a sound record fail the block.
bool serialisePlayerStartInfoDataValue(paMarshalContext& context);

PA_LUA_VALUE_CLASS(CPlayerStartInfo, g_CPlayerStartInfoClassInfo);
PA_LUA_VALUE_CLASS(CUmpireStartInfo, g_CUmpireStartInfoClassInfo);
PA_LUA_CLASS(CPlayerStartInfoData, g_CPlayerStartInfoDataClassInfo);
extern int32_t g_CPlayerStartInfoDataRegistration;
// "CPlayerStartInfo" and "CUmpireStartInfo" (every field a property; tags of
// at most 8 bytes); "CPlayerStartInfoData()" with clone() and
// compare(a, b), which returns two booleans (players, umpires).
void luaRegisterCPlayerStartInfoData(paLuaTableScope& scope);
