/*
 * Saves, loads and exposes to Lua the settings of one party member. The list macro
 * PA_PARTY_MEMBER_SETTINGS names each setting once with its kind, and is expanded four times here:
 * to declare the schema, write a profile, read it and register the Lua members. A new kind
 * therefore needs a macro in each of the four groups. The field's name is also its key in the
 * profile, so renaming a field loses its saved value. The schema must be declared before a profile
 * is written; Reader and Writer must agree on sizes and byte order.
 */
#include "game/app/input/CPartyMemberSettings.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/control/EAutomatedFielding.h"
#include "game/world/CGroundInfo.h"

#include <cstring>

using Settings = CPartyMemberSettings;

// A changed enum stops the build here, because it changes how saved bytes are read: with a
// PitchHardness count of 2, a stored 2 becomes the default, while with a count of 3 it would be
// kept.
static_assert(EAutomatedFielding_Count == 3 && PitchType_Count == 4 && PitchHardness_Count == 2 &&
                  PitchCracks_Count == 3,
              "the enumerated settings read as their default from the enum's count on");

// Moves the later entries down by one, so the order is kept. The slot behind the new end is not
// cleared: removing entry 1 of A, B, C leaves A, C and a stale C with a count of 2. The index is
// not checked here; callers must pass one within the count.
template <class T, int32_t Capacity>
void CPartyMemberSettings::FixedList<T, Capacity>::removeAt(int32_t i)
{
    for (int32_t j = i; j + 1 < count; ++j)
        entries[j] = entries[j + 1];
    --count;
}

// The factor is 1/255, so byte 0 reads as 0.0 and byte 255 as 1.0.
float CPartyMemberSettings::levelOf(uint8_t byte) { return float(byte) * 0.003921569f; }

uint8_t CPartyMemberSettings::levelByte(double value)
{
    const double scaled = value * 255.0 + 0.5;
    // Not-a-number fails the test and reads as silence.
    if (!(scaled >= 0.0))
        return 0;
    // Larger values are caught before the cast, since converting a double that does not fit the
    // byte is undefined.
    if (scaled >= 256.0)
        return 255;
    return uint8_t(scaled);
}

// Thirteen separate flags must be set. A flag added to the settings has no effect on this answer
// until it is named here too.
bool CPartyMemberSettings::getHavePlayedMatchAtAllGrounds() const
{
    return playedMatchAtGround_aus && playedMatchAtGround_aus_2 && playedMatchAtGround_eng &&
           playedMatchAtGround_eng_2 && playedMatchAtGround_ind && playedMatchAtGround_ind_2 &&
           playedMatchAtGround_nz && playedMatchAtGround_pak && playedMatchAtGround_sa && playedMatchAtGround_sri &&
           playedMatchAtGround_wi && playedMatchAtGround_scg && playedMatchAtGround_bowral;
}

bool CPartyMemberSettings::getHaveCompletedAllTutorials() const
{
    return completedTutorial_pace && completedTutorial_spin && completedTutorial_batting &&
           completedTutorial_running && completedTutorial_fielding;
}

// ---------------------------------------------------------------- profile keys

namespace {

// Reads the settings of one record, which starts at base in the buffer. The sound flag starts true
// and can only fall: a corrupt field lowers it, and the fields after it are still read.
struct Reader {
    const paKeyedBlob& schema;
    const CDataBuffer* buffer;
    int32_t base;
    bool sound = true;

    void flag(const char* name, bool* out, bool missing)
    {
        sound &= schema.readFieldBool(buffer, base, name, out, missing) != paKeyedBlob::kError;
    }
    void byte(const char* name, uint8_t* out, uint8_t missing)
    {
        sound &= schema.readFieldInt8(buffer, base, name, out, missing) != paKeyedBlob::kError;
    }
    // A stored value from the enum's count on becomes the default and does not count as
    // corruption, so code that uses the setting meets known values only. With a count of 4, a
    // stored 7 is replaced and a stored 3 is kept.
    void enumerated(const char* name, uint8_t* out, uint8_t missing, uint8_t count)
    {
        byte(name, out, missing);
        if (*out >= count)
            *out = missing;
    }
    void u16(const char* name, uint16_t* out, uint16_t missing)
    {
        sound &= readKeyedFieldInt16(&schema, buffer, base, name, out, missing) != paKeyedBlob::kError;
    }
    void i32(const char* name, int32_t* out, int32_t missing)
    {
        // The schema works on unsigned words; the casts keep the bits, so a stored -1 comes back
        // as -1.
        uint32_t value = uint32_t(missing);
        sound &= schema.readFieldInt32(buffer, base, name, &value, uint32_t(missing)) != paKeyedBlob::kError;
        *out = int32_t(value);
    }
    // The stored text replaces the whole field; a missing key keeps it.
    void text(const char* name, char* field, int32_t size)
    {
        // Zeroed, so that bytes the read does not fill are copied as zeros. The copy takes size
        // bytes from here, so no text setting may be longer than these 32.
        char stored[32] = {};
        const int32_t n = schema.readField(buffer, base, name, stored, size);
        if (n == paKeyedBlob::kError)
            sound = false;
        else if (schema.findField(name))
            memcpy(field, stored, size_t(size));
    }
    void ids(const char* countName, const char* name, Settings::IdList* list)
    {
        uint16_t count = 0;
        u16(countName, &count, 0);
        // Without the id field the list keeps its present entries, even if a count was stored.
        if (!schema.findField(name))
            return;
        uint8_t stored[4 * Settings::kMaxRatedIds] = {};
        const int32_t n = schema.readField(buffer, base, name, stored, int32_t(sizeof stored));
        if (n == paKeyedBlob::kError) {
            sound = false;
            return;
        }
        // Only ids whose four bytes were stored are read.
        int32_t take = count < Settings::kMaxRatedIds ? count : Settings::kMaxRatedIds;
        // A field of 10 bytes holds two whole ids, so a stored count of 5 is cut to 2.
        if (take > n / 4)
            take = n / 4;
        // The old entries are given up only now, after the field has been read; a corrupt one
        // leaves the list as it was.
        list->count = 0;
        for (int32_t i = 0; i < take; ++i) {
            // The most significant byte comes first, as Writer::ids stores it: 0, 0, 1, 2 is 258.
            const uint8_t* b = stored + 4 * i;
            list->entries[list->count++] =
                int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]));
        }
    }
    void searches(const char* countName, const char* name, Settings::SearchList* list)
    {
        uint16_t count = 0;
        u16(countName, &count, 0);
        // The stored count is capped before it is used, so a damaged profile cannot ask for more
        // entries than the list may hold.
        const int32_t take = count < Settings::MAX_SAVED_SEARCHES ? count : Settings::MAX_SAVED_SEARCHES;
        paKeyedBlob inner;
        int32_t first = 0, stride = 0;
        // Only a successful read goes on to replace the list; an absent array keeps it quietly, a
        // corrupt one keeps it and marks the profile unsound.
        switch (readNestedArray(schema, buffer, base, name, take, &inner, &first, &stride)) {
        case paNestedArrayRead::Absent: return;
        case paNestedArrayRead::Corrupt: sound = false; return;
        case paNestedArrayRead::Read: break;
        }
        list->count = 0;
        for (int32_t i = 0; i < take; ++i) {
            // A fresh object for each entry, so that nothing carries over from the entry before.
            CSharingSearchCriteria criteria;
            // The compound assignment evaluates its right side even when the flag is already
            // false, so the remaining searches are still read. An entry that reads badly is kept
            // and only lowers the flag.
            sound &= criteria.readKeyed(inner, buffer, first + i * stride);
            list->entries[list->count++] = criteria;
        }
    }
};

// The counterpart of Reader: the same keys, sizes and byte order, written into the record at base.
struct Writer {
    const paKeyedBlob& schema;
    CDataBuffer* buffer;
    int32_t base;

    void byte(const char* name, uint8_t v) { schema.writeField(buffer, base, name, &v, 1); }
    void be(const char* name, uint32_t v, int32_t bytes) { writeSchemaFieldBe(schema, buffer, base, name, v, bytes); }
    void text(const char* name, const char* field, int32_t size) { schema.writeField(buffer, base, name, field, size); }
    void ids(const char* countName, const char* name, const Settings::IdList& list)
    {
        // The count has to be stored with the ids, because it alone tells a later read where they
        // end; bytes behind them may be left from earlier contents.
        be(countName, uint32_t(list.count), 2);
        uint8_t out[4 * Settings::kMaxRatedIds];
        for (int32_t i = 0; i < list.count; ++i)
            for (int32_t b = 0; b < 4; ++b)
                out[4 * i + b] = uint8_t(uint32_t(list.entries[i]) >> (24 - 8 * b));
        // The rest of the field stays as the buffer had it.
        if (list.count > 0)
            schema.writeField(buffer, base, name, out, 4 * list.count);
    }
    void searches(const char* countName, const char* name, const Settings::SearchList& list)
    {
        be(countName, uint32_t(list.count), 2);
        // The element layout is the one declareProfileFields sized the field with, so the two must
        // keep using the same function. The callback receives the offset of element i and writes
        // it there.
        writeArray(schema, buffer, base, name, list.count, CSharingSearchCriteria::addKeyedLayout,
                   [&](const paKeyedBlob& inner, int32_t at, int32_t i) { list.entries[i].writeKeyed(inner, buffer, at); });
    }
};

} // namespace

// Adds one key per setting, or two for a list. The last macro argument depends on the kind: a byte
// size for texts, a capacity for lists and, for the other kinds, the default that reading uses.
// Declaring needs the first two meanings only.
void CPartyMemberSettings::declareProfileFields(paKeyedBlob* schema)
{
#define PA_DECLARE_Bool(name, a) schema->addField(#name, 1);
#define PA_DECLARE_Byte(name, a) schema->addField(#name, 1);
#define PA_DECLARE_AutomatedFielding(name, a) schema->addField(#name, 1);
#define PA_DECLARE_PitchType(name, a) schema->addField(#name, 1);
#define PA_DECLARE_PitchHardness(name, a) schema->addField(#name, 1);
#define PA_DECLARE_PitchCracks(name, a) schema->addField(#name, 1);
#define PA_DECLARE_Level(name, a) schema->addField(#name, 1);
#define PA_DECLARE_Text(name, a) schema->addField(#name, a);
#define PA_DECLARE_Password(name, a) schema->addField(#name, a);
#define PA_DECLARE_U16(name, a) schema->addField(#name, 2);
#define PA_DECLARE_I32(name, a) schema->addField(#name, 4);
// A list of 10 ids takes 2 bytes for its count and 40 for the ids; the full capacity is reserved
// however few are in use.
#define PA_DECLARE_IdList(name, a)           \
    schema->addField(#name "Count", 2);      \
    schema->addField(#name, 4 * a);
#define PA_DECLARE_SearchList(name, a)  \
    schema->addField(#name "Count", 2); \
    schema->addField(#name, uint32_t(nestedArraySize(CSharingSearchCriteria::addKeyedLayout, a)));
// Pasting the kind onto the prefix picks the macro for that kind, so a kind without one fails to
// compile.
#define PA_DECLARE(kind, name, a) PA_DECLARE_##kind(name, a)
    PA_PARTY_MEMBER_SETTINGS(PA_DECLARE)
#undef PA_DECLARE
}

void CPartyMemberSettings::writeProfileFields(const paKeyedBlob& schema, CDataBuffer* buffer, int32_t base) const
{
    Writer w{schema, buffer, base};
    // The password is never saved: its field holds zeros.
    const char noPassword[sizeof sharingPassword] = {};
#define PA_WRITE_Bool(name, a) w.byte(#name, name ? 1 : 0);
#define PA_WRITE_Byte(name, a) w.byte(#name, name);
#define PA_WRITE_AutomatedFielding(name, a) w.byte(#name, name);
#define PA_WRITE_PitchType(name, a) w.byte(#name, name);
#define PA_WRITE_PitchHardness(name, a) w.byte(#name, name);
#define PA_WRITE_PitchCracks(name, a) w.byte(#name, name);
// Levels are saved as their raw byte; the conversion to a fraction happens only at the Lua
// boundary, so saving loses no precision.
#define PA_WRITE_Level(name, a) w.byte(#name, name);
#define PA_WRITE_Text(name, a) w.text(#name, name, a);
#define PA_WRITE_Password(name, a) w.text(#name, noPassword, a);
#define PA_WRITE_U16(name, a) w.be(#name, name, 2);
#define PA_WRITE_I32(name, a) w.be(#name, uint32_t(name), 4);
#define PA_WRITE_IdList(name, a) w.ids(#name "Count", #name, name);
#define PA_WRITE_SearchList(name, a) w.searches(#name "Count", #name, name);
#define PA_WRITE(kind, name, a) PA_WRITE_##kind(name, a)
    PA_PARTY_MEMBER_SETTINGS(PA_WRITE)
#undef PA_WRITE
}

// Fills the settings from a profile and answers whether each field that was read was sound. False
// does not mean that nothing was loaded: the sound fields have been taken over.
bool CPartyMemberSettings::readProfileFields(const paKeyedBlob& schema, const CDataBuffer* buffer, int32_t base)
{
    Reader r{schema, buffer, base};
#define PA_READ_Bool(name, a) r.flag(#name, &name, a);
#define PA_READ_Byte(name, a) r.byte(#name, &name, a);
#define PA_READ_AutomatedFielding(name, a) r.enumerated(#name, &name, a, EAutomatedFielding_Count);
#define PA_READ_PitchType(name, a) r.enumerated(#name, &name, a, PitchType_Count);
#define PA_READ_PitchHardness(name, a) r.enumerated(#name, &name, a, PitchHardness_Count);
#define PA_READ_PitchCracks(name, a) r.enumerated(#name, &name, a, PitchCracks_Count);
#define PA_READ_Level(name, a) r.byte(#name, &name, a);
#define PA_READ_Text(name, a) r.text(#name, name, a);
// A stored password (older profiles kept one) is left unread.
#define PA_READ_Password(name, a)
#define PA_READ_U16(name, a) r.u16(#name, &name, a);
#define PA_READ_I32(name, a) r.i32(#name, &name, a);
#define PA_READ_IdList(name, a) r.ids(#name "Count", #name, &name);
#define PA_READ_SearchList(name, a) r.searches(#name "Count", #name, &name);
#define PA_READ(kind, name, a) PA_READ_##kind(name, a)
    PA_PARTY_MEMBER_SETTINGS(PA_READ)
#undef PA_READ
    if (casual_weatherType > EWeatherType_Random)
        casual_weatherType = EWeatherType_Random;
    // A weather type past Random has just been turned into Random, which does not lower the
    // answer, in line with the enumerated settings.
    return r.sound;
}

// ---------------------------------------------------------------- Lua class "CPartyMemberSettings"

namespace {

// The member pointer is a template argument, so each level setting gets its own plain function to
// register. Scripts see fractions: one that sets 0.5 reads back about 0.502, the nearest byte
// step.
template <auto M>
float getLevel(const Settings& s)
{
    return Settings::levelOf(s.*M);
}
template <auto M>
void setLevel(Settings& s, double value)
{
    s.*M = Settings::levelByte(value);
}

template <auto M>
int32_t countOf(const Settings& s)
{
    return (s.*M).count;
}

// The 0-based entry of a 1-based index within the list's count, else the script's error.
int32_t checkedEntry(lua_State* L, lua_Integer index, int32_t count)
{
    // The error call does not return, so the subtraction below sees valid indices only. With three
    // entries, 1 to 3 pass and become 0 to 2; an empty list refuses every index.
    if (index < 1 || index > count)
        luaL_error(L, "index %d is outside the list's %d entries", int(index), int(count));
    return int32_t(index - 1);
}

// Must run before the count is raised: the error leaves the function at once, with the list
// unchanged.
template <class List>
void checkRoom(lua_State* L, const List& list)
{
    if (list.full())
        luaL_error(L, "the list already holds its %d entries", int(List::kCapacity));
}

// Serves both kinds of list. The entries behind the removed one move down, so a script that
// removes several should go from the highest index to the lowest.
template <auto M>
void removeEntry(Settings& s, lua_State* L, paLuaInteger index)
{
    (s.*M).removeAt(checkedEntry(L, index.value, (s.*M).count));
}

// The id list's new slot is not cleared: it shows what a removed entry left.
template <auto M>
int32_t addNewId(Settings& s, lua_State* L)
{
    checkRoom(L, s.*M);
    // The script receives the number in the slot, not access to the slot. After removing the first
    // of 5, 7, 9, the stale third slot still holds 9, and that is what is added and returned.
    return (s.*M).entries[(s.*M).count++];
}
template <auto M>
void addId(Settings& s, lua_State* L, int32_t id)
{
    checkRoom(L, s.*M);
    (s.*M).entries[(s.*M).count++] = id;
}
template <auto M>
int32_t getId(Settings& s, lua_State* L, paLuaInteger index)
{
    return (s.*M).entries[checkedEntry(L, index.value, (s.*M).count)];
}

// Unlike a new id, a new search starts from default criteria. The script receives a view of the
// entry itself, so its changes land in the list. After a removal the same view may show another
// entry, because entries move between slots.
template <auto M>
paLuaView<CSharingSearchCriteria> addNewSearch(Settings& s, lua_State* L)
{
    checkRoom(L, s.*M);
    CSharingSearchCriteria& entry = (s.*M).entries[(s.*M).count++];
    entry = CSharingSearchCriteria();
    return {&entry};
}
// The criteria are copied, so later changes to the script's own object do not reach the list.
template <auto M>
void addSearch(Settings& s, lua_State* L, const CSharingSearchCriteria& criteria)
{
    checkRoom(L, s.*M);
    (s.*M).entries[(s.*M).count++] = criteria;
}
// Also a view into the list, not a copy: edits change the stored search directly.
template <auto M>
paLuaView<CSharingSearchCriteria> getSearch(Settings& s, lua_State* L, paLuaInteger index)
{
    return {&(s.*M).entries[checkedEntry(L, index.value, (s.*M).count)]};
}

} // namespace

paLuaClassInfo g_CPartyMemberSettingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPartyMemberSettings, g_CPartyMemberSettingsRegistration);

void luaRegisterCPartyMemberSettings(paLuaTableScope& scope)
{
    // The criteria class is registered first, because the search lists' methods take and return
    // its objects.
    luaRunClassRegistration(scope, g_CSharingSearchCriteriaRegistration);
#define PA_LUA_Bool(name, a) .field(#name, &Settings::name)
#define PA_LUA_Byte(name, a) .field(#name, &Settings::name)
#define PA_LUA_AutomatedFielding(name, a) .field(#name, &Settings::name)
#define PA_LUA_PitchType(name, a) .field(#name, &Settings::name)
#define PA_LUA_PitchHardness(name, a) .field(#name, &Settings::name)
#define PA_LUA_PitchCracks(name, a) .field(#name, &Settings::name)
// A property instead of a plain field, since the stored byte has to be converted in both
// directions.
#define PA_LUA_Level(name, a) .property(#name, getLevel<&Settings::name>, setLevel<&Settings::name>)
// Display texts: cut to the field at a character boundary.
#define PA_LUA_Text(name, a) .fixedText<&Settings::name>(#name)
// Scripts can use the password like other texts, but it lives in memory only: writing stores zeros
// and reading skips it.
#define PA_LUA_Password(name, a) .fixedText<&Settings::name>(#name)
#define PA_LUA_U16(name, a) .field(#name, &Settings::name)
#define PA_LUA_I32(name, a) .field(#name, &Settings::name)
// A list named X becomes the property countOf_X and the methods addNew_X, add_X, remove_X and
// get_X. The indices passed to the last two start at 1.
#define PA_LUA_IdList(name, a)                                \
    .property("countOf_" #name, countOf<&Settings::name>)     \
        .method("addNew_" #name, addNewId<&Settings::name>)   \
        .method("add_" #name, addId<&Settings::name>)         \
        .method("remove_" #name, removeEntry<&Settings::name>) \
        .method("get_" #name, getId<&Settings::name>)
#define PA_LUA_SearchList(name, a)                              \
    .property("countOf_" #name, countOf<&Settings::name>)       \
        .method("addNew_" #name, addNewSearch<&Settings::name>) \
        .method("add_" #name, addSearch<&Settings::name>)       \
        .method("remove_" #name, removeEntry<&Settings::name>)  \
        .method("get_" #name, getSearch<&Settings::name>)
#define PA_LUA(kind, name, a) PA_LUA_##kind(name, a)
    // The whole list expands inside this one call chain, so each PA_LUA macro must begin with a
    // dot and must not end in a semicolon.
    luaBeginClass<Settings>(scope, "CPartyMemberSettings")
        PA_PARTY_MEMBER_SETTINGS(PA_LUA)
        .method("getHavePlayedMatchAtAllGrounds", &Settings::getHavePlayedMatchAtAllGrounds)
        .method("getHaveCompletedAllTutorials", &Settings::getHaveCompletedAllTutorials)
        .constant("MAX_SAVED_SEARCHES", Settings::MAX_SAVED_SEARCHES);
#undef PA_LUA
}

// Unity builds compile this file with others: its macros end here.
#undef PA_DECLARE_AutomatedFielding
#undef PA_DECLARE_Bool
#undef PA_DECLARE_Byte
#undef PA_DECLARE_I32
#undef PA_DECLARE_IdList
#undef PA_DECLARE_Level
#undef PA_DECLARE_Password
#undef PA_DECLARE_PitchCracks
#undef PA_DECLARE_PitchHardness
#undef PA_DECLARE_PitchType
#undef PA_DECLARE_SearchList
#undef PA_DECLARE_Text
#undef PA_DECLARE_U16
#undef PA_LUA_AutomatedFielding
#undef PA_LUA_Bool
#undef PA_LUA_Byte
#undef PA_LUA_I32
#undef PA_LUA_IdList
#undef PA_LUA_Level
#undef PA_LUA_Password
#undef PA_LUA_PitchCracks
#undef PA_LUA_PitchHardness
#undef PA_LUA_PitchType
#undef PA_LUA_SearchList
#undef PA_LUA_Text
#undef PA_LUA_U16
#undef PA_READ_AutomatedFielding
#undef PA_READ_Bool
#undef PA_READ_Byte
#undef PA_READ_I32
#undef PA_READ_IdList
#undef PA_READ_Level
#undef PA_READ_Password
#undef PA_READ_PitchCracks
#undef PA_READ_PitchHardness
#undef PA_READ_PitchType
#undef PA_READ_SearchList
#undef PA_READ_Text
#undef PA_READ_U16
#undef PA_WRITE_AutomatedFielding
#undef PA_WRITE_Bool
#undef PA_WRITE_Byte
#undef PA_WRITE_I32
#undef PA_WRITE_IdList
#undef PA_WRITE_Level
#undef PA_WRITE_Password
#undef PA_WRITE_PitchCracks
#undef PA_WRITE_PitchHardness
#undef PA_WRITE_PitchType
#undef PA_WRITE_SearchList
#undef PA_WRITE_Text
#undef PA_WRITE_U16
