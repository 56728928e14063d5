/*
 * Fills colour palettes from Lua tables and answers lookups on them, either as raw menu colours or
 * mapped between two end colours for rendering. Loading takes two passes over the same table: a
 * checking pass that raises the Lua errors, then an appending pass that uses the same entry
 * readers and changes the swatch. Ethnicity masks run parallel to the palette, and the random
 * picks in the header use them by counting the matches and then finding the nth one. The Lua class
 * at the end reaches these methods through small wrappers that convert indices and table
 * arguments.
 */
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/paAppearanceTableRead.h"

// A name's position is its bit in an ethnicity mask, so "african" is bit 0 and "pakistani" bit 6.
// The strings are also the keys looked up in a colour entry, so reordering them changes what
// existing masks mean.
const char* const CCricketCharacterColourSwatch::kEthnicityNames[kEthnicityCount] = {
    "african", "asian", "caribbean", "caucasian", "indian", "islander", "pakistani"};

namespace
{

constexpr vec4 kMagenta{1.0f, 0.0f, 1.0f, 1.0f};
constexpr float kOneOver255 = 0.003921569f;
constexpr const char* kSwatchWhat = "colour swatch";

vec4 displayable(const CCricketCharacterColourSwatch& swatch, int32_t i)
{
    // Unlike getColour, an index outside the palette does not wrap here.
    if (i < 0 || i >= swatch.palette.getCount())
        return kMagenta;
    const CSwatchEntry& e = swatch.palette[i];
    return {float(e.r) / 255.0f, float(e.g) / 255.0f, float(e.b) / 255.0f, 1.0f};
}

// The entry's ethnicity mask: a key present and false clears its bit.
uint8_t readEthnicityMask(lua_State* L, int entry)
{
    // Starting from 255 and clearing bits means an entry that names no ethnicity suits them all.
    // With asian = false, bit 1 goes and the mask is 253.
    uint8_t mask = CCricketCharacterColourSwatch::kEveryEthnicity;
    for (int32_t e = 0; e < CCricketCharacterColourSwatch::kEthnicityCount; ++e) {
        bool allowed = true;
        if (paAppearanceRead::boolean(L, entry, CCricketCharacterColourSwatch::kEthnicityNames[e], kSwatchWhat,
                                      allowed) &&
            !allowed)
            mask = uint8_t(mask & ~(1u << e));
    }
    return mask;
}

bool readColourEntry(lua_State* L, int entry, CSwatchEntry& out)
{
    lua_Integer r = 0;
    // An entry without "r" is skipped rather than rejected. Both passes rely on this same test, so
    // the number counted by check matches the number append adds.
    if (!paAppearanceRead::integer(L, entry, "r", INT32_MIN, INT32_MAX, kSwatchWhat, r))
        return false;
    lua_Integer g = 0, b = 0, a = 0;
    if (!paAppearanceRead::integer(L, entry, "g", INT32_MIN, INT32_MAX, kSwatchWhat, g) ||
        !paAppearanceRead::integer(L, entry, "b", INT32_MIN, INT32_MAX, kSwatchWhat, b) ||
        !paAppearanceRead::integer(L, entry, "a", INT32_MIN, INT32_MAX, kSwatchWhat, a))
        luaL_error(L, "%s: a colour with \"r\" needs \"g\", \"b\" and \"a\"", kSwatchWhat);
    // Alpha is required above but not stored; the alpha of a rendered colour comes from the end
    // colours instead.
    out = {uint8_t(r), uint8_t(g), uint8_t(b)};
    return true;
}

bool readNumber(lua_State* L, int table, const char* key, float& out)
{
    lua_getfield(L, table, key);
    // Tests the actual type, so a numeric string such as "0.5" is refused rather than converted.
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "%s: \"%s\" needs a number", kSwatchWhat, key);
    out = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    // Failure leaves through luaL_error, so the constant true just lets readEnd chain its four
    // reads with &&.
    return true;
}

// "zero" or "one": absent, or without "r", leaves `out` alone.
void readEnd(lua_State* L, int table, const char* key, vec4& out, bool apply)
{
    if (!paAppearanceRead::pushTable(L, table, key, kSwatchWhat))
        return;
    // An absolute slot is needed because the getfield calls below push values, which would shift a
    // relative index.
    const int end = lua_gettop(L);
    lua_getfield(L, end, "r");
    const bool hasR = !lua_isnil(L, -1);
    lua_pop(L, 1);
    vec4 value;
    // The four numbers gather in a local, so an error halfway leaves `out` whole. With `apply`
    // false the reads still raise their errors but nothing is written.
    if (hasR && readNumber(L, end, "r", value.x) && readNumber(L, end, "g", value.y) &&
        readNumber(L, end, "b", value.z) && readNumber(L, end, "a", value.w) && apply)
        out = value;
    lua_pop(L, 1);
}

} // namespace

vec4 CCricketCharacterColourSwatch::getDisplayableBaseColour(int32_t i) const { return displayable(*this, i); }

vec4 CCricketCharacterColourSwatch::getDisplayableSecondaryColour(int32_t i) const
{
    // Without a linked secondary the swatch shows its own palette. With one, the index is tested
    // against the secondary's length, which may differ from this palette's.
    return displayable(secondary ? *secondary : *this, i);
}

vec4 CCricketCharacterColourSwatch::getColour(int32_t i) const
{
    const int32_t count = palette.getCount();
    if (count == 0)
        return zero;
    // The remainder of a negative number is negative in C++, hence the added count: with 5
    // colours, -1 gives -1, then 4, and 7 gives 2.
    const int32_t wrapped = ((i % count) + count) % count;
    const CSwatchEntry& e = palette[wrapped];
    // With the default ends 0.1 and 0.8, a byte of 128 becomes 0.1 + 0.7 * 0.502, about 0.451.
    // Alpha ignores the entry and equals that of `one`.
    return {zero.x + range.x * (float(e.r) * kOneOver255), zero.y + range.y * (float(e.g) * kOneOver255),
            zero.z + range.z * (float(e.b) * kOneOver255), zero.w + range.w};
}

int32_t CCricketCharacterColourSwatch::countForEthnicity(int32_t ethnicity) const
{
    // 7 is accepted although there are seven names, because bit 7 stays set in each mask. With no
    // masks stored the count is 0, which sends randomEthnicityIndex to the restricted choice.
    if (ethnicity < 0 || ethnicity > 7)
        return 0;
    int32_t n = 0;
    for (const uint8_t mask : ethnicityMasks)
        n += (mask >> ethnicity) & 1;
    return n;
}

int32_t CCricketCharacterColourSwatch::nthForEthnicity(int32_t ethnicity, int32_t n) const
{
    for (int32_t i = 0; i < ethnicityMasks.getCount(); ++i)
        if (((ethnicityMasks[i] >> ethnicity) & 1) && n-- == 0)
            return i;
    return 0;
}

int32_t CCricketCharacterColourSwatch::check(lua_State* L, int index) const
{
    luaL_checktype(L, index, LUA_TTABLE);
    const int32_t length = paAppearanceRead::arrayLength(L, index, kMaxColours, kSwatchWhat);
    int32_t adding = 0;
    for (int32_t j = 1; j <= length; ++j) {
        lua_rawgeti(L, index, j);
        if (!lua_istable(L, -1))
            luaL_error(L, "%s: entry %d must be a table, not a %s", kSwatchWhat, int(j), luaL_typename(L, -1));
        CSwatchEntry entry;
        if (readColourEntry(L, lua_gettop(L), entry)) {
            // Called for its errors alone; the mask is discarded.
            readEthnicityMask(L, lua_gettop(L));
            ++adding;
        }
        lua_pop(L, 1);
    }
    // The limit covers the palette after the append, not just this table's share.
    if (palette.getCount() + adding > kMaxColours)
        luaL_error(L, "%s: more than %d colours", kSwatchWhat, int(kMaxColours));
    lua_Integer unused = 0;
    paAppearanceRead::integer(L, index, "restrictRandomOffset", 0, kMaxColours, kSwatchWhat, unused);
    paAppearanceRead::integer(L, index, "restrictRandom", 0, kMaxColours, kSwatchWhat, unused);
    vec4 end;
    readEnd(L, index, "zero", end, false);
    readEnd(L, index, "one", end, false);
    return adding;
}

void CCricketCharacterColourSwatch::append(lua_State* L, int index)
{
    // Must come first: a bad entry found in the loop below would otherwise leave the palette
    // partly extended.
    const int32_t adding = check(L, index);
    const int32_t length = int32_t(lua_objlen(L, index));
    lua_Integer offset = restrictRandomOffset, restricted = restrictRandom;
    paAppearanceRead::integer(L, index, "restrictRandomOffset", 0, kMaxColours, kSwatchWhat, offset);
    paAppearanceRead::integer(L, index, "restrictRandom", 0, kMaxColours, kSwatchWhat, restricted);
    // Reserving before the loop raises a memory error while no colour has been added. The masks
    // get room for the full palette because they may have to be filled in for older entries too.
    if (!palette.setCapacity(palette.getCount() + adding) || !ethnicityMasks.setCapacity(palette.getCount() + adding))
        luaL_error(L, "%s: out of memory for %d colours", kSwatchWhat, int(palette.getCount() + adding));

    for (int32_t j = 1; j <= length; ++j) {
        lua_rawgeti(L, index, j);
        CSwatchEntry entry;
        if (readColourEntry(L, lua_gettop(L), entry)) {
            const uint8_t mask = readEthnicityMask(L, lua_gettop(L));
            // Masks are either absent or one per colour. The first restricted colour therefore
            // backfills the earlier ones: three unmasked colours plus one of 253 give 255, 255,
            // 255, 253. This has to precede the palette push, or the new colour would be counted
            // among the earlier ones.
            if (mask != kEveryEthnicity && ethnicityMasks.getCount() == 0)
                while (ethnicityMasks.getCount() < palette.getCount())
                    *ethnicityMasks.pushBack() = kEveryEthnicity;
            if (mask != kEveryEthnicity || ethnicityMasks.getCount() > 0)
                *ethnicityMasks.pushBack() = mask;
            *palette.pushBack() = entry;
        }
        lua_pop(L, 1);
    }
    readEnd(L, index, "zero", zero, true);
    readEnd(L, index, "one", one, true);
    // Recomputed after both ends are read, since a table may replace just one of them and
    // getColour uses `range`, not `one`.
    range = {one.x - zero.x, one.y - zero.y, one.z - zero.z, one.w - zero.w};
    restrictRandomOffset = int32_t(offset);
    restrictRandom = int32_t(restricted);
}

paLuaClassInfo g_CCricketCharacterColourSwatchClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketCharacterColourSwatch, g_CCricketCharacterColourSwatchRegistration);

namespace
{
using Swatch = CCricketCharacterColourSwatch;
// Indices cross 1-based, and the reader takes the table's stack slot.
paLuaIndex swatchEthnicityRandom(const Swatch& swatch, paLuaIndex ethnicity, Random& random)
{
    // The member is a template over the generator, so binding it takes a function with a concrete
    // Random.
    return {swatch.randomEthnicityIndex(random, ethnicity.value)};
}
void swatchAppend(Swatch& swatch, lua_State* L, paLuaTable table) { swatch.append(L, table.index()); }
vec4 swatchBase(const Swatch& swatch, paLuaIndex i) { return swatch.getDisplayableBaseColour(i.value); }
vec4 swatchSecondary(const Swatch& swatch, paLuaIndex i) { return swatch.getDisplayableSecondaryColour(i.value); }
} // namespace

void luaRegisterCCricketCharacterColourSwatch(paLuaTableScope& scope)
{
    luaBeginClass<Swatch>(scope, "CCricketCharacterColourSwatch")
        .ownedConstructor<>()
        .property("colourCount", &Swatch::colourCount)
        .method("hasEthnicitySpecificRandom", &Swatch::hasEthnicitySpecificRandom)
        .method("getDisplayableBaseColour", &swatchBase)
        .method("getDisplayableSecondaryColour", &swatchSecondary)
        .method("getEthnicityRandom", &swatchEthnicityRandom)
        .method("append", &swatchAppend);
}
