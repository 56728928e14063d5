#pragma once
// The registry of every type that crosses the network, by name. Native code
// registers value types, classes, message types, base classes and object
// types at start-up; scripts bind their type descriptions (tables) to names.
// CMarshaller numbers them once everything is registered: bound types, then
// classes, then message types, each group in the order its names were first
// registered, so machines that run the same registrations agree on every
// index. Main thread only.
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CMarshallingRegistrar {
public:
    struct ValueType {
        paString name;
        int32_t order;
        paValueSerialiseFn serialise;
    };
    struct Class {
        paString name;
        int32_t order;
        paNativeSerialiseFn nativeSerialise;
        paPostCreateFn postCreate;
        paLuaSerialiseFn luaSerialise;
        paSetTypeIdFn setTypeId;
        const paMarshalTypeKey* key;
    };
    struct MessageType {
        paString name;
        int32_t order;
        paNativeSerialiseFn nativeSerialise;
        paSetTypeIdFn setTypeId;
        const paMarshalTypeKey* key;
    };
    // A base that bound types name in "__ctype"; its operations code the
    // types bound on it.
    struct BaseClass {
        paString name;
        int32_t order;
        paLuaSerialiseFn luaSerialise;
        paNativeSerialiseFn nativeSerialise;
    };
    struct ObjectType {
        paString name;
        int32_t order;
        paValueSerialiseFn serialise;
    };
    struct Binding {
        paString name;
        int32_t order;
        int32_t descriptionRef; // in the Lua registry of bindingState
    };

    CMarshallingRegistrar();
    // Leaves the Lua references alone: they go with their state.
    ~CMarshallingRegistrar();
    CMarshallingRegistrar(const CMarshallingRegistrar&) = delete;
    CMarshallingRegistrar& operator=(const CMarshallingRegistrar&) = delete;

    // A name registered again in the same group replaces the operations and
    // keeps its place in the numbering. key is the type key its objects
    // answer (paMarshalObject.h); without one, objects are coded by typeId.
    void registerValueType(const char* name, paValueSerialiseFn serialise);
    void registerClass(const char* name, paNativeSerialiseFn nativeSerialise, paPostCreateFn postCreate,
                       paLuaSerialiseFn luaSerialise, paSetTypeIdFn setTypeId,
                       const paMarshalTypeKey* key = nullptr);
    void registerMessageType(const char* name, paNativeSerialiseFn nativeSerialise, paSetTypeIdFn setTypeId,
                             const paMarshalTypeKey* key = nullptr);
    void registerBaseClass(const char* name, paLuaSerialiseFn luaSerialise, paNativeSerialiseFn nativeSerialise);
    void registerObjectType(const char* name, paValueSerialiseFn serialise);
    // Keeps a reference to the table at index under the name, replacing (and
    // releasing) an earlier binding of that name.
    void bind(lua_State* L, const char* name, int index);

    // A registered base class, class or object type.
    bool isNativeType(const char* name) const;

    const ValueType* findValueType(const paString& name) const { return m_valueTypes.find(name); }
    const Class* findClass(const paString& name) const { return m_classes.find(name); }
    const BaseClass* findBaseClass(const paString& name) const { return m_baseClasses.find(name); }
    const ObjectType* findObjectType(const paString& name) const { return m_objectTypes.find(name); }

    // The entries of a group in registration order, into out (capacity n);
    // returns the group's count (which may exceed n).
    int32_t bindingsInOrder(const Binding** out, int32_t n) const;
    int32_t classesInOrder(const Class** out, int32_t n) const;
    int32_t messageTypesInOrder(const MessageType** out, int32_t n) const;
    lua_State* bindingState() const { return m_bindingState; }

private:
    paHashMap<ValueType, paStringKey> m_valueTypes;
    paHashMap<Class, paStringKey> m_classes;
    paHashMap<MessageType, paStringKey> m_messageTypes;
    paHashMap<BaseClass, paStringKey> m_baseClasses;
    paHashMap<ObjectType, paStringKey> m_objectTypes;
    paHashMap<Binding, paStringKey> m_bindings;
    lua_State* m_bindingState = nullptr;
    int32_t m_nextOrder = 0;
};

PA_LUA_CLASS(CMarshallingRegistrar, g_CMarshallingRegistrarClassInfo);
void luaRegisterCMarshallingRegistrar(paLuaTableScope& scope);
