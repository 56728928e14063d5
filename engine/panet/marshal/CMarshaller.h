#pragma once
// Numbers the registered types once (build) and codes polymorphic objects by
// index: an object costs its type index, coded in range typeCount, then its
// fields. Bound Lua types code their members from their type description
// (paMarshalMembers.h); "__ctype" types code through their base class.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CMarshallingRegistrar;
struct paMemberCoder;

struct CMarshallerEntry {
    int32_t index = 0;
    paString name;
    paLuaSerialiseFn luaSerialise = nullptr;
    paNativeSerialiseFn nativeSerialise = nullptr;
    paPostCreateFn postCreate = nullptr;
    // A native class's type key, when it registered with one.
    const paMarshalTypeKey* key = nullptr;
    // A bound type without "__ctype": its members in declaration order.
    paGrowArray<paMemberCoder*> members;
};

class CMarshaller {
public:
    static constexpr int32_t kCapacity = 512;
    // Objects and structs inside one another, at most.
    static constexpr int32_t kMaxDepth = 32;

    CMarshaller();
    ~CMarshaller();
    CMarshaller(const CMarshaller&) = delete;
    CMarshaller& operator=(const CMarshaller&) = delete;

    // Numbers the registrar's types (bound types from L, then classes, then
    // message types) and builds the member coders; sets each description's
    // "__type_id" and calls each class's setTypeId. A description that cannot
    // be built (an unknown member code or type name, a "__ctype" that is not a
    // base class, more than kCapacity types) or one type key registered under
    // two names fails the build: false, with lastError saying why, and no
    // types.
    bool build(lua_State* L, CMarshallingRegistrar* registrar);
    // Destroys every entry; typeCount becomes 0.
    void clear();

    int32_t typeCount() const { return m_typeCount; }
    // A hash of the type count and the type names in index order (0 before
    // the numbering is fixed): builds that number types alike agree on it.
    uint64_t fingerprint() const { return m_fingerprint; }
    // The entry's name, or the empty string for an index outside the types.
    paString typeName(int32_t index) const;
    const CMarshallerEntry* entry(int32_t index) const;
    // The index this marshaller codes the object as, or -1 when it has none:
    // a native class's by its type key; a script's object by its table's
    // "__type_id"; an object whose key this marshaller does not have (its
    // class was registered here without one) by its typeId, when that
    // index's entry has no key either. Writing an object without an index
    // fails the block.
    int32_t typeIndexOf(const paMarshalObject& object) const;

    // A native polymorphic object. Writing codes *object (which must not be
    // null: owners of a field that may be empty code a presence bool first);
    // reading stores a new object into *object (null when nothing was made).
    // False when the block failed; the serialiser's coder is then not ok.
    bool serialiseTyped(paSerialiser& s, paMarshalObject** object);
    // Also completes an object made by reading (postCreate).
    bool serialiseTypedCreate(paSerialiser& s, paMarshalObject** object);

    // A polymorphic Lua object: writing codes the value on top of L's stack
    // (left there), reading pushes the decoded value (or nothing on failure).
    // Only the scripts' types travel this way (a table whose "__type_id" a
    // bound description gave); a native class's object travels natively, and
    // a block naming one here fails. False with lastError when the value does
    // not fit its type or the bytes are outside the format.
    bool serialiseLuaObject(paSerialiser& s);

    // The "__type_id" of a table that a bound description made, or -1.
    static int32_t typeIndexOfTable(lua_State* L, int index);
    const char* lastError() const { return m_error; }

    // For the member coders: the polymorphic object inside an open coding.
    bool codeLuaObject(paMarshalContext& context);
    lua_State* luaState() const { return m_L; }

private:
    friend class CMarshallerTestPeer; // what only tests read
    void beginContext(paMarshalContext& context, paSerialiser& s);
    bool codeNative(paSerialiser& s, paMarshalObject** object, bool create);
    CMarshallerEntry* addEntry(const paString& name);
    bool fail(const char* format, ...);

    struct KeySlot {
        const paMarshalTypeKey* key;
        int32_t index;
    };

    int32_t m_typeCount = 0;
    // Types described by the scripts come first: [0, m_scriptTypeCount).
    int32_t m_scriptTypeCount = 0;
    CMarshallerEntry* m_entries[kCapacity] = {};
    paHashMap<KeySlot, paPointerKey<const paMarshalTypeKey>> m_indexOfKey;
    lua_State* m_L = nullptr;
    CMarshallingRegistrar* m_registrar = nullptr;
    uint64_t m_fingerprint = 0;
    char m_error[192] = {};
};

PA_LUA_CLASS(CMarshaller, g_CMarshallerClassInfo);
void luaRegisterCMarshaller(paLuaTableScope& scope);
