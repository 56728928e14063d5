#include "game/sim/ids/CSide.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <cstdio>
#include <cstring>

paLuaClassInfo g_ESideClassInfo;
paLuaClassInfo g_CSideClassInfo;
paLuaClassInfo g_CSidePairBaseClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSide, g_CSideRegistration);

namespace {

// One pair class per element class, for the life of the process (their
// descriptors are bound again on each new Lua state).
struct PairClass {
    paLuaClassInfo info; // first: a descriptor finds its pair class
    const paLuaClassInfo* element;
    char name[80];
};

constexpr int32_t kMaxPairClasses = 128;
PairClass s_pairClasses[kMaxPairClasses];
int32_t s_pairClassCount = 0;

PairClass* pairClassFor(lua_State* L, const paLuaClassInfo* element)
{
    for (int32_t i = 0; i < s_pairClassCount; ++i)
        if (s_pairClasses[i].element == element)
            return &s_pairClasses[i];
    if (s_pairClassCount == kMaxPairClasses)
        luaL_error(L, "CSidePair: more than %d pair classes", kMaxPairClasses);
    PairClass* pair = &s_pairClasses[s_pairClassCount++];
    pair->element = element;
    snprintf(pair->name, sizeof pair->name, "%sPair", element->name ? element->name : "?");
    return pair;
}

const PairClass* pairOf(const paLuaClassInfo* info) { return reinterpret_cast<const PairClass*>(info); }

bool hasDefaultValue(const paLuaClassInfo* element) { return element->defaultConstruct != nullptr; }

// The element size a new pair takes: T's value size, or T's size for the
// constructor's arguments.
uint32_t elementSizeFor(lua_State* L, const paLuaClassInfo* element, int argumentCount)
{
    const int size = hasDefaultValue(element) ? element->valueSize
                                              : element->instanceSize(L, element, argumentCount);
    if (size < 0 || int64_t(size) > kLuaMaxBlockBytes / 2)
        luaL_error(L, "CSidePair: an element of %d bytes", size);
    return uint32_t(size);
}

int pairInstanceSize(lua_State* L, const paLuaClassInfo* info, int argumentCount)
{
    return int(CSidePairBase::recordSize(elementSizeFor(L, pairOf(info)->element, argumentCount)));
}

// Both elements from the same arguments; the instance on top owns the pair
// once it is built.
void pairConstruct(lua_State* L, const paLuaClassInfo* info, void* storage, int argumentCount)
{
    const int instance = lua_gettop(L);
    const paLuaClassInfo* element = pairOf(info)->element;
    const uint32_t elementSize = elementSizeFor(L, element, argumentCount);
    CSidePairBase* pair = static_cast<CSidePairBase*>(storage);
    memset(pair, 0, CSidePairBase::kHeaderSize);
    pair->elementSize = elementSize;
    for (int32_t i = 0; i < 2; ++i) {
        if (hasDefaultValue(element)) {
            element->defaultConstruct(L, pair->element(i));
        } else {
            element->construct(L, element, pair->element(i), argumentCount);
            if (element->afterConstruct)
                element->afterConstruct(L, element, pair->element(i));
        }
    }
    currentLuaState = L;
    luaMarkInstanceOwned(L, instance);
}

void pairRelease(const paLuaClassInfo* info, void* value)
{
    const paLuaClassInfo* element = pairOf(info)->element;
    if (!element->release)
        return;
    CSidePairBase* pair = static_cast<CSidePairBase*>(value);
    // Elements a header a kernel wrote places past the pair are left.
    if (pair->statedSize() > luaReleasingRoom())
        return;
    element->release(element, pair->element(0));
    element->release(element, pair->element(1));
}

// ---- methods of every pair class (upvalue 1: its PairClass)
//
// Hand-written, get and copy: a pair class is made at run time for an element
// class a script names, so no typed entry can name the element get pushes,
// nor the pair class whose records copy checks.

// A pair's header states its element size, which a kernel that took the pair
// (or its first bytes) as an output may have written: each use checks that
// both elements lie in the bytes the pair at `index` really has.
void checkPairRoom(lua_State* L, const CSidePairBase* pair, int index)
{
    const int64_t room = luaInstanceRoom(L, index);
    if (pair->statedSize() > room) {
        const paLuaClassInfo* info = luaUserdataClass(L, index);
        luaErrorf(L, "%s: its header (%u-byte elements) does not fit its %d bytes",
                  info && info->name ? info->name : "CSidePair", pair->elementSize, int(room));
    }
}

CSidePairBase* checkPair(lua_State* L, const PairClass** pairClass, int index)
{
    *pairClass = static_cast<const PairClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto* pair = static_cast<CSidePairBase*>(luaCheckSelf(L, &(*pairClass)->info, index));
    checkPairRoom(L, pair, index);
    return pair;
}

int pairGet(lua_State* L)
{
    const paLuaCurrentState current(L);
    const PairClass* pairClass;
    CSidePairBase* pair = checkPair(L, &pairClass, 1);
    const lua_Integer index = luaL_checkinteger(L, 2);
    if (index != 1 && index != 2)
        luaL_argerror(L, 2, lua_pushfstring(L, "side %d is not 1 or 2", int(index)));
    luaPushObjectPointer(L, pairClass->element, pair->element(int32_t(index - 1)));
    luaSetViewRoom(L, -1, pair->elementSize);
    // The element's value keeps its pair alive (pairs that scripts own live
    // in their userdata).
    luaKeepWith(L, -1, 1, 1);
    return 1;
}

int pairCopy(lua_State* L)
{
    const paLuaCurrentState current(L);
    const PairClass* pairClass;
    CSidePairBase* pair = checkPair(L, &pairClass, 1);
    CSidePairBase* other = checkPair(L, &pairClass, 2);
    if (other->elementSize != pair->elementSize)
        luaL_error(L, "%s: cannot copy a pair of %d-byte elements over one of %d-byte elements", pairClass->name,
                   int(other->elementSize), int(pair->elementSize));
    // Elements that own memory would then be owned twice.
    if (!pairClass->info.plainRecord)
        luaL_error(L, "%s: its elements own memory, so a pair is not copied byte for byte", pairClass->name);
    if (other != pair)
        memcpy(pair, other, pair->recordSize());
    return 0;
}

// The size needs no element class: a builder entry of each pair class.
uint32_t pairFetchSize(const CSidePairBase* pair, lua_State* L)
{
    checkPairRoom(L, pair, 1);
    return pair->recordSize();
}

// CSidePair[T]; upvalue 1: the cache of pair class tables by element descriptor.
// Hand-written: __index of CSidePair, which binds a new class on first use.
int indexSidePair(lua_State* L)
{
    const paLuaCurrentState current(L);
    lua_settop(L, 2);
    const paLuaClassInfo* element = luaClassTableDescriptor(L, 2);
    if (!element)
        return luaL_error(L, "Type not bound");
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(element));
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    lua_settop(L, 2);
    if (!hasDefaultValue(element) && (!element->instanceSize || !element->construct))
        return luaL_error(L, "CSidePair: %s cannot be constructed", element->name ? element->name : "?");

    PairClass* pairClass = pairClassFor(L, element);
    paLuaClassInfo* info = &pairClass->info;
    lua_newtable(L); // the namespace luaBeginClassTable stores the class in
    luaBeginClassTable(L, info, pairClass->name, &g_CSidePairBaseClassInfo, paLuaClassKind::Pointer);
    {
        paLuaClass<CSidePairBase> pair(L, info, &g_CSidePairBaseClassInfo);
        pair.ownedConstructor(pairConstruct, hasDefaultValue(element) ? 0 : element->argumentCount,
                              pairInstanceSize, pairRelease);
        // A pair is bytes alone when its elements are.
        info->plainRecord = element->plainRecord;
        const struct {
            const char* name;
            lua_CFunction function;
        } kMethods[] = {{"get", pairGet}, {"copy", pairCopy}};
        for (const auto& method : kMethods) {
            lua_pushlightuserdata(L, pairClass);
            lua_pushcclosure(L, method.function, 1);
            luaRawSetFieldFromTop(L, -2, method.name);
        }
        pair.method("getFetchSize", &pairFetchSize);
        lua_pushvalue(L, 2);
        luaRawSetFieldFromTop(L, -2, "__subproto");
    }
    // The builder popped the class table; the namespace keeps it.
    lua_settop(L, 3);
    lua_getfield(L, 3, pairClass->name);
    lua_pushlightuserdata(L, const_cast<paLuaClassInfo*>(element));
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(1));
    return 1;
}

int32_t sideGetSide(const CSide& side) { return side.side; }
void sideSetSide(CSide& side, lua_State* L, paLuaInteger value)
{
    if (value.value < 0 || value.value >= kSideCount)
        luaL_argerror(L, 3, lua_pushfstring(L, "side %d is not an ESide", int(value.value)));
    side.side = uint8_t(value.value);
}

} // namespace

void luaRegisterCSide(paLuaTableScope& scope)
{
    lua_State* L = scope.state();
    paLuaEnumBuilder sides;
    luaBeginEnum(L, sides, &g_ESideClassInfo, "ESide");
    sides.addValue(kSideNone, "None").addValue(kSideHome, "Home").addValue(kSideAway, "Away").setCount(kSideCount);
    sides.close();

    luaBeginValueClass<CSide>(scope, "CSide", 0, nullptr, false).property("side", &sideGetSide, &sideSetSide);
    luaBeginClass<CSidePairBase>(scope, "CSidePairBase");

    lua_newtable(L); // CSidePair
    lua_createtable(L, 0, 1);
    lua_newtable(L); // the cache, upvalue of __index
    lua_pushcclosure(L, indexSidePair, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    luaRawSetFieldFromTop(L, -2, "CSidePair");
}
