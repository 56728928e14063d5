#include "engine/panet/marshal/CMarshallingRegistrar.h"

#include "engine/luabind/paLuaBind.h"

#include <algorithm>

namespace {

// Finds or adds the slot of name; a new slot gets the next order.
template <class Slot>
Slot& slotOf(paHashMap<Slot, paStringKey>& map, const char* name, int32_t* nextOrder, bool* added)
{
    bool found = false;
    const int32_t index = map.insertStringKey(paString::fromCString(name), &found);
    Slot& slot = map.slotAt(index);
    if (!found)
        slot.order = (*nextOrder)++;
    *added = !found;
    return slot;
}

template <class Slot>
int32_t inOrder(const paHashMap<Slot, paStringKey>& map, const Slot** out, int32_t n)
{
    int32_t count = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (count < n)
            out[count] = it.get();
        ++count;
    }
    std::sort(out, out + std::min(count, n), [](const Slot* a, const Slot* b) { return a->order < b->order; });
    return count;
}

} // namespace

CMarshallingRegistrar::CMarshallingRegistrar() = default;
CMarshallingRegistrar::~CMarshallingRegistrar() = default;

void CMarshallingRegistrar::registerValueType(const char* name, paValueSerialiseFn serialise)
{
    bool added;
    slotOf(m_valueTypes, name, &m_nextOrder, &added).serialise = serialise;
}

void CMarshallingRegistrar::registerClass(const char* name, paNativeSerialiseFn nativeSerialise,
                                          paPostCreateFn postCreate, paLuaSerialiseFn luaSerialise,
                                          paSetTypeIdFn setTypeId, const paMarshalTypeKey* key)
{
    bool added;
    Class& slot = slotOf(m_classes, name, &m_nextOrder, &added);
    slot.nativeSerialise = nativeSerialise;
    slot.postCreate = postCreate;
    slot.luaSerialise = luaSerialise;
    slot.setTypeId = setTypeId;
    slot.key = key;
}

void CMarshallingRegistrar::registerMessageType(const char* name, paNativeSerialiseFn nativeSerialise,
                                                paSetTypeIdFn setTypeId, const paMarshalTypeKey* key)
{
    bool added;
    MessageType& slot = slotOf(m_messageTypes, name, &m_nextOrder, &added);
    slot.nativeSerialise = nativeSerialise;
    slot.setTypeId = setTypeId;
    slot.key = key;
}

void CMarshallingRegistrar::registerBaseClass(const char* name, paLuaSerialiseFn luaSerialise,
                                              paNativeSerialiseFn nativeSerialise)
{
    bool added;
    BaseClass& slot = slotOf(m_baseClasses, name, &m_nextOrder, &added);
    slot.luaSerialise = luaSerialise;
    slot.nativeSerialise = nativeSerialise;
}

void CMarshallingRegistrar::registerObjectType(const char* name, paValueSerialiseFn serialise)
{
    bool added;
    slotOf(m_objectTypes, name, &m_nextOrder, &added).serialise = serialise;
}

void CMarshallingRegistrar::bind(lua_State* L, const char* name, int index)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    m_bindingState = L;
    bool added;
    Binding& slot = slotOf(m_bindings, name, &m_nextOrder, &added);
    if (!added)
        luaL_unref(L, LUA_REGISTRYINDEX, slot.descriptionRef);
    lua_pushvalue(L, index);
    slot.descriptionRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

bool CMarshallingRegistrar::isNativeType(const char* name) const
{
    const paString key = paString::fromCString(name);
    return m_baseClasses.find(key) || m_classes.find(key) || m_objectTypes.find(key);
}

int32_t CMarshallingRegistrar::bindingsInOrder(const Binding** out, int32_t n) const
{
    return inOrder(m_bindings, out, n);
}

int32_t CMarshallingRegistrar::classesInOrder(const Class** out, int32_t n) const { return inOrder(m_classes, out, n); }

int32_t CMarshallingRegistrar::messageTypesInOrder(const MessageType** out, int32_t n) const
{
    return inOrder(m_messageTypes, out, n);
}

// ---------------------------------------------------------------- Lua class "CMarshallingRegistrar"

paLuaClassInfo g_CMarshallingRegistrarClassInfo;

namespace {

// The registrar serves the program's one Lua state: a binding made from
// another state could not be read back when the marshaller is built.
void luaBind(CMarshallingRegistrar* registrar, lua_State* L, const char* name, paLuaTable description)
{
    if (registrar->bindingState() && registrar->bindingState() != L)
        luaL_error(L, "CMarshallingRegistrar: types are bound from one Lua state only");
    registrar->bind(L, name, description.index());
}

bool luaIsNativeType(CMarshallingRegistrar* registrar, const char* name) { return registrar->isNativeType(name); }

} // namespace

void luaRegisterCMarshallingRegistrar(paLuaTableScope& scope)
{
    luaBeginClass<CMarshallingRegistrar>(scope, "CMarshallingRegistrar")
        .method("bind", &luaBind)
        .method("isNativeType", &luaIsNativeType);
}
