#include "engine/panet/marshal/paMarshalMembers.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaSortedKeys.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Metatables followed by paMarshalRawLookup: class chains are short.
constexpr int32_t kMaxIndexChain = 16;

// Room for the fields of a decoded struct.
constexpr int kStructFieldRoom = 10;
// Room made at once for a decoded array or map: a count read from a peer is
// only a claim until its elements have decoded.
constexpr int kPreallocatedElements = 256;

bool buildFail(char* error, int32_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool buildFail(char* error, int32_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(error, size_t(capacity), format, args);
    va_end(args);
    return false;
}

// The string field of the description at index, or null.
const char* stringField(lua_State* L, int index, const char* field, size_t* length)
{
    lua_pushstring(L, field);
    lua_rawget(L, index);
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, length) : nullptr;
    lua_settop(L, -2); // the text stays alive in the description table
    return text;
}

bool isInteger(double value) { return value == std::floor(value); }

// Reading: one more Lua value made from the block.
bool spend(paMarshalContext& context)
{
    if (--context.valueBudget >= 0)
        return true;
    context.serialiser->setFailed();
    return paMarshalFail(context, "the block decodes to more values than its size allows");
}

bool checkCoded(paMarshalContext& context, const paMemberCoder& coder)
{
    if (context.serialiser->isOk())
        return true;
    return paMarshalFail(context, "member '%s' could not be coded", coder.name.c_str());
}

bool expectType(paMarshalContext& context, const paMemberCoder& coder, int type)
{
    lua_State* L = context.L;
    if (lua_type(L, -1) == type)
        return true;
    return paMarshalFail(context, "member '%s': %s expected, got %s", coder.name.c_str(), lua_typename(L, type),
                         luaL_typename(L, -1));
}

bool codeNumber(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    uint64_t bits = 0;
    if (context.serialiser->isWriting()) {
        if (!expectType(context, coder, LUA_TNUMBER))
            return false;
        const double value = lua_tonumber(L, -1);
        memcpy(&bits, &value, sizeof bits);
    }
    serialiseUInt64(*context.serialiser, &bits);
    if (!checkCoded(context, coder))
        return false;
    if (context.serialiser->isReading()) {
        double value;
        memcpy(&value, &bits, sizeof value);
        lua_pushnumber(L, value);
    }
    return true;
}

bool codeInteger(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    int32_t value = 0;
    if (context.serialiser->isWriting()) {
        if (!expectType(context, coder, LUA_TNUMBER))
            return false;
        const double number = lua_tonumber(L, -1);
        if (!(number >= -2147483648.0 && number <= 2147483647.0) || !isInteger(number))
            return paMarshalFail(context, "member '%s': %g is not a 32-bit integer", coder.name.c_str(), number);
        value = int32_t(number);
    }
    serialiseInt32(*context.serialiser, &value);
    if (!checkCoded(context, coder))
        return false;
    if (context.serialiser->isReading())
        lua_pushinteger(L, value);
    return true;
}

bool codeString(paMarshalContext& context, const paMemberCoder& coder, bool interned)
{
    lua_State* L = context.L;
    paString text;
    if (context.serialiser->isWriting()) {
        if (!expectType(context, coder, LUA_TSTRING))
            return false;
        size_t length = 0;
        const char* chars = lua_tolstring(L, -1, &length);
        if (length > size_t(paStreamCoder::kMaxStringLength))
            return paMarshalFail(context, "member '%s': a string of %d characters (at most %d)",
                                 coder.name.c_str(), int32_t(std::min<size_t>(length, INT32_MAX)),
                                 paStreamCoder::kMaxStringLength);
        text = paString::fromChars(chars, int32_t(length));
    }
    if (interned)
        serialiseString(*context.serialiser, paSerialisedString{&text, &coder.category});
    else
        serialiseStringRaw(*context.serialiser, &text);
    if (!checkCoded(context, coder))
        return false;
    if (context.serialiser->isReading())
        lua_pushlstring(L, text.isNull() ? "" : text.c_str(), text.isNull() ? 0 : size_t(text.length()));
    return true;
}

bool codeOptional(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    bool isNil = context.serialiser->isWriting() && lua_isnil(L, -1);
    serialiseBool(*context.serialiser, &isNil);
    if (!checkCoded(context, coder))
        return false;
    if (isNil) {
        if (context.serialiser->isReading())
            lua_pushnil(L);
        return true;
    }
    return paCodeMember(context, *coder.encapsulated);
}

bool codeObject(paMarshalContext& context, const paMemberCoder& coder)
{
    switch (coder.instance) {
    case paMemberCoder::kClass:
        if (!coder.classEntry->luaSerialise)
            return paMarshalFail(context, "member '%s': class %s has no Lua form", coder.name.c_str(),
                                 coder.classEntry->name.c_str());
        return coder.classEntry->luaSerialise(context, *coder.classEntry);
    case paMemberCoder::kObjectType:
    case paMemberCoder::kValueType:
        return coder.serialise(context);
    case paMemberCoder::kPolymorphic:
        return context.marshaller->codeLuaObject(context);
    case paMemberCoder::kNoInstance:
        break;
    }
    return paMarshalFail(context, "member '%s' has no type to code", coder.name.c_str());
}

bool codeBool(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    bool value = context.serialiser->isWriting() && lua_toboolean(L, -1);
    serialiseBool(*context.serialiser, &value);
    if (!checkCoded(context, coder))
        return false;
    if (context.serialiser->isReading())
        lua_pushboolean(L, value);
    return true;
}

bool codeArray(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    uint16_t count = 0;
    if (context.serialiser->isWriting()) {
        if (!expectType(context, coder, LUA_TTABLE))
            return false;
        const size_t length = lua_objlen(L, -1);
        if (length > UINT16_MAX)
            return paMarshalFail(context, "member '%s': an array of %zu elements (at most %d)", coder.name.c_str(),
                                 length, int32_t(UINT16_MAX));
        count = uint16_t(length);
        serialiseUInt16(*context.serialiser, &count);
        for (int32_t i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            const bool ok = paCodeMember(context, *coder.encapsulated);
            lua_settop(L, -2);
            if (!ok)
                return false;
        }
        return checkCoded(context, coder);
    }
    serialiseUInt16(*context.serialiser, &count);
    if (!checkCoded(context, coder))
        return false;
    if (count > context.valueBudget) {
        context.serialiser->setFailed();
        return paMarshalFail(context, "member '%s': an array of %d elements", coder.name.c_str(), int32_t(count));
    }
    lua_createtable(L, std::min<int>(count, kPreallocatedElements), 0);
    for (int32_t i = 1; i <= count; ++i) {
        if (!spend(context) || !paCodeMember(context, *coder.encapsulated)) {
            lua_settop(L, -2);
            return false;
        }
        lua_rawseti(L, -2, i);
    }
    return true;
}

bool writeMap(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    if (!expectType(context, coder, LUA_TTABLE))
        return false;
    const int table = lua_gettop(L);
    // Keys in byte order: the coded bytes are the same on every machine.
    const char* badType = nullptr;
    const int32_t count = luaPushSortedKeys(L, table, &badType);
    if (count == kLuaKeysBadType)
        return paMarshalFail(context, "member '%s': a map key of type %s (string keys only)", coder.name.c_str(),
                             badType);
    const int keys = table + 1;
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, keys, i);
        size_t length = 0;
        const char* chars = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        lua_settop(L, keys);
        if (!chars) {
            lua_settop(L, table);
            return paMarshalFail(context, "member '%s': a map key of type number (string keys only)",
                                 coder.name.c_str());
        }
        if (length > size_t(paStreamCoder::kMaxStringLength)) {
            lua_settop(L, table);
            return paMarshalFail(context, "member '%s': a map key of %zu characters (at most %d)",
                                 coder.name.c_str(), length, paStreamCoder::kMaxStringLength);
        }
    }
    int32_t coded = count;
    serialiseInt32(*context.serialiser, &coded);
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, keys, i);
        size_t length = 0;
        const char* chars = lua_tolstring(L, -1, &length);
        paString text = paString::fromChars(chars, int32_t(length));
        serialiseStringRaw(*context.serialiser, &text);
        lua_rawget(L, table);
        const bool ok = paCodeMember(context, *coder.encapsulated);
        lua_settop(L, keys);
        if (!ok) {
            lua_settop(L, table);
            return false;
        }
    }
    lua_settop(L, table);
    return checkCoded(context, coder);
}

bool readMap(paMarshalContext& context, const paMemberCoder& coder)
{
    lua_State* L = context.L;
    int32_t count = 0;
    serialiseInt32(*context.serialiser, &count);
    if (!checkCoded(context, coder))
        return false;
    if (count < 0 || count > context.valueBudget) {
        context.serialiser->setFailed();
        return paMarshalFail(context, "member '%s': a map of %d entries", coder.name.c_str(), count);
    }
    lua_createtable(L, 0, std::min<int>(count, kPreallocatedElements));
    for (int32_t i = 0; i < count; ++i) {
        paString key;
        serialiseStringRaw(*context.serialiser, &key);
        if (!checkCoded(context, coder) || !spend(context)) {
            lua_settop(L, -2);
            return false;
        }
        lua_pushlstring(L, key.c_str(), size_t(key.length()));
        if (!paCodeMember(context, *coder.encapsulated)) {
            lua_settop(L, -3);
            return false;
        }
        lua_rawset(L, -3);
    }
    return true;
}

// Sets the metatable of the decoded table on top: the class of the type's
// name in _CLASSES, or its "__immutableMT" when the class is immutable.
void setStructMetatable(lua_State* L, const paString& typeName)
{
    lua_pushstring(L, "_CLASSES");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -2);
        return;
    }
    lua_pushlstring(L, typeName.c_str(), size_t(typeName.length()));
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -3);
        return;
    }
    lua_pushstring(L, "__immutable");
    lua_rawget(L, -2);
    const bool immutable = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_settop(L, -2);
    if (immutable) {
        lua_pushstring(L, "__immutableMT");
        lua_rawget(L, -2);
        lua_replace(L, -2);
    }
    if (lua_istable(L, -1))
        lua_setmetatable(L, -3);
    else
        lua_settop(L, -2);
    lua_settop(L, -2); // _CLASSES
}

} // namespace

bool paMarshalFail(paMarshalContext& context, const char* format, ...)
{
    if (context.error[0] != 0)
        return false;
    va_list args;
    va_start(args, format);
    vsnprintf(context.error, sizeof context.error, format, args);
    va_end(args);
    return false;
}

void paMarshalRawLookup(lua_State* L, int index, const char* name)
{
    lua_pushvalue(L, index);
    for (int32_t i = 0; i < kMaxIndexChain; ++i) {
        if (!lua_istable(L, -1))
            break;
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_replace(L, -2);
            return;
        }
        lua_settop(L, -2);
        if (!lua_getmetatable(L, -1))
            break;
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        lua_replace(L, -3);
        lua_settop(L, -2);
    }
    lua_settop(L, -2);
    lua_pushnil(L);
}

namespace {

// Members inside members (optional, array and map elements), at most: a
// description that holds itself must fail, not recurse without end.
constexpr int32_t kMaxMemberNesting = 32;

paMemberCoder* buildMember(lua_State* L, int index, const CMarshallingRegistrar& registrar,
                           paFindEntryFn entryOfName, void* user, char* error, int32_t capacity, int32_t nesting);

} // namespace

paMemberCoder* paBuildMemberCoder(lua_State* L, int index, const CMarshallingRegistrar& registrar,
                                  paFindEntryFn entryOfName, void* user, char* error, int32_t capacity)
{
    return buildMember(L, index, registrar, entryOfName, user, error, capacity, 0);
}

namespace {

paMemberCoder* buildMember(lua_State* L, int index, const CMarshallingRegistrar& registrar,
                           paFindEntryFn entryOfName, void* user, char* error, int32_t capacity, int32_t nesting)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    if (!lua_istable(L, index)) {
        buildFail(error, capacity, "a member description is a %s, not a table", luaL_typename(L, index));
        return nullptr;
    }
    size_t length = 0;
    const char* name = stringField(L, index, "name", &length);
    if (!name) {
        buildFail(error, capacity, "a member description without a \"name\"");
        return nullptr;
    }
    lua_pushstring(L, "__marshalling_type");
    lua_rawget(L, index);
    const double code = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -1.0;
    lua_settop(L, -2);
    if (!(code >= 0 && code <= double(kMarshalNotCoded)) || !isInteger(code)) {
        buildFail(error, capacity, "member '%s': \"__marshalling_type\" is not a member code from 0 to 10", name);
        return nullptr;
    }

    paMemberCoder* coder = new (paAllocObject(sizeof(paMemberCoder), nullptr, "a member coder")) paMemberCoder();
    coder->marshallingType = int32_t(code);
    coder->name = paString::fromChars(name, int32_t(length));
    coder->instance = paMemberCoder::kNoInstance;
    bool ok = true;
    switch (coder->marshallingType) {
    case kMarshalInternedString: {
        const char* category = stringField(L, index, "string_category", &length);
        coder->category = category ? paString::fromChars(category, int32_t(length)) : paString();
        break;
    }
    case kMarshalOptional:
    case kMarshalArray:
    case kMarshalMap:
        lua_pushstring(L, "encapsulated_type");
        lua_rawget(L, index);
        if (nesting >= kMaxMemberNesting || !lua_checkstack(L, 8)) {
            ok = buildFail(error, capacity, "member '%s': members nested deeper than %d", name, kMaxMemberNesting);
        } else {
            coder->encapsulated =
                buildMember(L, -1, registrar, entryOfName, user, error, capacity, nesting + 1);
            ok = coder->encapsulated != nullptr;
        }
        lua_settop(L, -2);
        break;
    case kMarshalObject:
    case kMarshalValue: {
        const char* instanceName = stringField(L, index, "instance_type", &length);
        if (!instanceName) {
            ok = buildFail(error, capacity, "member '%s' has no \"instance_type\"", name);
            break;
        }
        const paString instance = paString::fromChars(instanceName, int32_t(length));
        const bool object = coder->marshallingType == kMarshalObject;
        if (object && registrar.findClass(instance)) {
            coder->instance = paMemberCoder::kClass;
        } else if (object && registrar.findObjectType(instance)) {
            coder->instance = paMemberCoder::kObjectType;
            coder->serialise = registrar.findObjectType(instance)->serialise;
        } else if (object) {
            coder->instance = paMemberCoder::kPolymorphic;
        } else if (registrar.findValueType(instance)) {
            coder->instance = paMemberCoder::kValueType;
            coder->serialise = registrar.findValueType(instance)->serialise;
        } else if (registrar.findClass(instance)) {
            coder->instance = paMemberCoder::kClass;
        } else {
            ok = buildFail(error, capacity, "member '%s': \"%s\" is not a registered value type or class", name,
                           instanceName);
        }
        if (coder->instance == paMemberCoder::kClass) {
            coder->classEntry = entryOfName(user, instance);
            ok = coder->classEntry != nullptr;
        }
        break;
    }
    default:
        break;
    }
    if (!ok) {
        paDestroyMemberCoder(coder);
        return nullptr;
    }
    return coder;
}

} // namespace

void paDestroyMemberCoder(paMemberCoder* coder)
{
    if (!coder)
        return;
    paDestroyMemberCoder(coder->encapsulated);
    coder->~paMemberCoder();
    paFree(coder);
}

bool paCodeMember(paMarshalContext& context, const paMemberCoder& coder)
{
    if (context.serialiser->isReading() && !context.serialiser->isOk())
        return paMarshalFail(context, "the block is outside the format");
    switch (coder.marshallingType) {
    case kMarshalNumber: return codeNumber(context, coder);
    case kMarshalInteger: return codeInteger(context, coder);
    case kMarshalString: return codeString(context, coder, false);
    case kMarshalInternedString: return codeString(context, coder, true);
    case kMarshalOptional: return codeOptional(context, coder);
    case kMarshalObject:
    case kMarshalValue: return codeObject(context, coder);
    case kMarshalBool: return codeBool(context, coder);
    case kMarshalArray: return codeArray(context, coder);
    case kMarshalMap:
        return context.serialiser->isWriting() ? writeMap(context, coder) : readMap(context, coder);
    default: break;
    }
    return paMarshalFail(context, "member '%s' has code %d", coder.name.c_str(), coder.marshallingType);
}

bool paCodeStruct(paMarshalContext& context, const CMarshallerEntry& entry)
{
    lua_State* L = context.L;
    if (++context.depth > CMarshaller::kMaxDepth || !lua_checkstack(L, 16)) {
        --context.depth;
        context.serialiser->setFailed();
        return paMarshalFail(context, "%s: objects nested deeper than %d", entry.name.c_str(),
                             CMarshaller::kMaxDepth);
    }
    bool ok = true;
    if (context.serialiser->isWriting()) {
        const int table = lua_gettop(L);
        if (!lua_istable(L, table)) {
            --context.depth;
            return paMarshalFail(context, "%s: a table expected, got %s", entry.name.c_str(), luaL_typename(L, table));
        }
        for (paMemberCoder* member : entry.members) {
            paMarshalRawLookup(L, table, member->name.c_str());
            ok = paCodeMember(context, *member);
            lua_settop(L, table);
            if (!ok)
                break;
        }
    } else {
        lua_createtable(L, 0, kStructFieldRoom);
        for (paMemberCoder* member : entry.members) {
            lua_pushlstring(L, member->name.c_str(), size_t(member->name.length()));
            ok = paCodeMember(context, *member);
            if (!ok) {
                lua_settop(L, -3);
                break;
            }
            lua_rawset(L, -3);
        }
        if (ok)
            setStructMetatable(L, entry.name);
    }
    --context.depth;
    return ok;
}

bool paMarshalEnumerator(paMarshalContext& context, const paLuaClassInfo* info, const char* name, int32_t count)
{
    lua_State* L = context.L;
    uint64_t value = 0;
    if (context.serialiser->isWriting()) {
        const void* held = luaToClassInstance(L, info, -1);
        if (!held)
            return paMarshalFail(context, "a %s expected, got %s", name, luaL_typename(L, -1));
        value = uint64_t(uint32_t(*static_cast<const int32_t*>(held)));
    }
    serialiseRangedUInt64(*context.serialiser, &value, uint64_t(count));
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "%s: no value of range %d", name, int(count));
    if (context.serialiser->isReading()) {
        // A state where the enum is not bound has no enumerator to give.
        if (!info->push) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "%s is not bound", name);
        }
        const int32_t enumerator = int32_t(value);
        info->push(L, info, &enumerator);
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            context.serialiser->setFailed();
            return paMarshalFail(context, "%s is not bound in this state", name);
        }
    }
    return true;
}
