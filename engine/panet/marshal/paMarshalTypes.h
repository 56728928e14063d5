#pragma once
// The vocabulary of the marshalling registrar and the marshaller: what a
// registration hands over, and the context every coding operation gets.
//
// Lua-side operations code the value on top of the Lua stack when writing
// (leaving the stack as it was) and push one decoded value when reading.
// Every operation answers false when the object could not be coded: a Lua
// value that does not fit its type (writing; the context's error says why)
// or bytes outside the format (reading). Bytes from a peer never stop the
// program: the block they came in fails.
#include <cstdint>

class CMarshaller;
class paMarshalObject;
class paSerialiser;
struct CMarshallerEntry;
struct paMarshalTypeKey;
struct lua_State;

struct paMarshalContext {
    lua_State* L;
    CMarshaller* marshaller;
    paSerialiser* serialiser;
    int32_t mode; // paStreamCoder::kModeWrite or kModeRead
    // Objects and structs open inside one another; a peer's bytes (or a
    // script's table that holds itself) cannot nest without bound.
    int32_t depth;
    // Reading: Lua values still allowed to be made from this block, so that a
    // few bytes cannot ask for millions of empty elements.
    int64_t valueBudget;
    char error[192];
};

// Codes a native object. Writing codes *object; reading makes a new object of
// the entry's type, stores the one reference to it into *object (the caller
// owns it, also when the rest fails) and then decodes its fields.
using paNativeSerialiseFn = bool (*)(paMarshalContext& context, const CMarshallerEntry& entry,
                                     paMarshalObject** object);
// Completes an object that reading made.
using paPostCreateFn = void (*)(paMarshalContext& context, paMarshalObject* object);
// Codes a Lua value of the entry's type (see above).
using paLuaSerialiseFn = bool (*)(paMarshalContext& context, const CMarshallerEntry& entry);
// Codes one Lua value of a value type or an object type (see above).
using paValueSerialiseFn = bool (*)(paMarshalContext& context);
// Tells a class the index the marshaller gave it.
using paSetTypeIdFn = void (*)(int32_t index);

// Member codes of a Lua type description ("__marshalling_type").
enum EMarshallingType : int32_t {
    kMarshalNumber = 0,
    kMarshalInteger = 1,
    kMarshalString = 2,
    kMarshalInternedString = 3,
    kMarshalOptional = 4,
    kMarshalObject = 5,
    kMarshalValue = 6,
    kMarshalBool = 7,
    kMarshalArray = 8,
    kMarshalMap = 9,
    kMarshalNotCoded = 10,
};
