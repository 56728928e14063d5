#pragma once
// One model category of the character asset catalogue: its items (data
// order, what configurations store), the order menus list them in, their
// flags, variant counts and unlock bits, the category's colour swatches, and
// the random item choice of character randomisation. A masked map is the
// view of the items whose flags hold every bit of a mask; a variation map
// is one item's variant count.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"

#include <cstdint>

struct lua_State;

enum CSlotItemFlag : uint32_t {
    kSlotItemNoEarAngleMorph = 0x01,
    kSlotItemNoStencilShadow = 0x02,
    kSlotItemDoesNotProtectFace = 0x04, // also a normal waistband
    kSlotItemNoEyewear = 0x08,          // also a high waistband
    kSlotItemBowlerCanWear = 0x10,
    kSlotItemAlwaysWorn = 0x20,
    kSlotItemTooCrazyForRandom = 0x40,
    kSlotItemFixedColours = 0x80,
};

struct CCricketCharacterModelVariationMap {
    uint8_t variationCount = 1;
};

// A random item: its data index and whether one is worn at all.
struct CSlotMapPick {
    int32_t index;
    bool present;
};

class CCricketCharacterModelSlotMap
{
public:
    static constexpr uint32_t kEverythingUnlocked = 0xffffffffu;
    // Data indices are bytes in configurations, and 255 marks a UI position
    // without an item.
    static constexpr int32_t kMaxItems = 255;
    static constexpr uint8_t kNoItem = 255;
    static constexpr int32_t kMaxSwatches = 4;

    paGrowArray<uint8_t> uiOrder{128, 128};
    paGrowArray<paString> itemNames{128, 128};
    paGrowArray<uint32_t> unlockMasks{-1};
    paGrowArray<uint32_t> itemFlags{-1};
    paGrowArray<uint8_t> variantCounts{-1};
    uint8_t fixedColours[4] = {0, 0, 0, 0};
    CCricketCharacterColourSwatch colourSwatches[kMaxSwatches];
    int32_t swatchCount = 0;
    paString basePath;
    bool nilable = false;
    bool nilableOnRandom = true;
    int32_t restrictRandom = 0;

    CCricketCharacterModelSlotMap() = default;
    CCricketCharacterModelSlotMap(const CCricketCharacterModelSlotMap&) = delete;
    CCricketCharacterModelSlotMap& operator=(const CCricketCharacterModelSlotMap&) = delete;
    ~CCricketCharacterModelSlotMap();

    int32_t getCount() const { return itemNames.getCount(); }
    int32_t getUnlockedCount(uint32_t mask) const;
    const char* getBasePath() const { return basePath.c_str(); }
    bool isNilable() const { return nilable; }
    // The first UI position that shows data index i; 0 when none does.
    int32_t getUiIndexFromDataIndex(int32_t i) const;
    // Callers keep p below the uiOrder count.
    int32_t getDataIndexFromUiIndex(int32_t p) const { return uiOrder[p]; }
    // Item i's variant count (i clamped to the last entry); null when no item
    // of the category has variants.
    const uint8_t* getVariationMap(int32_t i) const;
    bool isUnlocked(int32_t i, uint32_t mask) const;
    uint32_t getItemFlags(int32_t i) const { return i >= 0 && i < itemFlags.getCount() ? itemFlags[i] : 0; }
    bool getAlwaysWorn(int32_t i) const { return (getItemFlags(i) & kSlotItemAlwaysWorn) != 0; }
    bool isFixedColours(int32_t i) const { return (getItemFlags(i) & kSlotItemFixedColours) != 0; }
    // The name of item min(i, count - 1); "" without items.
    const char* getFileName(int32_t i) const;
    // Channel k's fixed colour: its swatch's entry at the channel's
    // fixedColours byte, wrapping; zero for a channel without a swatch.
    vec4 fixedColour(int32_t k) const;
    const CCricketCharacterColourSwatch* swatch(int32_t k) const
    {
        return k >= 0 && k < swatchCount ? &colourSwatches[k] : nullptr;
    }

    // Reads the category table at `index` (absolute); `swatches` is the
    // catalogue's "colourSwatches" table (0: none). Answers whether it was
    // read: a table that leaves the map without a folder is not. A
    // malformed table is a Lua error.
    bool append(lua_State* L, int index, int swatches);

    // The item a random choice gives: one draw, then the items that are too
    // crazy or locked are stepped over, for at most one pass of the items
    // (a pass that finds none gives "none").
    template <class R> CSlotMapPick randomItem(R& random, uint32_t mask) const
    {
        const int32_t count = getCount();
        const int32_t n = restrictRandom > 0 ? restrictRandom : count;
        const int32_t choices = nilable && nilableOnRandom ? n + 1 : n;
        if (choices <= 1)
            return {0, true};
        int32_t e = random.nextIntBelow(choices);
        if (e >= n || count == 0)
            return {0, false};
        // A restriction beyond the items draws no item past them.
        e %= count;
        for (int32_t tried = 0; tried < count; ++tried) {
            if (!isExcludedFromRandom(e, mask))
                return {e, true};
            e = (e + 1) % count;
        }
        return {0, false};
    }

private:
    bool isExcludedFromRandom(int32_t i, uint32_t mask) const
    {
        return (getItemFlags(i) & kSlotItemTooCrazyForRandom) != 0 ||
               (mask != kEverythingUnlocked && !isUnlocked(i, mask));
    }
    // Grows the item arrays to `count` items; false when out of memory.
    bool growTo(int32_t count);
    bool ensureFlags();
    bool ensureVariants();
};

class CCricketCharacterMaskedModelSlotMap
{
public:
    const CCricketCharacterModelSlotMap* slotMap = nullptr; // lifetime: the catalogue holds both
    uint32_t flagMask = 0;

    int32_t getCount() const;
    const char* getBasePath() const { return slotMap->getBasePath(); }
    bool isNilable() const { return slotMap->isNilable(); }
    // The data index of the n-th matching item; past the matches the last,
    // and item 0 when none matches.
    int32_t dataIndexOf(int32_t n) const;
    const uint8_t* getVariationMap(int32_t n) const { return slotMap->getVariationMap(dataIndexOf(n)); }
    const char* getFileName(int32_t n) const { return slotMap->getFileName(dataIndexOf(n)); }
};

PA_LUA_VALUE_CLASS(CCricketCharacterModelVariationMap, g_CCricketCharacterModelVariationMapClassInfo);
PA_LUA_CLASS(CCricketCharacterModelSlotMap, g_CCricketCharacterModelSlotMapClassInfo);
PA_LUA_CLASS(CCricketCharacterMaskedModelSlotMap, g_CCricketCharacterMaskedModelSlotMapClassInfo);
extern int32_t g_CCricketCharacterModelSlotMapRegistration;
// "CCricketCharacterModelVariationMap" (variationCount), and the slot maps
// and masked slot maps without constructors: the catalogue holds them.
void luaRegisterCCricketCharacterModelSlotMap(paLuaTableScope& scope);
