#pragma once
// The members of a bound Lua type: one coder per member description, built
// once by the marshaller, and the struct coder that codes a table member by
// member in declaration order.
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CMarshallingRegistrar;
struct paLuaClassInfo;

struct paMemberCoder {
    // How an object (code 5) or value (code 6) member is coded.
    enum Instance : int32_t { kNoInstance, kClass, kObjectType, kValueType, kPolymorphic };

    int32_t marshallingType = 0; // EMarshallingType
    paString name;
    paMemberCoder* encapsulated = nullptr; // codes 4, 8 and 9; owned
    paString category;                     // code 3
    Instance instance = kNoInstance;
    const CMarshallerEntry* classEntry = nullptr; // kClass
    paValueSerialiseFn serialise = nullptr;       // kObjectType, kValueType
};

// Builds the coder of the member description at the stack index. Null with a
// message in error when the description is malformed or names an unknown
// type. entryOfName finds a class's entry by its type name.
using paFindEntryFn = const CMarshallerEntry* (*)(void* user, const paString& name);
paMemberCoder* paBuildMemberCoder(lua_State* L, int index, const CMarshallingRegistrar& registrar,
                                  paFindEntryFn entryOfName, void* user, char* error, int32_t capacity);
void paDestroyMemberCoder(paMemberCoder* coder);

// Codes one member value (top of the stack when writing; pushed when reading).
bool paCodeMember(paMarshalContext& context, const paMemberCoder& coder);
// The struct coder of a bound type without "__ctype" (its luaSerialise).
bool paCodeStruct(paMarshalContext& context, const CMarshallerEntry& entry);

// Pushes t[name] of the table at index, looking through the "__index" tables
// of its metatables without calling any function; nil when absent.
void paMarshalRawLookup(lua_State* L, int index, const char* name);
// Codes the bound enum's enumerator (top of the stack when writing; pushed
// when reading) as one value of range count; `name` names the enum in errors,
// since an enum not bound in this state has no name in its descriptor.
bool paMarshalEnumerator(paMarshalContext& context, const paLuaClassInfo* info, const char* name, int32_t count);
// Formats the context's error (first error wins) and answers false.
bool paMarshalFail(paMarshalContext& context, const char* format, ...) __attribute__((format(printf, 2, 3)));
