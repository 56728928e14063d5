#include "game/rules/format/CRuleDict.h"

#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/ids/CGuid.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- values

CRuleValue CRuleValue::nil()
{
    CRuleValue v;
    memset(&v, 0, sizeof v);
    return v;
}

CRuleValue CRuleValue::boolean(bool value)
{
    CRuleValue v = nil();
    v.bytes[0] = value ? 1 : 0;
    v.bytes[15] = kBool;
    return v;
}

CRuleValue CRuleValue::number(double value)
{
    CRuleValue v = nil();
    memcpy(v.bytes, &value, sizeof value);
    v.bytes[15] = kNumber;
    return v;
}

bool CRuleValue::string(const char* text, size_t length, CRuleValue* out)
{
    if (length > size_t(kPayloadBytes))
        return false;
    CRuleValue v = nil();
    memcpy(v.bytes, text, length);
    v.bytes[15] = kString;
    *out = v;
    return true;
}

CRuleValue CRuleValue::point(const vec2& value)
{
    CRuleValue v = nil();
    memcpy(v.bytes, &value.x, 4);
    memcpy(v.bytes + 4, &value.y, 4);
    v.bytes[15] = kVec2;
    return v;
}

CRuleValue CRuleValue::guid(const CGuid& value)
{
    CRuleValue v = nil();
    memcpy(v.bytes, &value.value, 8);
    v.bytes[15] = kGuid;
    return v;
}

double CRuleValue::asNumber() const
{
    double d;
    memcpy(&d, bytes, sizeof d);
    return d;
}

// ---------------------------------------------------------------- dictionary

namespace {

// Byte order as unsigned characters; a slot holds at most 32 bytes.
int compareName(const char* key, const char* slot)
{
    for (int32_t i = 0; i < CRuleDict::kNameBytes; ++i) {
        const unsigned char a = static_cast<unsigned char>(key[i]);
        const unsigned char b = static_cast<unsigned char>(slot[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
    return key[CRuleDict::kNameBytes] == 0 ? 0 : 1;
}

// A finite number, else nothing is read.
bool finiteNumber(const CRuleValue* value, double* out)
{
    if (!value)
        return false;
    const double d = value->asNumber();
    if (!std::isfinite(d))
        return false;
    *out = d;
    return true;
}

} // namespace

void CRuleDict::reset()
{
    memset(this, 0, sizeof *this);
}

CRuleDict::SetResult CRuleDict::set(const char* name, const CRuleValue& value)
{
    return set(name, strlen(name), value);
}

CRuleDict::SetResult CRuleDict::set(const char* name, size_t length, const CRuleValue& value)
{
    if (length >= size_t(kNameBytes))
        return SetResult::NameTooLong;
    if (memchr(name, 0, length))
        return SetResult::NameHasZero;
    bool found = false;
    const int32_t slot = findEntry(name, &found);
    if (!found) {
        const int32_t n = size();
        if (n >= kMaxEntries)
            return SetResult::Full;
        memmove(names[slot + 1], names[slot], size_t(n - slot) * kNameBytes);
        memmove(&values[slot + 1], &values[slot], size_t(n - slot) * sizeof(CRuleValue));
        writeFixedIdentifier(names[slot], kNameBytes, name, length);
        count = n + 1;
    }
    values[slot] = value;
    return SetResult::Stored;
}

int32_t CRuleDict::findEntry(const char* name, bool* found) const
{
    // The names are kept in byte order: the first slot whose name is not
    // below the key is where it is or would go.
    int32_t low = 0;
    int32_t high = size();
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (compareName(name, names[middle]) > 0)
            low = middle + 1;
        else
            high = middle;
    }
    *found = low < size() && compareName(name, names[low]) == 0;
    return low;
}

const CRuleValue* CRuleDict::findValue(const char* name, uint8_t tag) const
{
    bool found = false;
    const int32_t slot = findEntry(name, &found);
    if (!found || values[slot].tag() != tag)
        return nullptr;
    return &values[slot];
}

bool CRuleDict::tryGetBool(const char* name, bool* out) const
{
    const CRuleValue* value = findValue(name, CRuleValue::kBool);
    if (!value)
        return false;
    *out = value->bytes[0] != 0;
    return true;
}

bool CRuleDict::getBool(const char* name) const
{
    bool found = false;
    const int32_t slot = findEntry(name, &found);
    if (!found)
        return false;
    const CRuleValue& value = values[slot];
    return value.tag() == CRuleValue::kBool ? value.bytes[0] != 0 : true;
}

bool CRuleDict::getInt(const char* name, int32_t* out) const
{
    double d;
    if (!finiteNumber(findValue(name, CRuleValue::kNumber), &d))
        return false;
    if (d >= 2147483647.0)
        *out = INT32_MAX;
    else if (d <= -2147483648.0)
        *out = INT32_MIN;
    else
        *out = int32_t(d);
    return true;
}

bool CRuleDict::getFloat(const char* name, float* out) const
{
    double d;
    if (!finiteNumber(findValue(name, CRuleValue::kNumber), &d))
        return false;
    // Beyond the float range the rounding gives an infinity of the sign.
    *out = std::fabs(d) <= double(FLT_MAX) ? float(d) : (d < 0 ? -INFINITY : INFINITY);
    return true;
}

bool CRuleDict::getId(const char* name, uint8_t* out) const
{
    double d;
    if (!finiteNumber(findValue(name, CRuleValue::kNumber), &d))
        return false;
    const double t = std::trunc(d);
    *out = t < 0.0 || t > 2147483647.0 ? kNoId : uint8_t(int64_t(t) & 0xFF);
    return true;
}

const CRuleDict* CRuleDict::findInGameState(const CGameEntityManager& state)
{
    const void* member = state.findNamed(kGameStateName);
    if (!member)
        return nullptr;
    uint32_t size = 0;
    const uint32_t offset = uint32_t(static_cast<const uint8_t*>(member) - state.data());
    if (state.builtClass(offset, &size) != &g_CRuleDictClassInfo || size < sizeof(CRuleDict))
        return nullptr;
    return static_cast<const CRuleDict*>(member);
}

bool CRuleDict::readNumberRule(const CGameEntityManager& state, const char* name, double* value)
{
    const CRuleDict* rules = findInGameState(state);
    const CRuleValue* found = rules ? rules->findValue(name, CRuleValue::kNumber) : nullptr;
    if (!found)
        return false;
    *value = found->asNumber();
    return true;
}

// ---------------------------------------------------------------- Lua class "CRuleDict"

paLuaClassInfo g_CRuleDictClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRuleDict, g_CRuleDictRegistration);

namespace {

// The value at a stack slot, by its Lua type; anything else is the argument
// error the scripts know ("RuleDict value type").
CRuleValue checkValue(lua_State* L, int index, const char* name)
{
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL: return CRuleValue::nil();
    case LUA_TBOOLEAN: return CRuleValue::boolean(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return CRuleValue::number(lua_tonumber(L, index));
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        CRuleValue value;
        if (!CRuleValue::string(text, length, &value))
            luaL_error(L, "CRuleDict: the string value of \"%s\" has %d bytes; a string value holds at most %d", name,
                       int(length), int(CRuleValue::kPayloadBytes));
        return value;
    }
    case LUA_TUSERDATA: {
        const paLuaClassInfo* info = luaUserdataClass(L, index);
        if (info == &g_vec2ClassInfo)
            return CRuleValue::point(luaCheckArgument<vec2>(L, index));
        if (info == &g_CGuidClassInfo)
            return CRuleValue::guid(luaCheckArgument<CGuid>(L, index));
        break;
    }
    default: break;
    }
    luaL_typerror(L, index, "RuleDict value type");
    return CRuleValue::nil();
}

void pushValue(lua_State* L, const CRuleValue& value)
{
    switch (value.tag()) {
    case CRuleValue::kBool: lua_pushboolean(L, value.bytes[0] != 0); return;
    case CRuleValue::kNumber: lua_pushnumber(L, value.asNumber()); return;
    case CRuleValue::kString:
        lua_pushlstring(L, reinterpret_cast<const char*>(value.bytes),
                        strnlen(reinterpret_cast<const char*>(value.bytes), CRuleValue::kPayloadBytes));
        return;
    case CRuleValue::kVec2: {
        vec2 v;
        memcpy(&v.x, value.bytes, 4);
        memcpy(&v.y, value.bytes + 4, 4);
        luaPushValue(L, v);
        return;
    }
    case CRuleValue::kGuid: {
        CGuid guid;
        memcpy(&guid.value, value.bytes, 8);
        luaPushValue(L, guid); // the zero id is nil
        return;
    }
    default: lua_pushnil(L); return;
    }
}

void pushName(lua_State* L, const CRuleDict& dict, int32_t slot)
{
    lua_pushlstring(L, dict.nameAt(slot), strnlen(dict.nameAt(slot), CRuleDict::kNameBytes));
}

// A name a script gives: a string of at most 31 bytes without a zero byte.
const char* checkName(lua_State* L, int index, size_t* length)
{
    const char* name = luaL_checklstring(L, index, length);
    if (*length >= size_t(CRuleDict::kNameBytes))
        luaL_error(L, "CRuleDict: the name \"%s\" has %d bytes; a name holds at most %d", name, int(*length),
                   CRuleDict::kNameBytes - 1);
    if (memchr(name, 0, *length))
        luaL_error(L, "CRuleDict: a name holds no zero byte");
    return name;
}

void setForScripts(CRuleDict& dict, lua_State* L, paLuaAny nameArg, paLuaAny valueArg)
{
    size_t length = 0;
    const char* name = checkName(L, nameArg.index, &length);
    const CRuleValue value = checkValue(L, valueArg.index, name);
    if (dict.set(name, length, value) == CRuleDict::SetResult::Full)
        luaL_error(L, "CRuleDict: \"%s\" would be name %d; a dictionary holds at most %d names", name,
                   CRuleDict::kMaxEntries + 1, CRuleDict::kMaxEntries);
}

// No result at all when the name is absent; nil for a nil entry.
paLuaPushed getForScripts(const CRuleDict& dict, lua_State* L, const char* name)
{
    bool found = false;
    const int32_t slot = dict.findEntry(name, &found);
    if (!found)
        return paLuaPushed{0};
    pushValue(L, dict.valueAt(slot));
    return paLuaPushed{1};
}

// Hand-written: the generic for hands back the previous name, which the
// builder's position iterators do not. step(dict, previous name or nil).
int iterStep(lua_State* L)
{
    const CRuleDict* dict = static_cast<const CRuleDict*>(luaCheckSelf(L, &g_CRuleDictClassInfo, 1));
    int32_t slot = 0;
    if (!lua_isnoneornil(L, 2)) {
        bool found = false;
        slot = dict->findEntry(luaL_checkstring(L, 2), &found);
        if (found)
            ++slot;
    }
    if (slot >= dict->size()) {
        lua_pushnil(L);
        return 1;
    }
    pushName(L, *dict, slot);
    pushValue(L, dict->valueAt(slot));
    return 2;
}

paLuaPushed iterForScripts(const CRuleDict&, lua_State* L)
{
    lua_pushcfunction(L, iterStep);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return paLuaPushed{3};
}

paLuaPushed debugDict(const CRuleDict& dict, lua_State* L)
{
    lua_createtable(L, 0, dict.size());
    for (int32_t slot = 0; slot < dict.size(); ++slot) {
        pushName(L, dict, slot);
        pushValue(L, dict.valueAt(slot));
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

void ruleDictCopyFrom(CRuleDict& dict, const CRuleDict& other)
{
    memmove(&dict, &other, sizeof dict);
}

void ruleDictResetForScripts(CRuleDict& dict)
{
    dict.reset();
}

// Only a dictionary a script made lives in its own userdata; the game
// state's and views into a block belong to their owner.
void dispose(const CRuleDict* dict, lua_State* L)
{
    if (!luaDisposeInlineInstance(L, 1, dict))
        luaL_error(L, "CRuleDict: this dictionary belongs to a game state or another owner and cannot be disposed");
}

} // namespace

void luaRegisterCRuleDict(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginClass<CRuleDict>(scope, "CRuleDict")
        .ownedConstructor<>()
        .method("set", &setForScripts)
        .method("get", &getForScripts)
        .method("iter", &iterForScripts)
        .property("debugDict", &debugDict)
        .method("copy", &ruleDictCopyFrom)
        .method("reset", &ruleDictResetForScripts)
        .method("dispose", &dispose)
        .fetchSize();
}
