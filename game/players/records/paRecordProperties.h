#pragma once
// Binding helpers of the player simulation's byte records, whose fields keep
// the record conventions: an enum stored as an int32 (the builder's
// enumField), an 8-bit id with 128 for none (nil in Lua), a bool as one byte,
// a CGuid whose zero reads as nil, and a fixed name shorter than its field.
// Included only by binding source files, after paLuaBind.h.
#include "engine/core/text/paFixedText.h"
#include "game/players/records/CRecordOptional.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>
#include <cstring>

template <class R, uint8_t R::*M>
paLuaId getIdField(const R& record)
{
    return paLuaId{record.*M};
}
template <class R, uint8_t R::*M>
void setIdField(R& record, paLuaId id)
{
    record.*M = id.value;
}

template <class R, CGuid R::*M>
paLuaOptional<CGuid> getGuidField(const R& record)
{
    return luaOptionalGuid(record.*M);
}
template <class R, CGuid R::*M>
void setGuidField(R& record, paLuaOptional<CGuid> guid)
{
    record.*M = guidOrZero(guid);
}

// A name for a fixed field of N bytes: shorter than N, so the field keeps its
// terminating zero; a longer text is the argument's error, never cut (a cut
// name would name something else).
template <int32_t N>
struct paFixedName {
    char text[N];
};
template <int32_t N>
paFixedName<N> luaCheckFixedName(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    if (length >= size_t(N))
        luaL_argerror(L, index, lua_pushfstring(L, "a name of at most %d bytes expected, got %d", N - 1, int(length)));
    paFixedName<N> name;
    writeFixedIdentifier(name.text, N, text, length);
    return name;
}

template <class R, int32_t N, char (R::*M)[N]>
paLuaPushed getNameField(const R& record, lua_State* L)
{
    return paLuaPushed{luaPushFixedString(L, record.*M, N)};
}
template <class R, int32_t N, char (R::*M)[N]>
void setNameField(R& record, paLuaChecked<luaCheckFixedName<N>> name)
{
    std::memcpy(record.*M, name.value.text, size_t(N));
}

// An optional value: nil when absent; nil clears the value and the byte.
template <class R, class T, CRecordOptional<T> R::*M>
paLuaOptional<T> getOptional(const R& record)
{
    paLuaOptional<T> result;
    result.present = (record.*M).present != 0;
    result.value = (record.*M).value;
    return result;
}
template <class R, class T, CRecordOptional<T> R::*M>
void setOptional(R& record, paLuaOptional<T> value)
{
    record.*M = CRecordOptional<T>();
    if (value.present) {
        (record.*M).value = value.value;
        (record.*M).present = 1;
    }
}

#define TV_ENUM_FIELD(Record, E, name) .enumField<E, &Record::name>(#name)
#define TV_ID_FIELD(Record, name) .property(#name, &getIdField<Record, &Record::name>, &setIdField<Record, &Record::name>)
#define TV_BOOL_FIELD(Record, name) .byteFlag<&Record::name>(#name)
#define TV_GUID_FIELD(Record, name) .property(#name, &getGuidField<Record, &Record::name>, &setGuidField<Record, &Record::name>)
#define TV_NAME_FIELD(Record, N, name) .property(#name, &getNameField<Record, N, &Record::name>, &setNameField<Record, N, &Record::name>)
#define TV_OPTIONAL(R, T, name) .property(#name, &getOptional<R, T, &R::name>, &setOptional<R, T, &R::name>)
