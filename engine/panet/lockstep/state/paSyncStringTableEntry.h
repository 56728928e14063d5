#pragma once
// One entry of a synchronised string table as a message
// ("paSyncStringTableEntry"): its position and text.
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class paSyncStringTableEntry : public paSerialisable<paSyncStringTableEntry> {
public:
    static constexpr const char* kRegisteredName = "paSyncStringTableEntry";

    int32_t position = 0;
    paString text;

    static const paString& typeName() { return registeredName(); }

    // position (signed 32-bit), then the text.
    bool serialiseFields(paSerialiser& s);
};
