/*
 * Reads one model category from a Lua table into parallel arrays that share a data index, and
 * answers questions about its names, menu order, unlock bits, flags and variant counts. append
 * reads and checks the table first with calls that may raise, then grows the arrays through
 * growTo, then writes the items. The arrays for unlock bits, flags and variant counts may stay
 * empty, and an empty one stands for the default value, so readers test its length before
 * indexing. The masked map holds no items of its own and filters the slot map again on each call.
 * The last part binds these types to Lua, where indices are 1-based outside and 0-based here.
 */
#include "game/characters/appearance/CCricketCharacterModelSlotMap.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/paAppearanceTableRead.h"

#include <new>

namespace
{

// Names the kind of table in the messages that append and readItemSetup raise.
constexpr const char* kCategoryWhat = "model category";

// Pairs a boolean key of an "item_setup" entry with the flag bit it sets when true.
struct CFlagKey {
    const char* key;
    uint32_t bit;
};
// "highWaistBand" is missing here on purpose: its false value sets a bit too, so readItemSetup
// treats it apart from this loop.
constexpr CFlagKey kFlagKeys[] = {
    {"noEarAngleMorph", kSlotItemNoEarAngleMorph},       {"noStencilShadow", kSlotItemNoStencilShadow},
    {"doesNotProtectFace", kSlotItemDoesNotProtectFace}, {"noEyewear", kSlotItemNoEyewear},
    {"bowlerCanWear", kSlotItemBowlerCanWear},           {"alwaysWorn", kSlotItemAlwaysWorn},
    {"tooCrazyForRandom", kSlotItemTooCrazyForRandom},   {"fixedcolours", kSlotItemFixedColours},
};

// An "item_setup" entry as checked before anything is changed; the name
// stays in the data table.
struct CItemSetup {
    // The data index the entry describes, 0 to 254; append also requires it to be below the new
    // item count.
    int32_t guid;
    int32_t variants; // 0: none given
    // CSlotItemFlag bits joined with OR; 0 tells append that the flags array is not needed for
    // this entry.
    uint32_t flags;
    // Borrowed from the Lua string, so the table must keep that string until append has made a
    // paString of it.
    const char* name;
    size_t nameLength;
};

// Fills out from the table at stack position entry and raises a Lua error when it cannot. It
// touches no map, which lets append run it over the whole list before changing anything. j is the
// 1-based list position and serves the messages alone.
void readItemSetup(lua_State* L, int entry, int32_t j, CItemSetup& out)
{
    // luaL_error does not return, so the code after each of these tests can rely on the test
    // having passed.
    if (!lua_istable(L, entry))
        luaL_error(L, "%s: item_setup entry %d must be a table, not a %s", kCategoryWhat, int(j),
                   luaL_typename(L, entry));
    lua_Integer guid = 0;
    // The upper bound of 254 keeps the guid within the byte that uiOrder stores and away from 255,
    // which is kNoItem.
    if (!paAppearanceRead::integer(L, entry, "guid", 0, CCricketCharacterModelSlotMap::kMaxItems - 1, kCategoryWhat,
                                   guid))
        luaL_error(L, "%s: item_setup entry %d has no \"guid\"", kCategoryWhat, int(j));
    if (!paAppearanceRead::text(L, entry, "name", kCategoryWhat, out.name, out.nameLength))
        luaL_error(L, "%s: item_setup entry %d has no \"name\"", kCategoryWhat, int(j));
    out.guid = int32_t(guid);
    lua_Integer variants = 0;
    out.variants = 0;
    // A given number is clamped to the range of the count's byte: 0 becomes 1 and 300 becomes 255.
    // So 0 is left to mean that the key was absent, which append relies on.
    if (paAppearanceRead::integer(L, entry, "variants", INT32_MIN, INT32_MAX, kCategoryWhat, variants))
        out.variants = variants < 1 ? 1 : variants > 255 ? 255 : int32_t(variants);
    out.flags = 0;
    bool on = false;
    // A key that is present but false adds no bit, hence the second test on the value read.
    for (const CFlagKey& flag : kFlagKeys)
        if (paAppearanceRead::boolean(L, entry, flag.key, kCategoryWhat, on) && on)
            out.flags |= flag.bit;
    // This key has three outcomes: true adds 0x08, false adds 0x04, and an absent key adds
    // neither. The bit is joined to those from the loop, so doesNotProtectFace and highWaistBand
    // both true give 0x0c.
    if (paAppearanceRead::boolean(L, entry, "highWaistBand", kCategoryWhat, on))
        out.flags |= on ? kSlotItemNoEyewear : kSlotItemDoesNotProtectFace;
}

} // namespace

// growTo builds the names with placement new inside the array's slots, so they are destroyed by
// hand here, before the array member itself goes away.
CCricketCharacterModelSlotMap::~CCricketCharacterModelSlotMap()
{
    for (paString& name : itemNames)
        name.~paString();
}

// With kEverythingUnlocked this equals getCount, because no item's bits can lie outside a full
// mask.
int32_t CCricketCharacterModelSlotMap::getUnlockedCount(uint32_t mask) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < getCount(); ++i)
        n += isUnlocked(i, mask) ? 1 : 0;
    return n;
}

// A linear search, and its 0 is ambiguous: with the order 3, 1, 2, data index 1 gives 1, while
// both 3 (found first) and 9 (not found) give 0.
int32_t CCricketCharacterModelSlotMap::getUiIndexFromDataIndex(int32_t i) const
{
    for (int32_t p = 0; p < uiOrder.getCount(); ++p)
        if (uiOrder[p] == i)
            return p;
    return 0;
}

// The result points into variantCounts, so it must not be kept across an append, which can move or
// create that array.
const uint8_t* CCricketCharacterModelSlotMap::getVariationMap(int32_t i) const
{
    const int32_t count = variantCounts.getCount();
    if (count == 0)
        return nullptr;
    // With ten entries, -1 reads entry 0 and 12 reads entry 9.
    return &variantCounts[i < 0 ? 0 : i >= count ? count - 1 : i];
}

// An item is unlocked when its bits are a subset of the mask. Bits 0101 pass with mask 0111 but
// not with 0001, since each bit the item carries is required, not just one of them.
bool CCricketCharacterModelSlotMap::isUnlocked(int32_t i, uint32_t mask) const
{
    // An index without a stored mask counts as having no bits, and no bits pass with whatever mask
    // is given. That also covers a category whose unlockMasks array was never filled.
    const uint32_t bits = i >= 0 && i < unlockMasks.getCount() ? unlockMasks[i] : 0;
    return (bits & mask) == bits;
}

const char* CCricketCharacterModelSlotMap::getFileName(int32_t i) const
{
    const int32_t count = getCount();
    if (count == 0)
        return "";
    // A negative index reads item 0, so both ends are clamped before the array is touched.
    return itemNames[i < 0 ? 0 : i >= count ? count - 1 : i].c_str();
}

vec4 CCricketCharacterModelSlotMap::fixedColour(int32_t k) const
{
    // The bound is the number of swatches read, not the size of the array: a category with three
    // named swatches gives zero for channel 3.
    if (k < 0 || k >= swatchCount)
        return vec4::Zero();
    return colourSwatches[k].getColour(fixedColours[k]);
}

// Adds items one by one until there are count of them, and does nothing when there are enough
// already. Names and UI positions grow for each item; the other three arrays grow only when they
// have been started, so a filled one keeps one entry per item. A new item has an empty name and an
// unused UI position until append fills them in.
bool CCricketCharacterModelSlotMap::growTo(int32_t count)
{
    while (getCount() < count) {
        uint8_t* position = uiOrder.pushBack();
        paString* name = itemNames.pushBack();
        if (!position || !name)
            return false;
        *position = kNoItem;
        // The string is constructed in its slot because append later assigns to it and the
        // destructor destroys it; both need a live object.
        new (name) paString();
        // An empty array is left empty, as isUnlocked already reads it as no bits. A started one
        // gets a zero, which means the same for the new item.
        if (unlockMasks.getCount() > 0 && !unlockMasks.pushBack())
            return false;
        if (unlockMasks.getCount() > 0)
            unlockMasks[unlockMasks.getCount() - 1] = 0;
        // The zero matches what getItemFlags answers while the array is empty.
        if (itemFlags.getCount() > 0) {
            uint32_t* flags = itemFlags.pushBack();
            if (!flags)
                return false;
            *flags = 0;
        }
        // A new item has one variant, the same default that ensureVariants gives to older items.
        if (variantCounts.getCount() > 0) {
            uint8_t* variants = variantCounts.pushBack();
            if (!variants)
                return false;
            *variants = 1;
        }
    }
    return true;
}

// Starts the flags array when the first flag has to be stored, with a zero for each existing item;
// from then on growTo keeps it in step. It also succeeds without creating anything when the map
// has no items, so a caller must grow the map before it indexes the array.
bool CCricketCharacterModelSlotMap::ensureFlags()
{
    if (itemFlags.getCount() > 0 || getCount() == 0)
        return true;
    // Reserving room for the largest allowed count up front is what lets the loop below use the
    // pushBack results without testing them.
    if (!itemFlags.setCapacity(kMaxItems))
        return false;
    while (itemFlags.getCount() < getCount())
        *itemFlags.pushBack() = 0;
    return true;
}

// Works like ensureFlags but fills with 1. Once the array exists, getVariationMap stops answering
// null for the whole category, so items that named no variants report one.
bool CCricketCharacterModelSlotMap::ensureVariants()
{
    if (variantCounts.getCount() > 0 || getCount() == 0)
        return true;
    if (!variantCounts.setCapacity(kMaxItems))
        return false;
    while (variantCounts.getCount() < getCount())
        *variantCounts.pushBack() = 1;
    return true;
}

// May be called repeatedly on one map. The folder and the swatches come from the first table that
// gives them, while items are added after the earlier ones or written over them, depending on
// "baseIndex". Keep new keys in the checking half if reading them can raise.
bool CCricketCharacterModelSlotMap::append(lua_State* L, int index, int swatches)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const char* text = nullptr;
    size_t length = 0;
    if (basePath.length() == 0 && paAppearanceRead::text(L, index, "basePath", kCategoryWhat, text, length))
        basePath = paString::fromChars(text, int32_t(length));
    if (basePath.length() == 0)
        return false;

    // Every key is checked before the map changes.
    const char* swatchNames[kMaxSwatches] = {};
    // Stays 0 when this table brings no swatches, which turns off both the loading loop and the
    // change of swatchCount further down.
    int32_t swatchesNamed = 0;
    if (swatchCount == 0 && paAppearanceRead::pushTable(L, index, "colourSwatch", kCategoryWhat)) {
        const int names = lua_gettop(L);
        static const char* const kChannels[kMaxSwatches] = {"r", "g", "b", "a"};
        for (int32_t k = 0; k < kMaxSwatches; ++k)
            if (!paAppearanceRead::text(L, names, kChannels[k], kCategoryWhat, swatchNames[k], length))
                luaL_error(L, "%s: \"colourSwatch\" needs the swatch name \"%s\"", kCategoryWhat, kChannels[k]);
        // The subtable is still a field of the category table after the pop, and that keeps the
        // strings behind swatchNames alive.
        lua_pop(L, 1);
        // The name "alphaUnused", in upper or lower case, means the fourth channel has no swatch,
        // so three are looked up instead of four.
        swatchesNamed = stringsEqualNoCase(swatchNames[3], "alphaUnused") ? 3 : 4;
        for (int32_t k = 0; k < swatchesNamed; ++k) {
            if (swatches == 0)
                luaL_error(L, "%s: \"colourSwatch\" given without a \"colourSwatches\" table", kCategoryWhat);
            lua_getfield(L, swatches, swatchNames[k]);
            if (!lua_istable(L, -1))
                luaL_error(L, "%s: colour swatch \"%s\" is not in \"colourSwatches\"", kCategoryWhat, swatchNames[k]);
            // This pass only checks the swatch table; it is looked up again by name and loaded
            // once nothing else can fail.
            colourSwatches[k].check(L, lua_gettop(L));
            lua_pop(L, 1);
        }
    }
    // Without the key, the table's items go after those already present.
    lua_Integer baseIndex = getCount();
    paAppearanceRead::integer(L, index, "baseIndex", 0, kMaxItems - 1, kCategoryWhat, baseIndex);
    // The current field value is the default, so an absent key changes nothing. The result waits
    // in a local until the checks are over.
    bool nilableOnRandomValue = nilableOnRandom;
    paAppearanceRead::boolean(L, index, "nilableOnRandom", kCategoryWhat, nilableOnRandomValue);
    static const char* const kFixedKeys[4] = {"fixed_r", "fixed_g", "fixed_b", "fixed_a"};
    uint8_t fixed[4];
    for (int32_t k = 0; k < 4; ++k) {
        lua_Integer value = fixedColours[k];
        paAppearanceRead::integer(L, index, kFixedKeys[k], INT32_MIN, INT32_MAX, kCategoryWhat, value);
        // The number wraps into a byte: 256 becomes 0 and -1 becomes 255.
        fixed[k] = uint8_t(value);
    }
    lua_Integer restricted = restrictRandom;
    paAppearanceRead::integer(L, index, "restrictRandom", INT32_MIN, INT32_MAX, kCategoryWhat, restricted);

    // Sized by the same limit that is passed to arrayLength below, so setup[j] stays inside for
    // each entry of the list.
    CItemSetup setup[kMaxItems];
    int32_t n = 0;
    int32_t newCount = getCount();
    const bool withSetup = paAppearanceRead::pushTable(L, index, "item_setup", kCategoryWhat);
    // "items" is looked at only when "item_setup" is absent, so at most one list is on the stack.
    const bool withItems = !withSetup && paAppearanceRead::pushTable(L, index, "items", kCategoryWhat);
    const int list = lua_gettop(L);
    if (withSetup || withItems)
        n = paAppearanceRead::arrayLength(L, list, kMaxItems, withSetup ? "item_setup" : "items");
    if (withSetup) {
        int32_t largest = getCount();
        for (int32_t j = 0; j < n; ++j) {
            lua_rawgeti(L, list, j + 1);
            readItemSetup(L, lua_gettop(L), j + 1, setup[j]);
            lua_pop(L, 1);
            largest = setup[j].guid > largest ? setup[j].guid : largest;
        }
        // The count grows only when the UI positions run past the present items, and then it
        // reaches the largest guid. With 10 items, no baseIndex and guids 10, 11, 12, the test is
        // 10 < 13 and the new count is 13.
        if (getCount() < baseIndex + n)
            newCount = largest + 1;
    } else if (withItems) {
        for (int32_t j = 0; j < n; ++j) {
            lua_rawgeti(L, list, j + 1);
            // The type is compared directly because lua_isstring would accept numbers as well.
            if (lua_type(L, -1) != LUA_TSTRING)
                luaL_error(L, "%s: items entry %d must be a string, not a %s", kCategoryWhat, int(j + 1),
                           luaL_typename(L, -1));
            lua_pop(L, 1);
        }
        // Items from baseIndex on are overwritten and the rest added: 10 items, baseIndex 8 and
        // five names give 13.
        if (getCount() < baseIndex + n)
            newCount = int32_t(baseIndex) + n;
    }
    if (newCount > kMaxItems)
        luaL_error(L, "%s: %d items, at most %d allowed", kCategoryWhat, int(newCount), int(kMaxItems));
    // Needed for tables that rewrite items in place: with 10 items, baseIndex 0 and a single entry
    // of guid 12 the count stays 10, and the guid would index past the arrays.
    for (int32_t j = 0; withSetup && j < n; ++j)
        if (setup[j].guid >= newCount)
            luaL_error(L, "%s: item_setup entry %d: guid %d is not below the item count %d", kCategoryWhat, int(j + 1),
                       int(setup[j].guid), int(newCount));
    // Guids may repeat, so the count can be smaller than the list: two entries of guid 0 in an
    // empty map give a count of 1 but need two UI positions.
    if (baseIndex + n > newCount)
        luaL_error(L, "%s: UI positions %d to %d are past the %d items", kCategoryWhat, int(baseIndex + 1),
                   int(baseIndex + n), int(newCount));

    // Nothing below raises, except running out of memory.
    if (!growTo(newCount))
        luaL_error(L, "%s: out of memory for %d items", kCategoryWhat, int(newCount));
    for (int32_t k = 0; k < swatchesNamed; ++k) {
        lua_getfield(L, swatches, swatchNames[k]);
        colourSwatches[k].append(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    // A count left at 0 lets a later table supply the swatches.
    if (swatchesNamed > 0)
        swatchCount = swatchesNamed;
    nilableOnRandom = nilableOnRandomValue;
    for (int32_t k = 0; k < 4; ++k)
        fixedColours[k] = fixed[k];
    if (withSetup) {
        // List order is menu order: guids 2, 0, 1 from baseIndex 0 show item 2 first, while names
        // and flags are stored under the guid.
        for (int32_t j = 0; j < n; ++j)
            uiOrder[int32_t(baseIndex) + j] = uint8_t(setup[j].guid);
        for (int32_t j = 0; j < n; ++j) {
            const CItemSetup& item = setup[j];
            itemNames[item.guid] = paString::fromChars(item.name, int32_t(item.nameLength));
            // An entry without "variants" leaves the item's count as it was and does not start the
            // array.
            if (item.variants > 0) {
                if (!ensureVariants())
                    luaL_error(L, "%s: out of memory for variant counts", kCategoryWhat);
                variantCounts[item.guid] = uint8_t(item.variants);
            }
            if (item.flags != 0) {
                if (!ensureFlags())
                    luaL_error(L, "%s: out of memory for item flags", kCategoryWhat);
                // Flags accumulate: listing an item again can add bits but cannot clear those set
                // earlier.
                itemFlags[item.guid] |= item.flags;
            }
        }
    } else if (withItems) {
        for (int32_t j = 0; j < n; ++j) {
            lua_rawgeti(L, list, j + 1);
            size_t nameLength = 0;
            const char* name = lua_tolstring(L, -1, &nameLength);
            itemNames[int32_t(baseIndex) + j] = paString::fromChars(name, int32_t(nameLength));
            // A plain list has no guids, so the data index and the UI position are the same
            // number.
            uiOrder[int32_t(baseIndex) + j] = uint8_t(baseIndex + j);
            lua_pop(L, 1);
        }
    }
    // Takes off the one list pushed above, so the stack is as high as it was on entry.
    if (withSetup || withItems)
        lua_pop(L, 1);
    restrictRandom = int32_t(restricted);
    return true;
}

// Walks the whole slot map on each call. A flagMask of 0 matches each item, and slotMap must be
// set first.
int32_t CCricketCharacterMaskedModelSlotMap::getCount() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < slotMap->getCount(); ++i)
        n += (slotMap->getItemFlags(i) & flagMask) == flagMask ? 1 : 0;
    return n;
}

// If items 2, 5 and 9 match, n = 1 gives 5 and n = 7 gives 9. A negative n equals no count of
// matches seen, so it also ends at 9.
int32_t CCricketCharacterMaskedModelSlotMap::dataIndexOf(int32_t n) const
{
    int32_t last = 0;
    int32_t seen = 0;
    for (int32_t i = 0; i < slotMap->getCount(); ++i) {
        if ((slotMap->getItemFlags(i) & flagMask) != flagMask)
            continue;
        if (seen++ == n)
            return i;
        last = i;
    }
    return last;
}

paLuaClassInfo g_CCricketCharacterModelVariationMapClassInfo;
paLuaClassInfo g_CCricketCharacterModelSlotMapClassInfo;
paLuaClassInfo g_CCricketCharacterMaskedModelSlotMapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterModelSlotMap, g_CCricketCharacterModelSlotMapRegistration);

namespace
{

using SlotMap = CCricketCharacterModelSlotMap;
using MaskedMap = CCricketCharacterMaskedModelSlotMap;
using VariationMap = CCricketCharacterModelVariationMap;

// The variant count crosses as a copy of its byte: the arrays it sits in
// move when the catalogue reads more.
paLuaOptional<VariationMap> variationOf(const uint8_t* count)
{
    // A category without variants answers with an empty optional instead of a count of 1.
    if (!count)
        return {};
    return {VariationMap{*count}, true};
}
// Read-only: scripts choose variants, never change how many there are.
int32_t variationCountOf(const VariationMap& map) { return map.variationCount; }

// Indices cross 1-based; masks are 32 bits in either sign; a UI position
// past the order is the script's error.
template <class Map> paLuaOptional<VariationMap> luaVariationMap(const Map& map, paLuaIndex i)
{
    return variationOf(map.getVariationMap(i.value));
}
template <class Map> const char* luaFileName(const Map& map, paLuaIndex i) { return map.getFileName(i.value); }

// A script's -1 converts to 0xffffffff, which is kEverythingUnlocked.
int32_t slotUnlockedCount(const SlotMap& map, int32_t mask) { return map.getUnlockedCount(uint32_t(mask)); }
bool slotIsUnlocked(const SlotMap& map, paLuaIndex i, int32_t mask) { return map.isUnlocked(i.value, uint32_t(mask)); }
// The 0 for an item that no position shows reaches the script as 1, like a real first position.
paLuaIndex slotUiIndex(const SlotMap& map, paLuaIndex i) { return {map.getUiIndexFromDataIndex(i.value)}; }
paLuaIndex slotDataIndex(const SlotMap& map, lua_State* L, paLuaIndex p)
{
    // getDataIndexFromUiIndex indexes without a test, so the range is enforced here. With five
    // positions a script's 6 arrives as 5 and raises; the message adds 1 to show the script's own
    // number.
    if (p.value < 0 || p.value >= map.uiOrder.getCount())
        luaL_error(L, "UI position %d is outside 1 to %d", int(p.value + 1), int(map.uiOrder.getCount()));
    return {map.getDataIndexFromUiIndex(p.value)};
}
bool slotAlwaysWorn(const SlotMap& map, paLuaIndex i) { return map.getAlwaysWorn(i.value); }
bool slotFixedColours(const SlotMap& map, paLuaIndex i) { return map.isFixedColours(i.value); }
// A masked map's UI and data orders are both its own match order.
paLuaIndex maskedSameIndex(const MaskedMap&, paLuaIndex i) { return i; }

} // namespace

void luaRegisterCCricketCharacterModelSlotMap(paLuaTableScope& scope)
{
    luaBeginValueClass<VariationMap>(scope, "CCricketCharacterModelVariationMap")
        .property("variationCount", &variationCountOf);
    luaBeginClass<SlotMap>(scope, "CCricketCharacterModelSlotMap")
        .method("getCount", &SlotMap::getCount)
        .method("getUnlockedCount", &slotUnlockedCount)
        .method("getBasePath", &SlotMap::getBasePath)
        .method("isNilable", &SlotMap::isNilable)
        .method("getUiIndexFromDataIndex", &slotUiIndex)
        .method("getDataIndexFromUiIndex", &slotDataIndex)
        .method("getVariationMap", &luaVariationMap<SlotMap>)
        .method("isUnlocked", &slotIsUnlocked)
        .method("getAlwaysWorn", &slotAlwaysWorn)
        .method("isFixedColours", &slotFixedColours)
        .method("getFileName", &luaFileName<SlotMap>);
    // Shares luaVariationMap and luaFileName with the slot map, since both classes offer the same
    // two calls; here the index is a match number.
    luaBeginClass<MaskedMap>(scope, "CCricketCharacterMaskedModelSlotMap")
        .method("getCount", &MaskedMap::getCount)
        .method("getBasePath", &MaskedMap::getBasePath)
        .method("isNilable", &MaskedMap::isNilable)
        .method("getUiIndexFromDataIndex", &maskedSameIndex)
        .method("getDataIndexFromUiIndex", &maskedSameIndex)
        .method("getVariationMap", &luaVariationMap<MaskedMap>)
        .method("getFileName", &luaFileName<MaskedMap>);
}
